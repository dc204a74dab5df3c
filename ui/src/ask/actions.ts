// The interface actions an answer asks for, carried out by what the root already has. An action's value holds its
// fields joined by tabs; an empty column field means the cursor's column, except where a kind gives the empty field
// a meaning of its own (every column for totals and for taking colours off, unfreezing for freeze).
import type { ChartSeed } from "../charts/panel";
import { toneOf } from "../commands/format";
import type { ExportFormat } from "../flows/words";
import type { FlowId } from "../menus/types";
import type { Op } from "../services";
import type { SheetTool, ToolStart } from "../sheet/sheet";
import { freezeUpTo, goToRow } from "../sheet/actions";
import type { ChartAsk, UiAct } from "./types";

// Dialogs and flows the root opens through its menus' own entries.
export type AssistantFlow = Extract<
  FlowId,
  "redact" | "compliance" | "batch" | "privacyscan" | "notes" | "savesess" | "opensess" | "saverecipe" | "applyrecipe" | "exportchunked"
>;

export type AssistantRail = "SQL" | "skipped lines" | "join and compare";

export interface PivotSeed {
  rowCol: string | null;
  colCol: string | null;
  measure: string | null;
  agg: string | null;
}

// What the root lends the assistant's actions; the root builds it from what it already has.
export interface AssistantRoot {
  readonly headers: readonly string[];
  // The grid's cursor: its row position and column index.
  readonly cursor: { row: number; col: number } | null;
  readonly viewRows: number;
  readonly qualityOn: boolean;

  recordOp(op: Op): void;
  setTotals(record: { cols: string[]; agg: string }): void;
  formatNumbers(col: string, format: string): void;
  // The number of leading columns kept in place; 0 unfreezes.
  freeze(frozen: number): void;
  fillDown(col: string, from: number, start: number | null): void;
  // The sheet's delete path: it asks first while the settings say so.
  deleteRows(): void;
  focusCell(row: number, col: number): void;

  openFind(seed: string): void;
  openSearch(seed: string): void;
  openTool(tool: SheetTool, start: ToolStart): void;
  openDates(col: string | null, pattern: string): void;
  openRail(kind: AssistantRail): void;
  // Forcing the number reading; docked or expanded as the rail last was.
  openValues(col: string): void;
  openPivot(seed: PivotSeed): void;
  openRename(col: string): void;
  // The summary panel on a column with the chart it starts on; it hides the timeline.
  openSummary(col: string, seed: ChartSeed): void;
  showTimeline(): void;
  setQuality(on: boolean): void;
  exportView(format: ExportFormat): void;
  splitByFile(col: string): void;
  runFlow(flow: AssistantFlow): void;
}

const EXPORTS: readonly string[] = ["csv", "xlsx", "tsv", "parquet", "json"];
const DEFAULT_DATE_PATTERN = "%Y-%m-%d";

type Act = (fields: readonly string[], root: AssistantRoot) => void;

const cursorColumn = (root: AssistantRoot): string | null =>
  root.cursor ? (root.headers[root.cursor.col] ?? null) : null;
// The field when given, else the cursor's column.
const columnOr = (field: string | undefined, root: AssistantRoot): string | null => field || cursorColumn(root);
const on = (field: string | undefined, root: AssistantRoot, go: (col: string) => void) => {
  const col = columnOr(field, root);
  if (col !== null) go(col);
};
const orNull = (field: string | undefined) => field || null;
const tool =
  (name: SheetTool, extra: Partial<ToolStart> = {}): Act =>
  (_, root) =>
    root.openTool(name, { col: cursorColumn(root), ...extra });

