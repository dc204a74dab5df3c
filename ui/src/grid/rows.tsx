// The body's row layer: one element per drawn row, kept while its row stays on screen and drawn again only when
// what it shows changed.
import { memo, type ReactNode } from "react";
import type { Row } from "./blockCache";
import { cellTone, rowTone, type Colouring } from "./colours";
import type { Columns } from "./geometry";
import { ROW_H } from "./metrics";
import { countText, type Rect } from "./selection";
import type { GridProps, State } from "./state";
import { FILL_TITLE, FILL_TITLE_MAC, ROWS_LOCKED } from "./words";

// What one drawing of the rows reads besides the grid's state.
export interface RowsDraw {
  shown: ReadonlyArray<{ pos: number; row: Row | undefined; stale: boolean }>;
  layerFirst: number;
  sel: Rect | null;
  cur: { row: number; col: number } | null;
  fill: State["fill"];
  canFill: boolean;
  rowsLocked: boolean;
  colouring: Colouring;
  cols: Columns;
  visibleCols: readonly number[];
}

export function drawRows(s: State, props: GridProps, act: RowActions, d: RowsDraw): ReactNode[] {
  const { shown, sel, cur, fill, canFill, rowsLocked, cols, visibleCols } = d;
  const k = d.colouring;
  const layerFirst = d.layerFirst;
  const numericKey = [...s.numeric.cols].sort((a, b) => a - b).join(",");
  return shown.map(({ pos, row, stale }) => {
    const rowSel = !!sel && pos >= sel.r0 && pos <= sel.r1;
    return (
      <GridRow
        key={pos - s.keyShift}
        pos={pos}
        y={(pos - layerFirst) * ROW_H}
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

}

export interface RowActions {
  gutterDown: (e: React.PointerEvent, pos: number) => void;
  fillDown: (e: React.PointerEvent, pos: number, col: number) => void;
  fillDouble: (name: string, pos: number, alt: boolean) => void;
}

export interface RowProps {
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

export const GridRow = memo(function GridRow(p: RowProps) {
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
export function screenLeft(cols: Columns, c: number, offset: number): number {
  const left = cols.lefts[c] ?? 0;
  return c < cols.frozen ? left : left - offset;
}

// Frozen columns and those that reach into the scroll area; all of them before the area is measured.
export function columnsOnScreen(cols: Columns, offset: number, areaW: number): number[] {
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

