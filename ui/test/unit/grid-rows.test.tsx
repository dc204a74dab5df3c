// @vitest-environment happy-dom
// The grid's rows in the page: a wheel step keeps the elements of rows still on screen and writes only the rows
// that come in, while the rows still follow every change of what they show.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Grid, type GridProps } from "../../src/grid/Grid";
import { LAYER_ROWS } from "../../src/grid/geometry";
import { root } from "./page";

const HEADERS = ["id", "name", "amount"];
// 280 pixels of body: ten rows on screen, eleven drawn.
const BODY_H = 280;

const saved: Array<[string, PropertyDescriptor | undefined]> = [];
beforeEach(() => {
  for (const [name, value] of [
    ["clientHeight", BODY_H],
    ["clientWidth", 900],
  ] as const) {
    saved.push([name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name)]);
    Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => value });
  }
});
afterEach(() => {
  for (const [name, d] of saved.splice(0)) {
    if (d) Object.defineProperty(HTMLElement.prototype, name, d);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  }
});

const rowsFrom = (start: number, count: number) => ({
  rows: Array.from({ length: count }, (_, i) => ({
    rid: start + i,
    cells: [String(start + i + 1), `name ${start + i}`, String((start + i) * 2)],
  })),
});

function props(over: Partial<GridProps> = {}): GridProps {
  return {
    headers: HEADERS,
    rowCount: 100_000,
    dataVersion: 1,
    tabKey: "t1",
    viewId: 1,
    viewGeneration: 1,
    marks: [],
    paints: [],
    widths: {},
    frozen: 0,
    readOnly: false,
    rested: false,
    canReorderRows: true,
    fetchRows: async (start, count) => rowsFrom(start, count),
    ...over,
  };
}

async function show(p: GridProps) {
  await act(async () => root.render(<Grid {...p} />));
  // The blocks' replies, then the drawing they bring.
  await act(async () => {});
}

const body = () => document.querySelector<HTMLElement>(".grid .body")!;
const rowEls = () => [...document.querySelectorAll<HTMLElement>(".grid .body .row")];
const byPos = () => new Map(rowEls().map((r) => [Number(r.getAttribute("aria-rowindex")) - 2, r]));
const firstCells = () => rowEls().map((r) => r.querySelector(".cell")?.textContent);
const shift = () => document.querySelector<HTMLElement>(".grid .rows")!.style.transform;

function wheel(lines: number) {
  act(() => {
    body().dispatchEvent(new WheelEvent("wheel", { deltaY: lines, deltaMode: 1, bubbles: true, cancelable: true }));
  });
}

