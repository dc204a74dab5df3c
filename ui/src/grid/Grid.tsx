// The sheet: draws only the rows on screen from blocks of 256 fetched by position, under its own scrollbars.
// It records nothing; every change goes to the root through the callbacks. Its parts: the state it draws from
// (state.ts), editing and the clipboard (editing.tsx), the pointer (pointer.tsx), the header (header.tsx) and the
// body's row layer (rows.tsx).
import { memo, useEffect, useLayoutEffect, useMemo, useReducer, useRef } from "react";
import { rowsOf, takeFirstRows } from "./firstRows";
import { paintIndex } from "./colours";
import { useEditing } from "./editing";
import { clamp, clampTop, hThumb, layoutColumns, maxOffset, offsetToShow, rowLayer, rowsDrawn, vThumb, visibleRows } from "./geometry";
import { useHeader } from "./header";
import { BLOCK, EMPTY_RETRY_MS, FRESH_BLOCKS, ROW_H } from "./metrics";
import { usePointer } from "./pointer";
import { columnsOnScreen, drawRows, screenLeft, type RowActions } from "./rows";
import { looksNumeric, rectOf, selectionStats } from "./selection";
import { keepOnScreen } from "./stale";
import { BlockCache, type Row } from "./blockCache";
import { defaultFetch, initial, makeKit, type GridKit, type GridProps } from "./state";
import { columnDrop, columnNote, rowDrop, rowNote } from "./words";

export type { GridProps, MenuWhere } from "./state";

