import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  clearMemo,
  memoize,
  peekMemo,
  pivotMemo,
  pivotSuggestionsMemo,
  setMemoViewKey,
} from "../../src/commands/memo";
import { formatNumber, percentText, plainDigits, qualityText, statNumber, toneOf } from "../../src/commands/format";
import type { Shell } from "../../src/shell";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

describe("the view memo", () => {
  // A back end whose answers the test gives by hand, counting the calls.
  let calls: string[];
  let pending: Array<ReturnType<typeof deferred<unknown>>>;
  const ask = (what: string) => () => {
    calls.push(what);
    const d = deferred<unknown>();
    pending.push(d);
    return d.promise;
  };
  beforeEach(() => {
    clearMemo();
    calls = [];
    pending = [];
  });

  it("shares a request in flight and answers later askers from the store", async () => {
    setMemoViewKey("2:7");
    const first = memoize("pivotSuggest", [], ask("pivot_suggest"));
    const second = memoize("pivotSuggest", [], ask("pivot_suggest"));
    expect(second).toBe(first);
    // Other arguments are another key, asked side by side.
    void memoize("summarize", ["region", "sales", "sum"], ask("summarize"));
    expect(calls).toEqual(["pivot_suggest", "summarize"]);
    pending[0]!.resolve(["s"]);
    expect(await first).toEqual(["s"]);
    expect(await memoize("pivotSuggest", [], ask("pivot_suggest"))).toEqual(["s"]);
    expect(peekMemo("pivotSuggest", [])).toEqual(["s"]);
    expect(calls).toHaveLength(2);
  });

  it("keys by view: a late result goes to its caller, is not stored, and earlier views keep theirs", async () => {
    const args = ["region", "sales", "sum"];
    setMemoViewKey("2:7");
    const late = memoize("summarize", args, ask("summarize"));
    setMemoViewKey("2:8");
    pending[0]!.resolve("old");
    expect(await late).toBe("old");
    expect(peekMemo("summarize", args)).toBeUndefined();
    setMemoViewKey("2:7");
    expect(peekMemo("summarize", args)).toBeUndefined();
    const again = memoize("summarize", args, ask("summarize"));
    pending[1]!.resolve("new");
    await again;
    // While the file loads the view key is empty, and nothing of 2:7 shows.
    setMemoViewKey("");
    expect(peekMemo("summarize", args)).toBeUndefined();
    setMemoViewKey("2:7");
    expect(peekMemo("summarize", args)).toBe("new");
    expect(calls).toEqual(["summarize", "summarize"]);
  });

  it("never stores a failure: every sharer sees it, the next ask fetches again", async () => {
    setMemoViewKey("1:1");
    const a = memoize("k", [1], ask("k"));
    const b = memoize("k", [1], ask("k"));
    pending[0]!.reject("boom");
    await expect(a).rejects.toBe("boom");
    await expect(b).rejects.toBe("boom");
    expect(peekMemo("k", [1])).toBeUndefined();
    const c = memoize("k", [1], ask("k"));
    pending[1]!.resolve("ok");
    expect(await c).toBe("ok");
    expect(calls).toEqual(["k", "k"]);
  });

  it("keeps at most 300 results, dropping the first stored; a read does not refresh one", async () => {
    setMemoViewKey("1:1");
    for (let i = 0; i < 300; i++) await memoize("k", [i], async () => i);
    expect(peekMemo("k", [0])).toBe(0);
    await memoize("k", [0], async () => -1); // a hit, not a new entry
    await memoize("k", [300], async () => 300);
    expect(peekMemo("k", [0])).toBeUndefined();
    expect(peekMemo("k", [1])).toBe(1);
    expect(peekMemo("k", [300])).toBe(300);
  });

  it("asks the back end for a pivot and a suggestion once per view, with the commands' own keys", async () => {
    const invoke = vi.fn(async (name: string) => (name === "pivot_suggest" ? { row_col: "a" } : { rows: ["x"] }));
    vi.stubGlobal("window", { __zarnu: { invoke } satisfies Shell });
    try {
      setMemoViewKey("1:1");
      expect(await pivotSuggestionsMemo()).toEqual({ row_col: "a" });
      expect(await pivotMemo("a", "b", null, "count")).toEqual({ rows: ["x"] });
      expect(await pivotSuggestionsMemo()).toEqual({ row_col: "a" });
      expect(await pivotMemo("a", "b", null, "count")).toEqual({ rows: ["x"] });
      expect(invoke.mock.calls).toEqual([
        ["pivot_suggest", {}],
        ["pivot", { rowCol: "a", colCol: "b", measure: null, agg: "count", unpick: [] }],
      ]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("formatNumber", () => {
  it.each([
    ["1234.5", "usd", "$1,234.50"],
    ["1234.5", "eur", "€1,234.50"],
    ["-1234.5", "gbp", "-£1,234.50"],
    ["0.1234", "percent", "12.3%"],
    ["1234.567", "whole", "1,235"],
    ["1234", "number", "1,234.00"],
    [" 1e3 ", "number", "1,000.00"],
    [".5", "number", "0.50"],
    ["5.", "whole", "5"],
    ["1234.5", "plain", "1234.5"],
    ["1234.5", undefined, "1234.5"],
    ["N/A", "usd", "N/A"],
    ["1,234", "number", "1,234"],
    ["$12", "usd", "$12"],
    ["", "usd", ""],
    ["1e", "number", "1e"],
    ["--1", "number", "--1"],
  ])("%j as %s", (text, format, expected) => {
    expect(formatNumber(text, format)).toBe(expected);
  });
});

describe("shares, quality, tones and statistics", () => {
  it.each([
    [1, 3, "33.3%"],
    [1, 4, "25%"],
    [1, 2000, "<0.1%"],
    [19999, 20000, "99.9%"],
    [20000, 20000, "100%"],
    [0, 10, "0%"],
    [5, 0, "0%"],
    [-1, 10, "0%"],
  ])("percentText(%d, %d)", (part, whole, expected) => {
    expect(percentText(part, whole)).toBe(expected);
  });

  it.each([
    [{ total: 100, blank: 0, bad: 0 }, "All fine"],
    [{ total: 100, blank: 5, bad: 0 }, "95% fine · 5% blank"],
    [{ total: 20000, blank: 1000, bad: 1234 }, "88.8% fine · 5% blank · 6.2% to fix (1,234)"],
    [{ total: 3, blank: 0, bad: 1 }, "66.7% fine · 33.3% to fix (1)"],
  ])("qualityText %j", (q, expected) => {
    expect(qualityText(q)).toBe(expected);
  });

  it("maps colour words onto tones", () => {
    expect(["teal", "good", "warn", "bad", "nope", undefined, ""].map((w) => toneOf(w))).toEqual([
      "teal", "green", "yellow", "red", "red", "red", "red",
    ]);
  });

  it.each([
    [1234567.891234, "1,234,567.891"],
    [0.0004, "0"],
    [-2.5, "-2.5"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
    ["12", "—"],
  ])("statNumber(%s)", (n, expected) => {
    expect(statNumber(n)).toBe(expected);
  });
});

// Small counts skip the locale's formatter for the languages that write them as plain digits; ICU is the judge.
describe("counts below a thousand", () => {
  const tags = [
    "C", "POSIX", "en", "en-US", "en-GB", "en-IN", "de-DE", "de-CH", "fr", "fr-CA", "es-419", "pt-BR", "it", "nl",
    "sv", "nb-NO", "fi", "pl", "cs", "ru", "uk", "tr", "el", "he", "ja", "zh-Hans-CN", "zh-TW", "ko", "id", "vi",
    "ar", "ar-EG", "ar-SA", "fa", "fa-IR", "ps", "ur-IN", "bn", "bn-BD", "mr", "ne", "my", "dz", "ckb", "sat",
    "en-u-nu-arab", "de-u-nu-deva", "hi-IN", "th-TH-u-nu-thai", "as", "ks", "mni", "",
  ];

  it.each(tags)("%j writes the plain digits it claims to", (tag) => {
    if (!plainDigits(tag)) return;
    // "C" and "POSIX" are no tags to ICU: the engine reads them as en-US.
    const icu = tag === "C" || tag === "POSIX" ? "en-US-u-va-posix" : tag;
    for (const n of [0, 7, 42, 999]) expect(new Intl.NumberFormat(icu).format(n)).toBe(String(n));
  });

  it("leaves other digits and explicit numbering systems to the formatter", () => {
    expect(tags.filter((t) => !plainDigits(t))).toEqual(expect.arrayContaining(["ar-EG", "fa", "bn", "mr", "en-u-nu-arab", ""]));
  });

  it("reads every count as the formatter has it, in a language that takes the short way", async () => {
    vi.stubGlobal("navigator", { language: "en-US" });
    vi.resetModules();
    try {
      const fresh = await import("../../src/commands/format");
      for (const n of [0, 5, 999, 1000, 12345, 2.5, -3, -0, 1e21]) expect(fresh.countText(n), String(n)).toBe(new Intl.NumberFormat().format(n));
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
