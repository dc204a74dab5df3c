// Every change the user makes to the sheet, from the grid, a menu or a context menu, ends here as an operation or
// one of the dedicated edit commands, followed by the right refresh. The bars, popups and dialogs these actions
// open live in one small store that the sheet layer draws.
import { useSyncExternalStore } from "react";
import type { Op, RootServices } from "../services";
import { NOT_YET, available, run } from "../commands/call";
import { friendlyError } from "../commands/errors";
import type { MenuItem } from "../components/ContextMenu";
import { readClipboardTable } from "../components/clipboard";
import type { SelectionReport as GridReport } from "../grid/selection";
import type { MenuWhere } from "../grid/Grid";
import { KeyGlyphs } from "../menus/glyphs";
import { writeNumberFormat } from "../prefs";
import type { Status } from "../commands/status";
import type { Tone } from "../tones";
import {
  DELETE_ROWS_BODY,
  cellMenu,
  deleteRowsTitle,
  fillDownFlash,
  headerMenu,
  insertRow,
  newColumnName,
  nextSort,
  pasteFlash,
  rowMenu,
  type RowSpan,
  type SheetMenuActions,
  type SheetSnapshot,
  type SortRequest,
} from "./actions";
import { joinOneOf, oneOfIndex, oneOfValues } from "./oneOf";

export interface ValueEntry {
  key: string;
  count: number;
}

// The one tool of the sheet open over it.
export type SheetTool = "matchfile" | "dedupe" | "similar" | "groupby" | "unpivot" | "split" | "money";

export interface SheetUi {
  tool: SheetTool | null;
  // Where the open tool starts: its column, the split's separator, and for duplicates whether on near repeats.
  toolStart: ToolStart | null;
  newColumn: { name: string; formula: string; seq: number } | null;
  values: { x: number; y: number; col: string; values: ValueEntry[]; truncated: boolean; picked: string[] } | null;
  goTo: boolean;
  formatCol: string | null;
  numberPrompt: NumberPromptAsk | null;
  copy: { seq: number; headers: boolean } | null;
  // Counts changes of the file's layout (frozen columns, totals row) so the grid draws them.
  layoutSeq: number;
}

export interface NumberPromptAsk {
  title: string;
  label: string;
  value: number;
  note: (n: number, rows: number) => string;
  go: (n: number) => void;
  // Told when the prompt goes, answered or not (an answer's go comes right after).
  closed?: () => void;
}

let ui: SheetUi = { tool: null, toolStart: null, newColumn: null, values: null, goTo: false, formatCol: null, numberPrompt: null, copy: null, layoutSeq: 0 };
const listeners = new Set<() => void>();

export function sheetUi(): SheetUi {
  return ui;
}
export function setSheetUi(change: Partial<SheetUi>): void {
  ui = { ...ui, ...change };
  for (const l of listeners) l();
}
export function useSheetUi(): SheetUi {
  return useSyncExternalStore(
    (l) => (listeners.add(l), () => listeners.delete(l)),
    () => ui,
    () => ui,
  );
}

export function openNewColumn(formula = "", name = ""): void {
  setSheetUi({ newColumn: { name, formula, seq: (ui.newColumn?.seq ?? 0) + 1 } });
}
export interface ToolStart {
  col?: string | null;
  sep?: string | null;
  near?: boolean;
}

// Opening a tool closes the one open (the dialogs' keys remount one opened again); the menus, the palette and
// the assistant all come here.
export function openSheetTool(tool: SheetTool, start: ToolStart | null = null): void {
  setSheetUi({ tool, toolStart: start });
}
export function closeSheetTool(): void {
  setSheetUi({ tool: null, toolStart: null });
}
export function openNumberPrompt(ask: NumberPromptAsk): void {
  setSheetUi({ numberPrompt: ask });
}

// The grid's last report of its selection, read when an action runs.
let selection: GridReport | null = null;
export function noteSelection(r: GridReport | null): void {
  selection = r;
}
export function gridSelection(): GridReport | null {
  return selection;
}

// The sort the next header click toggles from. A requested sort stays the one to toggle from until a status
// shows it, so fast repeated clicks flip the direction before the status catches up; a status that never shows
// it (the sort was refused, or changed again elsewhere) is followed once two newer statuses or 1.5 s have passed
// since the request ended.
let lastSort: SortRequest | null = null;
let pendingSort: { sort: SortRequest; done: number | null; seen: number } | null = null;
let lastSeen: Status | null = null;
const SORT_GRACE_MS = 1500;

