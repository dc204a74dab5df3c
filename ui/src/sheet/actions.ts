// The sheet's actions in words and rules that need no window: the sort a header click asks for, the flashes of a
// paste and a fill down, where the cursor goes after an insert, the name of an inserted column, the delete
// question, and the grid's three context menus built from a snapshot of the sheet.
import { countText } from "../commands/format";
import type { MenuItem } from "../components/ContextMenu";
import { fullLabel } from "../menus/commands";
import type { KeyGlyphs } from "../menus/glyphs";
import type { Tone } from "../tones";

export interface SortRequest {
  col: string;
  desc: boolean;
}

// The same column flips its direction; another column sorts ascending.
export function nextSort(last: SortRequest | null, col: string): SortRequest {
  return { col, desc: last !== null && last.col === col ? !last.desc : false };
}

const rowWord = (n: number) => (n === 1 ? "row" : "rows");

// Only the rows beyond the view's last row are new: three rows pasted at the second-to-last row add one.
export function pasteFlash(pasted: number, start: number, viewRows: number): string {
  const added = Math.max(0, Math.min(pasted, start + pasted - viewRows));
  let text = `Pasted ${countText(pasted)} ${rowWord(pasted)}`;
  if (added > 0) text += `, ${added === pasted ? "all" : countText(added)} added as new row${added > 1 ? "s" : ""}`;
  return text;
}

export function fillDownFlash(col: string, reply: { rows?: unknown; mode?: unknown } | null): string {
  const rows = typeof reply?.rows === "number" ? reply.rows : 0;
  return `Filled ${col} down ${countText(rows)} ${rowWord(rows)}${reply?.mode === "increment" ? ", counting up" : ""}`;
}

// The first "Column N" counting from 1 that no header has.
export function newColumnName(headers: readonly string[]): string {
  const taken = new Set(headers);
  for (let n = 1; ; n++) if (!taken.has(`Column ${n}`)) return `Column ${n}`;
}

export interface RowSpan {
  first: number;
  last: number;
}

// What insert_row is sent, and the row the cursor goes to after the refresh.
export function insertRow(
  rows: RowSpan | null,
  where: "above" | "below" | "end",
  viewRows: number,
): { at: number | null; below: boolean; cursor: number } {
  if (rows === null || where === "end") return { at: null, below: true, cursor: viewRows };
  if (where === "above") return { at: rows.first, below: false, cursor: rows.first };
  return { at: rows.last, below: true, cursor: rows.last + 1 };
}

export function deleteRowsTitle(count: number): string {
  return count === 1 ? "Delete 1 row?" : `Delete ${countText(count)} rows?`;
}
export const DELETE_ROWS_BODY = "Deleted rows can always be restored from the timeline.";

// Go-to-row: the row the cursor goes to (0-based), or null when there is none to go to.
export function goToRow(typed: string, viewRows: number): number | null {
  const n = Number(typed.replace(/\D/g, "").slice(0, 20));
  if (!(n >= 1) || viewRows <= 0) return null;
  return Math.min(n, viewRows) - 1;
}

// Frozen columns after "Freeze columns up to" a column.
export const freezeUpTo = (headers: readonly string[], col: string) => Math.max(0, headers.indexOf(col) + 1);

// What the context menus read of the sheet.
export interface SheetSnapshot {
  usable: boolean;
  building: boolean;
  headers: readonly string[];
  // Selected rows and cells (0 without a selection).
  rows: number;
  cells: number;
  hasSelection: boolean;
  cellText: string;
  sort: SortRequest | null;
  frozen: number;
  totalsShown: boolean;
}

// What the context menus' entries do.
export interface SheetMenuActions {
  insertRow(where: "above" | "below"): void;
  deleteRows(): void;
  paintRows(tone: Tone | null): void;
  paintCells(tone: Tone | null): void;
  insertColumn(col: string): void;
  sort(col: string, desc: boolean): void;
  removeSort(): void;
  freeze(frozen: number): void;
  filterByValue(col: string): void;
  summary(col: string): void;
  formatNumbers(col: string): void;
  totals(show: boolean): void;
  clean(col: string, how: string): void;
  split(col: string): void;
  mask(col: string): void;
  rename(col: string): void;
  drop(col: string): void;
  copy(headers: boolean): void;
  paste(): void;
  filterToValue(col: string, value: string): void;
}

