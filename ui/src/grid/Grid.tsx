// The sheet: draws only the rows on screen from blocks of 256 fetched by position, under its own scrollbars.
// It records nothing; every change goes to the root through the callbacks.
import { memo, useEffect, useLayoutEffect, useMemo, useReducer, useRef, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { fetchRows } from "../commands/call";
import { BlockCache, type Row } from "./blockCache";
import { rowsOf, takeFirstRows } from "./firstRows";
import { cellTone, paintIndex, rowTone, type Colouring, type Mark, type Paint } from "./colours";
import { fillSeries } from "./fill";
import { StaleBlocks, keepOnScreen, type StaleEntry } from "./stale";
import {
  clamp,
  clampTop,
  colAtX,
  fitWidth,
  hDragOffset,
  hThumb,
  hTrackOffset,
  layoutColumns,
  maxOffset,
  offsetToShow,
  rowLayer,
  rowsDrawn,
  topToShow,
  vDragTop,
  vThumb,
  vTrackTop,
  visibleRows,
  type Columns,
} from "./geometry";
import {
  BLOCK,
  COPY_CAP,
  EMPTY_RETRY_MS,
  FRESH_BLOCKS,
  GUTTER_W,
  MAX_COL_W,
  MIN_COL_W,
  ROW_H,
} from "./metrics";
import {
  CLIPBOARD_UNAVAILABLE,
  clearCells,
  colLetters,
  copiedText,
  copyText,
  countText,
  looksNumeric,
  rectOf,
  selectionStats,
  type Cell,
  type Rect,
  type SelectionReport,
} from "./selection";
import {
  FILL_TITLE,
  FILL_TITLE_MAC,
  ROWS_LOCKED,
  columnDrop,
  columnNote,
  qualityText,
  rowDrop,
  rowNote,
  sortTitle,
  type Quality,
} from "./words";

export type MenuWhere = "cell" | "row" | "header";

export interface GridProps {
  headers: readonly string[];
  rowCount: number;
  dataVersion: number;
  tabKey: string;
  viewId: number;
  viewGeneration: number;
  // Number formats of the file, applied to what a cell shows (never to what is edited or copied).
  format?: ((column: string, text: string) => string) | undefined;
  marks: readonly Mark[];
  paints: readonly Paint[];
  quality?: Readonly<Record<string, Quality>> | null | undefined;
  totals?: { label: string; values: Readonly<Record<string, string>> } | null | undefined;
  // The sort under the names the grid shows.
  sort?: { col: string; desc: boolean } | null | undefined;
  // A quiet request moves the cursor without taking the keyboard focus from another control.
  focus?: { row: number; col: number; seq: number; quiet?: boolean } | null | undefined;
  editSeq?: number | undefined;
  widths: Readonly<Record<string, number>>;
  frozen: number;
  copyRequest?: { seq: number; headers: boolean } | null | undefined;
  copyCap?: number | undefined;
  readOnly: boolean;
  rested: boolean;
  canReorderRows: boolean;
  mac?: boolean | undefined;
  // Where rows come from; the back end's fetch_rows unless a caller hands another.
  fetchRows?: ((start: number, count: number) => Promise<unknown>) | undefined;
  writeClipboard?: ((text: string) => Promise<void>) | undefined;

  onSort?: ((column: string) => void) | undefined;
  onEdit?: ((rid: number, column: string, text: string) => void) | undefined;
  onFill?: ((column: string, cells: Array<[number, string]>) => void) | undefined;
  onFillDown?: ((column: string, startRow: number, copy: boolean) => void) | undefined;
  onSelection?: ((report: SelectionReport | null) => void) | undefined;
  onRename?: ((from: string, to: string) => void) | undefined;
  onContextMenu?:
    | ((at: { x: number; y: number }, where: MenuWhere, col: number, row: number, text: string) => void)
    | undefined;
  onPaste?: ((text: string, row: number, col: number) => void) | undefined;
  onMoveColumn?: ((column: string, index: number) => void) | undefined;
  onMoveRows?: ((first: number, last: number, before: number | null) => void) | undefined;
  onQualityClick?: ((column: string) => void) | undefined;
  onStatus?: ((text: string) => void) | undefined;
  onCloseTotals?: (() => void) | undefined;
  onResize?: ((column: string, width: number) => void) | undefined;
}

interface Editor {
  row: number;
  col: number;
  text: string;
  original: string;
}

interface State {
  version: number | null;
  tabKey: string;
  viewId: number;
  generation: number | null;
  fresh: BlockCache;
  inFlight: Set<number>;
  // Blocks that came back empty or short while the view builds or the file loads, with when; asked again no
  // sooner than EMPTY_RETRY_MS.
  empty: Map<number, number>;
  stale: StaleBlocks;
  staleCur: StaleEntry | null;
  numeric: { generation: number | null; cols: Set<number> };
  loads: number;
  top: number;
  wheelRows: number;
  // The top row last drawn, and what row keys are offset by (see the drawing).
  drawnTop: number | null;
  keyShift: number;
  // The row layer's first row (see rowLayer).
  layerFirst: number | null;
  offset: number;
  cursor: Cell | null;
  anchor: Cell | null;
  editor: Editor | null;
  rename: { col: number; text: string } | null;
  fill: { row: number; col: number; to: number } | null;
  colDrag: { col: number; x: number; gap: number | null; startX: number; active: boolean } | null;
  rowDrag: { first: number; last: number; y: number; gap: number | null; select: boolean } | null;
  selecting: boolean;
  pointer: { x: number; y: number } | null;
  viewportH: number;
  areaW: number;
  trackH: number;
  focusSeq: number | null;
  editSeq: number | undefined;
  copySeq: number | null;
  readOnly: boolean;
  rested: boolean;
  reported: string;
  sortTimer: ReturnType<typeof setTimeout> | null;
  retryTimer: ReturnType<typeof setTimeout> | null;
}

function initial(): State {
  return {
    version: null,
    tabKey: "",
    viewId: -1,
    generation: null,
    fresh: new BlockCache(FRESH_BLOCKS),
    inFlight: new Set(),
    empty: new Map(),
    stale: new StaleBlocks(),
    staleCur: null,
    numeric: { generation: null, cols: new Set() },
    loads: 0,
    top: 0,
    wheelRows: 0,
    drawnTop: null,
    keyShift: 0,
    layerFirst: null,
    offset: 0,
    cursor: null,
    anchor: null,
    editor: null,
    rename: null,
    fill: null,
    colDrag: null,
    rowDrag: null,
    selecting: false,
    pointer: null,
    viewportH: 0,
    areaW: 0,
    trackH: 0,
    focusSeq: null,
    editSeq: undefined,
    copySeq: null,
    readOnly: false,
    rested: false,
    reported: "",
    sortTimer: null,
    retryTimer: null,
  };
}

const NO_EDIT = { autoCapitalize: "off", autoCorrect: "off", autoComplete: "off", spellCheck: false } as const;

function defaultFetch(start: number, count: number) {
  return fetchRows(start, count);
}

function defaultClipboard(text: string): Promise<void> {
  if (typeof navigator === "undefined" || !navigator.clipboard) return Promise.reject(new Error("no clipboard"));
  return navigator.clipboard.writeText(text);
}

function isTextField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (el as HTMLElement).isContentEditable;
}

