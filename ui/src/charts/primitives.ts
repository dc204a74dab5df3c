// What every chart stands on: the measure words, the colours and font, a scene of marks and the SVG text it
// becomes, number and range arithmetic for axes, and the shapes (arcs, ribbons, areas). All pure, so the same
// drawing shows on screen and saves to a file.

export interface Measure {
  value: string;
  label: string;
  phrase: string;
  word: string;
}

export const MEASURES: readonly Measure[] = [
  { value: "count", label: "Number of rows", phrase: "number of rows", word: "Rows" },
  { value: "sum", label: "Total of", phrase: "total of", word: "Total" },
  { value: "avg", label: "Average of", phrase: "average of", word: "Average" },
  { value: "median", label: "Median of", phrase: "median of", word: "Median" },
  { value: "min", label: "Smallest of", phrase: "smallest of", word: "Smallest" },
  { value: "max", label: "Largest of", phrase: "largest of", word: "Largest" },
  { value: "distinct", label: "Different values in", phrase: "number of different values in", word: "Different values in" },
  { value: "stddev", label: "Spread of", phrase: "spread of", word: "Spread of" },
];

export function measurePhrase(value: string): string {
  return MEASURES.find((m) => m.value === value)?.phrase ?? value;
}

export const CHART_COLOURS = {
  accent: "#2c6bed",
  accentSoft: "#e6eefc",
  accentLine: "#b9d0f7",
  hot: "#1b52c4",
  down: "#c94b4b",
  up: "#3aa76d",
  axis: "#d6d6d3",
  grid: "#ecece9",
  label: "#1f2328",
  muted: "#5f6672",
  faint: "#697080",
  paper: "#ffffff",
} as const;

export const SERIES_COLOURS: readonly string[] = [
  "#2c6bed", "#e8833a", "#3aa76d", "#c9457f", "#8a5fd6", "#d2a13a", "#3a9fc9", "#c94b4b", "#5f8a3a", "#7a6ad6",
];

export function seriesColour(i: number): string {
  return SERIES_COLOURS[((i % 10) + 10) % 10]!;
}

export const CHART_FONT = "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif";
export const CHART_WIDTH = 900;
export const CHART_HEIGHT = 420;

export type Mark =
  | { kind: "rect"; x: number; y: number; w: number; h: number; fill: string; rx?: number; stroke?: string; strokeWidth?: number }
  | { kind: "path"; d: string; fill?: string; stroke?: string; strokeWidth?: number; opacity?: number; fillOpacity?: number }
  | { kind: "circle"; cx: number; cy: number; r: number; fill: string; stroke?: string; strokeWidth?: number }
  | { kind: "line"; x1: number; y1: number; x2: number; y2: number; stroke: string; strokeWidth?: number; dash?: string }
  | { kind: "text"; x: number; y: number; text: string; size: number; fill: string; anchor?: "start" | "middle" | "end"; weight?: number };

export interface ChartScene {
  width: number;
  height: number;
  marks: Mark[];
}

export function round2(v: number): number {
  const r = Math.round(v * 100) / 100;
  return r === 0 ? 0 : r;
}

const num = (v: number) => String(round2(v));

// Characters XML 1.0 does not allow (controls other than tab, line feed and carriage return, lone surrogates,
// U+FFFE and U+FFFF): one of them in a cell would make the whole file unreadable, so it becomes U+FFFD.
const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" };

