import { describe, expect, it } from "vitest";
import { readClipboardTable } from "../../src/components/clipboard";
import { orderChoices } from "../../src/components/ChoiceDialog";
import { nextEnabled, placeInside, placeSubmenu } from "../../src/components/ContextMenu";
import { tipFromRight } from "../../src/components/PanelHeader";
import { railWidth, storedRailWidth } from "../../src/components/Rail";
import { placeFormatMenu } from "../../src/components/SplitButton";
import { dockOrder } from "../../src/root/docking";
import { LAYOUT_FILES, Layout } from "../../src/prefs";
import { memoKeyOf, type Status } from "../../src/commands/status";
import { shownButton } from "../../src/root/Toolbar";
import { buildProgress, buildingWord, filterTag, finishedWord, runningWord } from "../../src/words";

function memoryStorage(seed: Record<string, string> = {}, { failWrites = false } = {}) {
  const m = new Map(Object.entries(seed));
  return {
    map: m,
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (failWrites) throw new Error("QuotaExceededError");
      m.set(k, v);
    },
    removeItem: (k: string) => void m.delete(k),
    clear: () => m.clear(),
    key: () => null,
    length: 0,
  } as Storage & { map: Map<string, string> };
}

describe("readClipboardTable", () => {
  it.each([
    ["", []],
    ["a\tb\n1\t2\n", [["a", "b"], ["1", "2"]]],
    ["a\tb\r\n1\t2\r\n\r\n", [["a", "b"], ["1", "2"]]],
    ["x\ry", [["x"], ["y"]]],
    ['a,"b,c"\n"say ""hi""",d', [["a", "b,c"], ['say "hi"', "d"]]],
    ["a,b\tc", [["a,b", "c"]]],
    ['"two\nlines",x', [["two\nlines", "x"]]],
    ['ab"c,d', [['ab"c', "d"]]],
    ["a,\n,\n", [["a", ""]]],
    ["\t\n", []],
  ])("%j", (text, rows) => {
    expect(readClipboardTable(text)).toEqual(rows);
  });
});

describe("the rail's width", () => {
  it("leaves the grid 320 px, never going under 200", () => {
    expect([railWidth(900, 1000), railWidth(300, 1000), railWidth(100, 1000)]).toEqual([680, 300, 200]);
    expect(railWidth(460, 500)).toBe(200);
    expect(railWidth(333.6, 2000)).toBe(334);
  });

  it("reads a stored width only when it is a positive number, the timeline also under its older key", () => {
    const s = memoryStorage({ "zarnu.rail.SQL": "512", "zarnu.rail.notes": "0", "zarnu.rail.pivot": "wide" });
    expect(storedRailWidth("SQL", 460, s)).toBe(512);
    expect(storedRailWidth("notes", 300, s)).toBe(300);
    expect(storedRailWidth("pivot", 460, s)).toBe(460);
    expect(storedRailWidth("skipped lines", 460, memoryStorage({ "zarnu.rail.skipped lines": "-5" }))).toBe(460);
    expect(storedRailWidth("timeline", 240, memoryStorage({ "zarnu.rail.history": "300" }))).toBe(300);
    expect(storedRailWidth("timeline", 240, memoryStorage({ "zarnu.rail.timeline": "250", "zarnu.rail.history": "300" }))).toBe(250);
    expect(storedRailWidth("summary", 340, undefined)).toBe(340);
    const broken = { getItem: () => { throw new Error("denied"); } };
    expect(storedRailWidth("summary", 340, broken)).toBe(340);
  });
});

describe("docking", () => {
  it("keeps two panels in the order they opened and closes the oldest for a third", () => {
    let order = dockOrder([], ["summary"]).order;
    order = dockOrder(order, ["summary", "rail"]).order;
    expect(order).toEqual(["summary", "rail"]);
    expect(dockOrder(order, ["summary", "rail", "timeline"])).toEqual({ order: ["rail", "timeline"], close: "summary" });
    // The rail opened before the summary: it is the one that goes.
    expect(dockOrder(["rail", "summary"], ["summary", "rail", "timeline"])).toEqual({
      order: ["summary", "timeline"],
      close: "rail",
    });
    // Expanding the rail frees its place; collapsing it again may close the oldest.
    expect(dockOrder(["summary", "rail"], ["summary"])).toEqual({ order: ["summary"], close: null });
    expect(dockOrder(["summary", "timeline"], ["summary", "rail", "timeline"]).close).toBe("summary");
  });
});

