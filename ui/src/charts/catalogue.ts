// The 21 chart kinds, the tests that say whether a column can be a measure or a split, the candidate charts the
// file's column facts propose, the headline that scores each candidate on its data, and the board of the best.
import { chartNumber, rangeText } from "./primitives";
import { ONE_COLUMN_RENDERERS, TWO_COLUMN_RENDERERS, type ChartKindId } from "./renderers";
import { matrixFromSeries, type Cell, type ChartData, type Renderer } from "./scene";

export interface ChartKind {
  id: ChartKindId;
  label: string;
  dims: 1 | 2;
  render: Renderer;
}

const one = (id: keyof typeof ONE_COLUMN_RENDERERS, label: string): ChartKind => ({ id, label, dims: 1, render: ONE_COLUMN_RENDERERS[id] });
const two = (id: keyof typeof TWO_COLUMN_RENDERERS, label: string): ChartKind => ({ id, label, dims: 2, render: TWO_COLUMN_RENDERERS[id] });

export const ONE_COLUMN_KINDS: readonly ChartKind[] = [
  one("bar", "Bars"),
  one("lollipop", "Dots"),
  one("column", "Columns"),
  one("histogram", "Spread"),
  one("line", "Line"),
  one("area", "Area"),
  one("pie", "Pie"),
  one("donut", "Donut"),
  one("box", "Quartiles"),
  one("pareto", "Pareto"),
  one("waterfall", "Waterfall"),
];

export const TWO_COLUMN_KINDS: readonly ChartKind[] = [
  two("stacked-column", "Stacked columns"),
  two("stacked-bar", "Stacked bars"),
  two("grouped-column", "Grouped columns"),
  two("grouped-bar", "Grouped bars"),
  two("full-column", "100% columns"),
  two("full-bar", "100% bars"),
  two("heatmap", "Heatmap"),
  two("treemap", "Treemap"),
  two("sunburst", "Sunburst"),
  two("sankey", "Sankey"),
];

export const CHART_KINDS: readonly ChartKind[] = [...ONE_COLUMN_KINDS, ...TWO_COLUMN_KINDS];

export function chartKind(id: string): ChartKind | undefined {
  return CHART_KINDS.find((k) => k.id === id);
}

export interface ColumnFacts {
  col: string;
  distinct: number;
  numeric: boolean;
  measurable?: boolean | undefined;
}

export interface Fit {
  ok: boolean;
  why?: string;
}

const counted = new Intl.NumberFormat("en-US");

export function splitFit(facts: ColumnFacts | undefined): Fit {
  if (!facts) return { ok: true };
  if (facts.distinct < 2) return { ok: false, why: "only one value, nothing to split" };
  if (facts.distinct > 25) return { ok: false, why: `${counted.format(facts.distinct)} different values, too many to tell apart by colour` };
  return { ok: true };
}

const measurable = (f: ColumnFacts) => f.measurable ?? f.numeric;

export function measureFit(facts: ColumnFacts | undefined, agg: string): Fit {
  if (!facts || agg === "count" || agg === "distinct" || measurable(facts)) return { ok: true };
  return { ok: false, why: "holds no numbers" };
}

const TIME_WORD = /(?:^|[_\s])(?:date|day|month|year|quarter|week|period)(?:$|[_\s])/i;

export function isTimeLike(f: ColumnFacts): boolean {
  return !f.numeric && (TIME_WORD.test(f.col) || /_at$/i.test(f.col));
}

export function groupScore(f: ColumnFacts): number {
  const n = f.distinct;
  if (f.numeric || n < 2 || n > 200) return 0;
  if (n === 2) return 30;
  if (n <= 8) return 100 - n;
  if (n <= 25) return 80 - n;
  return Math.max(1, 40 - n / 10);
}

const MONEY_WORD = /amount|revenue|total|price|value|cost|sales|spend|balance|salary|fee|paid|charge/i;

export function measureScore(f: ColumnFacts): number {
  if (!measurable(f)) return 0;
  return (MONEY_WORD.test(f.col) ? 100 : 50) + Math.min(20, f.distinct / 50);
}

