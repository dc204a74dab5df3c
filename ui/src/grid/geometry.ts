// Where rows, columns and scrollbar thumbs sit. Nothing as tall as the view exists on the page (element
// heights are capped near 33 million pixels), so rows are placed from the top row and the grid draws its own
// scrollbars.
import { COL_W, GUTTER_W, MIN_THUMB, ROW_H } from "./metrics";

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function visibleRows(viewportH: number): number {
  return Math.max(1, Math.floor(viewportH / ROW_H));
}

export function lastTop(rowCount: number, viewportH: number): number {
  return Math.max(0, rowCount - visibleRows(viewportH));
}

export function clampTop(top: number, rowCount: number, viewportH: number): number {
  return clamp(Math.round(top), 0, lastTop(rowCount, viewportH));
}

export function rowsDrawn(rowCount: number, top: number, viewportH: number): number {
  return Math.max(0, Math.min(rowCount - top, Math.ceil(viewportH / ROW_H) + 1));
}

// Rows sit in a layer at their place from the layer's first row, and the layer moves by one transform: a wheel
// step moves the rows still on screen without touching them and draws only the rows that come in. The layer keeps
// its first row while the drawn rows fit in LAYER_ROWS from it, so places stay far below the element size cap; a
// jump past every drawn row starts the layer at the new top, so each row keeps the place it had on screen.
export const LAYER_ROWS = 1024;

export function rowLayer(top: number, drawn: number, first: number | null): { first: number; shift: number } {
  const at = first !== null && top >= first && top + drawn <= first + LAYER_ROWS ? first : top;
  return { first: at, shift: (at - top) * ROW_H };
}

export interface Columns {
  widths: number[];
  // Left edge of each column from the body's left edge, the gutter included.
  lefts: number[];
  total: number;
  frozen: number;
  // Width taken by the gutter and the frozen columns.
  pinned: number;
}

export function layoutColumns(headers: readonly string[], widths: Readonly<Record<string, number>>, frozen: number) {
  const w = headers.map((h) => widths[h] ?? COL_W);
  const lefts: number[] = [];
  let x = GUTTER_W;
  for (const width of w) {
    lefts.push(x);
    x += width;
  }
  const f = frozen > 0 && frozen < headers.length ? Math.floor(frozen) : 0;
  const pinned = f > 0 ? (lefts[f - 1] ?? GUTTER_W) + (w[f - 1] ?? 0) : GUTTER_W;
  return { widths: w, lefts, total: x, frozen: f, pinned } satisfies Columns;
}

// The column whose span holds x (measured from the end of the gutter, scrolled offset already added); the
// last one beyond the end.
export function columnAt(cols: Columns, x: number): number {
  let edge = 0;
  for (let i = 0; i < cols.widths.length; i++) {
    edge += cols.widths[i] ?? 0;
    if (x < edge) return i;
  }
  return Math.max(0, cols.widths.length - 1);
}

export interface Thumb {
  size: number;
  pos: number;
}

export function vThumb(rowCount: number, top: number, viewportH: number, track: number): Thumb {
  const visible = visibleRows(viewportH);
  if (rowCount <= visible) return { size: track, pos: 0 };
  const size = Math.max(MIN_THUMB, (visible / rowCount) * track);
  const last = lastTop(rowCount, viewportH);
  return { size, pos: last > 0 ? (top / last) * (track - size) : 0 };
}

// The top after dragging the vertical thumb by d pixels from a drag that started at startTop.
export function vDragTop(startTop: number, d: number, rowCount: number, viewportH: number, track: number): number {
  const { size } = vThumb(rowCount, startTop, viewportH, track);
  const room = track - size;
  const last = lastTop(rowCount, viewportH);
  if (room <= 0) return clamp(startTop, 0, last);
  return clamp(startTop + Math.round((d / room) * last), 0, last);
}

// A click on the vertical track pages up or down by the visible rows.
export function vTrackTop(top: number, clickPos: number, thumb: Thumb, rowCount: number, viewportH: number) {
  const step = visibleRows(viewportH);
  if (clickPos < thumb.pos) return clampTop(top - step, rowCount, viewportH);
  if (clickPos > thumb.pos + thumb.size) return clampTop(top + step, rowCount, viewportH);
  return top;
}

// The horizontal bar exists only when the columns are wider than the scroll area.
export function hThumb(total: number, areaW: number, offset: number): Thumb | null {
  if (total <= areaW || areaW <= 0) return null;
  const track = areaW;
  const size = Math.max(MIN_THUMB, Math.min(track, (areaW / total) * track));
  return { size, pos: (offset / (total - areaW)) * (track - size) };
}

export function maxOffset(total: number, areaW: number): number {
  return Math.max(0, total - areaW);
}

export function hDragOffset(startOffset: number, d: number, total: number, areaW: number): number {
  const thumb = hThumb(total, areaW, startOffset);
  if (!thumb) return 0;
  const room = areaW - thumb.size;
  const max = maxOffset(total, areaW);
  return room > 0 ? clamp(startOffset + (d / room) * max, 0, max) : clamp(startOffset, 0, max);
}

export function hTrackOffset(offset: number, clickPos: number, thumb: Thumb, total: number, areaW: number): number {
  const max = maxOffset(total, areaW);
  if (clickPos < thumb.pos) return clamp(offset - areaW, 0, max);
  if (clickPos > thumb.pos + thumb.size) return clamp(offset + areaW, 0, max);
  return offset;
}

// The top that shows row r with the least scrolling.
export function topToShow(r: number, top: number, rowCount: number, viewportH: number): number {
  const visible = visibleRows(viewportH);
  if (r < top) return clampTop(r, rowCount, viewportH);
  if (r > top + visible - 1) return clampTop(r - visible + 1, rowCount, viewportH);
  return top;
}

// The offset that shows column c in full to the right of the gutter and the frozen columns.
export function offsetToShow(cols: Columns, c: number, offset: number, areaW: number): number {
  if (c < cols.frozen) return offset;
  const left = (cols.lefts[c] ?? 0) - offset;
  const right = left + (cols.widths[c] ?? 0);
  const max = maxOffset(cols.total, areaW);
  if (left < cols.pinned) return clamp((cols.lefts[c] ?? 0) - cols.pinned, 0, max);
  if (right > areaW) return clamp((cols.lefts[c] ?? 0) + (cols.widths[c] ?? 0) - areaW, 0, max);
  return offset;
}

// Auto-fit width for the longest text of n characters.
export function fitWidth(n: number): number {
  return Math.min(460, Math.max(64, Math.round(n * 7.4) + 22));
}

// The column under x pixels from the body's left edge: frozen columns do not scroll, the others do.
export function colAtX(cols: Columns, x: number, offset: number): number {
  const scrolled = x < cols.pinned ? x : x + offset;
  return columnAt(cols, Math.max(0, scrolled - GUTTER_W));
}
