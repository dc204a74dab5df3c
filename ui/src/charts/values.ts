// One-column charts: the value chart in its six forms, pie and donut, the quartile box, pareto and waterfall.
import {
  arcPath, areaPath, bands, CHART_COLOURS, chartNumber, chartScale, fitText, niceStep, seriesColour, shares, textWidth,
  valueRange,
} from "./primitives";
import {
  blank, categoryLabels, emptyScene, fraction, joinNotes, niceScale, NOTHING, oneColumnNote, percent1, rangeScale, tip,
  valueTicksX, valueTicksY, widest, type ChartData, type Renderer, type Scale, type Scene, type SceneKey,
  type SceneMark,
} from "./scene";

export type ValueForm = "bar" | "lollipop" | "column" | "histogram" | "line" | "area";

interface Series {
  labels: string[];
  raw: Array<number | null>;
  values: number[];
  hidden: number;
}

// The first column of the first rows up to the limit; missing values count as 0.
function series(data: ChartData, limit: number): Series | null {
  if (data.cols.length === 0) return null;
  const labels = data.rows.slice(0, limit);
  const raw = labels.map((_, r) => {
    const v = data.cells[r]?.[0];
    return typeof v === "number" && Number.isFinite(v) ? v : null;
  });
  if (labels.length === 0 || raw.every((v) => v === null)) return null;
  return { labels, raw, values: raw.map((v) => v ?? 0), hidden: data.rows.length - labels.length };
}

// The step the zoomed range was rounded to, so that its ticks fall on it.
function zoomStep(values: readonly number[]): number {
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const span = hi - lo;
  const pad = span > 0 ? span * 0.3 : hi * 0.02;
  return niceStep(span + 2 * pad || hi * 0.04, 4);
}

const zoomNote = (low: number) => `The scale starts at ${chartNumber(low)}, not zero, because these values differ by under 25%.`;

