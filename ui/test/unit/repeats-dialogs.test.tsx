// @vitest-environment happy-dom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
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

  // Each test group is a head and two rows: 3 + 2 × 1.3125 = 5.625rem, 90px, and 8px between groups.
  const GROUP_PX = 98;
  async function longList(n: number, total = n) {
    const many = Array.from({ length: n }, (_, i) => ({ ...FOUND.groups[0]!, remove: [1000 + i] }));
    handlers.near_duplicates = () => ({ groups: many, total_groups: total, total_rows: total });
    await show(<DedupeDialog headers={HEADERS} near {...props} />);
    await click(chip("name"));
    await click(button("Find near repeats"));
    await until(() => all(".nd-group").length > 0, "the first groups");
  }
  const spaces = () => all(".nd-far").map((f) => [Number(f.dataset.from), Number(f.dataset.groups), f.style.height]);
  const places = () => all(".nd-group").map((g) => Number(g.getAttribute("aria-posinset")));

  it("draws a long list's first screen with the reply and holds the rest in one space of their height", async () => {
    await longList(120, 1200);
    expect(q(".nd-result")?.textContent).toContain("Showing the first 120 of 1,200 groups.");
    // The page's 768px screen at 16px a rem holds the tops of 8 groups; the last is drawn for the focus coming back
    // from below.
    expect(places()).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 120]);
    expect(all(".nd-group").every((g) => g.getAttribute("aria-setsize") === "120" && g.querySelector(".nd-table"))).toBe(true);
    expect(spaces()).toEqual([[8, 111, `${111 * 5.625 + 110 * 0.5}rem`]]);
    expect(q(".nd-far")!.getAttribute("aria-hidden")).toBe("true");
    // Ticking every group reaches the ones not drawn yet.
    await click(button("Tick none"));
    await click(button("Tick all"));
    expect(button("Remove 120 rows")).toBeTruthy();
  });

  // A scroll of the dialog, and the focus moving within the list (which scrolls the page before its scroll event).
  it.each([
    { moved: "a scroll", on: () => q(".dlg-box")!, event: () => new Event("scroll") },
    { moved: "the focus", on: () => q(".nd-group input")!, event: () => new FocusEvent("focusin", { bubbles: true }) },
  ])("draws the groups $moved brings within a screen of the dialog's view, with their rows", async ({ on, event }) => {
    await longList(120);
    // The page as laid out with the dialog's view 700px tall and the list scrolled so that its group i stands at
    // -3000 + 98 i px: the groups from -700 to 1400 px are near, the 24th to the 45th.
    const top = (i: number) => -3000 + i * GROUP_PX;
    const rect = (y: number, h: number) => ({ top: y, bottom: y + h, height: h, left: 0, right: 0, width: 0, x: 0, y }) as DOMRect;
    const spy = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("dlg-box")) return rect(0, 700);
      if (this.classList.contains("nd-far")) {
        const from = Number(this.dataset.from);
        return rect(top(from), Number(this.dataset.groups) * GROUP_PX - 8);
      }
      return rect(0, 0);
    });
    try {
      await act(async () => on().dispatchEvent(event()));
      const near = Array.from({ length: 22 }, (_, k) => 24 + k);
      expect(places()).toEqual([1, 2, 3, 4, 5, 6, 7, 8, ...near, 120]);
      expect(spaces().map(([from, n]) => [from, n])).toEqual([
        [8, 15],
        [45, 74],
      ]);
      const later = q(`.nd-group[aria-posinset="24"]`)!;
      expect(later.querySelectorAll(".nd-fate")[0]?.textContent).toBe("Stays");
      expect(later.querySelector("input")?.getAttribute("aria-label")).toBe("Remove 1 row from this group");
    } finally {
      spy.mockRestore();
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

