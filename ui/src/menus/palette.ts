// The palette's list of commands, built from the same state and actions as the menus.
import { fullLabel, groupOf, type CommandId } from "./commands";
import { factsOf, flow } from "./context";
import type { KeyGlyphs } from "./glyphs";
import type { PaletteCommand } from "./match";
import { deleteRowsLabel } from "./menus";
import type { FlowId, MenuActions, MenuState, Op } from "./types";

const GROUP_ORDER = ["File", "Edit", "Data", "Clean", "Privacy", "View", "Go to", "Settings", "Help"];
let collator: Intl.Collator | null = null;
const bare = (t: string) => (t.endsWith("…") ? t.slice(0, -1) : t);

export function sortPalette(list: PaletteCommand[]): PaletteCommand[] {
  const rank = (g: string) => {
    const i = GROUP_ORDER.indexOf(g);
    return i < 0 ? GROUP_ORDER.length : i;
  };
  return [...list].sort((a, b) => rank(a.group) - rank(b.group) || (collator ??= new Intl.Collator()).compare(bare(a.title), bare(b.title)));
}

export function paletteCommands(state: MenuState, actions: MenuActions, g: KeyGlyphs): PaletteCommand[] {
  const f = factsOf(state);
  const col = f.col;
  const s = state.status;
  const onCol = f.file && col !== null;
  const out: PaletteCommand[] = [];
  const add = (id: string, group: string, title: string, enabled: boolean, run: () => void, hint?: string) =>
    out.push({ id, group, title, disabled: !enabled, run, ...(hint === undefined ? {} : { hint }) });
  // A vocabulary entry whose action is a flow of the root.
  const v = (id: CommandId, enabled: boolean, flowId: FlowId, hint?: string) => {
    const title = fullLabel(id, col);
    add(id, groupOf(id), title, enabled, flow(actions, flowId, title), hint);
  };
  const vop = (id: CommandId, enabled: boolean, make: () => Op) =>
    add(id, groupOf(id), fullLabel(id, col), enabled, () => actions.applyOp(make()));
  const clean = (id: CommandId, how: string) => vop(id, onCol, () => ({ type: "clean", col, how }));

  v("newfile", true, "newfile", `${g.cmd}N`);
  v("open", true, "open", `${g.cmd}O`);
  v("closefile", f.shown, "closefile");
  v("savesess", f.file, "savesess");
  add("save", "File", "Save", f.file, flow(actions, "save", "Save"), `${g.cmd}S`);
  v("opensess", true, "opensess", `${g.shiftCmd}O`);
  v("saverecipe", f.file, "saverecipe");
  v("applyrecipe", f.file, "applyrecipe");
  v("export", f.file, "exportcsv", `${g.cmd}E`);
  v("exportchunked", f.file, "exportchunked");
  v("exportx", f.file, "exportx");
  v("exporttsv", f.file, "exporttsv");
  v("exportparquet", f.file, "exportparquet");
  v("exportjson", f.file, "exportjson");

  add("tour", "Help", "Take the tour", true, flow(actions, "tour", "Take the tour"));
  add("help", "Help", "Help…", true, flow(actions, "help", "Help…"));

  v("find", f.file, "find", `${g.cmd}F`);
  v("xsearch", f.file, "xsearch", `${g.shiftCmd}F`);
  v("replace", f.file, "replace", `${g.cmd}R`);
  v("goto", f.file, "goto", `${g.cmd}L`);
  const undo = f.undo;
  const redo = f.redo;
  add("undo", "Edit", "Undo", undo !== null, () => undo !== null && actions.jump(undo), `${g.cmd}Z`);
  add("redo", "Edit", "Redo", redo !== null, () => redo !== null && actions.jump(redo), `${g.shiftCmd}Z`);
  v("ask", f.file, "ask", `${g.cmd}J`);
  v("sum", onCol, "summary", `${g.cmd}U`);
  vop("asc", onCol, () => ({ type: "sort", col, desc: false }));
  vop("desc", onCol, () => ({ type: "sort", col, desc: true }));
  const cell = state.cellText ?? "";
  vop("filtercell", onCol && cell !== "", () => ({ type: "filter", col, kind: "equals", value: cell }));
  v("colour", f.file && (s?.headers.length ?? 0) > 0, "colour");
  v("clearf", (s?.filters.length ?? 0) > 0, "clearf");
  v("addcol", f.file, "addcol");
  v("pivot", f.file, "pivot");
  v("sql", f.file, "sql");
  v("rejects", f.file, "rejects");
  v("split", f.file, "split");
  v("dates", f.file, "dates");
  v("dedupe", f.file, "dedupe");
  v("similar", f.file, "similar");
  v("groupby", f.file, "groupby");
  v("matchfile", f.file, "matchfile");
  v("unpivot", f.file, "unpivot");
  v("tonumber", onCol, "tonumber");
  v("join", f.file, "join");
  v("filldown", onCol && f.selected > 0, "filldown");

  const rows = f.selected > 0 ? `Delete ${f.selected.toLocaleString()} selected row(s)` : deleteRowsLabel(0);
  add("delrows", "Edit", rows, f.file && f.selected > 0, flow(actions, "delrows", rows));

  clean("trim", "trim");
  clean("upper", "upper");
  clean("lower", "lower");
  clean("title", "title");
  clean("clean_currency", "currency");
  clean("clean_ip", "ip");
  clean("clean_email", "email");
  vop("dropcol", onCol, () => ({ type: "drop_column", col }));
  v("renamecol", onCol, "renamecol");
  v("redact", f.file, "redact");
  vop("maskcol", onCol, () => ({ type: "mask", col, mode: "full" }));

  const extra = (id: string, group: string, title: string, enabled: boolean, flowId: FlowId, hint?: string) =>
    add(id, group, title, enabled, flow(actions, flowId, title), hint);
  extra("compliance", "Privacy", "Bates numbers and compliance certificate…", f.file, "compliance");
  extra("privacyscan", "Privacy", "Save privacy scan…", f.file, "privacyscan");
  const coloured = (s?.marks.length ?? 0) > 0 || (s?.paints.length ?? 0) > 0;
  add("uncolour", "Data", "Remove all colours", f.file && coloured, () =>
    actions.applyOp({ type: "unhighlight", col: null }),
  );
  extra("audit", "Privacy", "Save record of changes…", f.file, "audit");
  extra("batch", "File", "Apply these steps to a folder…", f.file, "batch");
  extra("saveas", "File", "Save as…", f.file, "saveas", `${g.shiftCmd}S`);
  extra("wipe", "Privacy", "Clear working copies…", true, "wipe");
  const perValue = col ? `Export one file per ${col}…` : "Export one file per column value…";
  extra("splitby", "File", perValue, onCol, "splitby");
  extra("sample", "File", "Export a sample of the rows…", f.file, "sample");
  extra("filterrows", "Data", "Filter rows…", f.file, "filterrows");
  extra("settings", "Settings", "Settings…", true, "settings");
  extra("money", "Clean", "Combine debit and credit into one amount…", f.file, "money");
  extra("insertabove", "Edit", "Insert row above", f.file && f.selected > 0, "insertabove");
  extra("insertbelow", "Edit", "Insert row below", f.file && f.selected > 0, "insertbelow");
  extra("addrowend", "Edit", "Add a row at the end", f.file, "addrowend");

  for (const n of s?.nodes ?? []) {
    if (!n.name) continue;
    const here = n.id === s!.current;
    add(`named-${n.id}`, "Go to", n.name, true, () => actions.jump(n.id), here ? "here now" : undefined);
  }

  const sh = state.shown;
  const toggle = (id: CommandId, on: boolean, flowId: FlowId, hint?: string) => {
    const title = `${on ? "Hide" : "Show"} ${fullLabel(id).toLowerCase()}`;
    add(id, groupOf(id), title, true, flow(actions, flowId, title), hint);
  };
  toggle("tl", sh.timeline, "timeline", `${g.cmd}B`);
  toggle("notes", sh.notes, "notes");
  toggle("toolbar", sh.toolbar, "toolbar", `${g.optCmd}T`);
  toggle("quality", sh.quality, "quality");
  toggle("fbar", sh.fbar, "fbar");
  v("top", f.file, "top", `${g.cmd}↑`);
  v("bottom", f.file, "bottom", `${g.cmd}↓`);

  for (const m of s?.masked ?? []) {
    add(`unmask-${m.col}`, "Data", `Unmask ${m.col}`, true, () => actions.applyOp({ type: "unmask", col: m.col }));
  }
  return sortPalette(out);
}
