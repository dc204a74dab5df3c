// The totals row under the grid: what to ask for, and how its numbers and label read.
import { formatNumber, lazyNumberFormat } from "../commands/format";

export interface TotalsRecord {
  cols: string[];
  agg: string;
}

// The columns to total that still exist (an empty list totals every column); null when every named one is gone.
export function totalsRequest(record: TotalsRecord | null | undefined, headers: readonly string[]): TotalsRecord | null {
  if (!record) return null;
  if (record.cols.length === 0) return { cols: [], agg: record.agg };
  const cols = record.cols.filter((c) => headers.includes(c));
  return cols.length === 0 ? null : { cols, agg: record.agg };
}

const LABELS: Record<string, string> = { sum: "Total", avg: "Average", min: "Lowest", max: "Highest" };

export function totalsLabel(agg: string): string {
  return Object.hasOwn(LABELS, agg) ? LABELS[agg]! : "Total";
}

const twoDecimals = lazyNumberFormat({ maximumFractionDigits: 2 });

// One total as the row shows it: the column's number format when it has one, else two decimals with grouping.
export function totalsCell(value: number | null | undefined, format?: string | null): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "";
  const rounded = Math.round(value * 100) / 100;
  if (format && format !== "plain") return formatNumber(String(rounded), format);
  return twoDecimals().format(rounded);
}
