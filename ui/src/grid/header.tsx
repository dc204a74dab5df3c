// The header: column letters (select a column, drag it), names (sort on a click, rename on a double click, the
// sort arrow and the quality bar) and the grips that resize a column or fit it to what is drawn.
import type { ReactNode } from "react";
import { clamp, fitWidth, layoutColumns, rowsDrawn, type Columns } from "./geometry";
import { MAX_COL_W, MIN_COL_W } from "./metrics";
import { screenLeft } from "./rows";
import { colLetters, type Rect } from "./selection";
import { NO_EDIT, type GridKit } from "./state";
import { qualityText, sortTitle, type Quality } from "./words";

// What the header draws from, besides the grid's state: the selection, the columns on screen and their layout,
// the column being dragged and the sorted column.
export interface HeaderDraw {
  sel: Rect | null;
  visibleCols: readonly number[];
  cols: Columns;
  colDrag: { col: number } | null;
  sortCol: number;
}

export function useHeader(g: GridKit) {
  const { s, propsRef, redraw, bodyEl, freshRow, clearPendingSort, selectRect } = g;
  const ncols = propsRef.current.headers.length;

  const onHeadPointerDown = (e: React.PointerEvent, col: number) => {
    if (e.button !== 0 || s.rename) return;
    s.colDrag = { col, x: e.clientX, gap: null, startX: e.clientX, active: false };
  };

  const onHeadPointerUp = (e: React.PointerEvent, col: number) => {
    const d = s.colDrag;
    if (!d || d.active || d.col !== col || Math.abs(e.clientX - d.startX) > 4) return;
    const name = propsRef.current.headers[col];
    if (name === undefined) return;
    clearPendingSort();
    s.sortTimer = setTimeout(() => {
      s.sortTimer = null;
      propsRef.current.onSort?.(name);
    }, 220);
  };

  const startRename = (col: number) => {
    clearPendingSort();
    const name = propsRef.current.headers[col];
    if (name === undefined) return;
    s.rename = { col, text: name };
    redraw();
  };

  const commitRename = () => {
    const r = s.rename;
    if (!r) return;
    s.rename = null;
    const p = propsRef.current;
    const from = p.headers[r.col];
    const to = r.text.trim();
    if (from !== undefined && to !== "" && to !== from) p.onRename?.(from, to);
    redraw();
  };

  const onLetterPointerDown = (e: React.PointerEvent, col: number) => {
    if (e.button !== 0) return;
    const p = propsRef.current;
    if (p.rowCount === 0) return;
    if (e.shiftKey && s.anchor) {
      s.anchor = { row: 0, col: s.anchor.col };
      s.cursor = { row: p.rowCount - 1, col };
    } else {
      s.anchor = { row: 0, col };
      s.cursor = { row: p.rowCount - 1, col };
    }
    s.colDrag = { col, x: e.clientX, gap: null, startX: e.clientX, active: false };
    bodyEl.current?.focus({ preventScroll: true });
    redraw();
  };

  const selectAll = () => {
    const p = propsRef.current;
    if (p.rowCount === 0 || ncols === 0) return;
    selectRect({ row: 0, col: 0 }, { row: p.rowCount - 1, col: ncols - 1 });
    bodyEl.current?.focus({ preventScroll: true });
  };

  const startResize = (e: React.PointerEvent, col: number) => {
    e.stopPropagation();
    e.preventDefault();
    const p = propsRef.current;
    const name = p.headers[col];
    if (name === undefined) return;
    const startW = layoutColumns(p.headers, p.widths, p.frozen).widths[col] ?? 0;
    const startX = e.clientX;
    const move = (m: PointerEvent) =>
      propsRef.current.onResize?.(name, clamp(startW + m.clientX - startX, MIN_COL_W, MAX_COL_W));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const autoFit = (col: number) => {
    const p = propsRef.current;
    const name = p.headers[col];
    if (name === undefined) return;
    let n = [...name].length;
    const n0 = rowsDrawn(p.rowCount, s.top, s.viewportH);
    for (let i = 0; i < n0; i++) {
      const r = freshRow(s.top + i);
      if (r) n = Math.max(n, [...(r.cells[col] ?? "")].length);
    }
    p.onResize?.(name, fitWidth(n));
  };

  const headArea = ({ sel, visibleCols, cols, colDrag, sortCol }: HeaderDraw): ReactNode => {
    const props = propsRef.current;
    const headers = props.headers;
    const letters = visibleCols.map((c) => {
      const on = !!sel && c >= sel.c0 && c <= sel.c1;
      let cls = "letter";
      if (on) cls += " sel";
      if (colDrag?.col === c) cls += " lifting";
      if (c < cols.frozen) cls += " pinned";
      if (c === cols.frozen - 1) cls += " pin-edge";
      return (
        <div
          key={c}
          className={cls}
          title={`${headers[c]}. Click to select the column, drag to move it`}
          style={{ left: screenLeft(cols, c, s.offset), width: cols.widths[c] }}
          onPointerDown={(e) => onLetterPointerDown(e, c)}
          onContextMenu={(e) => {
            e.preventDefault();
            clearPendingSort();
            propsRef.current.onContextMenu?.({ x: e.clientX, y: e.clientY }, "header", c, -1, headers[c] ?? "");
          }}
        >
          {colLetters(c)}
        </div>
      );
    });

    const heads = visibleCols.map((c) => {
      const name = headers[c] ?? "";
      const q = props.quality?.[name];
      const sorted = c === sortCol && !!props.sort;
      const title = q ? qualityText(q) : sorted ? sortTitle(props.sort!.desc) : "Click to sort";
      let cls = "th";
      if (sorted) cls += " sorted";
      if (s.numeric.cols.has(c)) cls += " num";
      if (colDrag?.col === c) cls += " lifting";
      if (c < cols.frozen) cls += " pinned";
      if (c === cols.frozen - 1) cls += " pin-edge";
      const renaming = s.rename?.col === c;
      return (
        <div
          key={c}
          className={cls}
          role="columnheader"
          aria-colindex={c + 2}
          aria-sort={sorted ? (props.sort!.desc ? "descending" : "ascending") : "none"}
          aria-description={title}
          title={title}
          style={{ left: screenLeft(cols, c, s.offset), width: cols.widths[c] }}
          onPointerDown={(e) => onHeadPointerDown(e, c)}
          onPointerUp={(e) => onHeadPointerUp(e, c)}
          onDoubleClick={() => startRename(c)}
          onContextMenu={(e) => {
            e.preventDefault();
            clearPendingSort();
            propsRef.current.onContextMenu?.({ x: e.clientX, y: e.clientY }, "header", c, -1, name);
          }}
        >
          {renaming ? (
            <input
              className="th-rename"
              {...NO_EDIT}
              aria-label={`Rename ${name}`}
              autoFocus
              value={s.rename!.text}
              onChange={(e) => {
                s.rename = { col: c, text: e.target.value };
                redraw();
              }}
              onPointerDown={(e) => e.stopPropagation()}
              onKeyDown={(e) => {
                if (e.key === "Enter") commitRename();
                else if (e.key === "Escape") {
                  s.rename = null;
                  redraw();
                }
              }}
              onBlur={commitRename}
            />
          ) : (
            <span className="th-name" title="Double-click to rename this column">
              {name}
            </span>
          )}
          {sorted ? <span className="th-arrow">{props.sort!.desc ? "↓" : "↑"}</span> : null}
          {q && q.total > 0 ? <QualityBar q={q} onClick={() => propsRef.current.onQualityClick?.(name)} /> : null}
          <span
            className="th-grip"
            onPointerDown={(e) => startResize(e, c)}
            onDoubleClick={(e) => {
              e.stopPropagation();
              autoFit(c);
            }}
          />
        </div>
      );
    });

    return (
      <div className="grid-headarea">
        <div className="letters" aria-hidden="true">
          <div className="letter corner" />
          {letters}
        </div>
        <div className="head" id="qv-head" role="row" aria-rowindex={1}>
          <div
            className="th corner"
            role="columnheader"
            aria-colindex={1}
            aria-label="Row number"
            title="Select every cell"
            onPointerDown={selectAll}
          >
            #
          </div>
          {heads}
        </div>
      </div>
    );
  };

  return { headArea };
}

function QualityBar({ q, onClick }: { q: Quality; onClick: () => void }) {
  const fine = Math.max(0, q.total - q.blank - q.bad);
  const share = (n: number) => `${(n / q.total) * 100}%`;
  return (
    <span
      className="q-bar"
      onPointerDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      <span className="q-fine" style={{ width: share(fine) }} />
      <span className="q-blank" style={{ width: share(q.blank) }} />
      <span className="q-bad" style={{ width: share(q.bad) }} />
    </span>
  );
}
