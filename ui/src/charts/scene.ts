// The chart data every renderer reads, the scene it returns (marks, clickable keys, legend, note or an empty
// text), and the rules the renderers share: trimming to limits and its notes, the nice scale with its ticks,
// category label steps and the wording of labels and tooltips.
import { CHART_COLOURS, chartNumber, fitText, niceStep, textWidth, type ChartScene, type Mark } from "./primitives";

export type Cell = number | null;

export interface QuartileBox {
  min: number;
  q1: number;
  median: number;
  q3: number;
  max: number;
}

export interface ChartData {
  rows: string[];
  cols: string[];
  cells: Cell[][];
  rowTotals: Cell[];
  colTotals: Cell[];
  grand: Cell;
  measure?: string | undefined;
  box?: QuartileBox | null | undefined;
}

export interface SceneKey {
  row: string;
  col: string | null;
  value: Cell;
}

// A part's outline as numbers, for finding it by its place when it is drawn within a shared path: a ring's
// piece (angles in turns, as `arcPath` takes them) or a ribbon (as `ribbonPath` takes it). Ribbons of one `layer`
// never overlap one another.
export type Place =
  | { kind: "arc"; cx: number; cy: number; inner: number; outer: number; start: number; end: number }
  | { kind: "ribbon"; x0: number; x1: number; top0: number; bottom0: number; top1: number; bottom1: number; layer: number };

// A mark with a key is a clickable part; its tip is shown on hover. `under` is the colour beneath a part that
// lies on another shape, for its hover look when it is drawn within a shared path; `place` is a path's outline.
export type SceneMark = Mark & { key?: number; tip?: string; under?: string; place?: Place };

export interface LegendEntry {
  label: string;
  colour: string;
  value?: string | undefined;
  picks?: "row" | "col" | undefined;
}

export interface Scene extends ChartScene {
  marks: SceneMark[];
  keys: SceneKey[];
  legend?: LegendEntry[] | undefined;
  note?: string | undefined;
  empty?: string | undefined;
}

export type Renderer = (data: ChartData, width: number, height: number) => Scene;

export interface PivotMatrix {
  rows: string[];
  cols: string[];
  cells: Cell[][];
  row_totals: Cell[];
  col_totals: Cell[];
  grand: Cell;
}

export function matrixFromPivot(reply: PivotMatrix, measure?: string): ChartData {
  return {
    rows: reply.rows, cols: reply.cols, cells: reply.cells, rowTotals: reply.row_totals, colTotals: reply.col_totals,
    grand: reply.grand, measure,
  };
}

export function matrixFromSeries(labels: readonly string[], values: readonly Cell[], measure?: string): ChartData {
  let grand = 0;
  for (const v of values) if (typeof v === "number" && Number.isFinite(v)) grand += v;
  return {
    rows: [...labels], cols: [measure || "rows"], cells: values.map((v) => [v]), rowTotals: [...values],
    colTotals: [grand], grand, measure,
  };
}

export function emptyScene(width: number, height: number, empty: string): Scene {
  return { width, height, marks: [], keys: [], empty };
}

export const NOTHING = "Nothing to plot";

const counted = new Intl.NumberFormat();

export interface Trimmed {
  rows: string[];
  cols: string[];
  cells: Cell[][];
  hiddenRows: number;
  hiddenCols: number;
}

const present = (v: Cell | undefined): v is number => typeof v === "number" && Number.isFinite(v);
export const isValue = present;

// Only the rows and columns a renderer draws are copied, so its cost stays with what it draws.
export function trim(data: ChartData, maxRows: number, maxCols: number): Trimmed | null {
  const rows = data.rows.slice(0, maxRows);
  const cols = data.cols.slice(0, maxCols);
  const cells = rows.map((_, r) => cols.map((_, c) => {
    const v = data.cells[r]?.[c];
    return present(v) ? v : null;
  }));
  if (rows.length === 0 || cols.length === 0 || cells.every((row) => row.every((v) => v === null))) return null;
  return { rows, cols, cells, hiddenRows: data.rows.length - rows.length, hiddenCols: data.cols.length - cols.length };
}

export function twoColumnNote(t: Trimmed): string | undefined {
  const parts = [];
  if (t.hiddenRows > 0) parts.push(`${counted.format(t.hiddenRows)} more rows`);
  if (t.hiddenCols > 0) parts.push(`${counted.format(t.hiddenCols)} more columns`);
  return parts.length ? `Showing the busiest groups. ${parts.join(" and ")} are not drawn.` : undefined;
}

