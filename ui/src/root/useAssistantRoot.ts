// The assistant's way to the root: the entries its actions need, made of the root's own flows, panels and sheet
// actions, so an answer does nothing the menus could not do the same way (deleting rows asks first, a tool whose
// command is not built says so).
import { useMemo, useRef } from "react";
import type { AssistantRoot } from "../ask/actions";
import { NOT_YET, available } from "../commands/call";
import type { Status } from "../commands/status";
import * as flows from "../flows/flows";
import type { MenuOpeners } from "../menus/RootMenus";
import type { FlowId } from "../menus/types";
import type { Op } from "../services";
import { openSheetTool, type SheetActions, type SheetTool } from "../sheet/sheet";
import type { Docking } from "./useDocking";

export interface AssistantRootHost {
  status: Status | null;
  cursor: { row: number; col: number } | null;
  sheet: SheetActions | null;
  docking: Docking;
  fs: flows.FlowServices;
  menuFlows: Partial<Record<FlowId, () => void>>;
  menuOpeners: { current: MenuOpeners | null };
  openDates(column: string | null, pattern: string | null): void;
  openRename(col: string): void;
  recordOp(op: Op): Promise<unknown>;
  focusCell(row: number, col: number): void;
  qualityOn: boolean;
  setQuality(on: boolean): void;
  showAdvice(text: string): void;
}

// The commands each tool needs before it opens, as the menus check them.
const TOOL_COMMANDS: Record<SheetTool, readonly string[]> = {
  split: ["preview_split"],
  dedupe: ["preview_dedupe"],
  similar: ["similar_values"],
  groupby: ["reshape_preview"],
  unpivot: ["reshape_preview"],
  matchfile: ["match_preview"],
  money: ["signed_amount_expr", "run_sql"],
};

// Reads the host as it is when an action runs, so an answer that arrives after other changes acts on the sheet
// shown now.
export function assistantRoot(host: () => AssistantRootHost): AssistantRoot {
  const notYet = () => host().showAdvice(NOT_YET);
  return {
    get headers() {
      return host().status?.headers ?? [];
    },
    get cursor() {
      return host().cursor;
    },
    get viewRows() {
      return host().status?.view_rows ?? 0;
    },
    get qualityOn() {
      return host().qualityOn;
    },
    recordOp: (op) => void host().recordOp(op),
    setTotals: (record) => host().sheet?.totalsOf(record),
    formatNumbers: (col, format) => host().sheet?.formatNumbers(col, format),
    freeze: (frozen) => host().sheet?.freeze(frozen),
    fillDown: (col, from, start) => void host().sheet?.fillDown(col, from, false, start),
    deleteRows: () => host().sheet?.deleteRows(),
    focusCell: (row, col) => host().focusCell(row, col),
    openFind: (seed) => host().menuOpeners.current?.find(seed),
    openSearch: (seed) => host().menuOpeners.current?.xsearch(seed),
    openTool: (tool, start) => (TOOL_COMMANDS[tool].every(available) ? openSheetTool(tool, start) : notYet()),
    openDates: (col, pattern) => host().openDates(col, pattern),
    // The SQL console and the join panel open expanded, as from the toolbar; the skipped lines as the rail was.
    openRail: (kind) => host().docking.openRail(kind, kind === "skipped lines" ? undefined : true),
    openValues: (col) => (available("number_plan") ? host().docking.openValues(col, true) : notYet()),
    openPivot: (seed) => (available("pivot") ? host().docking.openPivot(seed) : notYet()),
    openRename: (col) => host().openRename(col),
    openSummary: (col, seed) => (available("summarize") ? host().docking.openSummary(col, false, false, seed) : notYet()),
    showTimeline: () => host().docking.setTimelineShown(true),
    setQuality: (on) => host().setQuality(on),
    exportView: (format) => void flows.exportViewFlow(host().fs, format),
    splitByFile: (col) => void flows.exportSplitByFlow(host().fs, col),
    runFlow: (flow) => (host().menuFlows[flow] ?? notYet)(),
  };
}

// One object for the life of the root, reading what the root has at its last draw.
export function useAssistantRoot(host: AssistantRootHost): AssistantRoot {
  const latest = useRef(host);
  latest.current = host;
  return useMemo(() => assistantRoot(() => latest.current), []);
}
