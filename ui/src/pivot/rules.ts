// The pivot panel's wording and arithmetic: its hints, the limit note, the cell shading, the caption, what it
// asks the back end and the name it proposes for an export.
import { measurePhrase } from "../charts/primitives";
import { countText } from "../commands/format";

export interface PivotResult {
  rows: string[];
  cols: string[];
  cells: Array<Array<number | null>>;
  row_totals: Array<number | null>;
  col_totals: Array<number | null>;
  grand: number | null;
  more_rows: boolean;
  more_cols: boolean;
}

export interface PivotSuggestion {
  row_col?: string | null;
  col_col?: string | null;
  measure?: string | null;
}

// "{n} value(s)": the noun takes its plural unless the count is 1.
function counted(n: number, noun: string): string {
  return `${countText(n)} ${noun}${n === 1 ? "" : "s"}`;
}

// The memo's arguments of a pivot: a count takes no measure.
export function pivotArgs(rowCol: string, colCol: string, agg: string, measureCol: string): [string, string, string | null, string] {
  return [rowCol, colCol, agg === "count" ? null : measureCol || null, agg];
}

export function pivotHint(result: PivotResult | null, agg: string, measureCol: string): string | null {
  const phrase = measurePhrase(agg);
  if (agg !== "count" && !measureCol) return `Pick the column to take the ${phrase}.`;
  if (!result || result.rows.length === 0) return null;
  if (!result.cells.every((row) => row.every((v) => v === null))) return null;
  if (agg === "count") return "No rows fall into any of these groups.";
  if (agg === "distinct")
    return `Every cell is empty because "${measureCol}" has no values. Pick another column, or switch to "Number of rows".`;
  return `Every cell is empty because "${measureCol}" holds no numbers to take the ${phrase}. Pick a numeric column, or switch to "Number of rows".`;
}

export function limitNote(result: PivotResult | null): string | null {
  if (!result || (!result.more_rows && !result.more_cols)) return null;
  const parts = [
    ...(result.more_rows ? [counted(result.rows.length, "row")] : []),
    ...(result.more_cols ? [counted(result.cols.length, "column")] : []),
  ];
  return `Showing the busiest ${parts.join(" and ")}. The totals still cover everything.`;
}

export function captionText(rows: number, cols: number): string {
  return `${counted(rows, "row")} × ${counted(cols, "column")}`;
}

export function workingText(rowCol: string, colCol: string): string {
  return `Adding up ${rowCol || "the rows"}${colCol ? ` against ${colCol}` : ""}…`;
}

export function shadeRange(result: PivotResult): { low: number; high: number } {
  const finite = result.cells.flat().filter((v): v is number => typeof v === "number" && Number.isFinite(v));
  if (finite.length === 0) return { low: 0, high: 0 };
  return { low: Math.min(...finite), high: Math.max(...finite) };
}

// The background of a cell, or null for an empty one.
export function cellShade(value: number | null, range: { low: number; high: number }): string | null {
  if (value === null || !Number.isFinite(value)) return null;
  const share = range.high > range.low ? Math.min(1, Math.max(0, (value - range.low) / (range.high - range.low))) : 0;
  return `color-mix(in srgb, var(--accent) ${(share * 26).toFixed(1)}%, transparent)`;
}

export function headingText(value: string): string {
  return value === "" ? "(blank)" : value;
}

export type PivotFormat = "csv" | "xlsx" | "tsv" | "json";

const FILTERS: Record<PivotFormat, { name: string; extensions: string[] }> = {
  xlsx: { name: "Excel", extensions: ["xlsx"] },
  csv: { name: "CSV", extensions: ["csv"] },
  tsv: { name: "TSV", extensions: ["tsv"] },
  json: { name: "JSON", extensions: ["json"] },
};

export function pivotFilters(format: PivotFormat): Array<{ name: string; extensions: string[] }> {
  return [FILTERS[format], FILTERS.csv, FILTERS.tsv, FILTERS.json];
}

const NAME_BYTES = 200;
const UNSAFE = /[/\\\u0000-\u001f\u007f-\u009f]/g;

// A column called "in/out" must not propose a path into another folder; the name stays within a file system's
// limit, cut at a character boundary and keeping its extension.
export function exportName(rowCol: string, colCol: string, format: PivotFormat): string {
  const ext = `.${format}`;
  const stem = `${rowCol}-by-${colCol}`.replace(UNSAFE, "_");
  const encoder = new TextEncoder();
  let bytes = 0;
  let kept = "";
  for (const ch of stem) {
    bytes += encoder.encode(ch).length;
    if (bytes > NAME_BYTES - ext.length) break;
    kept += ch;
  }
  return kept + ext;
}

// The first choice of columns: the handed column, else the suggestion's, else the view's first ones.
export function startChoice(
  handed: string | null,
  suggestion: PivotSuggestion | null,
  headers: readonly string[],
): { rowCol: string; colCol: string; measureCol: string } {
  return {
    rowCol: handed || suggestion?.row_col || headers[0] || "",
    colCol: suggestion?.col_col || headers[1] || headers[0] || "",
    measureCol: suggestion?.measure || "",
  };
}