const statusSort = (s: Status | null): SortRequest | null =>
  s?.sort ? { col: s.sort.shown || s.sort.col, desc: s.sort.desc } : null;

export function followStatusSort(s: Status | null): void {
  if (s !== lastSeen) {
    lastSeen = s;
    if (pendingSort?.done != null) pendingSort.seen++;
  }
  const shown = statusSort(s);
  if (pendingSort) {
    const p = pendingSort;
    const caughtUp = shown !== null && shown.col === p.sort.col && shown.desc === p.sort.desc;
    const given = p.done !== null && (p.seen >= 2 || Date.now() - p.done > SORT_GRACE_MS);
    if (!caughtUp && !given) return;
    pendingSort = null;
  }
  lastSort = shown;
}

// Operations whose refresh keeps the user's place.
const KEEP_PLACE = new Set(["edit", "fill", "move_column", "move_rows"]);

export interface SheetContext {
  root: RootServices;
  status: Status;
  fileKey: string;
  frozen: number;
  setFrozen: (n: number) => void;
  totalsShown: boolean;
  // The file's totals row: its columns (none: every column) and aggregate, or null for no row.
  setTotals: (record: TotalsRecord | null) => void;
}

export interface TotalsRecord {
  cols: string[];
  agg: string;
}

// The context of the status shown now: the file's layout holds its frozen columns and totals row.
export function sheetContext(root: RootServices, status: Status): SheetContext {
  const tab = status.tabs.find((t) => t.active);
  const fileKey = tab?.path || status.file || "";
  const prefs = root.layout.get(fileKey);
  const changed = () => setSheetUi({ layoutSeq: ui.layoutSeq + 1 });
  return {
    root,
    status,
    fileKey,
    frozen: prefs.frozen ?? 0,
    setFrozen: (n) => {
      root.layout.set(fileKey, "frozen", n);
      changed();
    },
    totalsShown: !!prefs.totals,
    setTotals: (record) => {
      root.layout.set(fileKey, "totals", record);
      changed();
      void root.refresh(true);
    },
  };
}

// The menus' items that the sheet carries out: deleting asks first, inserting puts the cursor on the new row, and
// the bars and dialogs open here.
export function sheetFlows(sheet: SheetActions): Record<string, () => void> {
  const rows = rowsOf(selection);
  const col = sheet.cursorCol().name;
  return {
    ...(rows
      ? {
          delrows: () => sheet.deleteRows(),
          insertabove: () => void sheet.insertRow("above"),
          insertbelow: () => void sheet.insertRow("below"),
        }
      : {}),
    ...(rows && col !== null ? { filldown: () => void sheet.fillDown(col, selection?.cursor.row ?? rows.first, false) } : {}),
    addrowend: () => void sheet.insertRow("end", null),
    goto: () => setSheetUi({ goTo: true }),
    addcol: () => openNewColumn(),
    ...(available("preview_dedupe") ? { dedupe: () => openSheetTool("dedupe", { col }) } : {}),
    ...(available("similar_values") ? { similar: () => openSheetTool("similar", { col }) } : {}),
    groupby: () => (available("reshape_preview") ? openSheetTool("groupby") : sheet.notYet()),
    unpivot: () => (available("reshape_preview") ? openSheetTool("unpivot") : sheet.notYet()),
    split: () => sheet.split(col ?? undefined),
    money: () => (available("signed_amount_expr") && available("run_sql") ? openSheetTool("money") : sheet.notYet()),
  };
}

const rowsOf = (r: GridReport | null): RowSpan | null => (r ? { first: r.rect.r0, last: r.rect.r1 } : null);