export function oneColumnNote(shown: number, hidden: number): string | undefined {
  if (hidden <= 0) return undefined;
  return `Showing the largest group${shown === 1 ? "" : "s"}. ${counted.format(hidden)} more are not drawn.`;
}

export function joinNotes(...notes: Array<string | undefined>): string | undefined {
  const kept = notes.filter((n): n is string => !!n);
  return kept.length ? kept.join(" ") : undefined;
}

export const blank = (label: string) => (label === "" ? "(blank)" : label);
export const tip = (...parts: string[]) => parts.join(" · ");
export const percent1 = (share: number) => `${(share * 100).toFixed(1)}%`;

export interface Scale {
  bottom: number;
  top: number;
  step: number;
  ticks: number[];
}

const MAX_TICKS = 12;

function ticksOf(bottom: number, top: number, step: number): number[] {
  const out: number[] = [];
  for (let i = 0; out.length < MAX_TICKS; i++) {
    const v = Number((bottom + i * step).toPrecision(12));
    if (v > top + step * 1e-9) break;
    out.push(v);
  }
  return out;
}

// The nice scale: a step over about four ticks of the largest value, a top of at least one step, and a bottom
// at zero (or below it, a whole number of steps, when the smallest value is negative).
export function niceScale(largest: number, smallest = 0): Scale {
  const span = Math.max(largest, 0) - Math.min(smallest, 0);
  const step = niceStep(span > 0 ? span : 0, 4);
  const top = Math.max(step, Number((Math.ceil(Math.max(largest, 0) / step - 1e-9) * step).toPrecision(12)));
  const bottom = smallest < 0 ? Number((Math.floor(smallest / step + 1e-9) * step).toPrecision(12)) : 0;
  return { bottom, top, step, ticks: ticksOf(bottom, top, step) };
}

export function rangeScale(low: number, high: number, step: number): Scale {
  return { bottom: low, top: high, step, ticks: ticksOf(low, high, step) };
}

export function fraction(v: number, s: { bottom: number; top: number }): number {
  const size = s.top - s.bottom;
  return size > 0 ? Math.min(1, Math.max(0, (v - s.bottom) / size)) : 0;
}

export const tickLine = (x1: number, y1: number, x2: number, y2: number): SceneMark => ({
  kind: "line", x1, y1, x2, y2, stroke: CHART_COLOURS.grid, dash: "3 3",
});

// Horizontal tick lines across a vertical plot, labels at its left.
export function valueTicksY(s: Scale, left: number, top: number, w: number, h: number, size: number, label = chartNumber): SceneMark[] {
  return s.ticks.flatMap((v) => {
    const y = top + h - fraction(v, s) * h;
    return [
      tickLine(left, y, left + w, y),
      { kind: "text", x: left - 6 * (size / 10), y: y + size * 0.35, text: label(v), size, fill: CHART_COLOURS.faint, anchor: "end" } as SceneMark,
    ];
  });
}

// Vertical tick lines across a horizontal plot, labels under it.
export function valueTicksX(s: Scale, left: number, top: number, w: number, h: number, size: number, label = chartNumber): SceneMark[] {
  return s.ticks.flatMap((v) => {
    const x = left + fraction(v, s) * w;
    return [
      tickLine(x, top, x, top + h),
      { kind: "text", x, y: top + h + size * 1.4, text: label(v), size, fill: CHART_COLOURS.faint, anchor: "middle" } as SceneMark,
    ];
  });
}

// Labels along a horizontal axis: every k-th band, k the bands a sample label needs, each cut to k bands.
export function labelStep(sample: string, size: number, step: number): number {
  return Math.max(1, Math.ceil(textWidth(sample, size) / (step > 0 ? step : 1)));
}

export function categoryLabels(
  labels: readonly string[], centres: readonly number[], step: number, y: number, size: number, sample: string,
  always?: number,
): SceneMark[] {
  const k = labelStep(sample, size, step);
  const out: SceneMark[] = [];
  labels.forEach((label, i) => {
    if (i % k !== 0 && i !== always) return;
    const text = fitText(blank(label), size, k * step);
    if (text) out.push({ kind: "text", x: centres[i]!, y, text, size, fill: CHART_COLOURS.muted, anchor: "middle" });
  });
  return out;
}

export function widest(labels: readonly string[], size: number): number {
  let w = 0;
  for (const l of labels) w = Math.max(w, textWidth(blank(l), size));
  return w;
}
