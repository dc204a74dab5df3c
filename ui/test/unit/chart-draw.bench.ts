// Every kind from a 10,000-row series and a 10,000 by 40 matrix, beside the same kind fed exactly the rows
// and columns it draws: renderers trim before they draw, so the two should cost about the same.
import { bench, describe } from "vitest";
import { RENDERERS, type ChartKindId } from "../../src/charts/renderers";
import { matrixFromSeries, type ChartData } from "../../src/charts/scene";

const ROWS = 10_000;
const COLS = 40;

// The rows and columns each kind draws at most.
const LIMITS: Record<ChartKindId, [number, number]> = {
  bar: [26, 1], lollipop: [26, 1], column: [60, 1], histogram: [60, 1], line: [60, 1], area: [60, 1], pie: [16, 1],
  donut: [16, 1], box: [0, 1], pareto: [20, 1], waterfall: [16, 1],
  "stacked-column": [30, 12], "stacked-bar": [24, 12], "grouped-column": [30, 12], "grouped-bar": [24, 12],
  "full-column": [30, 12], "full-bar": [24, 12], heatmap: [40, 24], treemap: [24, 10], sunburst: [18, 10], sankey: [14, 14],
};

const box = { min: 1, q1: 20, median: 40, q3: 70, max: 99 };
const value = (r: number, c: number) => ((r * 7919 + c * 104729) % 1000) + 1;

function matrix(rows: number, cols: number): ChartData {
  const cells = Array.from({ length: rows }, (_, r) => Array.from({ length: cols }, (_, c) => value(r, c)));
  return {
    rows: Array.from({ length: rows }, (_, r) => `group ${r}`), cols: Array.from({ length: cols }, (_, c) => `part ${c}`),
    cells, rowTotals: cells.map((row) => row.reduce((a, b) => a + b, 0)), colTotals: [], grand: null, box,
  };
}
function series(rows: number): ChartData {
  return { ...matrixFromSeries(Array.from({ length: rows }, (_, r) => `group ${r}`), Array.from({ length: rows }, (_, r) => value(r, 0)), "amount"), box };
}

const bigSeries = series(ROWS);
const bigMatrix = matrix(ROWS, COLS);
const options = { iterations: 50, warmupIterations: 5, time: 0 };

for (const kind of Object.keys(RENDERERS) as ChartKindId[]) {
  const [rows, cols] = LIMITS[kind];
  const drawnSeries = series(Math.max(1, rows));
  const drawnMatrix = matrix(Math.max(1, rows), cols);
  describe(kind, () => {
    bench(`${kind} series 10000`, () => { RENDERERS[kind](bigSeries, 900, 420); }, options);
    bench(`${kind} series drawn`, () => { RENDERERS[kind](drawnSeries, 900, 420); }, options);
    bench(`${kind} matrix 10000x40`, () => { RENDERERS[kind](bigMatrix, 900, 420); }, options);
    bench(`${kind} matrix drawn`, () => { RENDERERS[kind](drawnMatrix, 900, 420); }, options);
  });
}