export function valueChart(form: ValueForm): Renderer {
  const horizontal = form === "bar" || form === "lollipop";
  const zooms = form === "lollipop" || form === "line" || form === "area";
  return (data: ChartData, width: number, height: number): Scene => {
    const s = series(data, horizontal ? 26 : 60);
    if (!s) return emptyScene(width, height, NOTHING);
    const f = chartScale(width, height);
    const n = s.labels.length;
    const range = zooms ? valueRange(s.values) : null;
    let scale: Scale;
    let zoomed: string | undefined;
    if (range && range.zoomed) {
      scale = rangeScale(range.low, range.high, zoomStep(s.values));
      zoomed = zoomNote(range.low);
    } else {
      scale = niceScale(Math.max(0, ...s.values), Math.min(0, ...s.values));
    }
    const top = (horizontal ? 6 : 10) * f;
    const right = (horizontal ? 64 : 12) * f;
    const bottom = (horizontal ? 22 : 26) * f;
    const left = horizontal
      ? Math.min(width * 0.34, Math.max(60 * f, widest(s.labels, 11 * f) + 24 * f))
      : Math.max(44 * f, textWidth(chartNumber(scale.top), 10 * f) + 14 * f);
    const pw = Math.max(40, width - left - right);
    const ph = Math.max(40, height - top - bottom);
    const marks: SceneMark[] = horizontal ? valueTicksX(scale, left, top, pw, ph, 10 * f) : valueTicksY(scale, left, top, pw, ph, 10 * f);
    const keys: SceneKey[] = s.labels.map((row, i) => ({ row, col: null, value: s.raw[i]! }));
    const tips = s.labels.map((l, i) => tip(blank(l), chartNumber(s.values[i]!)));
    const at = (v: number) => fraction(v, scale) * (horizontal ? pw : ph);
    const zero = at(Math.max(scale.bottom, 0));

    if (form === "line" || form === "area") {
      const step = n > 1 ? pw / (n - 1) : pw;
      const xs = s.values.map((_, i) => (n > 1 ? left + i * step : left + pw / 2));
      const pts = s.values.map((v, i) => ({ x: xs[i]!, y: top + ph - at(v) }));
      if (form === "area") marks.push({ kind: "path", d: areaPath(pts, top + ph - zero), fill: CHART_COLOURS.accentSoft });
      marks.push({ kind: "path", d: pts.map((p, i) => `${i ? "L" : "M"} ${p.x} ${p.y}`).join(" "), stroke: CHART_COLOURS.accent, strokeWidth: 2 * f });
      pts.forEach((p, i) => marks.push({ kind: "circle", cx: p.x, cy: p.y, r: 3 * f, fill: CHART_COLOURS.accent, key: i, tip: tips[i]! }));
      marks.push(...categoryLabels(s.labels, xs, n > 1 ? step : pw, top + ph + 16 * f, 10 * f, "MMMMMMM"));
    } else {
      const b = bands(horizontal ? ph : pw, n, n > 24 ? 0.12 : 0.26);
      const thick = Math.min(b.width, (horizontal ? 46 : 84) * f);
      s.values.forEach((v, i) => {
        const across = b.positions[i]! + (b.width - thick) / 2;
        const end = at(v);
        const from = Math.min(zero, end);
        const len = v > 0 ? Math.max(1, end - zero) : Math.abs(end - zero);
        const mid = across + thick / 2;
        if (form === "lollipop") {
          const r = Math.min(7 * f, thick / 2);
          marks.push({ kind: "line", x1: left + zero, y1: top + mid, x2: left + end, y2: top + mid, stroke: CHART_COLOURS.accentLine, strokeWidth: 2 * f });
          marks.push({ kind: "circle", cx: left + end, cy: top + mid, r, fill: CHART_COLOURS.accent, key: i, tip: tips[i]! });
        } else if (horizontal) {
          marks.push({ kind: "rect", x: left + from, y: top + across, w: len, h: thick, fill: CHART_COLOURS.accent, rx: 2, key: i, tip: tips[i]! });
        } else {
          marks.push({ kind: "rect", x: left + across, y: top + ph - from - len, w: thick, h: len, fill: CHART_COLOURS.accent, rx: 2, key: i, tip: tips[i]! });
        }
        if (horizontal) {
          const label = fitText(blank(s.labels[i]!), 11 * f, left - 12 * f);
          if (label) marks.push({ kind: "text", x: left - 8 * f, y: top + mid + 11 * f * 0.35, text: label, size: 11 * f, fill: CHART_COLOURS.muted, anchor: "end" });
          const after = form === "lollipop" ? Math.min(7 * f, thick / 2) + 4 * f : 6 * f;
          marks.push({ kind: "text", x: left + Math.max(end, zero) + after, y: top + mid + 10 * f * 0.35, text: chartNumber(v), size: 10 * f, fill: CHART_COLOURS.muted });
        }
      });
      if (!horizontal) {
        const centres = b.positions.map((p) => left + p + b.width / 2);
        marks.push(...categoryLabels(s.labels, centres, b.step, top + ph + 16 * f, 10 * f, "MMMMMMM"));
      }
    }
    marks.push(horizontal
      ? { kind: "line", x1: left + zero, y1: top, x2: left + zero, y2: top + ph, stroke: CHART_COLOURS.axis }
      : { kind: "line", x1: left, y1: top + ph - zero, x2: left + pw, y2: top + ph - zero, stroke: CHART_COLOURS.axis });
    return { width, height, marks, keys, note: joinNotes(zoomed, oneColumnNote(n, s.hidden)) };
  };
}

