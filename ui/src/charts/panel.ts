// The chart panel's wording and choices that need no page: the subtitle and caption, the image's proposed name,
// the split the panel suggests, the kind it draws and the data it draws it from.
import { splitFit, summarySeries, type ColumnFacts, type SummaryReply } from "./catalogue";
import { MEASURES, pickChartKind } from "./primitives";
import { ONE_COLUMN_RENDERERS } from "./renderers";
import { matrixFromPivot, type ChartData, type PivotMatrix } from "./scene";

export interface ChartSeed {
  agg?: string | null | undefined;
  measure?: string | null | undefined;
  kind?: string | null | undefined;
  split?: string | null | undefined;
}

export interface PivotSuggestion {
  row_col?: string | null;
  col_col?: string | null;
  measure?: string | null;
  cols?: ColumnFacts[];
}

export const CHART_BUSY = "Summarizing column";

// The measure a request carries: none when counting or when no column is chosen.
export const requestMeasure = (agg: string, measure: string): string | null => (agg === "count" ? null : measure || null);

export function subtitleText(column: string, agg: string, measure: string, split: string): string {
  const word = MEASURES.find((m) => m.value === agg)?.word ?? agg;
  const base = requestMeasure(agg, measure) ? `${word} ${measure} by ${column}` : `Rows by ${column}`;
  return split ? `${base}, split by ${split}` : base;
}

const sentence = (text: string) => {
  const t = text.trim();
  if (!t) return "";
  const c = t.charAt(0).toUpperCase() + t.slice(1);
  return /[.!?]$/.test(c) ? c : `${c}.`;
};

export interface CaptionInput {
  column: string;
  split: string;
  why: string | null;
  recommended: boolean;
  note: boolean;
  clickable: boolean;
  picks: ReadonlyArray<string | null>;
}

export function captionText(c: CaptionInput): string {
  const out: string[] = [];
  if (c.split) out.push(`${c.column} down the side, ${c.split} across`);
  else if (c.recommended && !c.note && c.why) out.push(c.why);
  if (c.clickable) {
    const picked = c.picks.filter((p): p is string => p !== null).map((p) => (p === "" ? "blank" : p));
    out.push(
      picked.length === 0
        ? "Click part of the chart to show only those rows in the sheet"
        : `Showing only ${picked.join(" and ")} in the sheet. Click it again to show every row`,
    );
  }
  return out.map(sentence).filter(Boolean).join(" ");
}

const UNSAFE = /[/\\\u0000-\u001f\u007f-\u009f]/g;

// A column called "in/out" must not propose a path into another folder.
export function imageName(column: string, split: string, kind: string): string {
  const stem = split ? `${column}-by-${split}-${kind}` : `${column}-${kind}`;
  return `${stem.replace(UNSAFE, "_")}.png`;
}

export const IMAGE_FILTERS = [
  { name: "PNG image", extensions: ["png"] },
  { name: "SVG image", extensions: ["svg"] },
];

export const factsOf = (s: PivotSuggestion | null, col: string) => s?.cols?.find((f) => f.col === col);

export function suggestedSplit(column: string, headers: readonly string[], s: PivotSuggestion | null): string {
  const fits = (h: string) => h !== column && splitFit(factsOf(s, h)).ok;
  const proposed = s?.col_col;
  if (proposed && headers.includes(proposed) && fits(proposed)) return proposed;
  return headers.find(fits) ?? "";
}

export type OneKind = keyof typeof ONE_COLUMN_RENDERERS;

export function oneColumnKind(chosen: string | null, seeded: string | null | undefined, summary: SummaryReply | null): OneKind {
  const recommended = summary && summary.chart && summary.chart !== "none" ? summary.chart : "bar";
  const allowed = (summary?.options ?? []) as OneKind[];
  return pickChartKind<OneKind>(chosen as OneKind | null, seeded as OneKind | null | undefined, recommended as OneKind, allowed);
}

const known = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function summaryData(s: SummaryReply, measure: string): ChartData {
  const data = summarySeries(s, requestMeasure(s.agg, measure) ?? "");
  const { p25, p50, p75 } = s;
  if (known(p25) && known(p50) && known(p75)) {
    data.box = { min: known(s.min) ? s.min : p25, q1: p25, median: p50, q3: p75, max: known(s.max) ? s.max : p75 };
  }
  return data;
}

export function pivotData(p: PivotMatrix, agg: string, measure: string): ChartData {
  return matrixFromPivot(p, requestMeasure(agg, measure) ?? "rows");
}

// Nothing to chart without a split: the column cannot be grouped, or no one-column kind suits it.
export const nothingToChart = (s: SummaryReply) => s.chart === "none" || (s.options ?? []).length === 0;

// The values that are not numbers are worth fixing when they are at most a fifth of the filled values.
export function fewNonNumbers(s: SummaryReply): { filled: number; bad: number } | null {
  const filled = Math.max(0, (s.total ?? 0) - (s.empty ?? 0));
  const bad = s.bad_numeric ?? 0;
  return bad > 0 && bad <= filled / 5 ? { filled, bad } : null;
}

export const movedNote = (replaced: string, column: string) =>
  `${replaced} has a different value in almost every row, so there is nothing to group. Showing ${column} instead.`;