export const Grid = memo(function Grid(props: GridProps) {
  const ref = useRef<State | null>(null);
  if (ref.current === null) ref.current = initial();
  const s = ref.current;
  const [, redraw] = useReducer((x: number) => x + 1, 0);
  // Wheel steps, drags and pointer moves draw before the frame that follows them: React would otherwise leave
  // these continuous events to a later task, one frame late. Only from the grid's own listeners, never in render.
  const drawNow = () => flushSync(redraw);
  const propsRef = useRef(props);
  propsRef.current = props;

  // What the rows call back into; the same object for the grid's life, so rows need not be drawn again for it.
  const act = useRef<RowActions>({ gutterDown: () => {}, fillDown: () => {}, fillDouble: () => {} }).current;
  const rootEl = useRef<HTMLDivElement>(null);
  const bodyEl = useRef<HTMLDivElement>(null);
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

  const freshRow = (pos: number): Row | undefined => s.fresh.peek(Math.floor(pos / BLOCK))?.[pos % BLOCK];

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

  // --- moving the cursor -------------------------------------------------------------------------------------

  const showCursor = (c: Cell) => {
    const p = propsRef.current;
    s.top = topToShow(c.row, s.top, p.rowCount, s.viewportH);
    const cl = layoutColumns(p.headers, p.widths, p.frozen);
    s.offset = offsetToShow(cl, c.col, s.offset, s.areaW);
  };

  const moveTo = (row: number, col: number, extend: boolean) => {
    const p = propsRef.current;
    if (p.rowCount === 0 || p.headers.length === 0) return;
    const c = { row: clamp(row, 0, p.rowCount - 1), col: clamp(col, 0, p.headers.length - 1) };
    s.cursor = c;
    if (!extend || !s.anchor) s.anchor = c;
    showCursor(c);
    redraw();
  };

  const selectRect = (anchor: Cell, cursor: Cell) => {
    s.anchor = anchor;
    s.cursor = cursor;
    redraw();
  };

  const rect = (): Rect | null => (s.cursor && s.anchor ? rectOf(s.anchor, s.cursor) : null);

  // --- editing -----------------------------------------------------------------------------------------------

  const openEditor = (row: number, col: number, text?: string) => {
    const p = propsRef.current;
    if (p.readOnly) return;
    const r = freshRow(row);
    if (!r) return;
    const original = r.cells[col] ?? "";
    s.editor = { row, col, text: text ?? original, original };
    redraw();
  };

  const commitEditor = () => {
    const e = s.editor;
    if (!e) return;
    s.editor = null;
    const p = propsRef.current;
    const r = freshRow(e.row);
    const name = p.headers[e.col];
    if (r && name !== undefined && e.text !== e.original) {
      r.cells[e.col] = e.text;
      p.onEdit?.(r.rid, name, e.text);
    }
    redraw();
  };

  const closeEditor = () => {
    s.editor = null;
    redraw();
    bodyEl.current?.focus();
  };

  // --- copy and clear ----------------------------------------------------------------------------------------

  const copy = (withHeaders: boolean) => {
    const p = propsRef.current;
    const r = rect();
    if (!r) return;
    const cap = p.copyCap ?? COPY_CAP;
    const limited = { ...r, r1: Math.min(r.r1, r.r0 + cap - 1) };
    const out = copyText(limited, freshRow, p.headers, withHeaders);
    const capped = r.r1 > limited.r1;
    (p.writeClipboard ?? defaultClipboard)(out.text).then(
      () => p.onStatus?.(copiedText(out.cells, withHeaders, capped)),
      () => p.onStatus?.(CLIPBOARD_UNAVAILABLE),
    );
  };

  const clear = () => {
    const p = propsRef.current;
    const r = rect();
    if (!r || p.readOnly) return;
    const cleared = clearCells(r, freshRow);
    let n = 0;
    for (const [c, cells] of cleared) {
      n += cells.length;
      const name = p.headers[c];
      if (name !== undefined) p.onFill?.(name, cells);
    }
    if (n > 1) p.onStatus?.(`Cleared ${countText(n)} cells`);
    redraw();
  };

  // --- keys --------------------------------------------------------------------------------------------------

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (s.editor || s.rename) return;
    const p = propsRef.current;
    if (p.rowCount === 0 || ncols === 0) return;
    const mod = e.metaKey || e.ctrlKey;
    const vis = visibleRows(s.viewportH);
    const lastRow = p.rowCount - 1;
    const lastCol = ncols - 1;
    const nav = [
      "ArrowUp",
      "ArrowDown",
      "ArrowLeft",
      "ArrowRight",
      "PageUp",
      "PageDown",
      "Home",
      "End",
      "Tab",
      "Enter",
    ];
    if (!s.cursor && nav.includes(e.key)) {
      e.preventDefault();
      moveTo(s.top, 0, false);
      return;
    }
    const cur = s.cursor;
    const shift = e.shiftKey;
    switch (e.key) {
      case "ArrowUp":
        e.preventDefault();
        if (cur) moveTo(mod ? 0 : cur.row - 1, cur.col, shift);
        return;
      case "ArrowDown":
        e.preventDefault();
        if (cur) moveTo(mod ? lastRow : cur.row + 1, cur.col, shift);
        return;
      case "ArrowLeft":
        e.preventDefault();
        if (cur) moveTo(cur.row, mod ? 0 : cur.col - 1, shift);
        return;
      case "ArrowRight":
        e.preventDefault();
        if (cur) moveTo(cur.row, mod ? lastCol : cur.col + 1, shift);
        return;
      case "PageUp":
        e.preventDefault();
        if (cur) moveTo(cur.row - vis, cur.col, shift);
        return;
      case "PageDown":
        e.preventDefault();
        if (cur) moveTo(cur.row + vis, cur.col, shift);
        return;
      case "Home":
        e.preventDefault();
        if (cur) (mod ? moveTo(0, 0, shift) : moveTo(cur.row, 0, shift));
        return;
      case "End":
        e.preventDefault();
        if (cur) (mod ? moveTo(lastRow, lastCol, shift) : moveTo(cur.row, lastCol, shift));
        return;
      case "Tab":
        e.preventDefault();
        if (cur) tabFrom(cur, shift);
        return;
      case "Enter":
        e.preventDefault();
        if (cur) moveTo(cur.row + (shift ? -1 : 1), cur.col, false);
        return;
      case "ContextMenu":
        e.preventDefault();
        menuAtCursor();
        return;
      case "F10":
        if (shift) {
          e.preventDefault();
          menuAtCursor();
        }
        return;
    }
    if (mod && !e.altKey && (e.key === "c" || e.key === "C")) {
      e.preventDefault();
      copy(false);
      return;
    }
    if (mod && !e.altKey && (e.key === "a" || e.key === "A")) {
      e.preventDefault();
      selectRect({ row: 0, col: 0 }, { row: lastRow, col: lastCol });
      return;
    }
    if (mod || e.altKey || p.readOnly || !cur) return;
    if (e.key === "F2") {
      e.preventDefault();
      openEditor(cur.row, cur.col);
    } else if (e.key === "Backspace" || e.key === "Delete") {
      e.preventDefault();
      clear();
    } else if (e.key.length === 1 || [...e.key].length === 1) {
      e.preventDefault();
      openEditor(cur.row, cur.col, e.key);
    }
  };

  const tabFrom = (cur: Cell, back: boolean) => {
    const p = propsRef.current;
    const lastCol = ncols - 1;
    if (back) {
      if (cur.col > 0) moveTo(cur.row, cur.col - 1, false);
      else if (cur.row > 0) moveTo(cur.row - 1, lastCol, false);
    } else if (cur.col < lastCol) moveTo(cur.row, cur.col + 1, false);
    else if (cur.row < p.rowCount - 1) moveTo(cur.row + 1, 0, false);
  };

  const menuAtCursor = () => {
    const cur = s.cursor;
    if (!cur) return;
    const el = document.getElementById("qv-cur");
    const box = el?.getBoundingClientRect();
    const at = box ? { x: box.left + 8, y: box.bottom } : { x: 0, y: 0 };
    propsRef.current.onContextMenu?.(at, "cell", cur.col, cur.row, freshRow(cur.row)?.cells[cur.col] ?? "");
  };

  // --- wheel, paste, pointer ---------------------------------------------------------------------------------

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

  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      const p = propsRef.current;
      if (isTextField(document.activeElement) || p.readOnly || !s.cursor) return;
      e.preventDefault();
      p.onPaste?.(e.clipboardData?.getData("text/plain") ?? "", s.cursor.row, s.cursor.col);
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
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

  // --- header ------------------------------------------------------------------------------------------------

  const clearPendingSort = () => {
    if (s.sortTimer !== null) clearTimeout(s.sortTimer);
    s.sortTimer = null;
  };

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

  // --- requests from the root --------------------------------------------------------------------------------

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
    if (!first && s.cursor) openEditor(s.cursor.row, s.cursor.col);
  }, [props.editSeq]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const c = props.copyRequest;
    if (!c || c.seq === s.copySeq) return;
    s.copySeq = c.seq;
    copy(c.headers);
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

  // --- drawing -----------------------------------------------------------------------------------------------

  const sel = rect();
  const cur = s.cursor;
  const k = useMemo(() => ({ headers, marks: props.marks, paints }), [headers, props.marks, paints]);
  const visibleCols = useMemo(() => columnsOnScreen(cols, s.offset, s.areaW), [cols, s.offset, s.areaW]);
  const fill = s.fill;
  const editor = s.editor;
  const canFill = !props.readOnly && !editor && sel !== null;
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
  act.gutterDown = onGutterPointerDown;
  act.fillDown = (e, pos, c) => {
    s.fill = { row: pos, col: c, to: pos };
    s.pointer = { x: e.clientX, y: e.clientY };
    redraw();
  };
  act.fillDouble = (name, pos, alt) => {
    s.fill = null;
    propsRef.current.onFillDown?.(name, pos, alt);
  };
  const numericKey = [...s.numeric.cols].sort((a, b) => a - b).join(",");
  const rowEls: ReactNode[] = shown.map(({ pos, row, stale }) => {
    const rowSel = !!sel && pos >= sel.r0 && pos <= sel.r1;
    return (
      <GridRow
        key={pos - s.keyShift}
        pos={pos}
        y={(pos - layer.first) * ROW_H}
        row={row}
        stale={stale}
        colouring={k}
        cols={cols}
        visible={visibleCols}
        offset={s.offset}
        numeric={s.numeric.cols}
        numericKey={numericKey}
        format={props.format}
        selC0={rowSel ? sel!.c0 : -1}
        selC1={rowSel ? sel!.c1 : -1}
        curCol={cur && cur.row === pos ? cur.col : -1}
        fillCol={fill && pos > fill.row && pos <= fill.to ? fill.col : -1}
        handleCol={canFill && row && !stale && pos === sel!.r1 ? sel!.c1 : -1}
        rowsLocked={rowsLocked}
        mac={!!props.mac}
        act={act}
      />
    );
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

  const editorEl =
    editor && editor.row >= top && editor.row < top + drawn ? (
      <input
        className="cell-editor"
        {...NO_EDIT}
        autoFocus
        aria-label={`Edit ${headers[editor.col] ?? ""}, row ${countText(editor.row + 1)}`}
        value={editor.text}
        style={{
          top: (editor.row - top) * ROW_H,
          left: screenLeft(cols, editor.col, s.offset),
          width: cols.widths[editor.col],
        }}
        onChange={(e) => {
          if (s.editor) s.editor = { ...s.editor, text: e.target.value };
          redraw();
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") {
            e.preventDefault();
            const at = { ...editor };
            commitEditor();
            bodyEl.current?.focus();
            moveTo(at.row + 1, at.col, false);
          } else if (e.key === "Tab") {
            e.preventDefault();
            const at = { ...editor };
            commitEditor();
            bodyEl.current?.focus();
            tabFrom({ row: at.row, col: at.col }, e.shiftKey);
          } else if (e.key === "Escape") {
            e.preventDefault();
            closeEditor();
          }
        }}
        onBlur={commitEditor}
      />
    ) : null;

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
          onKeyDown={onKeyDown}
          onFocus={onBodyFocus}
          onPointerDown={onBodyPointerDown}
          onDoubleClick={onBodyDoubleClick}
          onContextMenu={onBodyContextMenu}
        >
          <div className="rows" style={{ transform: `translateY(${layer.shift}px)` }}>
            {rowEls}
          </div>
          {editorEl}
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
        <div className={`hscroll${ht ? "" : " hidden"}`} onPointerDown={(e) => hTrackDown(e)}>
          {ht ? (
            <div
              className="scrollbar-thumb"
              style={{ left: ht.pos, width: ht.size }}
              onPointerDown={(e) => hThumbDown(e)}
            />
          ) : null}
        </div>
        {note ? <div className="drop-note">{note}</div> : null}
      </div>
      <div className="vscroll" ref={trackEl} onPointerDown={(e) => vTrackDown(e)}>
        <div
          className="scrollbar-thumb"
          style={{ top: vt.pos, height: vt.size }}
          onPointerDown={(e) => vThumbDown(e)}
        />
      </div>
    </div>
  );

  // --- scrollbars --------------------------------------------------------------------------------------------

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
});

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