// The sheet's actions over the root's services and the status of this draw.
export function sheetActions(c: SheetContext) {
  const { root, status } = c;
  const headers = status.headers;
  const building = () => status.view_state === "building";
  const record = (op: Op) => root.recordOp(op, KEEP_PLACE.has(op.type));
  const notYet = () => root.showAdvice(NOT_YET);

  // A dedicated command, then a refresh; failures go to the notice strip.
  const command = async (name: string, args: unknown[], keepPlace: boolean): Promise<unknown> => {
    if (!available(name)) {
      notYet();
      return undefined;
    }
    try {
      const reply = await run(name, ...args);
      await root.refresh(keepPlace);
      return reply;
    } catch (e) {
      root.showError(e);
      return undefined;
    }
  };

  const cursorCol = () => {
    const col = selection?.cursor.col ?? 0;
    return { index: col, name: headers[col] ?? null };
  };

  const a = {
    edit(rid: number, col: string, value: string) {
      if (value.trim().startsWith("=")) return a.formulaPrompt(rid, col, value);
      void record({ type: "edit", rid, col, value });
    },
    fill(col: string, cells: Array<[number, string]>) {
      void record({ type: "fill", col, cells });
    },
    async fillDown(col: string, from: number, copy: boolean, start: number | null = null) {
      const reply = await command("fill_down", [col, from, copy, start], true);
      if (reply !== undefined) root.flash(fillDownFlash(col, reply as { rows?: unknown; mode?: unknown }));
    },
    async paste(text: string, row: number, col: number) {
      const block = readClipboardTable(text);
      if (block.length === 0) return;
      const rows = status.view_rows;
      const reply = await command("paste_at", [row, col, block], true);
      if (reply !== undefined) root.flash(pasteFlash(block.length, row, rows));
    },
    // The menu's Paste: the clipboard's text at the cursor.
    async pasteClipboard() {
      const at = selection?.cursor;
      if (!at) return;
      let text: string;
      try {
        text = await navigator.clipboard.readText();
      } catch {
        root.showError("Clipboard unavailable");
        return;
      }
      await a.paste(text, at.row, at.col);
    },
    deleteRows(rows: RowSpan | null = rowsOf(selection)) {
      if (!rows) return;
      const count = rows.last - rows.first + 1;
      const go = () => void command("delete_rows_at", [rows.first, count], false);
      void run("settings_get").then(
        (s) => ((s as { confirm_before_deleting?: unknown } | null)?.confirm_before_deleting === false ? go() : ask()),
        () => ask(),
      );
      const ask = () =>
        root.confirm({
          title: deleteRowsTitle(count),
          body: DELETE_ROWS_BODY,
          actions: [{ label: "Delete", danger: true, accent: true, run: go }],
        });
    },
    async insertRow(where: "above" | "below" | "end", rows: RowSpan | null = rowsOf(selection)) {
      const to = insertRow(rows, where, status.view_rows);
      const col = selection?.cursor.col ?? 0;
      if (!available("insert_row")) return notYet();
      try {
        await run("insert_row", to.at, to.below);
        await root.refresh();
        root.focusCell(to.cursor, col);
      } catch (e) {
        root.showError(e);
      }
    },
    paint(rows: RowSpan | null, cols: string[], tone: Tone | null) {
      if (!rows) return;
      void command("paint_at", [rows.first, rows.last - rows.first + 1, cols, tone], false);
    },
    async moveRows(first: number, last: number, before: number | null) {
      try {
        const moved = await run("fetch_rows", first, last - first + 1);
        const rids = ridsOf(moved);
        if (rids.length === 0) return;
        let to: number | null = null;
        if (before !== null) {
          const at = ridsOf(await run("fetch_rows", before, 1));
          to = at[0] ?? null;
        }
        await record({ type: "move_rows", rids, before: to });
      } catch (e) {
        root.showError(e);
      }
    },
    moveColumn(col: string, to: number) {
      void record({ type: "move_column", col, to });
    },
    rename(col: string, to: string) {
      void record({ type: "rename_column", col, to });
    },
    insertColumn(col: string) {
      const index = headers.indexOf(col);
      void record({
        type: "add_column",
        name: newColumnName(headers),
        expr: "''",
        to: Math.min(index + 1, headers.length),
      });
    },
    drop(col: string) {
      void record({ type: "drop_column", col });
    },
    clean(col: string, how: string) {
      void record({ type: "clean", col, how });
    },
    mask(col: string) {
      void record({ type: "mask", col, mode: "full" });
    },
    sort(col: string, desc?: boolean) {
      if (building()) return;
      followStatusSort(status);
      const next = desc === undefined ? nextSort(lastSort, col) : { col, desc };
      lastSort = next;
      const pending = { sort: next, done: null as number | null, seen: 0 };
      pendingSort = pending;
      void record({ type: "sort", col: next.col, desc: next.desc }).finally(() => {
        pending.done = Date.now();
      });
    },
    async removeSort() {
      lastSort = null;
      pendingSort = null;
      await command("remove_sort", [], false);
    },
    filterToValue(col: string, value: string) {
      void record({ type: "filter", col, kind: "equals", value });
    },
    // The pick-list filter: the column's values, then the popup at the menu's place.
    async filterByValue(col: string, x: number, y: number) {
      root.setBusy("reading values");
      try {
        const reply = (await run("column_values", col)) as { values?: unknown; truncated?: unknown } | null;
        const values = Array.isArray(reply?.values)
          ? (reply.values as Array<{ key?: unknown; count?: unknown }>).map((v) => ({
              key: typeof v.key === "string" ? v.key : "",
              count: typeof v.count === "number" ? v.count : 0,
            }))
          : [];
        setSheetUi({
          values: { x, y, col, values, truncated: reply?.truncated === true, picked: oneOfValues(status.filters, col) },
        });
      } catch (e) {
        root.showError(e);
      } finally {
        root.setBusy("");
      }
    },
    // Replaces the column's one-of filter (found under the name the grid shows) by one of the picked values.
    applyPick(col: string, picked: readonly string[]) {
      const i = oneOfIndex(status.filters, col);
      const calls: Array<() => Promise<unknown>> = [];
      if (i !== null) calls.push(() => run("remove_filter", i));
      calls.push(() => run("apply_op", { type: "filter", col, kind: "one_of", value: joinOneOf(picked) }));
      void runInTurn(calls);
    },
    // Several columns at once (the summary and chart panels): their one-of filters go first, highest index
    // first so each index stays valid, then one filter per column that has a value; one refresh at the end.
    applyPicks(picks: ReadonlyArray<{ col: string; value: string | null }>) {
      const indexes = picks
        .map((p) => oneOfIndex(status.filters, p.col))
        .filter((i): i is number => i !== null)
        .sort((x, y) => y - x);
      const calls: Array<() => Promise<unknown>> = [...new Set(indexes)].map((i) => () => run("remove_filter", i));
      for (const p of picks) {
        if (p.value !== null) {
          calls.push(() => run("apply_op", { type: "filter", col: p.col, kind: "one_of", value: joinOneOf([p.value!]) }));
        }
      }
      void runInTurn(calls);
    },
    clearPick(col: string) {
      const i = oneOfIndex(status.filters, col);
      if (i !== null) void runInTurn([() => run("remove_filter", i)]);
    },
    freeze(n: number) {
      c.setFrozen(n);
    },
    totals(show: boolean) {
      a.totalsOf(show ? { cols: [], agg: "sum" } : null);
    },
    totalsOf(record: TotalsRecord | null) {
      if (record && !available("totals_row")) return notYet();
      c.setTotals(record);
    },
    formatNumbers(col: string, format?: string) {
      if (format === undefined) return setSheetUi({ formatCol: col });
      writeNumberFormat(c.fileKey, col, format);
      setSheetUi({ formatCol: null });
      void root.refresh(true);
    },
    formulaPrompt(rid: number, col: string, formula: string) {
      root.confirm({
        title: "Formulas make a column here",
        body: `A formula works out a value for every row, so Zarnu puts it in a new column rather than in one cell. Add it as a column, or keep "${formula}" in ${col} as plain text.`,
        actions: [
          { label: "Keep as text", run: () => void record({ type: "edit", rid, col, value: formula }) },
          { label: "Add as a column", accent: true, run: () => openNewColumn(formula.trim()) },
        ],
      });
    },
    // The new-column bar's Add: the error sentence to show, or null once the column is added.
    async addColumn(name: string, formula: string): Promise<string | null> {
      const text = formula.trim();
      let expr = text;
      if (text.startsWith("=")) {
        // The formula reader is loaded on first use: the first frame never needs it.
        const { fillLookups, translateFormula } = await import("./formula");
        const t = translateFormula(text, headers);
        if ("error" in t) return t.error;
        const exprs: string[] = [];
        for (const l of t.lookups) {
          if (!available("lookup_expr")) return NOT_YET;
          try {
            exprs.push(String(await run("lookup_expr", l.table, l.key, l.take)));
          } catch (e) {
            return friendlyError(e);
          }
        }
        expr = fillLookups(t.sql, t.spots, exprs);
      }
      try {
        await run("apply_op", { type: "add_column", name: name.trim(), expr });
      } catch (e) {
        return friendlyError(e);
      }
      await root.refresh();
      return null;
    },
    // A quality bar: unreadable values open the values panel on the column; otherwise blank cells are kept.
    qualityClick(col: string, q: { blank: number; bad: number } | null) {
      if (q && q.bad > 0) {
        if (!available("bad_values")) return notYet();
        root.openValues(col, false);
      } else if (q && q.blank > 0) a.applyPick(col, [""]);
    },
    copy(withHeaders: boolean) {
      setSheetUi({ copy: { seq: (ui.copy?.seq ?? 0) + 1, headers: withHeaders } });
    },
    summary(col: string) {
      if (!available("summarize")) return notYet();
      root.openSummary(col, false);
    },
    split(col?: string, sep?: string) {
      if (!available("preview_split")) return notYet();
      openSheetTool("split", { col: col ?? null, sep: sep ?? null });
    },
    notYet,
    openRename(col: string) {
      root.openRename(col);
    },
    goTo(row: number | null) {
      if (row === null) return;
      root.focusCell(row, selection?.cursor.col ?? 0);
    },
    cursorCol,
  };

  // Several commands in turn, waiting for each, then one refresh.
  async function runInTurn(calls: ReadonlyArray<() => Promise<unknown>>) {
    try {
      for (const call of calls) await call();
    } catch (e) {
      root.showError(e);
    }
    await root.refresh();
  }

  const snapshot = (cellText: string): SheetSnapshot => {
    const r = selection?.rect;
    return {
      usable: status.query_mode,
      building: building(),
      headers,
      rows: r ? r.r1 - r.r0 + 1 : 0,
      cells: r ? (r.r1 - r.r0 + 1) * (r.c1 - r.c0 + 1) : 0,
      hasSelection: selection !== null,
      cellText,
      sort: lastSort ?? (status.sort ? { col: status.sort.shown || status.sort.col, desc: status.sort.desc } : null),
      frozen: c.frozen,
      totalsShown: c.totalsShown,
    };
  };

  // The grid's context menus: rows are the selection when the click is inside it, else the clicked row.
  const contextMenu = (at: { x: number; y: number }, where: MenuWhere, colIndex: number, row: number, text: string) => {
    const r = selection?.rect;
    const inside = r !== undefined && row >= r.r0 && row <= r.r1;
    const rows: RowSpan | null = row < 0 ? rowsOf(selection) : inside ? { first: r.r0, last: r.r1 } : { first: row, last: row };
    const col = headers[colIndex] ?? null;
    const s = snapshot(text);
    if (!inside && row >= 0) {
      s.rows = 1;
      s.cells = 1;
    }
    const cols = r && inside ? headers.slice(r.c0, r.c1 + 1) : col ? [col] : [];
    const acts: SheetMenuActions = {
      insertRow: (w) => void a.insertRow(w, rows),
      deleteRows: () => a.deleteRows(rows),
      paintRows: (t) => a.paint(rows, [], t),
      paintCells: (t) => a.paint(rows, cols, t),
      insertColumn: a.insertColumn,
      sort: (cn, desc) => a.sort(cn, desc),
      removeSort: () => void a.removeSort(),
      freeze: a.freeze,
      filterByValue: (cn) => void a.filterByValue(cn, at.x, at.y),
      summary: a.summary,
      formatNumbers: (cn) => a.formatNumbers(cn),
      totals: a.totals,
      clean: a.clean,
      split: (cn) => a.split(cn),
      mask: a.mask,
      rename: a.openRename,
      drop: a.drop,
      copy: a.copy,
      paste: () => void a.pasteClipboard(),
      filterToValue: a.filterToValue,
    };
    const items: MenuItem[] =
      where === "row" ? rowMenu(s, acts) : where === "header" ? headerMenu(s, col, acts) : cellMenu(s, col, acts, KeyGlyphs);
    root.openContextMenu(at.x, at.y, items);
  };

  return { ...a, contextMenu, runInTurn };
}

export type SheetActions = ReturnType<typeof sheetActions>;

function ridsOf(reply: unknown): number[] {
  const rows = (reply as { rows?: unknown } | null)?.rows;
  if (!Array.isArray(rows)) return [];
  return rows.map((r) => (r as { rid?: unknown } | null)?.rid).filter((x): x is number => typeof x === "number");
}
