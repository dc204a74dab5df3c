// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearMemo, setMemoViewKey } from "../../src/commands/memo";
import { PivotPanel, visibleCols, visibleRows } from "../../src/pivot/PivotPanel";
import { remount, root } from "./page";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;
let busy: string[];
let closed: number;

beforeEach(() => {
  clearMemo();
  setMemoViewKey("1:1");
  handlers = { pivot_suggest: () => SUGGEST, pivot: () => TABLE };
  sent = [];
  busy = [];
  closed = 0;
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

const SUGGEST = { row_col: "region", col_col: "quarter", measure: "amount", cols: [] };
const TABLE = {
  rows: ["North", ""],
  cols: ["Q1", ""],
  cells: [[10, null], [20, 30]],
  row_totals: [10, 50],
  col_totals: [30, 30],
  grand: 60,
  more_rows: false,
  more_cols: false,
  agg: "count",
  measure: null,
};
const HEADERS = ["region", "quarter", "amount", "notes"];

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = <T extends HTMLElement = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const calls = (name: string) => sent.filter(([n]) => n === name).map(([, a]) => a);
const rowsText = () => all(".pv-table tr").map((r) => [...r.children].map((c) => c.textContent));
const onBusy = (t: string) => void busy.push(t);

function panel(over: Partial<Parameters<typeof PivotPanel>[0]> = {}) {
  return <PivotPanel headers={HEADERS} dataVersion={1} onBusy={onBusy} onClose={() => void closed++} {...over} />;
}
async function show(node: React.ReactNode) {
  await act(async () => root.render(node));
  await flush();
}
async function choose(label: string, value: string) {
  const select = all<HTMLLabelElement>(".pv-field").find((l) => l.textContent?.startsWith(label))!.querySelector("select")!;
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await flush();
}

describe("PivotPanel", () => {
  it("opens on the suggested columns and shows the table with totals and blank headings", async () => {
    await show(panel());
    expect(calls("pivot_suggest")).toEqual([{}]);
    expect(calls("pivot")).toEqual([{ rowCol: "region", colCol: "quarter", measure: null, agg: "count", unpick: [] }]);
    expect(busy).toEqual(["Generating pivot table", ""]);
    expect(rowsText()).toEqual([
      ["region by quarter", "Q1", "(blank)", "Total"],
      ["North", "10", "", "10"],
      ["(blank)", "20", "30", "50"],
      ["Total", "30", "30", "60"],
    ]);
    expect(q(".pv-corner .pv-vs")?.textContent).toBe("by");
    expect(q(".pv-caption")?.textContent).toBe("2 rows × 2 columns");
  });

  it("takes the handed column as its rows and drops a reply for older choices", async () => {
    const replies: Array<(v: unknown) => void> = [];
    handlers.pivot = () => new Promise((r) => replies.push(r));
    await show(panel({ seed: { rowCol: "notes" } }));
    await choose("Rows", "quarter");
    expect(calls("pivot").map((a) => a.rowCol)).toEqual(["notes", "quarter"]);
    await act(async () => replies[1]!({ ...TABLE, rows: ["new"], cells: [[1, 2]] }));
    await flush();
    await act(async () => replies[0]!({ ...TABLE, rows: ["old"], cells: [[1, 2]] }));
    await flush();
    expect(all(".pv-table tbody th")[0]?.textContent).toBe("new");
    expect(busy.at(-1)).toBe("");
  });

  it("shows the stored table at once when reopened on the same view, asking nothing", async () => {
    await show(panel());
    remount();
    sent = [];
    busy = [];
    act(() => root.render(panel()));
    expect(rowsText()).toHaveLength(4);
    expect(q(".working-line")).toBeNull();
    await flush();
    expect(sent).toEqual([]);
    expect(busy).not.toContain("Generating pivot table");

    // Another view asks again.
    remount();
    setMemoViewKey("1:2");
    await show(panel());
    expect(calls("pivot")).toHaveLength(1);
  });

  it("asks for the measure column before it can export, and names the column in the hint", async () => {
    await show(panel());
    await choose("Show", "sum");
    // The suggestion's measure column is taken.
    expect(calls("pivot").at(-1)).toMatchObject({ measure: "amount", agg: "sum" });
    const measure = q<HTMLSelectElement>('select[aria-label="Column to take the total of"]')!;
    await act(async () => {
      measure.value = "";
      measure.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await flush();
    expect(q(".notice.warn")?.textContent).toContain("Pick the column to take the total of.");
    expect(measure.className).toBe("db-unset");
    const exportButton = q<HTMLButtonElement>(".tb-export-group .tb-action")!;
    expect(exportButton.disabled).toBe(true);
    expect(exportButton.title).toBe("There is nothing in this table to export.");

    handlers.pivot = () => ({ ...TABLE, cells: [[null, null], [null, null]] });
    await choose("Show", "avg");
    await act(async () => {
      measure.value = "notes";
      measure.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await flush();
    expect(q(".notice.warn .notice-headline")?.textContent).toBe(
      'Every cell is empty because "notes" holds no numbers to take the average of. Pick a numeric column, or switch to "Number of rows".',
    );
  });

  it("exports through the save dialog with its name, filters and the personal-data switch", async () => {
    handlers.pick_save = () => "/tmp/out.xlsx";
    handlers.export_pivot = () => ({ path: "/tmp/out.xlsx" });
    await show(panel());
    await act(async () => q<HTMLInputElement>(".check input")!.click());
    await act(async () => q<HTMLButtonElement>(".tb-export-arrow")!.click());
    expect(all(".tb-export-opt b").map((b) => b.textContent)).toEqual(["CSV", "Excel", "TSV", "JSON"]);
    await act(async () => all<HTMLButtonElement>(".tb-export-opt")[1]!.click());
    await flush();
    expect(calls("pick_save")).toEqual([
      {
        options: {
          defaultPath: "region-by-quarter.xlsx",
          filters: [
            { name: "Excel", extensions: ["xlsx"] },
            { name: "CSV", extensions: ["csv"] },
            { name: "TSV", extensions: ["tsv"] },
            { name: "JSON", extensions: ["json"] },
          ],
        },
      },
    ]);
    expect(calls("export_pivot")).toEqual([
      { dest: "/tmp/out.xlsx", rowCol: "region", colCol: "quarter", measure: null, agg: "count", includePersonal: true },
    ]);

    // A cancelled dialog writes nothing; a refusal shows its sentence.
    handlers.pick_save = () => null;
    await act(async () => q<HTMLButtonElement>(".tb-export-group .tb-action")!.click());
    await flush();
    expect(calls("export_pivot")).toHaveLength(1);
    handlers.pick_save = () => "/tmp/out.csv";
    handlers.export_pivot = () => Promise.reject("This table holds unmasked personal data.");
    await act(async () => q<HTMLButtonElement>(".tb-export-group .tb-action")!.click());
    await flush();
    expect(q(".notice.bad")?.textContent).toContain("unmasked personal data");
  });

  it("stops only its own work, on Stop and on Escape", async () => {
    handlers.pivot = () => new Promise(() => undefined);
    await show(panel());
    expect(q(".working-line")?.textContent).toContain("Adding up region against quarter…");
    await act(async () => [...q(".working-line")!.querySelectorAll("button")].find((b) => b.textContent === "Stop")!.click());
    expect(calls("cancel")).toEqual([{ what: "pivot" }]);
    expect(closed).toBe(1);
    expect(busy.at(-1)).toBe("");

    remount();
    let collapsed = 0;
    await show(panel({ expanded: true, onExpand: () => void collapsed++ }));
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(calls("cancel")).toEqual([{ what: "pivot" }, { what: "pivot" }]);
    expect(collapsed).toBe(1);
    expect(closed).toBe(1);
  });
});

describe("the rows drawn", () => {
  it.each([
    [201, 0, 0, { first: 0, last: 42 }],
    [201, 0, 260, { first: 0, last: 22 }],
    [201, 2600, 260, { first: 94, last: 116 }],
    [201, 5200, 260, { first: 194, last: 201 }],
    [3, 0, 260, { first: 0, last: 3 }],
  ])("of %s rows scrolled %s px into %s px", (total, top, height, range) => expect(visibleRows(total, top, height)).toEqual(range));

  it("draws a long table in part, with the space of the rest kept", async () => {
    const rows = Array.from({ length: 200 }, (_, i) => `r${i}`);
    handlers.pivot = () => ({ ...TABLE, rows, cells: rows.map(() => [1, 2]), row_totals: rows.map(() => 3), more_rows: true });
    await show(panel());
    const drawn = all(".pv-table tbody tr:not(.pv-gap)");
    expect(drawn.length).toBe(42);
    expect(drawn[0]!.firstElementChild!.textContent).toBe("r0");
    expect(q<HTMLElement>(".pv-table tbody .pv-gap")!.style.height).toBe(`${159 * 26}px`);
  });
});

describe("the columns drawn", () => {
  const ten = Array.from({ length: 10 }, () => 40);
  it.each([
    ["all while the width is not known", 100, 0, 0, { first: 0, last: 10 }],
    ["the first ones at the left", 100, 0, 200, { first: 0, last: 5 }],
    ["those in sight and a margin", 100, 300, 100, { first: 3, last: 10 }],
    ["the last ones at the right", 100, 480, 100, { first: 7, last: 10 }],
    ["the first ones behind wide row headings", 300, 0, 200, { first: 0, last: 2 }],
  ])("%s", (_, start, left, width, range) => expect(visibleCols(ten, start, left, width)).toEqual(range));

  // The page lays nothing out: the table's width is its characters at 10 px each, and the box shows 300 px.
  const props = ["offsetWidth", "clientWidth", "scrollLeft"] as const;
  let scrolled = 0;
  const own = props.map((p) => [p, Object.getOwnPropertyDescriptor(HTMLElement.prototype, p)] as const);
  beforeEach(() => {
    scrolled = 0;
    const sizes: Record<(typeof props)[number], (el: HTMLElement) => number> = {
      offsetWidth: (el) => (el.classList.contains("pv-table") ? Number(/calc\((\d+)ch/.exec(el.style.width)![1]) * 10 : 0),
      clientWidth: (el) => (el.classList.contains("pv-scroll") ? 300 : 0),
      scrollLeft: (el) => (el.classList.contains("pv-scroll") ? scrolled : 0),
    };
    for (const p of props) Object.defineProperty(HTMLElement.prototype, p, { configurable: true, get() { return sizes[p](this); } });
  });
  afterEach(() => {
    for (const [p, d] of own) {
      if (d) Object.defineProperty(HTMLElement.prototype, p, d);
      else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[p];
    }
  });

  it("draws the columns in sight of a wide table, the place of the rest kept by spanning cells", async () => {
    const cols = Array.from({ length: 40 }, (_, j) => `c${j}`);
    handlers.pivot = () => ({ ...TABLE, cols, cells: [cols.map((_, j) => j), cols.map(() => 1)], col_totals: cols.map(() => 2) });
    await show(panel());
    // The corner takes 18 characters (180 px), c0 to c9 3 (30 px) and the others 4 (40 px): four are in sight at
    // first, and a margin of two more is drawn.
    const drawn = () => all(".pv-table tr").map((r) => [...r.children].map((c) => (c.classList.contains("pv-skip") ? `+${(c as HTMLTableCellElement).colSpan}` : c.textContent)));
    expect(drawn()).toEqual([
      ["region by quarter", "c0", "c1", "c2", "c3", "c4", "c5", "+34", "Total"],
      ["North", "0", "1", "2", "3", "4", "5", "+34", "10"],
      ["(blank)", "1", "1", "1", "1", "1", "1", "+34", "50"],
      ["Total", "2", "2", "2", "2", "2", "2", "+34", "60"],
    ]);
    // 1000 px in, c23 to c30 are in sight.
    scrolled = 1000;
    await act(async () => q(".pv-scroll")!.dispatchEvent(new Event("scroll")));
    expect(drawn()[1]).toEqual(["North", "+21", ...Array.from({ length: 12 }, (_, k) => String(21 + k)), "+7", "10"]);
  });
});
