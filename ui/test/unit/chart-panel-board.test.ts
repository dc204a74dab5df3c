// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { boardProgress, buildBoard, chartBoard, fetchChartData, memoSources, onBoardProgress, type BoardSources } from "../../src/charts/board";
import type { ColumnFacts, DataRequest } from "../../src/charts/catalogue";
import { matrixFromSeries, type ChartData } from "../../src/charts/scene";
import { clearMemo, setMemoViewKey, summarizeMemo } from "../../src/commands/memo";

const FACTS: ColumnFacts[] = [
  { col: "order_date", distinct: 24, numeric: false },
  { col: "region", distinct: 6, numeric: false },
  { col: "product", distinct: 12, numeric: false },
  { col: "amount", distinct: 500, numeric: true, measurable: true },
];

const series = (n: number, lead: number): ChartData =>
  matrixFromSeries(Array.from({ length: n }, (_, i) => `v${i}`), Array.from({ length: n }, (_, i) => (i === 0 ? lead : 10)), "amount");
const pivot: ChartData = {
  rows: ["A", "B"], cols: ["X", "Y"], cells: [[10, 0], [0, 10]], rowTotals: [10, 10], colTotals: [10, 10], grand: 20,
};

function fake(over: Partial<BoardSources> = {}) {
  let view = "1:1";
  const asked: DataRequest[] = [];
  const src: BoardSources = {
    facts: async () => FACTS,
    data: async (r) => {
      asked.push(r);
      await Promise.resolve();
      return r.split ? pivot : series(r.col === "region" ? 6 : 12, 90);
    },
    viewKey: () => view,
    ...over,
  };
  return { src, asked, move: (key: string) => void (view = key) };
}

beforeEach(() => {
  clearMemo();
  setMemoViewKey("1:1");
});

describe("the board job", () => {
  it("fetches each distinct request once and publishes the board after every candidate", async () => {
    const { src, asked } = fake();
    const seen: number[] = [];
    const stop = onBoardProgress(() => seen.push(boardProgress("1:1")?.length ?? -1));
    const board = await buildBoard(src);
    stop();
    expect(asked.map((r) => [r.col, r.split, r.agg, r.byLabel])).toEqual([
      ["order_date", "", "sum", true],
      ["region", "", "sum", false],
      ["region", "", "avg", false],
      ["product", "", "sum", false],
      ["product", "", "avg", false],
      ["amount", "", "count", false],
      ["region", "product", "sum", false],
    ]);
    // Ten candidates, then the entry is removed.
    expect(seen).toHaveLength(11);
    expect(seen.at(-1)).toBe(-1);
    expect(seen.slice(0, 10).every((n, i, a) => n >= (a[i - 1] ?? 0))).toBe(true);
    expect(board.length).toBeGreaterThan(0);
    expect(board.length).toBeLessThanOrEqual(6);
    expect(boardProgress("1:1")).toBeUndefined();
  });

  it("skips a candidate whose fetch fails", async () => {
    const { src } = fake({ data: async (r) => (r.split ? Promise.reject(new Error("no")) : series(6, 90)) });
    const board = await buildBoard(src);
    expect(board.every((b) => b.split === "")).toBe(true);
  });

  it("stops with moved on when the view changes between fetches", async () => {
    const state = fake();
    let n = 0;
    const src = { ...state.src, data: async (r: DataRequest) => (++n === 2 && state.move("1:2"), state.src.data(r)) };
    await expect(buildBoard(src)).rejects.toThrow("moved on");
    expect(boardProgress("1:1")).toBeUndefined();
    expect(n).toBe(2);
  });

  it("is shared through the memo and tried once more after a failure", async () => {
    let facts = 0;
    const { src, asked } = fake({ facts: async () => (++facts === 1 ? Promise.reject(new Error("busy")) : FACTS) });
    const [a, b] = await Promise.all([chartBoard(src), chartBoard(src)]);
    expect(a).toBe(b);
    expect(facts).toBe(2);
    const again = await chartBoard(src);
    expect(again).toBe(a);
    expect(asked).toHaveLength(7);
  });

  it("gives up after the second failure", async () => {
    const { src } = fake({ facts: async () => Promise.reject(new Error("busy")) });
    await expect(chartBoard(src)).rejects.toThrow("busy");
  });
});