const ACTIONS: Record<string, Act> = {
  totals: ([col, agg], root) => root.setTotals({ cols: col ? [col] : [], agg: agg || "sum" }),
  highlight: ([col, kind, value, tone, scope], root) => {
    if (tone === "none") return root.recordOp({ type: "unhighlight", col: col || null });
    on(col, root, (c) =>
      root.recordOp({ type: "highlight", col: c, kind: kind ?? "", value: value ?? "", tone: toneOf(tone), row: scope === "row" }),
    );
  },
  format: ([col, format], root) => on(col, root, (c) => root.formatNumbers(c, format || "plain")),
  freeze: ([col], root) => root.freeze(col ? freezeUpTo(root.headers, col) : 0),
  // The formats the answer can name; the parts of a chunked export ask for their size.
  export: ([format], root) => {
    if (format === "chunked") root.runFlow("exportchunked");
    else root.exportView((EXPORTS.includes(format ?? "") ? format : "csv") as ExportFormat);
  },
  find: ([text], root) => root.openFind(text ?? ""),
  xsearch: ([text], root) => root.openSearch(text ?? ""),
  split: ([col, sep], root) => on(col, root, (c) => root.openTool("split", { col: c, sep: sep || " " })),
  dateformat: ([col, pattern], root) => root.openDates(columnOr(col, root), pattern || DEFAULT_DATE_PATTERN),
  redact: (_, root) => root.runFlow("redact"),
  filldown: ([col, start], root) => {
    // The count starts from a whole number only; anything else fills down as usual.
    const from = root.cursor?.row ?? 0;
    on(col, root, (c) => root.fillDown(c, from, /^-?\d{1,15}$/.test(start ?? "") ? Number(start) : null));
  },
  join: (_, root) => root.openRail("join and compare"),
  compare: (_, root) => root.openRail("join and compare"),
  stack: (_, root) => root.openRail("join and compare"),
  tonumber: ([col], root) => on(col, root, (c) => root.openValues(c)),
  pivot: ([row, col, measure, agg], root) =>
    root.openPivot({ rowCol: orNull(row), colCol: orNull(col), measure: orNull(measure), agg: orNull(agg) }),
  goto: ([where], root) => {
    const text = (where ?? "").trim().toLowerCase();
    const row = text === "last" ? (root.viewRows > 0 ? root.viewRows - 1 : null) : goToRow(text, root.viewRows);
    if (row !== null) root.focusCell(row, root.cursor?.col ?? 0);
  },
  splitfile: ([col], root) => on(col, root, (c) => root.splitByFile(c)),
  renamecol: ([col], root) => on(col, root, (c) => root.openRename(c)),
  sql: (_, root) => root.openRail("SQL"),
  rejects: (_, root) => root.openRail("skipped lines"),
  batch: (_, root) => root.runFlow("batch"),
  scan: (_, root) => root.runFlow("privacyscan"),
  certificate: (_, root) => root.runFlow("compliance"),
  notes: (_, root) => root.runFlow("notes"),
  timeline: (_, root) => root.showTimeline(),
  session_save: (_, root) => root.runFlow("savesess"),
  session_open: (_, root) => root.runFlow("opensess"),
  recipe_save: (_, root) => root.runFlow("saverecipe"),
  recipe_apply: (_, root) => root.runFlow("applyrecipe"),
  similar: tool("similar"),
  groupby: tool("groupby"),
  unpivot: tool("unpivot"),
  matchfile: tool("matchfile"),
  neardupes: tool("dedupe", { near: true }),
  quality: (_, root) => {
    if (!root.qualityOn) root.setQuality(true);
  },
  delrows: (_, root) => root.deleteRows(),
};

// Carries out one interface action of an answer; a kind not known here does nothing.
export function carryOut(action: UiAct, root: AssistantRoot): void {
  if (!Object.hasOwn(ACTIONS, action.kind)) return;
  ACTIONS[action.kind]!(action.value.split("\t"), root);
}

// Opens the summary panel on the chart's column, seeded with the answer's chart.
export function showChart(chart: ChartAsk, root: AssistantRoot): void {
  if (chart.col) root.openSummary(chart.col, { agg: chart.agg, measure: chart.measure, kind: chart.kind, split: chart.split });
}
