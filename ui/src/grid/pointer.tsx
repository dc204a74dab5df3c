// The pointer: the wheel, selecting with a drag, the fill handle, row and column drags (with scrolling while the
// pointer is held outside the body), the body's menus and double clicks, and the scrollbars' thumbs and tracks.
import { useEffect } from "react";
import { fillSeries } from "./fill";
import {
  clamp,
  clampTop,
  colAtX,
  hDragOffset,
  hThumb,
  hTrackOffset,
  layoutColumns,
  maxOffset,
  rowsDrawn,
  vDragTop,
  vThumb,
  vTrackTop,
} from "./geometry";
import { GUTTER_W, ROW_H } from "./metrics";
import { screenLeft } from "./rows";
import type { Cell } from "./selection";
import type { GridKit } from "./state";
import { columnDrop, rowDrop } from "./words";

export function usePointer(g: GridKit, openEditor: (row: number, col: number) => void) {
  const { s, propsRef, redraw, drawNow, bodyEl, freshRow, clearPendingSort, moveTo, selectRect, rect } = g;
  const ncols = propsRef.current.headers.length;

  // React's onWheel is passive and cannot keep the page from scrolling.
  useEffect(() => {
    const body = bodyEl.current;
    if (!body) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const unit = e.deltaMode === 1 ? ROW_H : e.deltaMode === 2 ? s.viewportH : 1;
      const p = propsRef.current;
      let changed = false;
      if (!e.shiftKey && e.deltaY !== 0) {
        s.wheelRows += (e.deltaY * unit) / ROW_H;
        const whole = Math.trunc(s.wheelRows);
        s.wheelRows -= whole;
        const next = clampTop(s.top + whole, p.rowCount, s.viewportH);
        if (next !== s.top) {
          s.top = next;
          changed = true;
        }
      }
      const dx = e.shiftKey ? e.deltaX || e.deltaY : e.deltaX;
      if (dx !== 0) {
        const cl = layoutColumns(p.headers, p.widths, p.frozen);
        const next = clamp(s.offset + dx * unit, 0, maxOffset(cl.total, s.areaW));
        if (next !== s.offset) {
          s.offset = next;
          changed = true;
        }
      }
      if (changed) drawNow();
    };
    body.addEventListener("wheel", onWheel, { passive: false });
    return () => body.removeEventListener("wheel", onWheel);
  }, [s]);

  const cellAt = (x: number, y: number): Cell => {
    const p = propsRef.current;
    const body = bodyEl.current!.getBoundingClientRect();
    const cl = layoutColumns(p.headers, p.widths, p.frozen);
    const row = clamp(s.top + Math.floor((y - body.top) / ROW_H), 0, Math.max(0, p.rowCount - 1));
    return { row, col: colAtX(cl, x - body.left, s.offset) };
  };

  // Scrolls while a drag holds the pointer outside the body.
  useEffect(() => {
    const tick = setInterval(() => {
      if (!s.pointer || !(s.selecting || s.fill || s.rowDrag) || !bodyEl.current) return;
      const p = propsRef.current;
      const box = bodyEl.current.getBoundingClientRect();
      const { x, y } = s.pointer;
      let rows = 0;
      if (y < box.top) rows = -clamp(Math.round((box.top - y) / 14), 1, 24);
      else if (y > box.bottom) rows = clamp(Math.round((y - box.bottom) / 14), 1, 24);
      let dx = 0;
      if (s.selecting) {
        if (x < box.left + GUTTER_W) dx = -Math.min(80, box.left + GUTTER_W - x);
        else if (x > box.right) dx = Math.min(80, x - box.right);
      }
      if (rows === 0 && dx === 0) return;
      const cl = layoutColumns(p.headers, p.widths, p.frozen);
      s.top = clampTop(s.top + rows, p.rowCount, s.viewportH);
      s.offset = clamp(s.offset + dx, 0, maxOffset(cl.total, s.areaW));
      pointerMoved(x, y);
    }, 50);
    return () => clearInterval(tick);
  }, [s]);

  const pointerMoved = (x: number, y: number) => {
    s.pointer = { x, y };
    const p = propsRef.current;
    if (s.selecting) {
      const c = cellAt(x, y);
      if (!s.cursor || c.row !== s.cursor.row || c.col !== s.cursor.col) {
        s.cursor = c;
        drawNow();
      }
    } else if (s.fill) {
      const c = cellAt(x, y);
      const lastDrawn = s.top + rowsDrawn(p.rowCount, s.top, s.viewportH) - 1;
      const to = clamp(c.row, s.fill.row, Math.max(s.fill.row, lastDrawn));
      if (to !== s.fill.to) {
        s.fill.to = to;
        drawNow();
      }
    } else if (s.rowDrag) {
      const d = s.rowDrag;
      const box = bodyEl.current!.getBoundingClientRect();
      if (d.select) {
        const c = cellAt(x, y);
        s.cursor = { row: c.row, col: ncols - 1 };
        drawNow();
      } else {
        const gap = clamp(s.top + Math.round((y - box.top) / ROW_H), 0, p.rowCount);
        if (gap !== d.gap || d.y !== y) {
          d.gap = gap;
          d.y = y;
          drawNow();
        }
      }
    } else if (s.colDrag) {
      const d = s.colDrag;
      if (!d.active && Math.abs(x - d.startX) > 4 && !p.readOnly) {
        d.active = true;
        window.getSelection()?.removeAllRanges();
        clearPendingSort();
      }
      if (d.active) {
        d.x = x;
        d.gap = nearestGap(x);
        drawNow();
      }
    }
  };

  const nearestGap = (x: number): number => {
    const p = propsRef.current;
    const cl = layoutColumns(p.headers, p.widths, p.frozen);
    const left = bodyEl.current!.getBoundingClientRect().left;
    let best = 0;
    let dist = Infinity;
    for (let i = 0; i <= cl.widths.length; i++) {
      const edge = i < cl.widths.length ? screenLeft(cl, i, s.offset) : cl.total - s.offset;
      const d = Math.abs(left + edge - x);
      if (d < dist) {
        dist = d;
        best = i;
      }
    }
    return best;
  };

  const pointerUp = (alt: boolean) => {
    const p = propsRef.current;
    if (s.fill) {
      const f = s.fill;
      s.fill = null;
      const n = f.to - f.row;
      const name = p.headers[f.col];
      const base = freshRow(f.row);
      if (n > 0 && name !== undefined && base) {
        const series = fillSeries(base.cells[f.col] ?? "", n, alt);
        const cells: Array<[number, string]> = [];
        for (let i = 1; i <= n; i++) {
          const r = freshRow(f.row + i);
          if (!r) continue;
          r.cells[f.col] = series[i - 1]!;
          cells.push([r.rid, series[i - 1]!]);
        }
        if (cells.length > 0) p.onFill?.(name, cells);
        s.anchor = { row: f.row, col: f.col };
        s.cursor = { row: f.to, col: f.col };
      }
    } else if (s.rowDrag) {
      const d = s.rowDrag;
      s.rowDrag = null;
      if (!d.select && d.gap !== null) {
        const before = rowDrop(d.first, d.last, d.gap, p.rowCount);
        if (before !== undefined) p.onMoveRows?.(d.first, d.last, before);
      }
    } else if (s.colDrag) {
      const d = s.colDrag;
      s.colDrag = null;
      const name = p.headers[d.col];
      if (d.active && d.gap !== null && name !== undefined) {
        const to = columnDrop(d.col, d.gap);
        if (to !== null) p.onMoveColumn?.(name, to);
      }
    }
    s.selecting = false;
    s.pointer = null;
    redraw();
  };

  useEffect(() => {
    const move = (e: PointerEvent) => {
      if (s.selecting || s.fill || s.rowDrag || s.colDrag) pointerMoved(e.clientX, e.clientY);
    };
    const up = (e: PointerEvent) => {
      if (s.selecting || s.fill || s.rowDrag || s.colDrag) pointerUp(e.altKey);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
  }, [s]);

  const onBodyPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || s.editor) return;
    const target = e.target as HTMLElement;
    if (target.closest(".fill-handle") || target.closest(".gutter")) return;
    if (!target.closest(".cell")) return;
    bodyEl.current?.focus();
    const c = cellAt(e.clientX, e.clientY);
    if (e.shiftKey && s.anchor) {
      s.cursor = c;
    } else {
      s.cursor = c;
      s.anchor = c;
      s.selecting = true;
      s.pointer = { x: e.clientX, y: e.clientY };
    }
    e.preventDefault();
    redraw();
  };

  const onGutterPointerDown = (e: React.PointerEvent, row: number) => {
    if (e.button !== 0) return;
    e.preventDefault();
    bodyEl.current?.focus();
    const p = propsRef.current;
    const lastCol = ncols - 1;
    const locked = !p.canReorderRows || p.readOnly;
    if (locked) {
      if (e.shiftKey && s.anchor) s.cursor = { row, col: lastCol };
      else selectRect({ row, col: 0 }, { row, col: lastCol });
      s.rowDrag = { first: row, last: row, y: e.clientY, gap: null, select: true };
      s.pointer = { x: e.clientX, y: e.clientY };
      redraw();
      return;
    }
    const r = rect();
    let first = row;
    let last = row;
    if (r && row >= r.r0 && row <= r.r1) {
      first = r.r0;
      last = r.r1;
    } else {
      s.anchor = { row, col: 0 };
      s.cursor = { row, col: lastCol };
    }
    s.rowDrag = { first, last, y: e.clientY, gap: null, select: false };
    s.pointer = { x: e.clientX, y: e.clientY };
    redraw();
  };

  const onBodyContextMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    const p = propsRef.current;
    const target = e.target as HTMLElement;
    if (!target.closest(".cell") && !target.closest(".gutter")) return;
    const c = cellAt(e.clientX, e.clientY);
    const r = rect();
    const inside = r && c.row >= r.r0 && c.row <= r.r1 && c.col >= r.c0 && c.col <= r.c1;
    const at = { x: e.clientX, y: e.clientY };
    if (target.closest(".gutter")) {
      if (!(r && c.row >= r.r0 && c.row <= r.r1)) selectRect({ row: c.row, col: 0 }, { row: c.row, col: ncols - 1 });
      p.onContextMenu?.(at, "row", 0, c.row, freshRow(c.row)?.cells[0] ?? "");
      return;
    }
    if (!inside) selectRect(c, c);
    p.onContextMenu?.(at, "cell", c.col, c.row, freshRow(c.row)?.cells[c.col] ?? "");
  };

  const onBodyDoubleClick = (e: React.MouseEvent) => {
    const target = e.target as HTMLElement;
    if (!target.closest(".cell") || target.closest(".fill-handle")) return;
    const c = cellAt(e.clientX, e.clientY);
    openEditor(c.row, c.col);
  };

  const onBodyFocus = (e: React.FocusEvent) => {
    if (e.target !== bodyEl.current) return;
    if (!s.cursor && propsRef.current.rowCount > 0 && ncols > 0) moveTo(s.top, 0, false);
  };

  // The scrollbars: a thumb drags, a press on the track pages.
  function drag(e: React.PointerEvent, onMove: (d: number) => void, axis: "x" | "y") {
    e.stopPropagation();
    e.preventDefault();
    const thumb = e.currentTarget as HTMLElement;
    thumb.classList.add("dragging");
    const start = axis === "x" ? e.clientX : e.clientY;
    const move = (m: PointerEvent) => onMove((axis === "x" ? m.clientX : m.clientY) - start);
    const up = () => {
      thumb.classList.remove("dragging");
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  }

  function vThumbDown(e: React.PointerEvent) {
    const startTop = s.top;
    drag(
      e,
      (d) => {
        const next = vDragTop(startTop, d, propsRef.current.rowCount, s.viewportH, s.trackH);
        if (next !== s.top) {
          s.top = next;
          drawNow();
        }
      },
      "y",
    );
  }

  function vTrackDown(e: React.PointerEvent) {
    if (e.target !== e.currentTarget) return;
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const p = propsRef.current;
    const thumb = vThumb(p.rowCount, s.top, s.viewportH, s.trackH);
    s.top = vTrackTop(s.top, e.clientY - box.top, thumb, p.rowCount, s.viewportH);
    redraw();
  }

  function hThumbDown(e: React.PointerEvent) {
    const start = s.offset;
    drag(
      e,
      (d) => {
        const p = propsRef.current;
        const cl = layoutColumns(p.headers, p.widths, p.frozen);
        s.offset = hDragOffset(start, d, cl.total, s.areaW);
        drawNow();
      },
      "x",
    );
  }

  function hTrackDown(e: React.PointerEvent) {
    if (e.target !== e.currentTarget) return;
    const p = propsRef.current;
    const cl = layoutColumns(p.headers, p.widths, p.frozen);
    const thumb = hThumb(cl.total, s.areaW, s.offset);
    if (!thumb) return;
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    s.offset = hTrackOffset(s.offset, e.clientX - box.left, thumb, cl.total, s.areaW);
    redraw();
  }

  return {
    onBodyPointerDown, onGutterPointerDown, onBodyContextMenu, onBodyDoubleClick, onBodyFocus, vThumbDown, vTrackDown,
    hThumbDown, hTrackDown,
  };
}