const SEP: MenuItem = { separator: true };

function rowEntries(s: SheetSnapshot, a: SheetMenuActions): MenuItem[] {
  const off = !s.usable || s.building;
  return [
    { label: "Insert row above", disabled: off, run: () => a.insertRow("above") },
    { label: "Insert row below", disabled: off, run: () => a.insertRow("below") },
    {
      label: s.rows > 1 ? `Delete these ${countText(s.rows)} rows` : "Delete this row",
      disabled: off,
      run: () => a.deleteRows(),
    },
  ];
}

export function rowMenu(s: SheetSnapshot, a: SheetMenuActions): MenuItem[] {
  return [
    ...rowEntries(s, a),
    SEP,
    {
      label: s.rows > 1 ? `Colour these ${countText(s.rows)} rows` : "Colour this row",
      swatch: true,
      disabled: !s.usable,
      pick: (t) => a.paintRows(t),
    },
  ];
}

export function headerMenu(s: SheetSnapshot, col: string | null, a: SheetMenuActions): MenuItem[] {
  const off = !s.usable || s.building || col === null;
  const c = col ?? "";
  const index = col === null ? -1 : s.headers.indexOf(col);
  const sorted = col !== null && s.sort?.col === col;
  const items: MenuItem[] = [
    { label: "Insert column right", disabled: off, run: () => a.insertColumn(c) },
    SEP,
    sorted && !s.sort!.desc
      ? { label: fullLabel("desc", col), disabled: off, run: () => a.sort(c, true) }
      : { label: fullLabel("asc", col), disabled: off, run: () => a.sort(c, false) },
  ];
  if (sorted) items.push({ label: fullLabel("clearsort", col), disabled: off, run: () => a.removeSort() });
  items.push(SEP);
  if (s.frozen > 0) items.push({ label: "Unfreeze columns", disabled: !s.usable, run: () => a.freeze(0) });
  if (col !== null && s.frozen !== index + 1) {
    items.push({ label: `Freeze columns up to ${col}`, disabled: off, run: () => a.freeze(index + 1) });
  }
  items.push(
    SEP,
    { label: "Filter by value…", disabled: off, run: () => a.filterByValue(c) },
    SEP,
    { label: fullLabel("chart", col), disabled: off, run: () => a.summary(c) },
    { label: "Format numbers…", disabled: off, run: () => a.formatNumbers(c) },
    s.totalsShown
      ? { label: "Hide the totals row", disabled: !s.usable, run: () => a.totals(false) }
      : { label: "Show totals at the bottom", disabled: !s.usable, run: () => a.totals(true) },
    { label: fullLabel("trim", col), disabled: off, run: () => a.clean(c, "trim") },
    { label: fullLabel("split", col), disabled: off, run: () => a.split(c) },
    { label: fullLabel("maskcol", col), disabled: off, run: () => a.mask(c) },
    SEP,
    { label: fullLabel("renamecol", col), disabled: off, run: () => a.rename(c) },
    { label: fullLabel("dropcol", col), disabled: off, run: () => a.drop(c) },
  );
  return items;
}

export function cellMenu(s: SheetSnapshot, col: string | null, a: SheetMenuActions, g: KeyGlyphs): MenuItem[] {
  const text = s.cellText;
  return [
    { label: "Copy", hint: `${g.cmd}C`, disabled: !s.usable, run: () => a.copy(false) },
    { label: "Copy with headers", disabled: !s.usable, run: () => a.copy(true) },
    {
      label: "Paste",
      hint: `${g.cmd}V`,
      disabled: !s.usable || !s.hasSelection || s.building,
      run: () => a.paste(),
    },
    SEP,
    {
      label: text === "" ? fullLabel("filtercell") : `Filter by "${text}"`,
      disabled: !s.usable || text === "" || s.building || col === null,
      run: () => a.filterToValue(col ?? "", text),
    },
    SEP,
    {
      label: s.cells > 1 ? `Colour these ${countText(s.cells)} cells` : "Colour this cell",
      swatch: true,
      disabled: !s.usable,
      pick: (t) => a.paintCells(t),
    },
    SEP,
    ...rowEntries(s, a),
    SEP,
    ...headerMenu(s, col, a),
  ];
}
