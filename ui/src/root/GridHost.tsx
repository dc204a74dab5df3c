// The grid in the root's grid region: fed by the root's status, data version and view generation, reporting its
// cursor and selection to the root, and recording what it forms as steps through the root's queue.
import { useCallback, useMemo, useRef, useState } from "react";
import { formatNumber } from "../commands/format";
import { useRoot } from "../services";
import { Grid } from "../grid/Grid";
import type { Quality } from "../grid/words";
import { colLetters, selectionLabel, type SelectionReport as GridReport } from "../grid/selection";
import { readNumberFormats } from "../prefs";
import { followStatusSort, noteSelection, sheetActions, sheetContext, useSheetUi } from "../sheet/sheet";
import type { SelectionReport } from "./StatusBar";
import { activeTab, stepViewKey, type Status } from "../commands/status";

// The grid's report in the root's terms: the status bar's label, the formula bar's reference, the menus' cursor
// and rows, and whether one whole column is selected (for its totals).
export function rootSelection(r: GridReport, headers: readonly string[], rowCount: number): SelectionReport {
  const { rect, cursor } = r;
  return {
    label: selectionLabel(rect),
    ref: `${colLetters(cursor.col)}${cursor.row + 1}`,
    col: headers[cursor.col] ?? "",
    rowId: r.rid,
    text: r.text,
    cells: (rect.r1 - rect.r0 + 1) * (rect.c1 - rect.c0 + 1),
    stats: r.stats,
    partial: r.partial,
    wholeColumn: rowCount > 0 && rect.c0 === rect.c1 && rect.r0 === 0 && rect.r1 === rowCount - 1,
    at: { row: cursor.row, col: cursor.col },
    rows: { first: rect.r0, last: rect.r1 },
  };
}

export function GridHost({ status }: { status: Status }) {
  const root = useRoot();
  const { flash, layout, reportSelection } = root;
  // Every gesture of the grid ends as one of the sheet's actions.
  const sheetUi = useSheetUi();
  followStatusSort(status);
  const ctx = sheetContext(root, status);
  const sheet = sheetActions(ctx);
  const tab = activeTab(status);
  const fileKey = tab?.path || status.file || "";
  const headers = status.headers;
  const rowCount = status.view_rows;
  const building = status.view_state === "building";
  const stepKey = stepViewKey(status);

  // Widths dragged this run, over the ones the file's layout keeps.
  const [widths, setWidths] = useState<Record<string, Record<string, number>>>({});
  const prefs = layout.get(fileKey);
  const fileWidths = useMemo(
    () => ({ ...prefs.widths, ...widths[fileKey] }),
    // The layout object is read again when the file or a drag changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [fileKey, widths],
  );
  const onResize = useCallback(
    (col: string, w: number) => {
      setWidths((all) => {
        const own = { ...layout.get(fileKey).widths, ...all[fileKey], [col]: w };
        layout.set(fileKey, "widths", own);
        return { ...all, [fileKey]: own };
      });
    },
    [layout, fileKey],
  );

  const formats = useMemo(() => readNumberFormats(fileKey), [fileKey, root.dataVersion]);
  const format = useCallback((col: string, text: string) => formatNumber(text, formats[col]), [formats]);

  const sortCol = status.sort ? (status.sort.shown ?? status.sort.col) : null;
  const sortDesc = status.sort?.desc ?? false;
  const sort = useMemo(() => (sortCol === null ? null : { col: sortCol, desc: sortDesc }), [sortCol, sortDesc]);

  // Quality bars only for the step they were asked for.
  const quality =
    root.quality.on && root.quality.key === stepKey ? (root.quality.bars as Record<string, Quality> | null) : null;
  const totals = useMemo(
    () => (root.totalsRow ? { label: root.totalsRow.label, values: root.totalsRow.cells } : null),
    [root.totalsRow],
  );

  // The latest headers and row count, so the report callback stays the same function across polls.
  const shape = useRef({ headers, rowCount });
  shape.current = { headers, rowCount };
  const onSelection = useCallback(
    (r: GridReport | null) => {
      noteSelection(r);
      reportSelection(r ? rootSelection(r, shape.current.headers, shape.current.rowCount) : null);
    },
    [reportSelection],
  );

  // The grid's callbacks stay the same functions across the root's drawings, reaching the actions of the latest
  // one: a drawing of the root for what the grid does not show (the selection it reported, the status bar) then
  // leaves the grid alone instead of drawing all its rows again.
  const latest = useRef({ sheet, ctx, quality });
  latest.current = { sheet, ctx, quality };
  const on = useMemo(() => {
    const a = () => latest.current.sheet;
    return {
      sort: (col: string) => a().sort(col),
      edit: ((...args) => a().edit(...args)) as typeof sheet.edit,
      fill: ((...args) => a().fill(...args)) as typeof sheet.fill,
      fillDown: (col: string, start: number, copy: boolean) => void a().fillDown(col, start, copy),
      paste: (text: string, row: number, col: number) => void a().paste(text, row, col),
      rename: ((...args) => a().rename(...args)) as typeof sheet.rename,
      moveColumn: ((...args) => a().moveColumn(...args)) as typeof sheet.moveColumn,
      moveRows: (first: number, last: number, before: number | null) => void a().moveRows(first, last, before),
      contextMenu: ((...args) => a().contextMenu(...args)) as typeof sheet.contextMenu,
      qualityClick: (col: string) => a().qualityClick(col, latest.current.quality?.[col] ?? null),
      closeTotals: () => latest.current.ctx.setTotals(null),
    };
  }, []);

  return (
    <Grid
      headers={headers}
      rowCount={rowCount}
      dataVersion={root.dataVersion}
      tabKey={String(tab?.id ?? 0)}
      viewId={status.current}
      viewGeneration={root.viewGeneration}
      format={format}
      marks={status.marks}
      paints={status.paints}
      quality={quality}
      totals={totals}
      sort={sort}
      focus={root.focusRequest}
      editSeq={root.editRequest}
      widths={fileWidths}
      frozen={ctx.frozen}
      copyRequest={sheetUi.copy}
      readOnly={building}
      rested={root.rested || (tab?.stale ?? false)}
      canReorderRows={status.query_mode && !sort && !building}
      onSort={on.sort}
      onEdit={on.edit}
      onFill={on.fill}
      onFillDown={on.fillDown}
      onPaste={on.paste}
      onSelection={onSelection}
      onRename={on.rename}
      onMoveColumn={on.moveColumn}
      onMoveRows={on.moveRows}
      onContextMenu={on.contextMenu}
      onQualityClick={on.qualityClick}
      onStatus={flash}
      onCloseTotals={on.closeTotals}
      onResize={onResize}
    />
  );
}
