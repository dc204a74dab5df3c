// @vitest-environment happy-dom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { DedupeDialog } from "../../src/repeats/DedupeDialog";
import { FIRST_SLICE } from "../../src/repeats/gradual";
import { SimilarSpellingsDialog } from "../../src/repeats/SimilarSpellingsDialog";
import type { Op } from "../../src/services";
import { root, until } from "./page";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;
let applied: Op[];
let closed: number;

beforeEach(() => {
  handlers = {};
  sent = [];
  applied = [];
  closed = 0;
  Object.defineProperty(window, "__zarnu", {
    configurable: true,
    value: {
      invoke(name: string, args: Record<string, unknown>) {
        sent.push([name, args]);
        const h = handlers[name];
        try {
          return Promise.resolve(h ? h(args) : null);
        } catch (e) {
          return Promise.reject(e);
        }
      },
    },
  });
});

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = <T extends HTMLElement = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const calls = (name: string) => sent.filter(([n]) => n === name).map(([, a]) => a);
const message = () => q(".notice-headline")?.textContent ?? null;
const button = (text: string) => all<HTMLButtonElement>("button").find((b) => b.textContent === text);
async function click(el: HTMLElement | undefined | null) {
  if (!el) throw new Error("nothing to click");
  await act(async () => el.click());
  await flush();
}
const chip = (text: string) => all<HTMLButtonElement>(".chip-toggle").find((b) => b.textContent?.startsWith(text));

function held<T>() {
  let answer!: (v: T) => void;
  const promise = new Promise<T>((r) => (answer = r));
  return { promise, answer };
}

const HEADERS = ["__rid", "name", "city", "born"];
const props = { onApply: (op: Op) => applied.push(op), onClose: () => closed++ };
async function show(node: React.ReactNode) {
  await act(async () => root.render(node));
  await flush();
}

describe("exact repeats", () => {
  it("asks once after a burst of picks, shows the sample and records one dedupe", async () => {
    handlers.preview_dedupe = () => 25;
    handlers.run_sql = () => ({
      cols: ["__rid", "name", "city"],
      rows: Array.from({ length: 20 }, (_, i) => [i, `n${i}`, i === 0 ? null : "Oslo"]),
    });
    await show(<DedupeDialog headers={HEADERS} {...props} />);
    await until(() => message() === "Will remove 25 rows, matching on whole rows", "the first count");
    expect(calls("preview_dedupe")).toEqual([{ cols: ["name", "city", "born"] }]);
    expect(calls("run_sql")[0]!.sql).toContain('PARTITION BY "name", "city", "born"');
    expect(q(".dp-count")?.textContent).toBe("Showing 20 of 25");
    expect(all(".panel-preview-table th").map((t) => t.textContent)).toEqual(["name", "city"]);
    expect(q(".panel-null")?.textContent).toBe("empty");

    sent = [];
    await act(async () => {
      chip("born")!.click();
      chip("name")!.click();
      chip("born")!.click();
      chip("city")!.click();
    });
    expect(message()).toBe("Counting…");
    await until(() => message() === "Will remove 25 rows, matching on 2 columns", "the burst's count");
    expect(calls("preview_dedupe")).toEqual([{ cols: ["name", "city"] }]);
    await click(button("Remove"));
    expect(applied).toEqual([{ type: "dedupe", cols: ["name", "city"] }]);
    expect(closed).toBe(1);
  });

  it("drops a late count for an older pick, and words no repeats with Remove disabled", async () => {
    const first = held<number>();
    handlers.preview_dedupe = (a) => ((a.cols as string[]).length === 3 ? first.promise : 0);
    await show(<DedupeDialog headers={HEADERS} {...props} />);
    await until(() => calls("preview_dedupe").length === 1, "the first ask");
    await click(chip("city"));
    await until(() => message() === "No repeats found by 1 column", "the second count");
    await act(async () => first.answer(9));
    await flush();
    expect(message()).toBe("No repeats found by 1 column");
    expect(button("Remove")!.disabled).toBe(true);
    expect(calls("run_sql")).toEqual([]);
  });

  it("stops a count with Stop, and stops it on close", async () => {
    handlers.preview_dedupe = () => new Promise(() => undefined);
    await show(<DedupeDialog headers={HEADERS} {...props} />);
    await until(() => calls("preview_dedupe").length === 1, "the ask");
    await click(all<HTMLButtonElement>("button").find((b) => b.title === "Cancel duplicate scan"));
    expect(calls("cancel")).toEqual([{ what: "dedupe" }]);
    expect(message()).toBe("Counting cancelled");

    await click(chip("name"));
    await until(() => calls("preview_dedupe").length === 2, "the next ask");
    await act(async () => root.render(null));
    expect(calls("cancel")).toEqual([{ what: "dedupe" }, { what: "dedupe" }]);
  });
});

