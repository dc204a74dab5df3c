// What the menus, the palette and the shortcuts need of the application root: a snapshot of its state and
// one action per item. Actions left out belong to flows not built yet; their items keep their place and
// enabling rules and fall back to `notAvailable`.

// The parts of the `status` reply the menus read.
export interface StepNode {
  id: number;
  parent: number | null;
  label: string;
  kind: string;
  name?: string | null;
}

export interface MenuStatus {
  file: string;
  headers: string[];
  query_mode: boolean;
  current: number;
  nodes: StepNode[];
  view_rows: number;
  filters: ReadonlyArray<{ col: string }>;
  masked: ReadonlyArray<{ col: string }>;
  marks: ReadonlyArray<unknown>;
  paints: ReadonlyArray<unknown>;
  tabs?: ReadonlyArray<{ id: number; name: string; path?: string | null; active?: boolean }>;
}

export interface MenuState {
  status: MenuStatus | null;
  // The grid's cursor: row position and column index; null without one.
  cursor: { row: number; col: number } | null;
  // Rows of the grid's selection, first and last (inclusive); null without one.
  selection: { first: number; last: number } | null;
  // The text of the cell under the cursor.
  cellText: string | null;
  shown: {
    toolbar: boolean;
    fbar: boolean;
    quality: boolean;
    timeline: boolean;
    notes: boolean;
    ask: boolean;
    summary: boolean;
  };
}

export type Op = Record<string, unknown>;

// One optional action per item whose flow lives elsewhere; the key names the item.
export type FlowId =
  | "newfile"
  | "open"
  | "opensess"
  | "closefile"
  | "save"
  | "saveas"
  | "savesess"
  | "exportcsv"
  | "exportx"
  | "exporttsv"
  | "exportparquet"
  | "exportjson"
  | "exportchunked"
  | "splitby"
  | "sample"
  | "saverecipe"
  | "applyrecipe"
  | "batch"
  | "rejects"
  | "find"
  | "replace"
  | "xsearch"
  | "goto"
  | "delrows"
  | "insertabove"
  | "insertbelow"
  | "addrowend"
  | "clearf"
  | "colour"
  | "addcol"
  | "renamecol"
  | "filldown"
  | "summary"
  | "pivot"
  | "join"
  | "matchfile"
  | "sql"
  | "ask"
  | "tonumber"
  | "dates"
  | "split"
  | "money"
  | "dedupe"
  | "similar"
  | "groupby"
  | "unpivot"
  | "redact"
  | "compliance"
  | "privacyscan"
  | "audit"
  | "wipe"
  | "toolbar"
  | "fbar"
  | "quality"
  | "timeline"
  | "notes"
  | "palette"
  | "settings"
  | "tour"
  | "help"
  | "filterrows"
  | "top"
  | "bottom";

export interface MenuActions {
  // Records one operation through the root's apply path (apply, error notice, refresh).
  applyOp(op: Op): void;
  // Moves to a step of the tree.
  jump(step: number): void;
  // Said by an item whose flow is not connected yet.
  notAvailable(label: string): void;
  flows: Partial<Record<FlowId, () => void>>;
  // The palette's extras: find a text in the sheet, move the cursor to a cell.
  findText?: (text: string) => void;
  goToCell?: (row: number, col: number) => void;
}

// One named command to the back end: its reply, or a rejection with its failure text.
export type { Call } from "../commands/call";

// The failure text of a rejected call, on one line.
export function failureText(e: unknown): string {
  const text = typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
  return text.split("\n")[0] ?? text;
}
