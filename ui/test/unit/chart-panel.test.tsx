// @vitest-environment happy-dom
import { act } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { ChartPanel, inView, type ChartMemory, type ChartPanelProps, type ChartPick } from "../../src/charts/ChartPanel";
import { captionText, imageName, subtitleText, suggestedSplit } from "../../src/charts/panel";
import { clearMemo, setMemoViewKey } from "../../src/commands/memo";
import { remount, root } from "./page";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;
let busy: string[];
let moves: Array<[string, string | undefined]>;
let filters: ChartPick[][];
let closed: number;
let picks: Record<string, string | null>;

const HEADERS = ["id", "region", "product", "amount"];
const FACTS = [
  { col: "id", distinct: 5000, numeric: true, measurable: true },
  { col: "region", distinct: 4, numeric: false },
  { col: "product", distinct: 5, numeric: false },
  { col: "amount", distinct: 900, numeric: true, measurable: true },
];
const SUGGEST = { row_col: "region", col_col: "product", measure: "amount", cols: FACTS };
const summaryOf = (col: string, over: Record<string, unknown> = {}) => ({
  col, total: 100, empty: 0, bad_numeric: 0, distinct: 4, numeric: false, kind: "text", kind_label: "Text",
  groups: [{ key: "North", count: 40, value: null }, { key: "South", count: 30, value: null }, { key: "", count: 30, value: null }],
  bins: [], measure: null, agg: "count", chart: "bar", options: ["bar", "column", "pie"], why: `${col} has a few values`,
  headlines: [{ label: "different values", value: "3" }], p25: null, p50: null, p75: null, ...over,
});
const PIVOT = { rows: ["North", "South"], cols: ["A", "B"], cells: [[10, 5], [3, 8]], row_totals: [15, 11], col_totals: [13, 13], grand: 26 };

const calls = (name: string) => sent.filter(([n]) => n === name).map(([, a]) => a);
const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel as string) as T | null;
const all = <T extends Element = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const byText = (sel: string, text: string) => all<HTMLElement>(sel).find((e) => e.textContent?.trim() === text)!;

let widthGetter: PropertyDescriptor | undefined;
beforeAll(() => {
  // The chart draws once its area has a width, which the page never lays out here.
  widthGetter = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientWidth");
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 480 });
});
afterAll(() => {
  if (widthGetter) Object.defineProperty(HTMLElement.prototype, "clientWidth", widthGetter);
});

beforeEach(() => {
  clearMemo();
  setMemoViewKey("1:1");
  handlers = {
    pivot_suggest: () => SUGGEST,
    summarize: (a) => summaryOf(a.col as string),
    pivot: () => PIVOT,
    cancel: () => null,
  };
  sent = [];
  busy = [];
  moves = [];
  filters = [];
  closed = 0;
  picks = {};
  Object.defineProperty(window, "__zarnu", {
    configurable: true,
    value: {
      invoke(name: string, args: Record<string, unknown>) {
        sent.push([name, args]);
        const h = handlers[name];
        return h ? Promise.resolve(h(args)) : Promise.resolve(null);
      },
    },
  });
});

function props(over: Partial<ChartPanelProps> = {}): ChartPanelProps {
  return {
    column: "region", headers: HEADERS, dataVersion: 1,
    onColumn: (c, r) => void moves.push([c, r]),
    onFilter: (p) => void filters.push(p),
    picked: (c) => picks[c] ?? null,
    onClose: () => void closed++,
    onBusy: (t) => void busy.push(t),
    onForceNumber: () => undefined,
    ...over,
  };
}
async function show(p: ChartPanelProps) {
  await act(async () => root.render(<ChartPanel {...p} />));
  await flush();
  await flush();
}