// The columns scoring above zero, highest first; equal scores keep the facts' order.
export function rankBy(facts: readonly ColumnFacts[], score: (f: ColumnFacts) => number): ColumnFacts[] {
  return facts
    .map((f, i) => ({ f, i, s: score(f) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .map((x) => x.f);
}

export type Family = "trend" | "share" | "rank" | "pareto" | "compare" | "spread" | "flow" | "matrix" | "hierarchy";

export interface Candidate {
  family: Family;
  kind: ChartKindId;
  col: string;
  agg: string;
  measure: string;
  split: string;
  byLabel: boolean;
  id: string;
  title: string;
  why: string;
}

export const capitalise = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function aggPhrase(agg: string, measure: string): string {
  if (agg === "count") return "rows";
  return agg === "avg" ? `average ${measure}` : `total ${measure}`;
}

function candidate(family: Family, kind: ChartKindId, col: string, agg: string, measure: string, split = "", byLabel = false): Candidate {
  const title = split ? `${col} against ${split}` : capitalise(`${aggPhrase(agg, measure)} by ${col}`);
  return { family, kind, col, agg, measure, split, byLabel, id: `${kind}:${col}:${split}:${measure}:${agg}`, title, why: "" };
}

export function chartCandidates(facts: readonly ColumnFacts[]): Candidate[] {
  const measures = rankBy(facts, measureScore);
  const measure = measures[0]?.col ?? "";
  const agg = measure ? "sum" : "count";
  const groups = rankBy(facts, groupScore).filter((f) => !isTimeLike(f));
  const out: Candidate[] = [];
  const time = facts.find((f) => isTimeLike(f) && f.distinct >= 3 && f.distinct <= 200);
  if (time) out.push(candidate("trend", "line", time.col, agg, measure, "", true));
  for (const g of groups.slice(0, 3)) {
    out.push(g.distinct <= 8 ? candidate("share", "donut", g.col, agg, measure) : candidate("rank", "bar", g.col, agg, measure));
    if (g.distinct >= 5) out.push(candidate("pareto", "pareto", g.col, agg, measure));
    if (measure) out.push(candidate("compare", "column", g.col, "avg", measure));
  }
  for (const m of measures.slice(0, 2)) out.push(candidate("spread", "histogram", m.col, "count", ""));
  const paired = groups.filter((g) => g.distinct <= 25).slice(0, 4);
  for (let i = 0; i < paired.length; i++) {
    for (let j = i + 1; j < paired.length; j++) {
      const a = paired[i]!;
      const b = paired[j]!;
      if (a.distinct <= 8 && b.distinct <= 8) out.push(candidate("flow", "sankey", a.col, agg, measure, b.col));
      out.push(candidate("matrix", "heatmap", a.col, agg, measure, b.col));
      if (a.distinct <= 12) out.push(candidate("hierarchy", "treemap", a.col, agg, measure, b.col));
      if (a.distinct <= 8 && b.distinct <= 5) out.push(candidate("matrix", "grouped-column", a.col, agg, measure, b.col));
    }
  }
  return out;
}

// What a candidate's data is asked with; candidates with equal requests share one fetch.
export interface DataRequest {
  col: string;
  split: string;
  agg: string;
  measure: string;
  byLabel: boolean;
}

export function dataRequest(c: Candidate): DataRequest {
  return { col: c.col, split: c.split, agg: c.agg, measure: c.measure, byLabel: c.byLabel };
}

export const requestKey = (r: DataRequest) => JSON.stringify([r.col, r.split, r.agg, r.measure, r.byLabel]);

export interface SummaryGroup {
  key: string;
  count: number;
  value: number | null;
}
export interface SummaryBin {
  lo: number;
  hi: number;
  count: number | null;
}
export interface SummaryReply {
  col: string;
  total: number;
  bad_numeric: number;
  empty: number;
  distinct: number;
  numeric: boolean;
  groups: SummaryGroup[];
  bins: SummaryBin[];
  measure: string | null;
  agg: string;
  kind: string;
  kind_label: string;
  chart: string;
  options: string[];
  why: string;
  headlines: Array<{ label: string; value: string }>;
  p25: number | null;
  p50: number | null;
  p75: number | null;
  min?: number | null;
  max?: number | null;
  [key: string]: unknown;
}

const byLabelOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// A summary as one series: its histogram bins when it has any, else its groups.
export function summarySeries(s: SummaryReply, measure: string, byLabel = false): ChartData {
  let points: Array<[string, Cell]> =
    s.bins && s.bins.length > 0
      ? s.bins.map((b) => [rangeText(b.lo, b.hi), b.count])
      : (s.groups ?? []).map((g) => [g.key, g.value ?? g.count]);
  if (byLabel) points = [...points].sort((a, b) => byLabelOrder(a[0], b[0]));
  return matrixFromSeries(points.map((p) => p[0]), points.map((p) => p[1]), measure || "rows");
}

export interface Headline {
  score: number;
  title: string;
  why: string;
}

const pct = (v: number) => `${Math.round(v * 100)}%`;
export function ratioText(v: number): string {
  return `${v >= 10 ? Math.round(v) : v.toFixed(1)} times`;
}
const named = (label: string) => (label === "" ? "(blank)" : label);
const num = chartNumber;

interface Point {
  label: string;
  value: number;
}

function pointsOf(d: ChartData): Point[] {
  const out: Point[] = [];
  d.rows.forEach((label, i) => {
    const v = d.cells[i]?.[0];
    if (typeof v === "number" && Number.isFinite(v)) out.push({ label, value: v });
  });
  return out;
}

const largestFirst = (ps: Point[]) => [...ps].sort((a, b) => b.value - a.value);
const sum = (vs: readonly number[]) => vs.reduce((a, b) => a + b, 0);
const mean = (vs: readonly number[]) => (vs.length ? sum(vs) / vs.length : 0);

function shareRule(c: Candidate, d: ChartData): Headline | null {
  const ps = largestFirst(pointsOf(d));
  const total = sum(ps.map((p) => p.value));
  if (ps.length < 2 || ps.some((p) => p.value < 0) || total <= 0) return null;
  const phrase = aggPhrase(c.agg, c.measure);
  const top = ps[0]!;
  const s = top.value / total;
  const e = 1 / ps.length;
  const score = (s - e) / (1 - e);
  if (score < 0.15) {
    return {
      score,
      title: capitalise(`${phrase} is split evenly across ${c.col}`),
      why: `The largest, ${named(top.label)}, has ${pct(s)}, close to an even share of ${pct(e)}.`,
    };
  }
  const second = ps[1]!;
  return {
    score,
    title: `${c.col} ${named(top.label)} makes up ${pct(s)} of ${phrase}`,
    why: `${num(top.value)}, ${ratioText(top.value / Math.max(second.value, 1e-9))} ${named(second.label)}, the next largest of ${ps.length}.`,
  };
}

function compareRule(c: Candidate, d: ChartData): Headline | null {
  const ps = largestFirst(pointsOf(d));
  if (ps.length < 2 || ps[ps.length - 1]!.value <= 0) return null;
  const hi = ps[0]!;
  const lo = ps[ps.length - 1]!;
  const a = hi.value / lo.value;
  if (a < 1.15) {
    return {
      score: 0,
      title: `Average ${c.measure} is about the same for every ${c.col}`,
      why: `From ${num(lo.value)} for ${named(lo.label)} to ${num(hi.value)} for ${named(hi.label)}.`,
    };
  }
  return {
    score: Math.min(1, (a - 1) / 2) * 0.9,
    title: `${c.col} ${named(hi.label)} averages ${ratioText(a)} ${named(lo.label)}`,
    why: `Average ${c.measure} is ${num(hi.value)} for ${named(hi.label)} and ${num(lo.value)} for ${named(lo.label)}.`,
  };
}

function paretoRule(c: Candidate, d: ChartData): Headline | null {
  const ps = largestFirst(pointsOf(d));
  const total = sum(ps.map((p) => p.value));
  if (ps.length < 5 || ps.some((p) => p.value < 0) || total <= 0) return null;
  let k = 0;
  let running = 0;
  while (k < ps.length && running < 0.8 * total) running += ps[k++]!.value;
  const phrase = aggPhrase(c.agg, c.measure);
  const share = k / ps.length;
  if (share > 0.6) {
    return { score: 0, title: capitalise(`${phrase} is spread across most ${c.col} values`), why: `It takes ${k} of ${ps.length} to reach 80%.` };
  }
  return {
    score: Math.max(0, 1 - share / 0.8),
    title: `${k} of ${ps.length} ${c.col} values make up 80% of ${phrase}`,
    why: `Led by ${ps.slice(0, Math.min(k, 3)).map((p) => named(p.label)).join(", ")}.`,
  };
}

function trendRule(c: Candidate, d: ChartData): Headline | null {
  const ps = pointsOf(d);
  if (ps.length < 3) return null;
  const vs = ps.map((p) => p.value);
  const m = Math.max(1, Math.floor(ps.length / 3));
  const a = mean(vs.slice(0, m));
  const b = mean(vs.slice(-m));
  const change = a === 0 ? 0 : (b - a) / Math.abs(a);
  let peak = ps[0]!;
  for (const p of ps) if (p.value > peak.value) peak = p;
  const h = peak.value / Math.max(mean(vs), 1e-9);
  const phrase = capitalise(aggPhrase(c.agg, c.measure));
  if (Math.abs(change) < 0.1 && h < 1.5) {
    return { score: 0, title: `${phrase} holds steady over ${c.col}`, why: `About ${num(a)} at the start and ${num(b)} at the end.` };
  }
  if (Math.abs(change) >= (h - 1) / 2) {
    return {
      score: Math.min(1, Math.abs(change)),
      title: `${phrase} ${change < 0 ? "fell" : "rose"} ${pct(Math.abs(change))} over ${c.col}`,
      why: `From about ${num(a)} at the start to ${num(b)} at the end. Highest on ${named(peak.label)}.`,
    };
  }
  return {
    score: Math.min(1, (h - 1) / 3),
    title: `${phrase} peaks on ${named(peak.label)}`,
    why: `${num(peak.value)}, ${ratioText(h)} the typical ${c.col}.`,
  };
}

function spreadRule(c: Candidate, d: ChartData): Headline | null {
  const counts = d.rows.map((_, i) => {
    const v = d.cells[i]?.[0];
    return typeof v === "number" && Number.isFinite(v) ? v : 0;
  });
  const total = sum(counts);
  const n = counts.length;
  if (n < 3 || total <= 0) return null;
  let best = { first: 0, last: n - 1 };
  for (let i = 0; i < n; i++) {
    let run = 0;
    for (let j = i; j < n; j++) {
      run += counts[j]!;
      if (run >= 0.8 * total) {
        if (j - i < best.last - best.first) best = { first: i, last: j };
        break;
      }
    }
  }
  const parts = (label: string) => label.split(" – ");
  const low = parts(d.rows[best.first]!)[0] ?? "";
  const high = (label: string) => parts(label).at(-1) ?? "";
  const above = sum(counts.slice(best.last + 1));
  const width = best.last - best.first + 1;
  return {
    score: Math.max(0, 1 - width / n / 0.8) * 0.8,
    title: `Most ${c.col} values sit between ${low} and ${high(d.rows[best.last]!)}`,
    why:
      above > 0
        ? `80% of rows are in that range, and ${num(above)} run higher, up to ${high(d.rows[n - 1]!)}.`
        : "80% of rows are in that range.",
  };
}

function mixRule(c: Candidate, d: ChartData): Headline | null {
  const grand = d.grand;
  if (typeof grand !== "number" || !(grand > 0) || d.rows.length < 2 || d.cols.length < 2) return null;
  const floor = grand / (d.rows.length * d.cols.length) / 2;
  let best: { lift: number; r: number; k: number; v: number } | null = null;
  d.rows.forEach((_, r) => {
    d.cols.forEach((_, k) => {
      const v = d.cells[r]?.[k];
      const rt = d.rowTotals[r];
      const ct = d.colTotals[k];
      if (typeof v !== "number" || !Number.isFinite(v) || v < 0 || typeof rt !== "number" || typeof ct !== "number") return;
      const expected = (rt * ct) / grand;
      if (!(expected >= floor) || expected <= 0) return;
      const lift = v / expected;
      if (!best || lift > best.lift) best = { lift, r, k, v };
    });
  });
  if (!best) return null;
  const { lift, r, k, v } = best as { lift: number; r: number; k: number; v: number };
  if (lift < 1.15) {
    return { score: 0, title: `Every ${c.col} has a similar mix of ${c.split}`, why: `No pairing is more than ${ratioText(lift)} what the totals would predict.` };
  }
  return {
    score: Math.min(1, (lift - 1) / 1.5),
    title: `${c.col} ${named(d.rows[r]!)} with ${c.split} ${named(d.cols[k]!)} stands out`,
    why: `${num(v)} ${aggPhrase(c.agg, c.measure)}, ${ratioText(lift)} what the ${c.col} and ${c.split} totals would predict.`,
  };
}

export function chartHeadline(c: Candidate, d: ChartData): Headline | null {
  if (c.split) return mixRule(c, d);
  switch (c.family) {
    case "trend":
      return trendRule(c, d);
    case "compare":
      return compareRule(c, d);
    case "pareto":
      return paretoRule(c, d);
    case "spread":
      return spreadRule(c, d);
    default:
      return shareRule(c, d);
  }
}

export interface BoardEntry extends Candidate {
  data: ChartData;
}

export interface BoardCard extends BoardEntry {
  score: number;
}

export const BOARD_SIZE = 6;

// The board: the best-scored entries, those of at least 0.15 first, each kind and title once and each pair of
// columns at most twice.
export function pickBoard(entries: readonly BoardEntry[]): BoardCard[] {
  const scored = entries
    .map((e, i) => ({ e, i, h: chartHeadline(e, e.data) }))
    .filter((x): x is { e: BoardEntry; i: number; h: Headline } => x.h !== null && Number.isFinite(x.h.score))
    .sort((a, b) => b.h.score - a.h.score || a.i - b.i);
  const board: BoardCard[] = [];
  const taken = new Set<number>();
  const pairOf = (e: Candidate) => JSON.stringify([e.col, e.split].sort());
  for (const least of [0.15, -Infinity]) {
    for (const { e, i, h } of scored) {
      if (board.length >= BOARD_SIZE) return board;
      if (taken.has(i) || h.score < least) continue;
      if (board.some((b) => b.kind === e.kind || b.title === h.title)) continue;
      if (board.filter((b) => pairOf(b) === pairOf(e)).length >= 2) continue;
      taken.add(i);
      board.push({ ...e, title: h.title, why: h.why, score: h.score });
    }
  }
  return board;
}