export function pie(hole: boolean): Renderer {
  return (data, width, height) => {
    const s = series(data, 16);
    if (!s) return emptyScene(width, height, NOTHING);
    const kept = s.labels.map((label, i) => ({ label, value: s.values[i]! })).filter((e) => e.value > 0);
    if (kept.length === 0) return emptyScene(width, height, NOTHING);
    const f = chartScale(width, height);
    const cx = width / 2;
    const cy = height / 2;
    const outer = Math.max(20, Math.min(width, height) / 2 - 8 * f);
    const inner = hole ? outer * 0.58 : 0;
    const part = shares(kept.map((e) => e.value));
    const total = kept.reduce((a, e) => a + e.value, 0);
    const marks: SceneMark[] = [];
    const keys: SceneKey[] = [];
    let at = 0;
    kept.forEach((e, i) => {
      const key = keys.push({ row: e.label, col: null, value: e.value }) - 1;
      marks.push({ kind: "path", d: arcPath(cx, cy, inner, outer, at, at + part[i]!), fill: seriesColour(i), stroke: CHART_COLOURS.paper, strokeWidth: 1.5, key, tip: tip(blank(e.label), chartNumber(e.value), percent1(part[i]!)) });
      at += part[i]!;
    });
    if (hole) {
      marks.push({ kind: "text", x: cx, y: cy + 2 * f, text: chartNumber(total), size: 13 * f, fill: CHART_COLOURS.label, anchor: "middle", weight: 700 });
      marks.push({ kind: "text", x: cx, y: cy + 14 * f, text: "total", size: 9 * f, fill: CHART_COLOURS.faint, anchor: "middle" });
    }
    const legend = kept.map((e, i) => ({ label: e.label, colour: seriesColour(i), value: percent1(part[i]!), picks: "row" as const }));
    return { width, height, marks, keys, legend, note: oneColumnNote(s.labels.length, s.hidden) };
  };
}

export const quartiles: Renderer = (data, width, height) => {
  const box = data.box;
  if (!box) return emptyScene(width, height, "No spread to show");
  const f = chartScale(width, height);
  const range = valueRange([box.min, box.max]);
  const side = 46 * f;
  const pw = Math.max(40, width - 2 * side);
  const x = (v: number) => side + fraction(v, { bottom: range.low, top: range.high }) * pw;
  const cy = height / 2;
  const boxH = 36 * f;
  const marks: SceneMark[] = [
    { kind: "line", x1: x(box.min), y1: cy, x2: x(box.max), y2: cy, stroke: CHART_COLOURS.faint, strokeWidth: 2 * f },
    { kind: "line", x1: x(box.min), y1: cy - 10 * f, x2: x(box.min), y2: cy + 10 * f, stroke: CHART_COLOURS.faint, strokeWidth: 2 * f },
    { kind: "line", x1: x(box.max), y1: cy - 10 * f, x2: x(box.max), y2: cy + 10 * f, stroke: CHART_COLOURS.faint, strokeWidth: 2 * f },
    { kind: "rect", x: x(box.q1), y: cy - boxH / 2, w: Math.max(2, x(box.q3) - x(box.q1)), h: boxH, fill: CHART_COLOURS.accentSoft, stroke: CHART_COLOURS.accent, strokeWidth: 2 * f, rx: 3 },
    { kind: "line", x1: x(box.median), y1: cy - boxH / 2 - 6 * f, x2: x(box.median), y2: cy + boxH / 2 + 6 * f, stroke: CHART_COLOURS.accent, strokeWidth: 3 * f },
  ];
  const under = cy + boxH / 2 + 26 * f;
  marks.push({ kind: "text", x: x(box.min), y: under, text: chartNumber(box.min), size: 11 * f, fill: CHART_COLOURS.muted, anchor: "middle" });
  marks.push({ kind: "text", x: x(box.median), y: under, text: `median ${chartNumber(box.median)}`, size: 11 * f, fill: CHART_COLOURS.accent, anchor: "middle", weight: 700 });
  marks.push({ kind: "text", x: x(box.max), y: under, text: chartNumber(box.max), size: 11 * f, fill: CHART_COLOURS.muted, anchor: "middle" });
  const note = `The box covers the middle half, ${chartNumber(box.q1)} to ${chartNumber(box.q3)}, and the line is the median.`;
  return { width, height, marks, keys: [], note };
};

