// The grid's props and the mutable state it draws from: one object per grid, changed in place by its handlers
// and drawn with one render, so a wheel step costs no allocation per row.
import type { RefObject } from "react";
import { flushSync } from "react-dom";
import { fetchRows } from "../commands/call";
import { BlockCache, type Row } from "./blockCache";
import type { Mark, Paint } from "./colours";
import { StaleBlocks, type StaleEntry } from "./stale";
import { clamp, layoutColumns, offsetToShow, topToShow } from "./geometry";
import { BLOCK, FRESH_BLOCKS } from "./metrics";
import { rectOf, type Cell, type Rect, type SelectionReport } from "./selection";
import type { Quality } from "./words";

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

export interface Editor {
  row: number;
  col: number;
  text: string;
  original: string;
}

export interface State {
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

export function initial(): State {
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

export const NO_EDIT = { autoCapitalize: "off", autoCorrect: "off", autoComplete: "off", spellCheck: false } as const;

export function defaultFetch(start: number, count: number) {
  return fetchRows(start, count);
}

export function defaultClipboard(text: string): Promise<void> {
  if (typeof navigator === "undefined" || !navigator.clipboard) return Promise.reject(new Error("no clipboard"));
  return navigator.clipboard.writeText(text);
}

export function isTextField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (el as HTMLElement).isContentEditable;
}


// What every part of the grid reaches: its state, its latest props, how to draw it again, its body element and
// the cursor's moves. Made once per grid; everything in it reads the state and the props when it runs.
export interface GridKit {
  s: State;
  propsRef: { current: GridProps };
  redraw: () => void;
  // Draws before the frame that follows: wheel steps, drags and pointer moves. Only from the grid's own
  // listeners, never in render.
  drawNow: () => void;
  bodyEl: RefObject<HTMLDivElement | null>;
  freshRow(pos: number): Row | undefined;
  clearPendingSort(): void;
  showCursor(c: Cell): void;
  moveTo(row: number, col: number, extend: boolean): void;
  selectRect(anchor: Cell, cursor: Cell): void;
  rect(): Rect | null;
}

export function makeKit(
  s: State,
  propsRef: { current: GridProps },
  redraw: () => void,
  bodyEl: RefObject<HTMLDivElement | null>,
): GridKit {
  const freshRow = (pos: number): Row | undefined => s.fresh.peek(Math.floor(pos / BLOCK))?.[pos % BLOCK];
  const showCursor = (c: Cell) => {
    const p = propsRef.current;
    s.top = topToShow(c.row, s.top, p.rowCount, s.viewportH);
    const cl = layoutColumns(p.headers, p.widths, p.frozen);
    s.offset = offsetToShow(cl, c.col, s.offset, s.areaW);
  };
  return {
    s,
    propsRef,
    redraw,
    drawNow: () => flushSync(redraw),
    bodyEl,
    freshRow,
    clearPendingSort: () => {
      if (s.sortTimer !== null) clearTimeout(s.sortTimer);
      s.sortTimer = null;
    },
    showCursor,
    moveTo: (row, col, extend) => {
      const p = propsRef.current;
      if (p.rowCount === 0 || p.headers.length === 0) return;
      const c = { row: clamp(row, 0, p.rowCount - 1), col: clamp(col, 0, p.headers.length - 1) };
      s.cursor = c;
      if (!extend || !s.anchor) s.anchor = c;
      showCursor(c);
      redraw();
    },
    selectRect: (anchor, cursor) => {
      s.anchor = anchor;
      s.cursor = cursor;
      redraw();
    },
    rect: () => (s.cursor && s.anchor ? rectOf(s.anchor, s.cursor) : null),
  };
}
