// Cell references, the selection label, its statistics and the copy and clear texts. Readers of loaded rows
// take a lookup that never changes the fresh cache's order.
import type { Row } from "./blockCache";
import { COPY_CAP, STATS_CAP } from "./metrics";

export interface Cell {
  row: number;
  col: number;
}

export interface Rect {
  r0: number;
  r1: number;
  c0: number;
  c1: number;
}

export interface Stats {
  count: number;
  numeric: number;
  sum: number;
  avg: number;
  min: number;
  max: number;
}

export interface SelectionReport {
  cursor: Cell;
  rect: Rect;
  rid: number | null;
  text: string;
  stats: Stats | null;
  partial: boolean;
}

export type RowLookup = (pos: number) => Row | undefined;

const grouping = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });
export const countText = (n: number) => grouping.format(n);

// Bijective base 26: 0 is A, 25 is Z, 26 is AA.
export function colLetters(col: number): string {
  let n = col + 1;
  let out = "";
  while (n > 0) {
    const r = (n - 1) % 26;
    out = String.fromCharCode(65 + r) + out;
    n = Math.floor((n - 1) / 26);
  }
  return out;
}

export const cellRef = (c: Cell) => `${colLetters(c.col)}${c.row + 1}`;

export function rectOf(a: Cell, b: Cell): Rect {
  return {
    r0: Math.min(a.row, b.row),
    r1: Math.max(a.row, b.row),
    c0: Math.min(a.col, b.col),
    c1: Math.max(a.col, b.col),
  };
}

export function selectionLabel(r: Rect): string {
  const first = cellRef({ row: r.r0, col: r.c0 });
  if (r.r0 === r.r1 && r.c0 === r.c1) return first;
  const rows = r.r1 - r.r0 + 1;
  const cols = r.c1 - r.c0 + 1;
  return `${first}:${cellRef({ row: r.r1, col: r.c1 })} · ${rows}R × ${cols}C`;
}

export function readsAsNumber(text: string): number | null {
  const t = text.trim();
  if (t === "") return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

// Statistics of the first STATS_CAP rows; partial when a covered row is missing or the rectangle is longer.
export function selectionStats(r: Rect, lookup: RowLookup): { stats: Stats | null; partial: boolean } {
  const last = Math.min(r.r1, r.r0 + STATS_CAP - 1);
  let partial = r.r1 - r.r0 + 1 > STATS_CAP;
  let count = 0;
  let numeric = 0;
  let sum = 0;
  let min = Infinity;
  let max = -Infinity;
  for (let p = r.r0; p <= last; p++) {
    const row = lookup(p);
    if (!row) {
      partial = true;
      continue;
    }
    for (let c = r.c0; c <= r.c1; c++) {
      const text = row.cells[c] ?? "";
      if (text === "") continue;
      count++;
      const n = readsAsNumber(text);
      if (n === null) continue;
      numeric++;
      sum += n;
      min = Math.min(min, n);
      max = Math.max(max, n);
    }
  }
  if (count === 0) return { stats: null, partial };
  if (numeric === 0) return { stats: { count, numeric: 0, sum: 0, avg: 0, min: 0, max: 0 }, partial };
  return { stats: { count, numeric, sum, avg: sum / numeric, min, max }, partial };
}

export function copyText(r: Rect, lookup: RowLookup, headers: readonly string[], withHeaders: boolean) {
  const last = Math.min(r.r1, r.r0 + COPY_CAP - 1);
  const lines: string[] = [];
  if (withHeaders) lines.push(headers.slice(r.c0, r.c1 + 1).join("\t"));
  for (let p = r.r0; p <= last; p++) {
    const row = lookup(p);
    const cells: string[] = [];
    for (let c = r.c0; c <= r.c1; c++) cells.push(row?.cells[c] ?? "");
    lines.push(cells.join("\t"));
  }
  const rows = last - r.r0 + 1;
  const cells = rows * (r.c1 - r.c0 + 1);
  return { text: lines.join("\n"), cells, capped: r.r1 > last };
}

export function copiedText(cells: number, withHeaders: boolean, capped: boolean): string {
  let s = `Copied ${countText(cells)} ${cells === 1 ? "cell" : "cells"}`;
  if (withHeaders) s += " and the headers";
  if (capped) s += `, the first ${countText(COPY_CAP)} rows`;
  return s;
}

export const CLIPBOARD_UNAVAILABLE = "Clipboard unavailable";

// Loaded, non-empty cells of the first COPY_CAP rows, emptied: one list of [row id, ""] per column index.
export function clearCells(r: Rect, lookup: RowLookup): Map<number, Array<[number, string]>> {
  const out = new Map<number, Array<[number, string]>>();
  const last = Math.min(r.r1, r.r0 + COPY_CAP - 1);
  for (let p = r.r0; p <= last; p++) {
    const row = lookup(p);
    if (!row) continue;
    for (let c = r.c0; c <= r.c1; c++) {
      if ((row.cells[c] ?? "") === "") continue;
      row.cells[c] = "";
      let list = out.get(c);
      if (!list) out.set(c, (list = []));
      list.push([row.rid, ""]);
    }
  }
  return out;
}

const PLAIN_DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

// A column is numeric when at least three drawn values are non-empty and all of them are plain decimals.
export function looksNumeric(values: Iterable<string>): boolean {
  let seen = 0;
  for (const v of values) {
    const t = v.trim();
    if (t === "") continue;
    if (!PLAIN_DECIMAL.test(t) || !Number.isFinite(Number(t))) return false;
    seen++;
  }
  return seen >= 3;
}