describe("the board's requests through the memo", () => {
  function backEnd() {
    const sent: string[] = [];
    const state = { running: 0, most: 0, published: [] as Array<{ sent: number; cards: string[] }> };
    Object.defineProperty(window, "__zarnu", {
      configurable: true,
      value: {
        async invoke(name: string, args: Record<string, unknown>) {
          if (name === "pivot_suggest") return { cols: FACTS };
          sent.push(`${name} ${String(args.col ?? args.rowCol)} ${String(args.colCol ?? "")} ${String(args.agg)}`);
          state.most = Math.max(state.most, ++state.running);
          await new Promise((r) => setTimeout(r, 1));
          state.running--;
          if (name === "summarize") {
            const groups = Array.from({ length: 6 }, (_, i) => ({ key: `v${i}`, count: 10, value: i === 0 ? 90 : 10 }));
            return { groups, bins: [] };
          }
          return { rows: ["A", "B"], cols: ["X", "Y"], cells: [[10, 0], [0, 10]], row_totals: [10, 10], col_totals: [10, 10], grand: 20 };
        },
      },
    });
    const stop = onBoardProgress(() => {
      state.published.push({ sent: sent.length, cards: (boardProgress("1:1") ?? []).map((c) => `${c.col} ${c.agg}`) });
    });
    return { sent, state, stop };
  }
  const BOARD = [
    "summarize order_date  sum",
    "summarize region  sum",
    "summarize product  sum",
    "summarize product  avg",
    "summarize amount  count",
    "pivot region product sum",
  ];

  it("go one at a time beside the panel's own, which is not sent again and whose card comes once it lands", async () => {
    const { sent, state, stop } = backEnd();
    // The panel asks for its own column first; the board's first candidate is another request.
    const own = summarizeMemo("region", "amount", "avg");
    const board = await chartBoard(memoSources);
    stop();
    await own;
    expect(state.most).toBe(2);
    expect(sent[0]).toBe("summarize region  avg");
    expect(sent.slice(1)).toEqual(BOARD);
    // The panel's request landed while the board's first was on its way: its card is on the board before the
    // board's second request goes out.
    expect(state.published.find((p) => p.cards.includes("region avg"))?.sent).toBe(2);
    expect(board.length).toBeGreaterThan(0);
  });
});

describe("fetchChartData", () => {
  it("asks summarize without a measure when counting and pivot with one", async () => {
    const sent: Array<[string, Record<string, unknown>]> = [];
    Object.defineProperty(window, "__zarnu", {
      configurable: true,
      value: {
        invoke(name: string, args: Record<string, unknown>) {
          sent.push([name, args]);
          if (name === "summarize") return Promise.resolve({ groups: [{ key: "b", count: 3, value: null }, { key: "a", count: 1, value: null }], bins: [] });
          return Promise.resolve({ rows: ["a"], cols: ["x"], cells: [[1]], row_totals: [1], col_totals: [1], grand: 1 });
        },
      },
    });
    const one = await fetchChartData({ col: "d", split: "", agg: "count", measure: "amount", byLabel: true });
    expect(one?.rows).toEqual(["a", "b"]);
    await fetchChartData({ col: "d", split: "r", agg: "sum", measure: "amount", byLabel: false });
    expect(sent).toEqual([
      ["summarize", { col: "d", measure: null, agg: "count" }],
      ["pivot", { rowCol: "d", colCol: "r", measure: "amount", agg: "sum", unpick: [] }],
    ]);
  });
});