interface RowActions {
  gutterDown: (e: React.PointerEvent, pos: number) => void;
  fillDown: (e: React.PointerEvent, pos: number, col: number) => void;
  fillDouble: (name: string, pos: number, alt: boolean) => void;
}

interface RowProps {
  pos: number;
  y: number;
  row: Row | undefined;
  stale: boolean;
  colouring: Colouring;
  cols: Columns;
  visible: readonly number[];
  offset: number;
  numeric: ReadonlySet<number>;
  // The numeric columns as text: the set itself grows in place.
  numericKey: string;
  format?: ((column: string, text: string) => string) | undefined;
  // The selected columns of this row (-1 when none), the cursor's column, the column filling, the fill handle's.
  selC0: number;
  selC1: number;
  curCol: number;
  fillCol: number;
  handleCol: number;
  rowsLocked: boolean;
  mac: boolean;
  act: RowActions;
}

const sameRow = (a: RowProps, b: RowProps) => {
  for (const key of Object.keys(a) as Array<keyof RowProps>) if (key !== "numeric" && a[key] !== b[key]) return false;
  return true;
};

const GridRow = memo(function GridRow(p: RowProps) {
  const { pos, row, stale, cols, colouring: k } = p;
  const tone = row ? rowTone(k, row.rid, row.cells) : null;
  const rowSel = p.selC0 >= 0;
  const cells = p.visible.map((c) => {
    const text = row?.cells[c] ?? "";
    const ct = row ? cellTone(k, row.rid, c, text) : null;
    const isSel = rowSel && c >= p.selC0 && c <= p.selC1;
    const isCur = p.curCol === c;
    const name = k.headers[c] ?? "";
    let cls = "cell";
    if (p.numeric.has(c)) cls += " num";
    if (ct) cls += ` hl hl-${ct}`;
    if (isSel) cls += " sel";
    if (isCur) cls += " cur";
    if (p.fillCol === c) cls += " filling";
    if (c < cols.frozen) cls += " pinned";
    if (c === cols.frozen - 1) cls += " pin-edge";
    const shownText = row && p.format ? p.format(name, text) : text;
    const handle =
      p.handleCol === c ? (
        <span
          className="fill-handle"
          title={p.mac ? FILL_TITLE_MAC : FILL_TITLE}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.stopPropagation();
            e.preventDefault();
            p.act.fillDown(e, pos, c);
          }}
          onDoubleClick={(e) => {
            e.stopPropagation();
            p.act.fillDouble(name, pos, e.altKey);
          }}
        />
      ) : null;
    const tonedBy = ct ?? tone;
    return (
      <div
        key={c}
        className={cls}
        role="gridcell"
        id={isCur ? "qv-cur" : undefined}
        aria-colindex={c + 2}
        aria-selected={isSel}
        aria-description={tonedBy ? `Highlighted ${tonedBy}` : undefined}
        style={{ left: screenLeft(cols, c, p.offset), width: cols.widths[c] }}
      >
        {shownText}
        {handle}
      </div>
    );
  });
  let rcls = "row";
  if (stale) rcls += " stale";
  if (tone) rcls += ` hl-row hl-${tone}`;
  const gutterCls = `gutter${rowSel ? " sel" : ""}${tone ? " hl" : ""}`;
  return (
    <div className={rcls} role="row" aria-rowindex={pos + 2} style={{ top: p.y }}>
      <div
        className={gutterCls}
        role="rowheader"
        aria-colindex={1}
        title={p.rowsLocked ? ROWS_LOCKED : "Drag to move this row"}
        onPointerDown={(e) => p.act.gutterDown(e, pos)}
      >
        {countText(pos + 1)}
      </div>
      {cells}
    </div>
  );
}, sameRow);

// A column's left edge on screen: frozen columns stay put, the rest move with the offset.
function screenLeft(cols: Columns, c: number, offset: number): number {
  const left = cols.lefts[c] ?? 0;
  return c < cols.frozen ? left : left - offset;
}

// Frozen columns and those that reach into the scroll area; all of them before the area is measured.
function columnsOnScreen(cols: Columns, offset: number, areaW: number): number[] {
  const out: number[] = [];
  for (let c = 0; c < cols.widths.length; c++) {
    if (c < cols.frozen || areaW <= 0) {
      out.push(c);
      continue;
    }
    const left = (cols.lefts[c] ?? 0) - offset;
    const right = left + (cols.widths[c] ?? 0);
    if (right > cols.pinned && left < areaW) out.push(c);
  }
  return out;
}