describe("status bar words and the building bar", () => {
  it("reads 5 at once, about 22 after a second, 39 after two and stays at 95", () => {
    let bar = 5;
    const seen: number[] = [];
    for (let t = 0.2; t <= 14; t += 0.2) {
      bar = buildProgress(bar, t);
      seen.push(bar);
    }
    expect(seen[4]).toBe(22);
    expect(seen[9]).toBe(39);
    expect(seen.at(-1)).toBe(95);
    expect(seen.every((v, i) => i === 0 || v >= seen[i - 1]!)).toBe(true);
    expect(buildProgress(60, 1)).toBe(60);
  });

  it("words the back end's words, with defaults for unknown ones", () => {
    expect([buildingWord("sort"), buildingWord("toString"), buildingWord("")]).toEqual([
      "Sorting rows", "Updating the view", "Updating the view",
    ]);
    expect([runningWord("read"), runningWord("view"), runningWord("xsearch")]).toEqual([
      "Reading the file", "Updating the view", "Working",
    ]);
    expect([finishedWord("load"), finishedWord("move_rows"), finishedWord("nope")]).toEqual(["Loaded", "Moved", "Done"]);
  });

  it.each([
    [{ kind: "contains", value: "x" }, "contains x"],
    [{ kind: "not_equals", value: "3" }, "≠ 3"],
    [{ kind: "bad", value: "" }, "has a problem"],
    [{ kind: "one_of", value: "North\u0001\u0001South" }, "is one of North, (blank), South"],
    [{ kind: "one_of", value: "a\u0001b\u0001c\u0001d\u0001e" }, "is one of a, b and 3 more"],
    [{ kind: "regex", value: "^a" }, "regex ^a"],
  ])("filter chip %j", (f, tag) => {
    expect(filterTag(f)).toBe(tag);
  });
});

describe("placement", () => {
  it("moves a menu inside the window", () => {
    expect(placeInside(990, 200, 1000)).toBe(796);
    expect(placeInside(100, 200, 1000)).toBe(100);
    expect(placeInside(50, 2000, 1000)).toBe(0);
    expect(placeSubmenu({ left: 700, right: 900, top: 600 }, { width: 150, height: 300 }, { width: 1000, height: 800 })).toEqual({
      left: 550,
      top: 496,
    });
    expect(placeSubmenu({ left: 100, right: 300, top: 10 }, { width: 150, height: 300 }, { width: 1000, height: 800 })).toEqual({
      left: 300,
      top: 10,
    });
  });

  it("moves focus to the next enabled item, wrapping round", () => {
    const enabled = [true, false, true, true, false];
    expect(nextEnabled(enabled, 3, 1)).toBe(0);
    expect(nextEnabled(enabled, 0, 1)).toBe(2);
    expect(nextEnabled(enabled, 0, -1)).toBe(3);
    expect(nextEnabled(enabled, -1, 1)).toBe(0);
  });

  it("opens a format menu below its button, or above it never closer than 8 px to the top", () => {
    const win = { width: 1000, height: 800 };
    expect(placeFormatMenu({ top: 100, bottom: 130, right: 900 }, 200, win)).toEqual({ top: 134, right: 100 });
    expect(placeFormatMenu({ top: 700, bottom: 730, right: 995 }, 200, win)).toEqual({ top: 496, right: 8 });
    expect(placeFormatMenu({ top: 100, bottom: 130, right: 900 }, 700, win)).toEqual({ top: 8, right: 100 });
  });

  it("anchors a panel's tooltip at the right when it would pass the window", () => {
    expect([tipFromRight(700, 1000), tipFromRight(713, 1000)]).toEqual([false, true]);
  });

  it("shows plain choices first and accent ones last", () => {
    const actions = [
      { label: "Save and close", accent: true },
      { label: "Close without saving", danger: true },
      { label: "Cancel" },
    ];
    expect(orderChoices(actions).map((a) => a.label)).toEqual(["Close without saving", "Cancel", "Save and close"]);
  });
});

