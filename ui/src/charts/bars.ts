// Two-column charts laid on a grid: stacked, grouped and 100% bars in both directions, and the heatmap.
import { bands, CHART_COLOURS, chartNumber, chartScale, fitText, heatColour, seriesColour, textWidth } from "./primitives";
import {
  blank, categoryLabels, emptyScene, fraction, joinNotes, niceScale, NOTHING, tip, trim, twoColumnNote, valueTicksX,
  valueTicksY, widest, type ChartData, type Renderer, type Scene, type SceneKey, type SceneMark,
} from "./scene";

export type BarMode = "stacked" | "grouped" | "full";

export const NEGATIVE_STACK = "These values include negatives, which cannot stack. Showing them side by side instead.";

export function twoColumnBars(asked: BarMode, horizontal: boolean): Renderer {
  return (data: ChartData, width: number, height: number): Scene => {
    const t = trim(data, horizontal ? 24 : 30, 12);
    if (!t) return emptyScene(width, height, NOTHING);
    const f = chartScale(width, height);
    const negative = t.cells.some((row) => row.some((v) => v !== null && v < 0));
    const mode: BarMode = negative && asked !== "grouped" ? "grouped" : asked;
    const sums = t.cells.map((row) => row.reduce<number>((a, v) => a + (v !== null && v > 0 ? v : 0), 0));
    const shown = mode === "full"
      ? t.cells.map((row, r) => row.map((v) => (v === null || !(sums[r]! > 0) ? v : (v / sums[r]!) * 100)))
      : t.cells;
    let largest = 0;
    if (mode === "grouped") {
      for (const row of shown) for (const v of row) if (v !== null) largest = Math.max(largest, v);
    } else if (mode === "full") largest = 100;
    else largest = Math.max(0, ...sums);
    const scale = niceScale(largest);
    const tickText = mode === "full" ? (v: number) => `${chartNumber(v)}%` : chartNumber;

    const stacked = mode !== "grouped";
    const nRows = t.rows.length;
    const nCols = t.cols.length;
    const top = (horizontal ? 8 : 12) * f;
    const right = horizontal ? (mode === "stacked" ? 52 : 12) * f : 12 * f;
    const bottom = (horizontal ? 22 : 30) * f;
    const left = horizontal
      ? Math.min(width * 0.3, Math.max(72 * f, widest(t.rows, 11 * f) + 26 * f))
      : Math.max(52 * f, textWidth(tickText(scale.top), 9 * f) + 14 * f);
    const pw = Math.max(40, width - left - right);
    const ph = Math.max(40, height - top - bottom);
    const along = horizontal ? ph : pw;
    const rowBands = bands(along, nRows, nRows > 20 ? 0.12 : 0.24);
    const sub = bands(rowBands.width, nCols, nCols > 6 ? 0.08 : 0.18);

    const marks: SceneMark[] = horizontal
      ? valueTicksX(scale, left, top, pw, ph, 9 * f, tickText)
      : valueTicksY(scale, left, top, pw, ph, 9 * f, tickText);
    const keys: SceneKey[] = [];
    const length = (v: number) => fraction(v, scale) * (horizontal ? pw : ph);

    t.rows.forEach((rowLabel, r) => {
      let run = 0;
      t.cols.forEach((colLabel, c) => {
        const v = shown[r]![c];
        const raw = t.cells[r]![c] ?? null;
        if (v === null || v === undefined || raw === null) return;
        let from: number;
        let size: number;
        let across: number;
        let thick: number;
        if (stacked) {
          from = length(run);
          size = v > 0 ? Math.max(1, length(run + v) - from) : 0;
          if (v > 0) run += v;
          across = rowBands.positions[r]!;
          thick = rowBands.width;
        } else {
          from = 0;
          size = v > 0 ? Math.max(1, length(v)) : 0;
          across = rowBands.positions[r]! + sub.positions[c]!;
          thick = sub.width;
        }
        const key = keys.push({ row: rowLabel, col: colLabel, value: raw }) - 1;
        const valueText = mode === "full" ? `${v.toFixed(1)}%` : chartNumber(v);
        const fill = seriesColour(c);
        const rect = horizontal
          ? { x: left + from, y: top + across, w: size, h: thick }
          : { x: left + across, y: top + ph - from - size, w: thick, h: size };
        marks.push({ kind: "rect", ...rect, fill, key, tip: tip(blank(rowLabel), blank(colLabel), valueText) });
      });
    });

    if (horizontal) {
      t.rows.forEach((label, r) => {
        const y = top + rowBands.positions[r]! + rowBands.width / 2 + 11 * f * 0.35;
        const text = fitText(blank(label), 11 * f, left - 14 * f);
        if (text) marks.push({ kind: "text", x: left - 8 * f, y, text, size: 11 * f, fill: CHART_COLOURS.muted, anchor: "end" });
        if (mode === "stacked") {
          marks.push({ kind: "text", x: width - 4 * f, y: top + rowBands.positions[r]! + rowBands.width / 2 + 10 * f * 0.35, text: chartNumber(sums[r]!), size: 10 * f, fill: CHART_COLOURS.muted, anchor: "end" });
        }
      });
    } else {
      const centres = t.rows.map((_, r) => left + rowBands.positions[r]! + rowBands.width / 2);
      marks.push(...categoryLabels(t.rows, centres, rowBands.step, top + ph + 14 * f, 10 * f, "MMMMMM"));
    }
    marks.push(horizontal
      ? { kind: "line", x1: left, y1: top, x2: left, y2: top + ph, stroke: CHART_COLOURS.axis }
      : { kind: "line", x1: left, y1: top + ph, x2: left + pw, y2: top + ph, stroke: CHART_COLOURS.axis });

    const legend = nCols > 1 ? t.cols.map((label, c) => ({ label, colour: seriesColour(c), picks: "col" as const })) : undefined;
    return { width, height, marks, keys, legend, note: joinNotes(mode !== asked ? NEGATIVE_STACK : undefined, twoColumnNote(t)) };
  };
}