const QUARTERS = ["0%", "25%", "50%", "75%", "100%"];

export const pareto: Renderer = (data, width, height) => {
  const s = series(data, 20);
  if (!s) return emptyScene(width, height, NOTHING);
  const kept = s.labels.map((label, i) => ({ label, value: s.values[i]! })).filter((e) => e.value > 0).sort((a, b) => b.value - a.value);
  if (kept.length === 0) return emptyScene(width, height, NOTHING);
  const f = chartScale(width, height);
  const total = kept.reduce((a, e) => a + e.value, 0);
  const scale = niceScale(kept[0]!.value);
  const top = 26 * f;
  const right = Math.max(42 * f, textWidth("100%", 10 * f) + 16 * f);
  const bottom = 26 * f;
  const left = Math.max(44 * f, textWidth(chartNumber(scale.top), 10 * f) + 14 * f);
  const pw = Math.max(40, width - left - right);
  const ph = Math.max(40, height - top - bottom);
  const n = kept.length;
  const b = bands(pw, n, n > 14 ? 0.14 : 0.28);
  const thick = Math.min(b.width, 72 * f);
  const marks: SceneMark[] = valueTicksY(scale, left, top, pw, ph, 10 * f);
  QUARTERS.forEach((q, i) => marks.push({ kind: "text", x: left + pw + 6 * f, y: top + ph - (i / 4) * ph + 10 * f * 0.35, text: q, size: 10 * f, fill: CHART_COLOURS.faint }));
  const keys: SceneKey[] = [];
  const centres: number[] = [];
  let run = 0;
  let k = 0;
  const line: Array<{ x: number; y: number }> = [];
  kept.forEach((e, i) => {
    const x = left + b.positions[i]! + (b.width - thick) / 2;
    const h = Math.max(1, fraction(e.value, scale) * ph);
    const key = keys.push({ row: e.label, col: null, value: e.value }) - 1;
    marks.push({ kind: "rect", x, y: top + ph - h, w: thick, h, fill: CHART_COLOURS.accent, rx: 2, key, tip: tip(blank(e.label), chartNumber(e.value), percent1(e.value / total)) });
    run += e.value;
    const cum = run / total;
    if (k === 0 && cum >= 0.8 - 1e-12) k = i + 1;
    centres.push(left + b.positions[i]! + b.width / 2);
    line.push({ x: centres[i]!, y: top + ph - cum * ph });
  });
  marks.push({ kind: "path", d: line.map((p, i) => `${i ? "L" : "M"} ${p.x} ${p.y}`).join(" "), stroke: CHART_COLOURS.hot, strokeWidth: 2 * f });
  let cum = 0;
  kept.forEach((e, i) => {
    cum += e.value;
    marks.push({ kind: "circle", cx: line[i]!.x, cy: line[i]!.y, r: 3 * f, fill: CHART_COLOURS.hot, tip: `${blank(e.label)} · ${(cum / total * 100).toFixed(1)}% of the total so far` });
  });
  const y80 = top + ph * 0.2;
  marks.push({ kind: "line", x1: left, y1: y80, x2: left + pw, y2: y80, stroke: CHART_COLOURS.down, dash: "5 4" });
  marks.push({ kind: "text", x: left + pw - 2 * f, y: y80 - 4 * f, text: "80%", size: 10 * f, fill: CHART_COLOURS.down, anchor: "end" });
  marks.push({ kind: "text", x: left, y: top - 10 * f, text: `The top ${k} of ${n} make up 80% of the total`, size: 11 * f, fill: CHART_COLOURS.muted, weight: 700 });
  marks.push(...categoryLabels(kept.map((e) => e.label), centres, b.step, top + ph + 16 * f, 10 * f, "MMMMMMM"));
  marks.push({ kind: "line", x1: left, y1: top + ph, x2: left + pw, y2: top + ph, stroke: CHART_COLOURS.axis });
  return { width, height, marks, keys, note: oneColumnNote(s.labels.length, s.hidden) };
};

