// The eight menus, rebuilt from the root's state on every render.
import { fullLabel } from "./commands";
import { factsOf, flow } from "./context";
import type { KeyGlyphs } from "./glyphs";
import type { FlowId, MenuActions, MenuState, Op } from "./types";

export type MenuItem =
  | { kind: "sep" }
  | { kind: "sub"; label: string; disabled: boolean; items: MenuItem[] }
  | { kind: "item"; label: string; hint?: string; disabled: boolean; checked?: boolean; run: () => void };

export interface Menu {
  title: string;
  items: MenuItem[];
  run?: () => void; // a menu with its own action opens no list
}

const SEP: MenuItem = { kind: "sep" };

export function deleteRowsLabel(selected: number): string {
  if (selected <= 0) return "Delete selected rows";
  return `Delete ${selected.toLocaleString()} selected ${selected === 1 ? "row" : "rows"}`;
}

export function buildMenus(state: MenuState, actions: MenuActions, g: KeyGlyphs): Menu[] {
  const f = factsOf(state);
  const col = f.col;
  const s = state.status;
  const item = (label: string, enabled: boolean, run: () => void, hint?: string, checked?: boolean): MenuItem => ({
    kind: "item",
    label,
    disabled: !enabled,
    run,
    ...(hint === undefined ? {} : { hint }),
    ...(checked === undefined ? {} : { checked }),
  });
  const fl = (id: FlowId, label: string, enabled: boolean, hint?: string, checked?: boolean) =>
    item(label, enabled, flow(actions, id, label), hint, checked);
  const op = (label: string, enabled: boolean, make: () => Op) => item(label, enabled, () => actions.applyOp(make()));
  const onCol = f.file && col !== null;
  type CleanId = "trim" | "upper" | "lower" | "title" | "clean_currency" | "clean_email" | "clean_ip";
  const clean = (id: CleanId, how: string) =>
    op(fullLabel(id, col), onCol, () => ({ type: "clean", col, how }));

  const file: Menu = {
    title: "File",
    items: [
      fl("newfile", "New file…", true, `${g.cmd}N`),
      fl("open", "Open…", true, `${g.cmd}O`),
      fl("opensess", "Open session…", true, `${g.shiftCmd}O`),
      fl("closefile", "Close", f.shown),
      SEP,
      fl("save", "Save", f.file, `${g.cmd}S`),
      fl("saveas", "Save as…", f.file, `${g.shiftCmd}S`),
      fl("savesess", "Save session…", f.file),
      {
        kind: "sub",
        label: "Export",
        disabled: !f.file,
        items: [
          fl("exportcsv", "CSV…", f.file, `${g.cmd}E`),
          fl("exportx", "Excel…", f.file),
          fl("exporttsv", "TSV…", f.file),
          fl("exportparquet", "Parquet…", f.file),
          fl("exportjson", "JSON…", f.file),
          SEP,
          fl("exportchunked", "CSV in chunks…", f.file),
          fl("splitby", col ? `One file per ${col}…` : "One file per column value…", onCol),
          fl("sample", "A sample of the rows…", f.file),
        ],
      },
      SEP,
      fl("saverecipe", "Save recipe…", f.file),
      fl("applyrecipe", "Apply recipe…", f.file),
      fl("batch", "Apply these steps to a folder…", f.file),
      SEP,
      fl("rejects", "Lines that could not be read…", f.file),
    ],
  };

  const undo = f.undo;
  const redo = f.redo;
  const withSel = f.file && f.selected > 0;
  const edit: Menu = {
    title: "Edit",
    items: [
      item("Undo", undo !== null, () => undo !== null && actions.jump(undo), `${g.cmd}Z`),
      item("Redo", redo !== null, () => redo !== null && actions.jump(redo), `${g.shiftCmd}Z`),
      SEP,
      fl("find", "Find…", f.file, `${g.cmd}F`),
      fl("xsearch", "Search all files…", f.file, `${g.shiftCmd}F`),
      fl("replace", "Find and replace…", f.file, `${g.cmd}R`),
      fl("goto", "Go to row…", f.file, `${g.cmd}L`),
      SEP,
      fl("delrows", deleteRowsLabel(f.selected), withSel),
      SEP,
      fl("insertabove", "Insert row above", withSel),
      fl("insertbelow", "Insert row below", withSel),
      fl("addrowend", "Add a row at the end", f.file),
    ],
  };

  const cell = state.cellText ?? "";
  const data: Menu = {
    title: "Data",
    items: [
      op(fullLabel("asc", col), onCol, () => ({ type: "sort", col, desc: false })),
      op(fullLabel("desc", col), onCol, () => ({ type: "sort", col, desc: true })),
      SEP,
      op(fullLabel("filtercell"), onCol && cell !== "", () => ({ type: "filter", col, kind: "equals", value: cell })),
      fl("clearf", "Clear all filters", (s?.filters.length ?? 0) > 0),
      SEP,
      fl("colour", "Colour cells or rows…", f.file && (s?.headers.length ?? 0) > 0),
      op("Remove all colours", f.file && ((s?.marks.length ?? 0) > 0 || (s?.paints.length ?? 0) > 0), () => ({
        type: "unhighlight",
        col: null,
      })),
      SEP,
      fl("addcol", fullLabel("addcol"), f.file),
      fl("renamecol", fullLabel("renamecol", col), onCol),
      fl("filldown", fullLabel("filldown", col), onCol && f.selected > 0),
      op(fullLabel("dropcol", col), onCol, () => ({ type: "drop_column", col })),
      SEP,
      fl("summary", fullLabel("chart", col), onCol, `${g.cmd}U`),
      fl("pivot", fullLabel("pivot"), f.file),
      fl("join", fullLabel("join"), f.file),
      fl("matchfile", fullLabel("matchfile"), f.file),
      fl("sql", fullLabel("sql"), f.file),
      fl("ask", fullLabel("ask"), f.file, `${g.cmd}J`, state.shown.ask),
    ],
  };

  const cleanMenu: Menu = {
    title: "Clean",
    items: [
      clean("trim", "trim"),
      clean("upper", "upper"),
      clean("lower", "lower"),
      clean("title", "title"),
      SEP,
      fl("tonumber", fullLabel("tonumber", col), f.file),
      fl("dates", fullLabel("dates", col), f.file),
      clean("clean_currency", "currency"),
      clean("clean_email", "email"),
      clean("clean_ip", "ip"),
      SEP,
      fl("split", fullLabel("split", col), f.file),
      fl("money", "Combine debit and credit into one amount…", f.file),
      SEP,
      fl("dedupe", fullLabel("dedupe"), f.file),
      fl("similar", fullLabel("similar", col), f.file),
      SEP,
      fl("groupby", fullLabel("groupby"), f.file),
      fl("unpivot", fullLabel("unpivot"), f.file),
    ],
  };

  const privacy: Menu = {
    title: "Privacy",
    items: [
      fl("redact", fullLabel("redact"), f.file),
      op(fullLabel("maskcol", col), onCol, () => ({ type: "mask", col, mode: "full" })),
      SEP,
      fl("compliance", "Bates numbers and certificate…", f.file),
      fl("privacyscan", "Save privacy scan…", f.file),
      fl("audit", "Save record of changes…", f.file),
      SEP,
      fl("wipe", "Clear working copies…", true),
    ],
  };

  const sh = state.shown;
  const view: Menu = {
    title: "View",
    items: [
      fl("toolbar", "Toolbar", true, `${g.optCmd}T`, sh.toolbar),
      fl("fbar", "Formula bar", true, undefined, sh.fbar),
      fl("quality", "Column quality bars", true, undefined, sh.quality),
      SEP,
      fl("timeline", "Timeline", true, `${g.cmd}B`, sh.timeline),
      fl("notes", "Notes", true, undefined, sh.notes),
      SEP,
      fl("palette", "Command palette…", true, `${g.cmd}K`),
    ],
  };

  return [
    file,
    edit,
    data,
    cleanMenu,
    privacy,
    view,
    { title: "Settings", items: [], run: flow(actions, "settings", "Settings") },
    { title: "Help", items: [fl("tour", "Take the tour", true), fl("help", "Help…", true)] },
  ];
}