describe("preferences and keys", () => {
  it("merges one field per file and drops the least recently used beyond the limit", () => {
    const s = memoryStorage();
    const layout = new Layout(s);
    layout.set("/a.csv", "frozen", 2);
    layout.set("/a.csv", "widths", { x: 120 });
    expect(JSON.parse(s.map.get("zarnu.layout")!)).toEqual({ "/a.csv": { frozen: 2, widths: { x: 120 } } });
    for (let i = 0; i < LAYOUT_FILES; i++) layout.set(`/f${i}.csv`, "frozen", i);
    // /a.csv was used least recently and went first.
    const kept = JSON.parse(s.map.get("zarnu.layout")!);
    expect(Object.keys(kept)).toHaveLength(LAYOUT_FILES);
    expect(kept["/a.csv"]).toBeUndefined();
    layout.touch("/f0.csv");
    layout.set("/new.csv", "frozen", 1);
    const after = new Layout(s);
    expect(after.get("/f0.csv")).toEqual({ frozen: 0 });
    expect(after.get("/f1.csv")).toEqual({});
  });

  it("keeps values in memory when storage cannot be read or written", () => {
    const bad = memoryStorage({ "zarnu.layout": "{not json" }, { failWrites: true });
    const layout = new Layout(bad);
    expect(layout.get("/a.csv")).toEqual({});
    layout.set("/a.csv", "totals", { cols: [], agg: "sum" });
    expect(layout.get("/a.csv")).toEqual({ totals: { cols: [], agg: "sum" } });
  });

  it("hides toolbar buttons by catalogue id, never Open and Search, Compliance with Redact", () => {
    const hidden = ["open", "search", "timeline", "redact"];
    expect(["open", "search", "timeline", "redact", "compliance", "notes"].map((id) => shownButton(id, hidden))).toEqual([
      true, true, false, false, false, true,
    ]);
  });

  it("keys the memo by tab and step only while a loaded file shows", () => {
    const base = { file: "a.csv", ingest: "done", current: 7, tabs: [{ id: 2, active: true }] } as unknown as Status;
    expect(memoKeyOf(base)).toBe("2:7");
    expect(memoKeyOf({ ...base, ingest: "running" })).toBe("");
    expect(memoKeyOf({ ...base, file: "" })).toBe("");
    expect(memoKeyOf(null)).toBe("");
  });
});

describe("number formats per file", () => {
  it("stores a column's format and removes it on plain, leaving other files alone", async () => {
    const { readNumberFormats, writeNumberFormat } = await import("../../src/prefs");
    const s = memoryStorage({ "zarnu.numfmt": JSON.stringify({ "/b.csv": { x: "usd" } }) });
    writeNumberFormat("/a.csv", "amount", "eur", s);
    writeNumberFormat("/a.csv", "share", "percent", s);
    writeNumberFormat("/a.csv", "amount", "plain", s);
    expect(readNumberFormats("/a.csv", s)).toEqual({ share: "percent" });
    expect(readNumberFormats("/b.csv", s)).toEqual({ x: "usd" });
    expect(readNumberFormats("/c.csv", memoryStorage({ "zarnu.numfmt": "[1]" }))).toEqual({});
  });
});

describe("the totals row", () => {
  it("asks only for columns that still exist, all of them for an empty list, and nothing when all are gone", async () => {
    const { totalsRequest, totalsLabel, totalsCell } = await import("../../src/root/totals");
    const headers = ["a", "b"];
    expect(totalsRequest({ cols: ["a", "gone"], agg: "avg" }, headers)).toEqual({ cols: ["a"], agg: "avg" });
    expect(totalsRequest({ cols: [], agg: "sum" }, headers)).toEqual({ cols: [], agg: "sum" });
    expect(totalsRequest({ cols: ["gone"], agg: "sum" }, headers)).toBeNull();
    expect(totalsRequest(null, headers)).toBeNull();
    expect(["sum", "avg", "min", "max", "count"].map(totalsLabel)).toEqual(["Total", "Average", "Lowest", "Highest", "Total"]);
    expect([totalsCell(1234567.891), totalsCell(0.005), totalsCell(null), totalsCell(2.5, "usd"), totalsCell(3, "plain")]).toEqual([
      "1,234,567.89", "0.01", "", "$2.50", "3",
    ]);
  });
});

describe("the quality bars", () => {
  it("look each column's bar up by name in the reply's list", async () => {
    const { byColumn } = await import("../../src/root/useQuality");
    const bars = byColumn([
      { col: "price", total: 10, blank: 1, bad: 2 },
      { col: "host", total: 10, blank: 0, bad: 0 },
    ]);
    expect(bars.price).toEqual({ col: "price", total: 10, blank: 1, bad: 2 });
    expect(Object.keys(bars)).toEqual(["price", "host"]);
  });
});
