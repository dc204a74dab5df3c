// The grid's own wording: quality bars, drop notes, sort titles.
import { countText } from "./selection";

export interface Quality {
  total: number;
  blank: number;
  bad: number;
}

export function percentText(part: number, whole: number): string {
  if (whole <= 0 || part <= 0) return "0%";
  const share = (part / whole) * 100;
  if (share < 0.1) return "<0.1%";
  if (part < whole && share >= 99.95) return "99.9%";
  return `${share.toFixed(1).replace(/\.0$/, "")}%`;
}

export function qualityText(q: Quality): string {
  if (q.blank <= 0 && q.bad <= 0) return "All fine";
  const fine = q.total - q.blank - q.bad;
  const parts = [`${percentText(fine, q.total)} fine`];
  if (q.blank > 0) parts.push(`${percentText(q.blank, q.total)} blank`);
  if (q.bad > 0) parts.push(`${percentText(q.bad, q.total)} to fix (${countText(q.bad)})`);
  return parts.join(" · ");
}

export function sortTitle(desc: boolean): string {
  return `Sorted ${desc ? "high to low" : "low to high"}. Click to reverse.`;
}

const where = (index: number, last: number) =>
  index === 0 ? "to the front" : index === last ? "to the end" : `to position ${index + 1}`;

// The column's new index for a drop at gap (0..n), or null when the gap is one of its own edges.
export function columnDrop(col: number, gap: number): number | null {
  if (gap === col || gap === col + 1) return null;
  return gap > col ? gap - 1 : gap;
}

export function columnNote(newIndex: number, columns: number): string {
  return `Move column ${where(newIndex, columns - 1)}`;
}

// Rows first..last dropped at gap: the position to put them before, null for the end, undefined for no move.
export function rowDrop(first: number, last: number, gap: number, rowCount: number): number | null | undefined {
  if (gap >= first && gap <= last + 1) return undefined;
  return gap >= rowCount ? null : gap;
}

export function rowNote(count: number, gap: number, rowCount: number): string {
  const what = count === 1 ? "row" : `${countText(count)} rows`;
  const to = gap === 0 ? "to the front" : gap >= rowCount ? "to the end" : `to position ${gap + 1}`;
  return `Move ${what} ${to}`;
}

export const FILL_TITLE_MAC =
  "Drag to fill, or double-click to fill to the last row. Hold Option to copy instead of increment.";
export const FILL_TITLE = "Drag to fill, or double-click to fill to the last row. Hold Alt to copy instead of increment.";
export const ROWS_LOCKED = "Rows keep the sorted order. Clear the sort to arrange them by hand.";