export const Grid = memo(function Grid(props: GridProps) {
  const [, redraw] = useReducer((x: number) => x + 1, 0);
  const propsRef = useRef(props);
  propsRef.current = props;
  const bodyEl = useRef<HTMLDivElement>(null);
  const kit = useRef<GridKit | null>(null);
  if (kit.current === null) kit.current = makeKit(initial(), propsRef, redraw, bodyEl);
  const g = kit.current;
  const { s, freshRow, rect } = g;

  // What the rows call back into; the same object for the grid's life, so rows need not be drawn again for it.
  const act = useRef<RowActions>({ gutterDown: () => {}, fillDown: () => {}, fillDouble: () => {} }).current;
  const rootEl = useRef<HTMLDivElement>(null);
  const trackEl = useRef<HTMLDivElement>(null);

  const { headers, rowCount } = props;
  const ncols = headers.length;
  const paints = useMemo(() => paintIndex(props.paints), [props.paints]);

  // A new data version: keep what is on screen as the previous tab's stale rows, start an empty cache.
  if (s.version !== props.dataVersion) {
    if (s.version !== null) {
      const keep = keepOnScreen(s.top, s.fresh, props.tabKey === s.tabKey ? s.staleCur : null);
      if (keep.size() > 0) s.stale.remember(s.tabKey, s.viewId, keep);
    }
    s.staleCur = s.stale.get(props.tabKey);
    s.tabKey = props.tabKey;
    s.viewId = props.viewId;
    s.version = props.dataVersion;
    s.fresh = new BlockCache(FRESH_BLOCKS);
    s.inFlight = new Set();
    s.empty = new Map();
    s.editor = null;
    // Rows read for this very drawing by the root, when the rows come from the back end.
    const first = takeFirstRows(props.tabKey, props.viewId);
    if (first && !props.fetchRows) {
      s.fresh.set(0, first);
      if (first.length < BLOCK && first.length < props.rowCount) s.empty.set(0, Date.now());
    }
  }
  if (s.generation !== props.viewGeneration) {
    if (s.generation !== null) {
      s.top = 0;
      s.cursor = null;
      s.anchor = null;
    }
    s.generation = props.viewGeneration;
  }
  if (props.rested && !s.rested) {
    s.fresh.clear();
    s.inFlight.clear();
    s.stale.clear();
    s.staleCur = null;
  }
  s.rested = props.rested;
  if (props.readOnly && !s.readOnly) s.editor = null;
  s.readOnly = props.readOnly;

  const cols = useMemo(() => layoutColumns(headers, props.widths, props.frozen), [headers, props.widths, props.frozen]);
  s.top = clampTop(s.top, rowCount, s.viewportH);
  s.offset = clamp(s.offset, 0, maxOffset(cols.total, s.areaW));
  const top = s.top;
  const drawn = rowsDrawn(rowCount, top, s.viewportH);

  // Rows on screen: fresh first (refreshing their place in the cache), else this tab's stale rows.
  const shown: Array<{ pos: number; row: Row | undefined; stale: boolean }> = [];
  for (let i = 0; i < drawn; i++) {
    const pos = top + i;
    const b = Math.floor(pos / BLOCK);
    const fresh = s.fresh.get(b);
    if (fresh) {
      shown.push({ pos, row: fresh[pos % BLOCK], stale: false });
      continue;
    }
    const old = s.staleCur?.cache.peek(b)?.[pos % BLOCK];
    shown.push({ pos, row: old, stale: old !== undefined && s.staleCur!.viewId !== props.viewId });
  }

  // Numeric columns stay numeric for the view generation once found.
  if (s.numeric.generation !== props.viewGeneration) s.numeric = { generation: props.viewGeneration, cols: new Set() };
  for (let c = 0; c < ncols; c++) {
    if (s.numeric.cols.has(c)) continue;
    const values: string[] = [];
    for (const r of shown) if (r.row && !r.stale) values.push(r.row.cells[c] ?? "");
    if (looksNumeric(values)) s.numeric.cols.add(c);
  }

  // Asks for the drawn blocks that are neither stored nor on their way, before the frame is painted.
  useLayoutEffect(() => {
    const now = Date.now();
    const version = s.version;
    let waiting = false;
    const blocks = new Set<number>();
    const n = rowsDrawn(propsRef.current.rowCount, s.top, s.viewportH);
    for (let i = 0; i < n; i++) blocks.add(Math.floor((s.top + i) / BLOCK));
    const count = propsRef.current.rowCount;
    for (const b of blocks) {
      if (s.inFlight.has(b)) continue;
      // A block shorter than the row count promises was read while the file was still loading.
      const have = s.fresh.peek(b);
      if (have && (have.length === BLOCK || b * BLOCK + have.length >= count)) continue;
      const emptyAt = s.empty.get(b);
      if (emptyAt !== undefined && now - emptyAt < EMPTY_RETRY_MS) {
        waiting = true;
        continue;
      }
      s.inFlight.add(b);
      const fetch = propsRef.current.fetchRows ?? defaultFetch;
      fetch(b * BLOCK, BLOCK).then(
        (reply) => {
          if (s.version !== version) return;
          s.inFlight.delete(b);
          const rows = rowsOf(reply);
          if (rows === null) return;
          const short = rows.length < BLOCK && b * BLOCK + rows.length < propsRef.current.rowCount;
          // Asked again later, never at once: the view is still being built or the file still read.
          if (short) s.empty.set(b, Date.now());
          else s.empty.delete(b);
          if (rows.length > 0 || !short) {
            s.fresh.set(b, rows);
            s.loads++;
          }
          redraw();
        },
        () => {
          if (s.version !== version) return;
          s.inFlight.delete(b);
          // Asked again a little later while it is still drawn: with nothing else to draw the grid again, the
          // rows would otherwise stay blank until the next scroll.
          s.empty.set(b, Date.now());
          redraw();
        },
      );
    }
    if (waiting && s.retryTimer === null) {
      s.retryTimer = setTimeout(() => {
        s.retryTimer = null;
        redraw();
      }, EMPTY_RETRY_MS);
    }
  });

  // Measures continuously: the body's height, the scroll area's width, the vertical track.
  useLayoutEffect(() => {
    const body = bodyEl.current;
    const track = trackEl.current;
    if (!body || !track) return;
    const measure = () => {
      const h = body.clientHeight;
      const w = body.clientWidth;
      const t = track.clientHeight;
      if (h !== s.viewportH || w !== s.areaW || t !== s.trackH) {
        s.viewportH = h;
        s.areaW = w;
        s.trackH = t;
        redraw();
      }
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(body);
    ro.observe(track);
    return () => ro.disconnect();
  }, [s]);

  const editing = useEditing(g);
  const pointer = usePointer(g, editing.openEditor);
  const header = useHeader(g);

  // Requests from the root: move the cursor, edit, copy; and the selection reported back.
  const focus = props.focus;
  const focusValid = !!focus && focus.row < rowCount;
  useEffect(() => {
    if (!focus || !focusValid || s.focusSeq === focus.seq) return;
    const p = propsRef.current;
    if (p.headers.length === 0) return;
    s.focusSeq = focus.seq;
    const c = { row: clamp(focus.row, 0, p.rowCount - 1), col: clamp(focus.col, 0, p.headers.length - 1) };
    s.cursor = c;
    s.anchor = c;
    const vis = visibleRows(s.viewportH);
    if (c.row < s.top || c.row >= s.top + vis) s.top = clampTop(c.row - Math.floor(vis / 3), p.rowCount, s.viewportH);
    s.offset = offsetToShow(layoutColumns(p.headers, p.widths, p.frozen), c.col, s.offset, s.areaW);
    const held = document.activeElement && document.activeElement !== document.body;
    if (!focus.quiet || !held) bodyEl.current?.focus({ preventScroll: true });
    redraw();
  }, [focus?.seq, focusValid, s, focus]);

  useEffect(() => {
    if (props.editSeq === undefined || props.editSeq === s.editSeq) return;
    const first = s.editSeq === undefined;
    s.editSeq = props.editSeq;
    if (!first && s.cursor) editing.openEditor(s.cursor.row, s.cursor.col);
  }, [props.editSeq]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const c = props.copyRequest;
    if (!c || c.seq === s.copySeq) return;
    s.copySeq = c.seq;
    editing.copy(c.headers);
  }, [props.copyRequest?.seq]); // eslint-disable-line react-hooks/exhaustive-deps

  // Tells the root about the selection whenever it, or what is loaded under it, changes.
  useEffect(() => {
    const p = propsRef.current;
    if (!s.cursor || !s.anchor) {
      if (s.reported !== "none") {
        s.reported = "none";
        p.onSelection?.(null);
      }
      return;
    }
    // The tab is part of it: the root takes a report from before a switch as no selection.
    const key = `${p.tabKey}:${s.cursor.row}:${s.cursor.col}:${s.anchor.row}:${s.anchor.col}:${s.version}:${s.loads}`;
    if (key === s.reported) return;
    s.reported = key;
    const r = rectOf(s.anchor, s.cursor);
    const row = freshRow(s.cursor.row);
    const { stats, partial } = selectionStats(r, freshRow);
    p.onSelection?.({
      cursor: { ...s.cursor },
      rect: r,
      rid: row ? row.rid : null,
      text: row?.cells[s.cursor.col] ?? "",
      stats,
      partial,
    });
  });

  useEffect(
    () => () => {
      if (s.sortTimer !== null) clearTimeout(s.sortTimer);
      if (s.retryTimer !== null) clearTimeout(s.retryTimer);
    },
    [s],
  );

  const sel = rect();
  const cur = s.cursor;
  const k = useMemo(() => ({ headers, marks: props.marks, paints }), [headers, props.marks, paints]);
  const visibleCols = useMemo(() => columnsOnScreen(cols, s.offset, s.areaW), [cols, s.offset, s.areaW]);
  const fill = s.fill;
  const canFill = !props.readOnly && !s.editor && sel !== null;
  const sortCol = props.sort ? headers.indexOf(props.sort.col) : -1;
  const rowsLocked = !props.canReorderRows || props.readOnly;
  const curOnScreen = !!cur && cur.row >= top && cur.row < top + drawn;
  const totals = props.totals;

  // Rows keep their element while they stay on screen, so a step writes only the rows that come in; a row whose
  // inputs are unchanged is not drawn again.
  // After a jump past every drawn row (a thumb drag, a far key), the new rows take the old rows' keys in order and
  // their places, so their elements are written again in place rather than made anew or moved.
  const jumped = s.drawnTop !== null && Math.abs(top - s.drawnTop) >= drawn;
  if (jumped) s.keyShift += top - s.drawnTop!;
  const layer = rowLayer(top, drawn, jumped ? null : s.layerFirst);
  s.layerFirst = layer.first;
  s.drawnTop = top;
  act.gutterDown = pointer.onGutterPointerDown;
  act.fillDown = (e, pos, c) => {
    s.fill = { row: pos, col: c, to: pos };
    s.pointer = { x: e.clientX, y: e.clientY };
    redraw();
  };
  act.fillDouble = (name, pos, alt) => {
    s.fill = null;
    propsRef.current.onFillDown?.(name, pos, alt);
  };
  const rowEls = drawRows(s, props, act, {
    shown, layerFirst: layer.first, sel, cur, fill, canFill, rowsLocked, colouring: k, cols, visibleCols,
  });

  const vt = vThumb(rowCount, top, s.viewportH, s.trackH);
  const ht = hThumb(cols.total, s.areaW, s.offset);
  const colDrag = s.colDrag?.active ? s.colDrag : null;
  const colTarget = colDrag && colDrag.gap !== null ? columnDrop(colDrag.col, colDrag.gap) : null;
  const rowDrag = s.rowDrag && !s.rowDrag.select && s.rowDrag.gap !== null ? s.rowDrag : null;
  const rowTarget = rowDrag ? rowDrop(rowDrag.first, rowDrag.last, rowDrag.gap!, rowCount) : undefined;
  let note: string | null = null;
  if (colDrag && colTarget !== null) note = columnNote(colTarget, ncols);
  if (rowDrag && rowTarget !== undefined) note = rowNote(rowDrag.last - rowDrag.first + 1, rowDrag.gap!, rowCount);

  let gridCls = "grid";
  if (props.readOnly) gridCls += " readonly";
  if (colDrag || rowDrag) gridCls += " dragging";

  const dropLine =
    colDrag && colDrag.gap !== null && colTarget !== null ? (
      <div
        className="drop-line"
        style={{
          left: colDrag.gap < ncols ? screenLeft(cols, colDrag.gap, s.offset) : cols.total - s.offset,
        }}
      />
    ) : rowDrag && rowTarget !== undefined ? (
      <div className="drop-line flip" style={{ top: (rowDrag.gap! - top) * ROW_H }} />
    ) : null;

  const owns = totals ? "qv-head qv-totals" : "qv-head";

  return (
    <div className={gridCls} ref={rootEl}>
      <div className="grid-main">
        {header.headArea({ sel, visibleCols, cols, colDrag, sortCol })}
        <div
          className="body"
          ref={bodyEl}
          role="grid"
          aria-label="Data"
          aria-owns={owns}
          aria-rowcount={rowCount + 1 + (totals ? 1 : 0)}
          aria-colcount={ncols + 1}
          aria-multiselectable="true"
          aria-readonly={props.readOnly || undefined}
          aria-activedescendant={curOnScreen ? "qv-cur" : undefined}
          tabIndex={0}
          onKeyDown={editing.onKeyDown}
          onFocus={pointer.onBodyFocus}
          onPointerDown={pointer.onBodyPointerDown}
          onDoubleClick={pointer.onBodyDoubleClick}
          onContextMenu={pointer.onBodyContextMenu}
        >
          <div className="rows" style={{ transform: `translateY(${layer.shift}px)` }}>
            {rowEls}
          </div>
          {editing.editorEl(top, drawn, cols)}
          {dropLine}
        </div>
        {totals ? (
          <div className="totals-row" id="qv-totals" role="row" aria-rowindex={rowCount + 2}>
            <div className="gutter totals-label" role="rowheader">
              <span>{totals.label}</span>
              <button
                type="button"
                className="close-x"
                aria-label={`Remove the ${totals.label.toLowerCase()} row`}
                title="Remove this row"
                onClick={() => propsRef.current.onCloseTotals?.()}
              >
                ×
              </button>
            </div>
            {visibleCols.map((c) => (
              <div
                key={c}
                className={`cell num${c < cols.frozen ? " pinned" : ""}${c === cols.frozen - 1 ? " pin-edge" : ""}`}
                role="gridcell"
                aria-colindex={c + 2}
                style={{ left: screenLeft(cols, c, s.offset), width: cols.widths[c] }}
              >
                {totals.values[headers[c] ?? ""] ?? ""}
              </div>
            ))}
          </div>
        ) : null}
        <div className={`hscroll${ht ? "" : " hidden"}`} onPointerDown={(e) => pointer.hTrackDown(e)}>
          {ht ? (
            <div
              className="scrollbar-thumb"
              style={{ left: ht.pos, width: ht.size }}
              onPointerDown={(e) => pointer.hThumbDown(e)}
            />
          ) : null}
        </div>
        {note ? <div className="drop-note">{note}</div> : null}
      </div>
      <div className="vscroll" ref={trackEl} onPointerDown={(e) => pointer.vTrackDown(e)}>
        <div
          className="scrollbar-thumb"
          style={{ top: vt.pos, height: vt.size }}
          onPointerDown={(e) => pointer.vThumbDown(e)}
        />
      </div>
    </div>
  );

});