export const waterfall: Renderer = (data, width, height) => {
  const s = series(data, 16);
  if (!s) return emptyScene(width, height, NOTHING);
  const steps = s.labels.map((label, i) => ({ label, value: s.values[i]! })).filter((e) => e.value !== 0);
  if (steps.length === 0) return emptyScene(width, height, NOTHING);
  const f = chartScale(width, height);
  let run = 0;
  const spans = steps.map((e) => { const start = run; run += e.value; return { ...e, start, end: run }; });
  const final = run;
  let lo = 0;
  let hi = 0;
  for (const sp of spans) { lo = Math.min(lo, sp.start, sp.end); hi = Math.max(hi, sp.start, sp.end); }
  lo = Math.min(lo, final);
  hi = Math.max(hi, final);
  const scale = niceScale(hi, lo);
  const top = 10 * f;
  const right = 12 * f;
  const bottom = 26 * f;
  const left = Math.max(44 * f, textWidth(chartNumber(scale.top), 10 * f) + 14 * f, textWidth(chartNumber(scale.bottom), 10 * f) + 14 * f);
  const pw = Math.max(40, width - left - right);
  const ph = Math.max(40, height - top - bottom);
  const n = spans.length;
  const b = bands(pw, n + 1, n > 12 ? 0.16 : 0.3);
  const thick = Math.min(b.width, 72 * f);
  const y = (v: number) => top + ph - fraction(v, scale) * ph;
  const xOf = (i: number) => left + b.positions[i]! + (b.width - thick) / 2;
  const marks: SceneMark[] = valueTicksY(scale, left, top, pw, ph, 10 * f);
  const keys: SceneKey[] = [];
  const plus = (v: number) => (v >= 0 ? `+${chartNumber(v)}` : chartNumber(v));
  spans.forEach((sp, i) => {
    const y0 = y(Math.max(sp.start, sp.end));
    const h = Math.max(1, y(Math.min(sp.start, sp.end)) - y0);
    const key = keys.push({ row: sp.label, col: null, value: sp.value }) - 1;
    marks.push({ kind: "rect", x: xOf(i), y: y0, w: thick, h, fill: sp.value >= 0 ? CHART_COLOURS.up : CHART_COLOURS.down, rx: 2, key, tip: tip(blank(sp.label), plus(sp.value), `running ${chartNumber(sp.end)}`) });
    marks.push({ kind: "line", x1: xOf(i) + thick, y1: y(sp.end), x2: xOf(i + 1), y2: y(sp.end), stroke: CHART_COLOURS.muted, dash: "3 3" });
  });
  const ty0 = y(Math.max(0, final));
  marks.push({ kind: "rect", x: xOf(n), y: ty0, w: thick, h: Math.max(1, y(Math.min(0, final)) - ty0), fill: CHART_COLOURS.accent, rx: 2, tip: tip("Total", chartNumber(final)) });
  marks.push({ kind: "line", x1: left, y1: y(0), x2: left + pw, y2: y(0), stroke: CHART_COLOURS.axis });
  const centres = Array.from({ length: n + 1 }, (_, i) => left + b.positions[i]! + b.width / 2);
  marks.push(...categoryLabels([...spans.map((sp) => sp.label), "Total"], centres, b.step, top + ph + 16 * f, 10 * f, "MMMMMMM", n));
  const legend = [
    { label: "up", colour: CHART_COLOURS.up },
    { label: "down", colour: CHART_COLOURS.down },
    { label: "total", colour: CHART_COLOURS.accent },
  ];
  return { width, height, marks, keys, legend, note: oneColumnNote(s.labels.length, s.hidden) };
};

