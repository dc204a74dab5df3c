// The vocabulary of commands shared by the menus, the palette and the grid's menus: one full label and one
// group per id. A label with two forms names the cursor's column when there is one.
export type CommandGroup = "File" | "Edit" | "Data" | "Privacy" | "Clean" | "View";

type Label = string | readonly [(col: string) => string, string];

const withCol = (on: (col: string) => string, off: string): Label => [on, off] as const;

const TABLE = [
  ["newfile", "New file…", "File"],
  ["open", "Open…", "File"],
  ["closefile", "Close", "File"],
  ["savesess", "Save session…", "File"],
  ["opensess", "Open session…", "File"],
  ["export", "Export as CSV…", "File"],
  ["exportchunked", "Export CSV in chunks…", "File"],
  ["exportx", "Export as Excel…", "File"],
  ["exporttsv", "Export as TSV…", "File"],
  ["exportparquet", "Export as Parquet…", "File"],
  ["exportjson", "Export as JSON…", "File"],
  ["saverecipe", "Save recipe…", "File"],
  ["applyrecipe", "Apply recipe…", "File"],
  ["find", "Find…", "Edit"],
  ["xsearch", "Search all files…", "Edit"],
  ["replace", "Find and replace…", "Edit"],
  ["goto", "Go to row…", "Edit"],
  ["undo", "Undo", "Edit"],
  ["redo", "Redo", "Edit"],
  ["ask", "Ask about this file…", "Data"],
  ["sum", withCol((c) => `Chart ${c}`, "Chart a column"), "Data"],
  ["chart", withCol((c) => `Chart ${c}`, "Chart a column"), "Data"],
  ["asc", withCol((c) => `Sort ${c} ascending`, "Sort ascending"), "Data"],
  ["desc", withCol((c) => `Sort ${c} descending`, "Sort descending"), "Data"],
  ["filtercell", "Filter to the selected value", "Data"],
  ["colour", "Colour cells or rows…", "Data"],
  ["clearsort", withCol((c) => `Remove the sort on ${c}`, "Remove the sort"), "Data"],
  ["clearf", "Clear all filters", "Data"],
  ["addcol", "Add computed column…", "Data"],
  ["renamecol", withCol((c) => `Rename column ${c}…`, "Rename column…"), "Data"],
  ["dropcol", withCol((c) => `Delete column ${c}`, "Delete column"), "Data"],
  ["filldown", withCol((c) => `Fill ${c} down to the last row`, "Fill down to the last row"), "Data"],
  ["pivot", "Pivot table…", "Data"],
  ["sql", "SQL console…", "Data"],
  ["join", "Join or compare with another file…", "Data"],
  ["rejects", "Lines that could not be read…", "File"],
  ["redact", "Mask personal data…", "Privacy"],
  ["maskcol", withCol((c) => `Mask column ${c}`, "Mask column"), "Privacy"],
  ["trim", withCol((c) => `Trim spaces in ${c}`, "Trim spaces"), "Clean"],
  ["upper", withCol((c) => `UPPER CASE ${c}`, "UPPER CASE"), "Clean"],
  ["lower", withCol((c) => `lower case ${c}`, "lower case"), "Clean"],
  ["title", withCol((c) => `Title Case ${c}`, "Title Case"), "Clean"],
  ["clean_currency", withCol((c) => `Clean currency formatting in ${c}`, "Clean currency formatting"), "Clean"],
  ["clean_ip", withCol((c) => `Clean IP addresses in ${c}`, "Clean IP addresses"), "Clean"],
  ["clean_email", withCol((c) => `Normalize emails in ${c}`, "Normalize emails"), "Clean"],
  ["split", withCol((c) => `Split ${c}…`, "Split a column…"), "Clean"],
  ["dates", withCol((c) => `Change the date format of ${c}…`, "Change date format…"), "Clean"],
  ["dedupe", "Remove duplicate rows…", "Clean"],
  ["matchfile", "Match names against another file…", "Data"],
  ["groupby", "Group and total rows…", "Clean"],
  ["unpivot", "Turn columns into rows…", "Clean"],
  ["similar", withCol((c) => `Merge similar spellings in ${c}…`, "Merge similar spellings…"), "Clean"],
  ["delrows", "Delete selected rows", "Edit"],
  ["tonumber", withCol((c) => `Convert ${c} to numbers…`, "Convert a column to numbers…"), "Clean"],
  ["tl", "Timeline", "View"],
  ["notes", "Notes", "View"],
  ["quality", "Column quality bars", "View"],
  ["toolbar", "Toolbar", "View"],
  ["fbar", "Formula bar", "View"],
  ["top", "Go to first row", "View"],
  ["bottom", "Go to last row", "View"],
  ["palette", "Command palette…", "View"],
] as const satisfies ReadonlyArray<readonly [string, Label, CommandGroup]>;

export type CommandId = (typeof TABLE)[number][0];

export const MenuCommands: ReadonlyArray<{ id: CommandId; label: Label; group: CommandGroup }> = TABLE.map(
  ([id, label, group]) => ({ id, label, group }),
);

const BY_ID = new Map(MenuCommands.map((c) => [c.id as string, c]));

export function fullLabel(id: CommandId, col?: string | null): string {
  const label = BY_ID.get(id)!.label;
  if (typeof label === "string") return label;
  return col ? label[0](col) : label[1];
}

export function groupOf(id: CommandId): CommandGroup {
  return BY_ID.get(id)!.group;
}
