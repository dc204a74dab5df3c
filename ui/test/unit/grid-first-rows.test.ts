import { afterEach, describe, expect, it, vi } from "vitest";
import { FIRST_ROWS_KEEP_MS, FIRST_ROWS_WAIT_MS, readFirstRows, rowsOf, takeFirstRows } from "../../src/grid/firstRows";

const page = (n: number) => ({ rows: Array.from({ length: n }, (_, i) => ({ rid: i + 1, cells: [`r${i}`, null, 7] })) });

describe("first rows read with the status", () => {
  afterEach(() => {
    vi.useRealTimers();
    takeFirstRows("", -1);
  });

  it("asks for block 0 once and hands its rows only to the drawing of that tab and step", async () => {
    const asked: Array<[number, number]> = [];
    const fetch = async (start: number, count: number) => (asked.push([start, count]), page(3));
    await readFirstRows("4", 9, fetch);
    expect(asked).toEqual([[0, 256]]);
    expect(takeFirstRows("4", 9)?.map((r) => r.cells)).toEqual([
      ["r0", "", "7"],
      ["r1", "", "7"],
      ["r2", "", "7"],
    ]);
    // Taken once: a later drawing reads its own.
    expect(takeFirstRows("4", 9)).toBeNull();
  });

  it.each([
    ["another tab", "5", 9, 0],
    ["another step", "4", 10, 0],
    ["kept too long", "4", 9, FIRST_ROWS_KEEP_MS + 1],
  ])("gives nothing to %s, and drops what it kept", async (_, tab, view, later) => {
    let now = 1000;
    await readFirstRows("4", 9, async () => page(2), () => now);
    now += later;
    expect(takeFirstRows(tab, view, () => now)).toBeNull();
    expect(takeFirstRows("4", 9, () => now)).toBeNull();
  });

  it.each([
    ["an empty page while the view builds", async () => page(0)],
    ["a failed read", async () => Promise.reject(new Error("no"))],
    ["a reply of another shape", async () => ({ rows: [{ rid: "x" }] })],
  ])("keeps nothing after %s", async (_, fetch) => {
    await readFirstRows("1", 1, fetch);
    expect(takeFirstRows("1", 1)).toBeNull();
  });

  it("waits no longer than its limit, and a reply past it keeps nothing", async () => {
    vi.useFakeTimers();
    let answer: (v: unknown) => void = () => {};
    const done = readFirstRows("1", 1, () => new Promise((ok) => (answer = ok)));
    await vi.advanceTimersByTimeAsync(FIRST_ROWS_WAIT_MS);
    await done;
    answer(page(5));
    await vi.advanceTimersByTimeAsync(1);
    expect(takeFirstRows("1", 1)).toBeNull();
  });

  it("reads a reply's rows with every cell as text", () => {
    expect(rowsOf({ rows: [{ rid: 3, cells: ["a", null, 2.5, undefined] }] })).toEqual([
      { rid: 3, cells: ["a", "", "2.5", ""] },
    ]);
    expect(rowsOf(null)).toBeNull();
    expect(rowsOf({ rows: "x" })).toBeNull();
  });
});