const nrow = (rid: number, pos: number, name: string, born: string) => ({ rid, pos, values: [name, born] });
const FOUND = {
  groups: [
    { close: false, kept: nrow(1, 0, "Ann Lee", "1990-01-02"), others: [nrow(5, 4, "lee, ann", "1990-01-02")], hidden: 0, remove: [5] },
    { close: true, kept: nrow(2, 1, "Jon Smith", ""), others: [nrow(8, 7, "John Smith", "")], hidden: 0, remove: [8] },
    {
      close: false,
      kept: nrow(3, 2, "Bo Ek", "2001-05-05"),
      others: [nrow(9, 8, "BO EK", "2001-05-05")],
      hidden: 2,
      remove: [9, 10, 11],
    },
  ],
  total_groups: 3,
  total_rows: 5,
};

describe("near repeats", () => {
  it("reviews the groups, close ones unticked, and removes exactly the ticked groups' ids", async () => {
    handlers.near_duplicates = () => FOUND;
    await show(<DedupeDialog headers={HEADERS} near {...props} />);
    expect(button("Find near repeats")!.disabled).toBe(true);
    await click(chip("name"));
    await click(chip("born"));
    await click(q<HTMLInputElement>(".check input"));
    await click(button("Find near repeats"));
    await until(() => all(".nd-group").length === 3, "the groups");
    expect(calls("near_duplicates")).toEqual([{ cols: ["name", "born"], closely: true }]);
    expect(all(".nd-group").map((g) => g.className)).toEqual(["nd-group", "nd-group off", "nd-group"]);
    expect(q(".nd-check")?.textContent).toBe("Check");
    expect(all(".nd-group")[1]!.querySelector(".nd-fate-line")?.textContent).toBe("left alone");
    expect(all(".nd-group")[2]!.querySelector(".nd-more")?.textContent).toBe("and 2 more rows");
    expect(all(".nd-group")[0]!.querySelectorAll(".nd-fate")[0]!.textContent).toBe("Stays");
    expect(all(".nd-group")[0]!.querySelectorAll(".nd-fate")[1]!.textContent).toBe("Goes");
    expect(all(".nd-group")[0]!.querySelector("tbody td")?.textContent).toBe("1");
    expect(q(".nd-group .panel-null")?.textContent).toBe("empty");
    expect(button("Remove 4 rows")).toBeTruthy();

    await click(q(".nd-group .nd-head"));
    expect(button("Remove 3 rows")).toBeTruthy();
    await click(button("Tick none"));
    expect(button("Remove")!.disabled).toBe(true);
    await click(button("Tick all"));
    await click(all<HTMLInputElement>(".nd-group input")[1]);
    await click(button("Remove 4 rows"));
    expect(applied).toEqual([{ type: "dedupe_near", cols: ["name", "born"], rids: [5, 9, 10, 11] }]);
  });

  it("draws every group of a long list, a slice at a time", async () => {
    const many = Array.from({ length: 120 }, (_, i) => ({ ...FOUND.groups[0]!, remove: [1000 + i] }));
    handlers.near_duplicates = () => ({ groups: many, total_groups: 1200, total_rows: 1200 });
    await show(<DedupeDialog headers={HEADERS} near {...props} />);
    await click(chip("name"));
    await click(button("Find near repeats"));
    await until(() => all(".nd-group").length === 120, "every group");
    expect(message()).toBe(null);
    expect(q(".nd-result")?.textContent).toContain("Showing the first 120 of 1,200 groups.");
  });

  it("draws the first screenful's rows at once and a later group's rows once it comes near the dialog's view", async () => {
    // The observer the page would give, driven by the test.
    const watched: Array<{ fire: (el: Element) => void; root: Element | null; els: Set<Element> }> = [];
    class FakeObserver {
      els = new Set<Element>();
      constructor(call: (entries: Array<{ target: Element; isIntersecting: boolean }>) => void, opts: { root: Element | null }) {
        watched.push({ fire: (el) => call([{ target: el, isIntersecting: true }]), root: opts.root, els: this.els });
      }
      observe(el: Element) { this.els.add(el); }
      unobserve(el: Element) { this.els.delete(el); }
      disconnect() {}
    }
    const real = globalThis.IntersectionObserver;
    globalThis.IntersectionObserver = FakeObserver as unknown as typeof IntersectionObserver;
    try {
      const many = Array.from({ length: 40 }, (_, i) => ({ ...FOUND.groups[0]!, remove: [1000 + i] }));
      handlers.near_duplicates = () => ({ groups: many, total_groups: 40, total_rows: 80 });
      await show(<DedupeDialog headers={HEADERS} near {...props} />);
      await click(chip("name"));
      await click(button("Find near repeats"));
      await until(() => all(".nd-group").length === 40, "every group");
      const groups = all(".nd-group");
      const drawn = groups.map((g) => !!g.querySelector(".nd-table"));
      expect(drawn.indexOf(false)).toBeGreaterThanOrEqual(5);
      const later = drawn.indexOf(false);
      expect(groups[later]!.querySelector(".nd-table-later")).not.toBeNull();
      // Every group can be ticked before its rows are drawn.
      expect(groups.every((g) => g.querySelector(".nd-head input"))).toBe(true);
      const observer = watched.find((w) => w.els.has(groups[later]!))!;
      expect(observer.root).toBe(q(".dlg-box"));
      await act(async () => observer.fire(groups[later]!));
      expect(groups[later]!.querySelectorAll(".nd-fate")[0]?.textContent).toBe("Stays");
      expect(observer.els.has(groups[later]!)).toBe(false);
    } finally {
      globalThis.IntersectionObserver = real;
    }
  });

  it("stops a search so that its reply never lands, and words a failure", async () => {
    const late = held<unknown>();
    handlers.near_duplicates = () => late.promise;
    await show(<DedupeDialog headers={HEADERS} near {...props} />);
    await click(chip("name"));
    await click(button("Find near repeats"));
    expect(q(".working-line")?.textContent).toContain("Comparing the rows");
    await click(q(".working-line button"));
    expect(calls("cancel")).toEqual([{ what: "neardupes" }]);
    await act(async () => late.answer(FOUND));
    await flush();
    expect(all(".nd-group")).toEqual([]);
    expect(message()).toBe(null);

    handlers.near_duplicates = () => {
      throw "Too many rows look alike to compare.";
    };
    await click(button("Find near repeats"));
    await until(() => message() !== null, "the failure");
    expect(message()).toContain("Too many rows look alike");
  });
});