// Most texts (colours, numbers, plain labels) hold none of these: one look, and they are written as they are.
const SPECIAL = /[&<>"'\u0000-\u0008\u000B\u000C\u000E-\u001F\uD800-\uDFFF\uFFFE\uFFFF]/;

export function xmlText(text: string): string {
  if (!SPECIAL.test(text)) return text;
  return text.replace(NOT_XML, "\uFFFD").replace(/[&<>"']/g, (c) => ENTITIES[c]!);
}

function attrs(pairs: ReadonlyArray<readonly [string, string | number | undefined]>): string {
  return pairs
    .filter(([, v]) => v !== undefined)
    .map(([k, v]) => ` ${k}="${typeof v === "number" ? num(v) : xmlText(v!)}"`)
    .join("");
}

// `extra` is more attributes, already written out, and `inner` more markup inside the element (after a text's
// own text): the live chart adds its classes, part numbers and tooltips this way.
export function markToSvgWith(m: Mark, extra: string, inner: string): string {
  const close = (tag: string, a: string) => (inner ? `<${tag}${a}${extra}>${inner}</${tag}>` : `<${tag}${a}${extra}/>`);
  switch (m.kind) {
    case "rect":
      return close("rect", attrs([
        ["x", m.x], ["y", m.y], ["width", Math.max(0, m.w)], ["height", Math.max(0, m.h)], ["fill", m.fill], ["rx", m.rx],
        ["stroke", m.stroke], ["stroke-width", m.stroke !== undefined ? (m.strokeWidth ?? 1) : undefined],
      ]));
    case "path":
      return close("path", attrs([
        ["d", m.d], ["fill", m.fill ?? "none"], ["fill-opacity", m.fillOpacity], ["stroke", m.stroke], ["stroke-width", m.strokeWidth],
        ["opacity", m.opacity],
      ]));
    case "circle":
      return close("circle", attrs([
        ["cx", m.cx], ["cy", m.cy], ["r", m.r], ["fill", m.fill], ["stroke", m.stroke], ["stroke-width", m.strokeWidth],
      ]));
    case "line":
      return close("line", attrs([
        ["x1", m.x1], ["y1", m.y1], ["x2", m.x2], ["y2", m.y2], ["stroke", m.stroke], ["stroke-width", m.strokeWidth ?? 1],
        ["stroke-dasharray", m.dash],
      ]));
    case "text":
      return `<text${labelAttrs(m, CHART_FONT)}${extra}>${xmlText(m.text)}${inner}</text>`;
  }
}

// A label's place and look, written out; without `family` for a piece of a text that names it.
export function labelAttrs(m: Extract<Mark, { kind: "text" }>, family?: string): string {
  return attrs([
    ["x", m.x], ["y", m.y], ["font-family", family], ["font-size", m.size], ["fill", m.fill],
    ["text-anchor", m.anchor ?? "start"], ["font-weight", m.weight ?? 400],
  ]);
}

export function markToSvg(m: Mark): string {
  return markToSvgWith(m, "", "");
}

export function sceneToSvg(scene: ChartScene): string {
  const w = num(scene.width);
  const h = num(scene.height);
  const paper = markToSvg({ kind: "rect", x: 0, y: 0, w: scene.width, h: scene.height, fill: CHART_COLOURS.paper });
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">` +
    paper +
    scene.marks.map(markToSvg).join("") +
    "</svg>"
  );
}

const CHAR_WIDTH = 0.55;
const chars = (text: string) => Array.from(text);

export function textWidth(text: string, size: number): number {
  return chars(text).length * size * CHAR_WIDTH;
}

export function fitText(text: string, size: number, width: number): string {
  if (textWidth(text, size) <= width) return text;
  const n = Math.floor(width / (size * CHAR_WIDTH));
  if (n <= 1) return "";
  return chars(text).slice(0, n - 1).join("") + "…";
}

export function shorten(text: string, max: number): string {
  const c = chars(text);
  if (c.length <= max) return text;
  if (max <= 1) return c.slice(0, Math.max(0, max)).join("");
  return c.slice(0, max - 1).join("") + "…";
}

export function chartScale(width: number, height: number): number {
  return Math.min(2.4, Math.max(1.15, Math.min(width / CHART_WIDTH, height / CHART_HEIGHT)));
}

const grouped = new Intl.NumberFormat(undefined, { maximumFractionDigits: 2 });
const SUFFIXES: ReadonlyArray<readonly [number, number, string]> = [[1e12, 1e12, "T"], [1e9, 1e9, "B"], [1e6, 1e6, "M"], [1e4, 1e3, "k"]];

export function chartNumber(v: number): string {
  if (!Number.isFinite(v)) return "—";
  const a = Math.abs(v);
  for (const [from, size, suffix] of SUFFIXES) {
    if (a >= from) return `${round2(v / size)}${suffix}`;
  }
  return grouped.format(Number.isInteger(v) ? v : round2(v));
}

export function rangeText(a: number, b: number): string {
  return `${chartNumber(a)} – ${chartNumber(b)}`;
}

// Quotients and products of decimal steps carry binary noise (0.6 / 0.2 is 2.9999999999999996): compare with a
// small tolerance and write results back to twelve significant digits.
const EPS = 1e-9;
const clean = (v: number) => Number(v.toPrecision(12));

export function niceStep(span: number, count: number): number {
  if (!(span > 0) || !(count > 0) || !Number.isFinite(span)) return 1;
  const s = span / count;
  let m = Math.pow(10, Math.floor(Math.log10(s)));
  if (s / m >= 10 - EPS) m *= 10;
  else if (s / m < 1 - EPS) m /= 10;
  const q = s / m;
  const pick = [1, 2, 2.5, 5, 10].find((c) => c >= q - EPS) ?? 10;
  return clean(pick * m);
}

export function shares(values: readonly number[]): number[] {
  const kept = values.map((v) => (v > 0 ? v : 0));
  const total = kept.reduce((a, b) => a + b, 0);
  return total > 0 ? kept.map((v) => v / total) : kept.map(() => 0);
}

export interface ValueRange {
  low: number;
  high: number;
  zoomed: boolean;
}

const floorTo = (v: number, step: number) => clean(Math.floor(v / step + EPS) * step);
const ceilTo = (v: number, step: number) => clean(Math.ceil(v / step - EPS) * step);

export function valueRange(values: ReadonlyArray<number | null>): ValueRange {
  const finite = values.filter((v): v is number => typeof v === "number" && Number.isFinite(v));
  if (finite.length === 0) return { low: 0, high: 1, zoomed: false };
  const smallest = Math.min(...finite);
  const largest = Math.max(...finite);
  if (smallest < 0) {
    const step = niceStep(largest - smallest || Math.abs(largest) || 1, 4);
    return { low: floorTo(smallest, step), high: Math.max(0, ceilTo(largest, step)), zoomed: false };
  }
  if (largest <= 0) return { low: 0, high: 1, zoomed: false };
  const span = largest - smallest;
  if (span / largest >= 0.25) return { low: 0, high: largest, zoomed: false };
  const pad = span > 0 ? span * 0.3 : largest * 0.02;
  const step = niceStep(span + 2 * pad || largest * 0.04, 4);
  const low = Math.max(0, floorTo(smallest - pad, step));
  let high = ceilTo(largest + pad, step);
  if (!(high > low)) high = clean(low + step);
  return { low, high, zoomed: low > 0 };
}

export function rangeFraction(v: number, range: { low: number; high: number }): number {
  const size = range.high - range.low;
  if (!(size > 0)) return 0;
  return Math.min(1, Math.max(0, (v - range.low) / size));
}

export interface Bands {
  step: number;
  width: number;
  positions: number[];
}

export function bands(total: number, count: number, gap = 0.22): Bands {
  const step = count > 0 ? total / count : total;
  const width = Math.max(1, step * (1 - gap));
  const positions = Array.from({ length: Math.max(0, count) }, (_, i) => i * step + (step - width) / 2);
  return { step, width, positions };
}

export function stackStarts(values: ReadonlyArray<number | null>): { starts: number[]; total: number } {
  const starts: number[] = [];
  let total = 0;
  for (const v of values) {
    starts.push(total);
    total += typeof v === "number" && v > 0 ? v : 0;
  }
  return { starts, total };
}

export interface Point {
  x: number;
  y: number;
}

// Angles are in turns: 0 straight up, growing clockwise.
export function polar(cx: number, cy: number, r: number, turn: number): Point {
  const a = turn * 2 * Math.PI - Math.PI / 2;
  return { x: cx + r * Math.cos(a), y: cy + r * Math.sin(a) };
}

const pt = (p: Point) => `${num(p.x)} ${num(p.y)}`;

export function arcPath(cx: number, cy: number, inner: number, outer: number, start: number, end: number): string {
  // A whole turn would start and end on one point, which draws nothing.
  const sweep = Math.min(0.999999, end - start);
  if (!(sweep > 0) || !(outer > 0)) return "";
  const large = sweep > 0.5 ? 1 : 0;
  const o0 = polar(cx, cy, outer, start);
  const o1 = polar(cx, cy, outer, start + sweep);
  const R = num(outer);
  if (inner <= 0) return `M ${num(cx)} ${num(cy)} L ${pt(o0)} A ${R} ${R} 0 ${large} 1 ${pt(o1)} Z`;
  const i0 = polar(cx, cy, inner, start);
  const i1 = polar(cx, cy, inner, start + sweep);
  const r = num(inner);
  return `M ${pt(o0)} A ${R} ${R} 0 ${large} 1 ${pt(o1)} L ${pt(i1)} A ${r} ${r} 0 ${large} 0 ${pt(i0)} Z`;
}

export function ribbonPath(x0: number, x1: number, top0: number, bottom0: number, top1: number, bottom1: number): string {
  const mid = num((x0 + x1) / 2);
  const [a, b] = [num(x0), num(x1)];
  return (
    `M ${a} ${num(top0)} C ${mid} ${num(top0)} ${mid} ${num(top1)} ${b} ${num(top1)} ` +
    `L ${b} ${num(bottom1)} C ${mid} ${num(bottom1)} ${mid} ${num(bottom0)} ${a} ${num(bottom0)} Z`
  );
}

export function areaPath(points: readonly Point[], base: number): string {
  if (points.length === 0) return "";
  const first = points[0]!;
  const last = points[points.length - 1]!;
  return `M ${num(first.x)} ${num(base)} ${points.map((p) => `L ${pt(p)}`).join(" ")} L ${num(last.x)} ${num(base)} Z`;
}

export function pointsText(points: readonly Point[]): string {
  return points.map((p) => `${num(p.x)},${num(p.y)}`).join(" ");
}

// Charts mix a handful of colours hundreds of times a frame (a heatmap's cells), so each is read once.
const parsed = new Map<string, readonly [number, number, number]>();

function channels(colour: string): readonly [number, number, number] {
  let c = parsed.get(colour);
  if (!c) {
    const hex = /^#([0-9a-f]{6})$/i.exec(colour.trim())?.[1] ?? "000000";
    c = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
    if (parsed.size < 256) parsed.set(colour, c);
  }
  return c;
}

const hex2 = (v: number) => (v < 16 ? "0" : "") + v.toString(16);

export function mixColour(a: string, b: string, t: number): string {
  const k = Math.min(1, Math.max(0, Number.isFinite(t) ? t : 0));
  const [ca, cb] = [channels(a), channels(b)];
  return "#" + hex2(Math.round(ca[0] + (cb[0] - ca[0]) * k)) + hex2(Math.round(ca[1] + (cb[1] - ca[1]) * k)) + hex2(Math.round(ca[2] + (cb[2] - ca[2]) * k));
}

export function luminance(colour: string): number {
  const [r, g, b] = channels(colour);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

export function heatColour(t: number): string {
  return mixColour(CHART_COLOURS.accentSoft, CHART_COLOURS.accent, Number.isFinite(t) ? t : 0);
}

export function pickChartKind<K extends string>(
  preferred: K | null | undefined,
  requested: K | "auto" | null | undefined,
  fallback: K,
  allowed: readonly K[],
): K {
  if (preferred && allowed.includes(preferred)) return preferred;
  if (requested && requested !== "auto" && allowed.includes(requested)) return requested;
  return fallback;
}