describe("the chart panel's wording", () => {
  it.each([
    [["region", "count", "", ""], "Rows by region"],
    [["region", "sum", "amount", ""], "Total amount by region"],
    [["region", "avg", "", "product"], "Rows by region, split by product"],
    [["region", "distinct", "amount", "product"], "Different values in amount by region, split by product"],
  ])("subtitle of %o", (args, text) => {
    expect(subtitleText(...(args as [string, string, string, string]))).toBe(text);
  });

  const base = { column: "region", split: "", why: "region has a few values", recommended: true, note: false, clickable: true, picks: [null] };
  it.each([
    [base, "Region has a few values. Click part of the chart to show only those rows in the sheet."],
    [{ ...base, recommended: false }, "Click part of the chart to show only those rows in the sheet."],
    [{ ...base, note: true, picks: [""] }, "Showing only blank in the sheet. Click it again to show every row."],
    [{ ...base, split: "product", picks: ["North", "A"] }, "Region down the side, product across. Showing only North and A in the sheet. Click it again to show every row."],
    [{ ...base, clickable: false }, "Region has a few values."],
  ])("caption %#", (input, text) => {
    expect(captionText(input)).toBe(text);
  });

  it("proposes a file name without path separators or control characters", () => {
    expect(imageName("in/out", "a\\b\u0007", "stacked-bar")).toBe("in_out-by-a_b_-stacked-bar.png");
    expect(imageName("region", "", "pie")).toBe("region-pie.png");
  });

  it("suggests the proposed split when it fits, else the first fitting column", () => {
    expect(suggestedSplit("region", HEADERS, SUGGEST)).toBe("product");
    expect(suggestedSplit("product", HEADERS, SUGGEST)).toBe("region");
    expect(suggestedSplit("region", ["region", "id"], SUGGEST)).toBe("");
  });
});