const sv = (value: string, count: number) => ({ value, count });
const COMPANIES = [
  { values: [sv("Acme Inc", 4), sv("ACME, INC.", 2)], rows: 6, close: false },
  { values: [sv("Globex", 3), sv("Globx", 1)], rows: 4, close: true },
];

describe("similar spellings", () => {
  it("starts on the given column, keeps a chosen spelling and merges the ticked groups", async () => {
    handlers.similar_values = () => COMPANIES;
    await show(<SimilarSpellingsDialog headers={HEADERS} col="city" {...props} />);
    await until(() => all(".sim-group").length === 2, "the groups");
    expect(calls("similar_values")).toEqual([{ col: "city" }]);
    expect(message()).toBe("Found 2 groups. Merging 1 will change 2 cells.");
    expect(all(".sim-group").map((g) => g.className)).toEqual(["sim-group on", "sim-group"]);
    expect(chip("Globx")!.title).toBe('Keep "Globx" for every spelling in this group');
    expect(q(".sim-close")?.textContent).toBe("Close spelling, check before merging");

    await click(chip("ACME, INC."));
    await click(chip("Globx"));
    expect(message()).toBe("Found 2 groups. Merging 2 will change 7 cells.");
    await click(button("Untick all"));
    expect(message()).toBe("Found 2 groups. Tick the ones to merge.");
    expect(button("Merge")!.disabled).toBe(true);
    await click(button("Tick all"));
    await click(button("Merge"));
    expect(applied).toEqual([
      {
        type: "standardize",
        col: "city",
        map: [
          ["Acme Inc", "ACME, INC."],
          ["Globex", "Globx"],
        ],
      },
    ]);
    expect(closed).toBe(1);
  });

  it("draws the first screenful with the reply and the rest of a long list after it, each group ticked on its own", async () => {
    const many = Array.from({ length: 150 }, (_, i) => ({ values: [sv(`Firm ${i}`, 3), sv(`FIRM ${i}`, 1)], rows: 4, close: false }));
    const reply = held<unknown>();
    handlers.similar_values = () => reply.promise;
    await show(<SimilarSpellingsDialog headers={HEADERS} col="city" {...props} />);
    await act(async () => reply.answer(many));
    expect(all(".sim-group").length).toBe(FIRST_SLICE);
    await until(() => all(".sim-group").length === 150, "every group");
    await click(all<HTMLInputElement>(".sim-group input")[149]);
    expect(all(".sim-group")[149]!.className).toBe("sim-group");
    expect(message()).toBe("Found 150 groups. Merging 149 will change 149 cells.");
  });

  it("opened before its tab's columns show, searches the given column once they do", async () => {
    handlers.similar_values = () => [];
    await show(<SimilarSpellingsDialog headers={[]} col="city" {...props} />);
    expect(calls("similar_values")).toEqual([]);
    await show(<SimilarSpellingsDialog headers={HEADERS} col="city" {...props} />);
    await until(() => message() === "No similar spellings found in this column.", "the reply");
    expect(calls("similar_values")).toEqual([{ col: "city" }]);
    expect(q<HTMLSelectElement>("select")!.value).toBe("city");
  });

  it("drops a late reply for a column no longer chosen, and stops looking on Stop and on close", async () => {
    const slow = held<unknown>();
    handlers.similar_values = (a) => (a.col === "name" ? slow.promise : []);
    await show(<SimilarSpellingsDialog headers={HEADERS} col="nowhere" {...props} />);
    expect(calls("similar_values")).toEqual([{ col: "name" }]);
    expect(message()).toBe("Looking for similar spellings…");
    const select = q<HTMLSelectElement>("select")!;
    await act(async () => {
      select.value = "born";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await until(() => message() === "No similar spellings found in this column.", "the second reply");
    await act(async () => slow.answer(COMPANIES));
    await flush();
    expect(all(".sim-group")).toEqual([]);
    expect(message()).toBe("No similar spellings found in this column.");

    handlers.similar_values = () => new Promise(() => undefined);
    await act(async () => {
      select.value = "city";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(all<HTMLButtonElement>("button").find((b) => b.title === "Stop looking for similar spellings"));
    expect(calls("cancel")).toEqual([{ what: "similar" }]);
    expect(message()).toBe("Search cancelled");

    await act(async () => {
      select.value = "name";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await act(async () => root.render(null));
    expect(calls("cancel")).toEqual([{ what: "similar" }, { what: "similar" }]);
  });
});