describe("grid rows", () => {
  it("keeps the elements of rows still on screen across wheel steps, down and up, and draws the new ones", async () => {
    await show(props());
    expect(firstCells()).toEqual(Array.from({ length: 11 }, (_, i) => String(i + 1)));
    const before = byPos();
    const texts = new Map([...before].map(([pos, el]) => [pos, el.textContent]));

    wheel(3);
    const after = byPos();
    expect([...after.keys()]).toEqual(Array.from({ length: 11 }, (_, i) => i + 3));
    for (let pos = 3; pos <= 10; pos++) {
      expect(after.get(pos)).toBe(before.get(pos));
      expect(after.get(pos)!.textContent).toBe(texts.get(pos));
    }
    expect(firstCells()).toEqual(Array.from({ length: 11 }, (_, i) => String(i + 4)));
    expect(shift()).toBe("translateY(-84px)");

    wheel(-2);
    const back = byPos();
    expect([...back.keys()]).toEqual(Array.from({ length: 11 }, (_, i) => i + 1));
    expect(back.get(5)).toBe(before.get(5));
    expect(firstCells()[0]).toBe("2");
  });

  it("writes the rows drawn after a jump past every drawn row into the elements already there", async () => {
    await show(props());
    const before = rowEls();
    wheel(5000);
    await act(async () => {});
    expect(rowEls()).toEqual(before);
    expect(firstCells()).toEqual(Array.from({ length: 11 }, (_, i) => String(5001 + i)));
    // Small steps after the jump keep rows by their place again.
    const kept = byPos().get(5003);
    wheel(2);
    expect(byPos().get(5003)).toBe(kept);
    expect(firstCells()[0]).toBe("5003");
  });

  // Some 260 wheel steps, each a whole drawing: on a loaded machine more than the default bound of five seconds.
  it("places rows from the layer's first row, so places stay small far down the file", async () => {
    await show(props());
    const far = LAYER_ROWS * 5 + 7;
    wheel(far);
    await act(async () => {});
    let rows = rowEls();
    expect(Number(rows[0]!.getAttribute("aria-rowindex")) - 2).toBe(far);
    // A jump starts the layer at the new top: each row keeps the place it had on screen.
    expect(rows[0]!.style.top).toBe("0px");
    expect(shift()).toBe("translateY(0px)");
    expect(rows[0]!.querySelector(".cell")?.textContent).toBe(String(far + 1));
    // Small steps move the layer until the rows would leave it, then it starts again at the top.
    for (let i = 0; i < 7; i++) wheel(1);
    await act(async () => {});
    rows = rowEls();
    expect(rows[0]!.style.top).toBe(`${7 * 28}px`);
    expect(shift()).toBe(`translateY(${-7 * 28}px)`);
    for (let i = 0; i < LAYER_ROWS / 4; i++) wheel(4);
    await act(async () => {});
    const places = rowEls().map((r) => parseFloat(r.style.top));
    expect(Math.max(...places)).toBeLessThan(LAYER_ROWS * 28);
    expect(rowEls()[0]!.querySelector(".cell")?.textContent).toBe(String(far + 8 + LAYER_ROWS));
  }, 60_000);

  it("draws again the rows whose cursor, selection or colour changed, and only those keep their old look", async () => {
    await show(props());
    act(() => body().focus());
    const cell = (row: number, col: number) =>
      byPos().get(row)!.querySelectorAll<HTMLElement>(".cell")[col]!;
    act(() => {
      cell(2, 1).dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, clientX: 0, clientY: 0 }));
    });
    // happy-dom has no layout: the pointer lands on the top row's first column.
    expect(cell(0, 0).classList.contains("cur")).toBe(true);
    act(() => {
      window.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
    });
    const key = (k: string, extra: KeyboardEventInit = {}) =>
      act(() => {
        body().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra }));
      });
    key("ArrowDown");
    expect(cell(0, 0).classList.contains("cur")).toBe(false);
    expect(cell(1, 0).classList.contains("cur")).toBe(true);
    expect(cell(1, 0).id).toBe("qv-cur");
    key("ArrowRight", { shiftKey: true });
    key("ArrowDown", { shiftKey: true });
    expect(cell(1, 1).classList.contains("sel")).toBe(true);
    expect(cell(2, 1).classList.contains("sel")).toBe(true);
    expect(byPos().get(2)!.querySelector(".gutter")!.classList.contains("sel")).toBe(true);
    expect(byPos().get(3)!.querySelector(".gutter")!.classList.contains("sel")).toBe(false);
    // Only the selection's right edge moves on a row the cursor is not on.
    key("ArrowRight", { shiftKey: true });
    expect(cell(1, 2).classList.contains("sel")).toBe(true);

    // A colour rule, a paint and a new data version reach rows that were kept.
    const kept = byPos().get(4);
    await show(props({ marks: [{ col: "name", kind: "eq", value: "name 4", tone: "green", row: true }] }));
    expect(byPos().get(4)).toBe(kept);
    expect(kept!.classList.contains("hl-green")).toBe(true);
    expect(byPos().get(5)!.classList.contains("hl-row")).toBe(false);
    await show(props({ paints: [{ rid: 6, col: "amount", tone: "purple" }] }));
    expect(kept!.classList.contains("hl-green")).toBe(false);
    expect(byPos().get(6)!.querySelectorAll(".cell")[2]!.classList.contains("hl-purple")).toBe(true);
    await show(
      props({
        dataVersion: 2,
        fetchRows: async (start, count) => {
          const r = rowsFrom(start, count);
          for (const row of r.rows) row.cells[0] = `v2 ${row.cells[0]}`;
          return r;
        },
      }),
    );
    expect(firstCells()).toEqual(Array.from({ length: 11 }, (_, i) => `v2 ${i + 1}`));
  });
});