describe("ChartPanel", () => {
  it("starts from its seed: the measure, aggregate and split with the lifted picks", async () => {
    await show(props({ seed: { agg: "sum", measure: "amount", split: "product", kind: "heatmap" } }));
    expect(calls("summarize")).toEqual([{ col: "region", measure: "amount", agg: "sum" }]);
    expect(calls("pivot")).toEqual([{ rowCol: "region", colCol: "product", measure: "amount", agg: "sum", unpick: ["region", "product"] }]);
    expect(q(".cp-card-name")?.textContent).toBe("Total amount by region, split by product");
    expect(q('[data-kind="heatmap"]')?.getAttribute("aria-pressed")).toBe("true");
    expect(busy).toEqual(["Summarizing column", ""]);
  });

  it("moves once from a column that cannot be grouped, and stays when it is chosen again", async () => {
    handlers.summarize = (a) => (a.col === "id" ? summaryOf("id", { chart: "none", options: [], why: "id has a different value in every row" }) : summaryOf(a.col as string));
    await show(props({ column: "id" }));
    expect(moves).toEqual([["region", "id"]]);
    await show(props({ column: "region", replaced: "id" }));
    expect(q(".cp-moved")?.textContent).toBe("id has a different value in almost every row, so there is nothing to group. Showing region instead.");
    await show(props({ column: "id", dataVersion: 2 }));
    expect(moves).toHaveLength(1);
    expect(q(".cp-nothing")?.textContent).toContain("id has a different value in every row");
    expect(byText(".cp-nothing button", "Compare by product")).toBeTruthy();
  });

  it("applies a board card for another column after the column changes, not the seed's defaults", async () => {
    handlers.pivot = () => PIVOT;
    await show(props({ suggestAt: 1 }));
    await flush();
    const cards = all<HTMLElement>(".cp-board-card[data-card]");
    expect(cards.length).toBeGreaterThan(0);
    expect(cards.length).toBeLessThanOrEqual(6);
    const card = cards.find((c) => c.dataset.card!.split(":")[1] !== "region");
    expect(card, cards.map((c) => c.dataset.card).join(" ")).toBeTruthy();
    const [kind, col, split, measure, agg] = card!.dataset.card!.split(":");
    await act(async () => card!.click());
    expect(moves.at(-1)).toEqual([col, undefined]);
    sent = [];
    await show(props({ column: col!, suggestAt: 1 }));
    // The board already fetched the card's data, so nothing but the card's own request may go out.
    expect(calls("summarize").filter((a) => a.col !== col || a.agg !== agg)).toEqual([]);
    expect(q(".cp-card-name")?.textContent).toBe(subtitleText(col!, agg!, measure!, split!));
    if (split) expect(q(`[data-kind="${kind}"]`)?.getAttribute("aria-pressed")).toBe("true");
    expect(q(".cp-switch .on")?.textContent).toBe("Make your own");
  });

  it("shows four empty frames while the board has no entry, then the cards so far", async () => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((r) => (release = r));
    handlers.summarize = (a) => gate.then(() => summaryOf(a.col as string));
    await show(props({ suggestAt: 1 }));
    expect(q(".cp-board .working-line")?.textContent).toBe("Looking through the file for the charts that say the most…");
    expect(all(".cp-board-card.waiting")).toHaveLength(4);
    await act(async () => release());
    await flush();
    await flush();
    expect(all(".cp-board-card[data-card]").length).toBeGreaterThan(0);
    expect(q(".cp-board .working-line")).toBeNull();
  });

  it("draws an arriving card's chart after the card, and a board finished before the panel showed at once", async () => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((r) => (release = r));
    handlers.summarize = (a) => gate.then(() => summaryOf(a.col as string));
    await show(props({ suggestAt: 1 }));
    const arrived: Array<[number, number]> = [];
    const watch = new MutationObserver(() => arrived.push([all(".cp-board-card[data-card]").length, all(".cp-board-card[data-card] .chart-svg").length]));
    watch.observe(document.body, { childList: true, subtree: true });
    await act(async () => release());
    for (let i = 0; i < 20 && !(arrived.at(-1)?.[1] && arrived.at(-1)![0] === arrived.at(-1)![1]); i++) await flush();
    watch.disconnect();
    const cards = all(".cp-board-card[data-card]").length;
    expect(cards).toBeGreaterThan(0);
    expect(all(".cp-board-card[data-card] .chart-svg")).toHaveLength(cards);
    // Cards on the page before their charts.
    expect(arrived.some(([c, charts]) => c > charts)).toBe(true);
    // Reopened on the same view: the finished board with its charts in the first render.
    remount();
    sent = [];
    await act(async () => root.render(<ChartPanel {...props({ suggestAt: 2 })} />));
    expect(all(".cp-board-card[data-card] .chart-svg")).toHaveLength(cards);
    expect(calls("summarize")).toHaveLength(0);
  });

  it("filters by a clicked part and clears the pick when it is clicked again", async () => {
    await show(props());
    const part = () => all<SVGElement>(".cpick")[0]!;
    await act(async () => part().dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(filters).toEqual([[{ col: "region", value: "North" }]]);
    picks = { region: "North" };
    await show(props({ dataVersion: 1, headers: [...HEADERS] }));
    expect(q(".cp-caption")?.textContent).toContain("Showing only North in the sheet.");
    await act(async () => part().dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(filters.at(-1)).toEqual([{ col: "region", value: null }]);
  });

  it("shows the gallery's off-states and takes the suggested split for a two-column kind", async () => {
    await show(props());
    expect(q('[data-kind="line"]')?.title).toBe("Line: not a good fit for this column");
    expect(q('[data-kind="bar"]')?.textContent).toContain("★");
    await act(async () => q<HTMLElement>('[data-kind="stacked-bar"]')!.click());
    await flush();
    expect(calls("pivot").at(-1)).toMatchObject({ rowCol: "region", colCol: "product" });
  });

  it("draws the chart before the gallery's pictures, which come a group a frame until every kind has one", async () => {
    await act(async () => root.render(<ChartPanel {...props()} />));
    const seen: number[] = [all(".cp-kind svg.chart-thumb").length];
    for (let i = 0; i < 40 && seen.at(-1) !== 21; i++) {
      await flush();
      const pictures = all(".cp-kind svg.chart-thumb").length;
      if (pictures > 0) expect(q(".cp-area svg")).not.toBeNull();
      if (pictures !== seen.at(-1)) seen.push(pictures);
    }
    expect(seen.at(-1)).toBe(21);
    expect(seen.length).toBeGreaterThan(2);
    expect(seen.every((n, i) => i === 0 || n > seen[i - 1]!)).toBe(true);
    expect(all(".cp-kind").every((k) => k.querySelector(":scope > svg.chart-thumb")?.innerHTML)).toBe(true);
  });

  it("opens the chart tab with its frames and form, and draws the chart a turn after that frame", async () => {
    await show(props());
    expect(q(".cp-area svg")).not.toBeNull();
    await act(async () => byText(".cp-switch button", "Suggested").click());
    await act(async () => byText(".cp-switch button", "Make your own").click());
    expect(q(".cp-area")).not.toBeNull();
    expect(q(".cp-area svg")).toBeNull();
    expect(all(".cp-kind svg.chart-thumb")).toHaveLength(0);
    for (let i = 0; i < 40 && !q(".cp-area svg"); i++) await flush();
    expect(q(".cp-area svg")).not.toBeNull();
  });

  it("turns off every two-column kind when no second column has few enough values", async () => {
    await show(props({ headers: ["region", "id", "amount"] }));
    expect(q('[data-kind="sankey"]')?.title).toBe("Sankey: no second column has few enough values");
    expect(all(".cp-kinds")[1]!.querySelectorAll(".cp-kind.off")).toHaveLength(10);
    const options = all<HTMLOptionElement>(".cp-field:nth-of-type(3) option").map((o) => [o.textContent, o.disabled]);
    expect(options).toEqual([["Nothing", false], ["id (too many values)", true], ["amount (too many values)", true]]);
  });

  it("writes the reason of Pick for me, or says that nothing was found", async () => {
    handlers.pick_chart = () => ({ col: "region", measure: null, agg: "count", kind: "stacked-column", split: "product", why: "product splits region best." });
    await show(props());
    await act(async () => byText("button", "Pick for me").click());
    await flush();
    expect(calls("pick_chart")).toEqual([{ col: "region", measure: null, split: true }]);
    expect(q(".cp-reason")?.textContent).toBe("product splits region best.");
    expect(calls("pivot").at(-1)).toMatchObject({ colCol: "product" });
    handlers.pick_chart = () => null;
    await act(async () => byText("button", "Pick for me").click());
    await flush();
    expect(q(".cp-reason")?.textContent).toBe("No other column says much about region.");
  });

  it("keeps the card's place while another summary is read, and draws the chart into it", async () => {
    await show(props());
    expect(q(".cp-area svg")).not.toBeNull();
    let answer: (v: unknown) => void = () => undefined;
    handlers.summarize = (a) => new Promise((r) => (answer = () => r(summaryOf(a.col as string, { agg: "max", measure: "amount", groups: [{ key: "North", count: 40, value: 7 }] }))));
    const show_ = all<HTMLSelectElement>(".cp-field select")[1]!;
    await act(async () => {
      show_.value = "max";
      show_.dispatchEvent(new Event("change", { bubbles: true }));
    });
    const measure = q<HTMLSelectElement>('select[aria-label="Measure column"]')!;
    await act(async () => {
      measure.value = "amount";
      measure.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await flush();
    expect(calls("summarize").at(-1)).toEqual({ col: "region", measure: "amount", agg: "max" });
    // The working line stands where the chart goes, in the card with its head and its caption held out of sight.
    expect(q(".cp-card .cp-area .working-line")?.textContent).toContain("Reading every value in region");
    expect(q(".cp-area svg")).toBeNull();
    expect(q(".cp-card-name")?.textContent).toBe("Largest amount by region");
    expect(q<HTMLButtonElement>('[aria-label="Save image"]')!.disabled).toBe(true);
    expect(q(".cp-caption")?.classList.contains("held")).toBe(true);
    await act(async () => answer(null));
    for (let i = 0; i < 40 && !q(".cp-area svg"); i++) await flush();
    expect(q(".working-line")).toBeNull();
    expect(q(".cp-area svg")?.getAttribute("aria-label")).toContain("North: 7");
    expect(q(".cp-caption")?.classList.contains("held")).toBe(false);
    expect(q<HTMLButtonElement>('[aria-label="Save image"]')!.disabled).toBe(false);
  });

  it("stops its own work by name while reading and closes", async () => {
    handlers.summarize = () => new Promise(() => undefined);
    await show(props());
    expect(q(".working-line")?.textContent).toContain("Reading every value in region to draw the chart…");
    await act(async () => byText(".working-line button", "Stop").click());
    expect(calls("cancel")).toEqual([{ what: "summarize" }, { what: "pivot" }]);
    expect(closed).toBe(1);
    expect(busy.at(-1)).toBe("");
  });

  it("keeps its choices through a move between docked and expanded, with no new request", async () => {
    const memory: { current: ChartMemory | null } = { current: null };
    await show(props({ memory }));
    await act(async () => byText(".cp-switch button", "Make your own").click());
    const select = all<HTMLSelectElement>(".cp-field select").at(-1)!;
    await act(async () => {
      select.value = "product";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await flush();
    remount();
    sent = [];
    await show(props({ memory, expanded: true }));
    expect(q(".cp-card-name")?.textContent).toBe("Rows by region, split by product");
    expect(calls("summarize").length + calls("pivot").length).toBe(0);
  });

  it("hears Escape: stopping its reading and closing, or collapsing when expanded", async () => {
    const escape = () => act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    handlers.summarize = () => new Promise(() => undefined);
    await show(props({ expanded: true, onExpand: () => undefined }));
    await escape();
    expect(calls("cancel")).toEqual([{ what: "summarize" }, { what: "pivot" }]);
    expect(closed).toBe(1);
    handlers.summarize = (a) => summaryOf(a.col as string);
    let collapsed = 0;
    remount();
    await show(props({ column: "product", expanded: true, onExpand: () => void collapsed++ }));
    await escape();
    expect([collapsed, closed]).toEqual([1, 1]);
  });

  it("offers to fix a few values that are not numbers", async () => {
    let forced = "";
    handlers.summarize = (a) => summaryOf(a.col as string, { bad_numeric: 3, total: 100, empty: 10 });
    await show(props({ onForceNumber: (c) => void (forced = c) }));
    expect(q(".notice")?.textContent).toContain("87 of 90 values are numbers. 3 are not.");
    await act(async () => byText(".notice button", "Fix them").click());
    expect(forced).toBe("region");
  });
});

describe("inView", () => {
  // A kind in a strip that scrolls sideways, inside a panel that does not scroll.
  function strip(kindLeft: number, kindTop = 10) {
    const box = (el: Element, left: number, top: number, w: number, h: number, scroll?: { w: number; h: number }) => {
      el.getBoundingClientRect = () => ({ left, top, right: left + w, bottom: top + h, width: w, height: h, x: left, y: top, toJSON: () => ({}) });
      for (const [k, v] of Object.entries({ clientWidth: w, clientHeight: h, clientLeft: 0, clientTop: 0, scrollWidth: scroll?.w ?? w, scrollHeight: scroll?.h ?? h })) {
        Object.defineProperty(el, k, { value: v, configurable: true });
      }
    };
    const panel = document.createElement("div");
    const kinds = panel.appendChild(document.createElement("div"));
    const kind = kinds.appendChild(document.createElement("button"));
    document.body.appendChild(panel);
    box(panel, 0, 0, 400, 300);
    box(kinds, 20, 0, 300, 80, { w: 900, h: 80 });
    box(kind, kindLeft, kindTop, 72, 60);
    return kind;
  }
  it.each([
    ["wholly inside the strip", 40, 10, true],
    ["cut by the strip's right edge", 280, 10, false],
    ["left of the strip, scrolled past", 0, 10, false],
    ["a fraction of a pixel over", 248.5, 10, true],
    ["below the window", 40, 2000, false],
  ])("%s", (_what, left, top, shown) => {
    expect(inView(strip(left, top))).toBe(shown);
    document.body.replaceChildren();
  });
});
