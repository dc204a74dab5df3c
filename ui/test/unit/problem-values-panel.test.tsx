// @vitest-environment happy-dom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FixValuesPanel, type ValuesOp } from "../../src/values/FixValuesPanel";
import { root } from "./page";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;

beforeEach(() => {
  handlers = {};
  sent = [];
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

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = <T extends HTMLElement = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const byText = (sel: string, text: string) => all(sel).find((e) => e.textContent?.trim().startsWith(text));
const calls = (name: string) => sent.filter(([n]) => n === name).map(([, a]) => a);
async function click(el: Element | undefined | null) {
  expect(el).toBeTruthy();
  await act(async () => (el as HTMLElement).click());
  await flush();
}

const PLAN = {
  col: "price", filled: 10, bad: 3, says: "", examples: [], mostly_bad: false, error: null, archetype: "number",
  categories: [
    { id: "currency", label: "Money", count: 2 },
    { id: "placeholder", label: "Placeholder", count: 1 },
  ],
  convertible: 0,
};
const ROWS = {
  total: 3,
  capped: false,
  rows: [
    { pos: 0, rid: 11, text: "$1,200.50", why: "", kind: "currency" },
    { pos: 4, rid: 15, text: "(300)", why: "", kind: "currency" },
    { pos: 7, rid: 18, text: "N/A", why: "", kind: "placeholder" },
  ],
};

function panel(over: Partial<Parameters<typeof FixValuesPanel>[0]> = {}) {
  return (
    <FixValuesPanel
      column="price"
      forced={false}
      rogue={[]}
      dataVersion={1}
      onApply={() => undefined}
      onGoTo={() => undefined}
      onColumn={() => undefined}
      onClose={() => undefined}
      {...over}
    />
  );
}
async function show(node: React.ReactNode) {
  await act(async () => root.render(node));
  await flush();
}

describe("FixValuesPanel", () => {
  it("drops a late plan for the column it has left", async () => {
    const plans: Array<(v: unknown) => void> = [];
    handlers.number_plan = () => new Promise((r) => plans.push(r));
    handlers.bad_values = () => ROWS;
    await show(panel({ column: "old" }));
    await show(panel({ column: "price" }));
    expect(calls("number_plan")).toEqual([
      { col: "old", force: false },
      { col: "price", force: false },
    ]);
    await act(async () => plans[1]!(PLAN));
    await flush();
    await act(async () => plans[0]!({ ...PLAN, col: "old", bad: 99 }));
    await flush();
    expect(calls("bad_values")).toEqual([{ col: "price", force: false }]);
    expect(q(".fx-hero-title")?.textContent).toBe("3 values in price are not numbers");
  });

  it("fills ticked rows with money read as numbers, keeps them marked until an undo lists them again, and converts the whole column with to_number", async () => {
    handlers.number_plan = () => PLAN;
    handlers.bad_values = () => ROWS;
    const applied: ValuesOp[] = [];
    await show(panel({ onApply: (op) => void applied.push(op) }));
    const ticks = all<HTMLInputElement>(".nv-table tbody input[type=checkbox]");
    await click(ticks[0]);
    await click(ticks[2]);
    expect(q(".fx-section-title")?.textContent).toBe("Fix the 2 values you ticked");
    await click(byText(".fx-option-name", "Make blank")?.closest("button"));
    expect(all(".dp-section .panel-preview-table tbody tr").map((r) => r.textContent)).toEqual(["1$1,200.501200.50", "8N/Aempty"]);
    await click(byText(".modal button", "Apply"));
    expect(applied).toEqual([{ type: "fill", col: "price", cells: [[11, "1200.50"], [18, ""]] }]);
    expect(all(".nv-fixed-badge")).toHaveLength(2);
    expect(q(".nv-message")?.textContent).toContain("Fixed 2 values in price. Undo it from the timeline.");

    // The step raises the data version: the re-read keeps the rows it fixed, marked.
    handlers.bad_values = () => ({ total: 1, capped: false, rows: [ROWS.rows[1]] });
    handlers.number_plan = () => ({ ...PLAN, bad: 1 });
    await show(panel({ onApply: (op) => void applied.push(op), dataVersion: 2 }));
    expect(all(".nv-table tbody tr")).toHaveLength(3);
    expect(all(".nv-fixed-badge")).toHaveLength(2);
    expect(q(".nv-message")?.textContent).toContain("Fixed 2 values in price.");

    // An undo lists them as problems again: no longer marked.
    handlers.bad_values = () => ROWS;
    handlers.number_plan = () => PLAN;
    await show(panel({ onApply: (op) => void applied.push(op), dataVersion: 3 }));
    expect(all(".nv-fixed-badge")).toHaveLength(0);
    expect(q(".nv-message")).toBeNull();

    let closed = false;
    await show(panel({ onApply: (op) => void applied.push(op), dataVersion: 3, onClose: () => (closed = true) }));
    await click(byText(".fx-option-name", "Make zero")?.closest("button"));
    await click(byText(".modal button", "Apply"));
    expect(applied.at(-1)).toEqual({ type: "to_number", col: "price", bad: "0" });
    expect(closed).toBe(true);
  });

  it("edits one row by hand, and Stop cancels the two readings by name", async () => {
    handlers.number_plan = () => PLAN;
    handlers.bad_values = () => ROWS;
    const applied: ValuesOp[] = [];
    await show(panel({ onApply: (op) => void applied.push(op) }));
    const input = q<HTMLInputElement>(".nv-table tbody tr[data-rid='18'] input[title]")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "0");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    });
    await flush();
    expect(applied).toEqual([{ type: "edit", rid: 18, col: "price", value: "0" }]);
    expect(q(".nv-message")?.textContent).toContain('Row 8 now reads "0". Undo it from the timeline.');

    handlers.number_plan = () => new Promise(() => undefined);
    await show(panel({ column: "amount" }));
    await click(byText(".working-line button", "Stop"));
    expect(calls("cancel")).toEqual([{ what: "number" }, { what: "badvalues" }]);
    expect(q(".panel-head-wrap")?.textContent).toContain("Reading cancelled");
  });

  it("says how many problems a filter hides, and groups narrow the rows", async () => {
    handlers.number_plan = () => ({ ...PLAN, bad: 0, categories: [] });
    await show(panel({ rogue: [{ col: "price", bad: 4 }], filtered: true }));
    expect(q(".nv-empty")?.textContent).toBe(
      "4 problem values in price are hidden by a filter. Remove the filter to see them.",
    );

    handlers.number_plan = () => PLAN;
    handlers.bad_values = () => ROWS;
    await show(panel({ dataVersion: 5 }));
    await click(byText(".nv-groups .fx-tab", "Placeholder"));
    expect(all(".nv-table tbody tr").map((r) => r.getAttribute("data-rid"))).toEqual(["18"]);
    expect(q(".fx-section-title")?.textContent).toBe("Fix the 1 value in Placeholder");
    await click(byText(".nv-groups .fx-tab", "Placeholder"));
    expect(all(".nv-table tbody tr")).toHaveLength(3);
  });
});