export const heatmap: Renderer = (data, width, height) => {
  const t = trim(data, 40, 24);
  if (!t) return emptyScene(width, height, NOTHING);
  const f = chartScale(width, height);
  let lo = Infinity;
  let hi = -Infinity;
  for (const row of t.cells) for (const v of row) if (v !== null) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
  const top = 30 * f;
  const right = 10 * f;
  const bottom = 8 * f;
  const left = Math.min(width * 0.3, Math.max(72 * f, widest(t.rows, 10 * f) + 26 * f));
  const pw = Math.max(40, width - left - right);
  const ph = Math.max(40, height - top - bottom);
  const cw = pw / t.cols.length;
  const ch = ph / t.rows.length;
  const marks: SceneMark[] = [];
  const keys: SceneKey[] = [];
  // Labels that would overlap their neighbours cannot be read, and text is what costs the most to draw: every k-th
  // row and column is named when the cells are narrower than their labels (a cell's tooltip names it).
  const size = 10 * f;
  const rowStep = Math.max(1, Math.ceil(size / ch));
  const colStep = Math.max(1, Math.ceil((Math.min(widest(t.cols, size), textWidth("MMMMMM", size)) + 2 * f) / cw));
  t.cols.forEach((label, c) => {
    if (c % colStep !== 0) return;
    const text = fitText(blank(label), size, colStep * cw - 2 * f);
    if (text) marks.push({ kind: "text", x: left + c * cw + cw / 2, y: top - 8 * f, text, size, fill: CHART_COLOURS.muted, anchor: "middle" });
  });
  t.rows.forEach((rowLabel, r) => {
    const text = r % rowStep === 0 ? fitText(blank(rowLabel), size, left - 14 * f) : "";
    if (text) marks.push({ kind: "text", x: left - 8 * f, y: top + r * ch + ch / 2 + size * 0.35, text, size, fill: CHART_COLOURS.muted, anchor: "end" });
    t.cols.forEach((colLabel, c) => {
      const v = t.cells[r]![c] ?? null;
      const x = left + c * cw;
      const y = top + r * ch;
      if (v === null) {
        marks.push({ kind: "rect", x: x + 1, y: y + 1, w: cw - 2, h: ch - 2, fill: CHART_COLOURS.paper, stroke: CHART_COLOURS.grid, tip: tip(blank(rowLabel), blank(colLabel), "no rows") });
        return;
      }
      const pos = hi > lo ? (v - lo) / (hi - lo) : 0;
      const key = keys.push({ row: rowLabel, col: colLabel, value: v }) - 1;
      const valueText = chartNumber(v);
      marks.push({ kind: "rect", x: x + 1, y: y + 1, w: cw - 2, h: ch - 2, fill: heatColour(pos), key, tip: tip(blank(rowLabel), blank(colLabel), valueText) });
      if (ch >= 18 * f && cw >= textWidth(valueText, 9 * f) + 8 * f) {
        marks.push({ kind: "text", x: x + cw / 2, y: y + ch / 2 + 9 * f * 0.35, text: valueText, size: 9 * f, fill: pos > 0.6 ? CHART_COLOURS.paper : CHART_COLOURS.muted, anchor: "middle" });
      }
    });
  });
  const legend = [
    { label: `low ${chartNumber(lo)}`, colour: heatColour(0) },
    { label: `high ${chartNumber(hi)}`, colour: heatColour(1) },
  ];
  return { width, height, marks, keys, legend, note: twoColumnNote(t) };
};
