// What the toolbar, the menus, the palette, the shortcuts and the tour open through the root; the menus carry out
// the rest themselves.
import { useCallback } from "react";
import { NOT_YET, available, run } from "../commands/call";
import type { Status } from "../commands/status";
import * as flows from "../flows/flows";
import type { MenuOpeners } from "../menus/RootMenus";
import type { FlowId, MenuState } from "../menus/types";
import { clearWorkingCopies } from "../settings/clearCopies";
import type { SettingsTab } from "../settings/SettingsDialog";
import { setSheetUi, sheetFlows, type sheetActions } from "../sheet/sheet";
import type { StartUp } from "../startup/useStartUp";
import type { TryAction } from "../startup/tour";
import type { useTabActions } from "../tabs/useTabActions";
import type { ToolbarAction } from "./Toolbar";
import type { Bars } from "./useBars";
import type { Dialogs } from "./useDialogs";
import type { Docking } from "./useDocking";

export interface ActionHost {
  status: Status | null;
  cursor: { row: number; col: number } | null;
  docking: Docking;
  bars: Bars;
  dialogs: Dialogs;
  quality: { qualityOn: boolean; setQuality(on: boolean): void };
  fs: flows.FlowServices;
  tabActions: ReturnType<typeof useTabActions>;
  startUp: StartUp;
  sheet: ReturnType<typeof sheetActions> | null;
  menuOpeners: { current: MenuOpeners | null };
  showAdvice(text: string): void;
  showError(e: unknown): void;
  setBusy(text: string): void;
  ask: { open: boolean; setOpen(open: boolean): void };
}

export function useRootActions(h: ActionHost) {
  const { status, docking: d, bars, dialogs, fs, showAdvice, showError } = h;
  const { openRail, openSummary, toggleTimeline, railKind, summaryCol } = d;
  const headers = status?.headers ?? [];
  const notYet = useCallback(() => showAdvice(NOT_YET), [showAdvice]);
  const openFlow = useCallback(() => flows.openFilesFlow(fs), [fs]);
  const cursor = h.cursor;
  const cursorCol = cursor && headers[cursor.col] !== undefined ? headers[cursor.col]! : null;
  const firstColumn = headers.find((x) => x !== "__rid") ?? null;

  const onAction = (a: ToolbarAction) => {
    switch (a) {
      case "open":
        void openFlow();
        return;
      case "filter":
        bars.setFilterOpen((o) => !o);
        return;
      case "timeline":
        toggleTimeline();
        return;
      case "notes":
        if (railKind === "notes") openRail(null);
        else openRail("notes", false);
        return;
      case "summarize":
        if (summaryCol !== null) openSummary(null);
        else if (!available("summarize")) notYet();
        else openSummary(cursorCol ?? firstColumn, true, true);
        return;
      case "pivot":
        if (railKind === "pivot") openRail(null);
        else if (!available("pivot")) notYet();
        else {
          h.setBusy("Generating pivot table");
          d.openPivot({ rowCol: cursorCol }, true);
        }
        return;
      case "join":
        if (railKind === "join and compare") openRail(null);
        else if (!available("join_targets")) notYet();
        else openRail("join and compare", true);
        return;
      case "sql":
        // The console opens whole; what it cannot run yet says so itself.
        if (railKind === "SQL") openRail(null);
        else openRail("SQL", true);
        return;
      case "ask":
        h.ask.setOpen(true);
        return;
      case "redact":
        if (!available("scan_pii")) notYet();
        else dialogs.openMask();
        return;
      case "compliance":
        if (!available("get_compliance_certificate")) notYet();
        else dialogs.setComplianceOpen(true);
        return;
      case "export":
        void flows.exportViewFlow(fs, "csv");
        return;
      case "search":
        h.menuOpeners.current?.palette();
        return;
    }
  };

  // The date panel starts on the settings' pattern and reading when none is handed to it.
  const { setDatePanel } = d;
  const openDates = useCallback(
    (column: string | null, pattern: string | null = null) => {
      const show = (prefs: { date_format?: unknown; date_reading?: unknown } | null) => {
        const format = typeof prefs?.date_format === "string" ? prefs.date_format : null;
        const reading = typeof prefs?.date_reading === "string" ? prefs.date_reading : undefined;
        setDatePanel({ column, pattern, format, ...(reading ? { reading } : {}) });
        openRail("date format", true);
      };
      run("settings_get").then(
        (prefs) => show(prefs as Parameters<typeof show>[0]),
        () => show(null),
      );
    },
    [openRail, setDatePanel],
  );
  const { setSettingsTab, setCopiesCleared, confirm } = dialogs;
  const openSettings = useCallback((tab: SettingsTab = "general") => setSettingsTab(tab), [setSettingsTab]);
  const clearCopies = useCallback(
    () =>
      void clearWorkingCopies({ confirm, showAdvice, showError, cleared: () => setCopiesCleared((n) => n + 1) }),
    [confirm, showAdvice, showError, setCopiesCleared],
  );
  const openChart = () => {
    const col = cursorCol ?? firstColumn;
    if (!available("summarize")) notYet();
    else if (col !== null) openSummary(col, true, true);
  };
  const onTry = (a: TryAction) => {
    if (a === "chart") openChart();
    else if (a === "search") h.menuOpeners.current?.palette();
    else onAction(a);
  };
  const startUpFlows: Partial<Record<FlowId, () => void>> = {
    settings: () => openSettings(),
    tour: h.startUp.openTour,
    dates: () => openDates(null),
    sql: () => onAction("sql"),
    rejects: () => openRail("skipped lines"),
    wipe: clearCopies,
  };

  const ifBuilt = (command: string, go: () => void) => () => (available(command) ? go() : notYet());
  const { qualityOn, setQuality } = h.quality;
  const sheet = h.sheet;
  const menuFlows: Partial<Record<FlowId, () => void>> = {
    open: () => void openFlow(),
    newfile: () => void flows.newFileFlow(fs),
    opensess: () => void flows.openSessionFlow(fs),
    save: () => void flows.saveInPlaceFlow(fs),
    saveas: () => void flows.saveAsFlow(fs),
    savesess: () => void flows.saveSessionFlow(fs),
    exportx: () => void flows.exportViewFlow(fs, "xlsx"),
    exporttsv: () => void flows.exportViewFlow(fs, "tsv"),
    exportparquet: () => void flows.exportViewFlow(fs, "parquet"),
    exportjson: () => void flows.exportViewFlow(fs, "json"),
    exportchunked: () => void flows.exportChunksFlow(fs),
    ...(cursorCol !== null ? { splitby: () => void flows.exportSplitByFlow(fs, cursorCol) } : {}),
    sample: () => void flows.exportSampleFlow(fs),
    saverecipe: () => void flows.saveRecipeFlow(fs),
    applyrecipe: () => void flows.importRecipeFlow(fs),
    privacyscan: () => void flows.savePrivacyScanFlow(fs),
    audit: () => void flows.saveRecordFlow(fs),
    closefile: () => {
      const i = status?.tabs.findIndex((t) => t.active) ?? -1;
      if (i >= 0) void h.tabActions.requestClose(i);
    },
    toolbar: () => bars.setToolbarShown((t) => !t),
    fbar: () => bars.setFormulaShown((f) => !f),
    quality: () => setQuality(!qualityOn),
    timeline: toggleTimeline,
    notes: () => onAction("notes"),
    filterrows: () => bars.setFilterOpen((o) => !o),
    summary: ifBuilt("summarize", () => openSummary(summaryCol === null ? cursorCol : null, true)),
    pivot: () => onAction("pivot"),
    join: () => onAction("join"),
    matchfile: ifBuilt("match_preview", () => setSheetUi({ tool: "matchfile" })),
    batch: ifBuilt("batch_run", () => dialogs.setBatchOpen(true)),
    sql: () => onAction("sql"),
    ask: () => onAction("ask"),
    redact: () => onAction("redact"),
    compliance: () => onAction("compliance"),
    exportcsv: () => onAction("export"),
    colour: () => dialogs.openColourRules(cursorCol ?? headers[0] ?? ""),
    ...(cursorCol !== null ? { renamecol: () => dialogs.openRename(cursorCol) } : {}),
    ...(cursorCol !== null ? { tonumber: ifBuilt("number_plan", () => d.openValues(cursorCol, true)) } : {}),
    ...startUpFlows,
    ...(sheet ? sheetFlows(sheet) : {}),
  };
  const menuShown: MenuState["shown"] = {
    toolbar: bars.toolbarShown,
    fbar: bars.formulaShown,
    quality: qualityOn,
    timeline: d.timelineShown,
    notes: railKind === "notes",
    ask: h.ask.open,
    summary: summaryCol !== null,
  };

  return { onAction, onTry, openChart, openFlow, openDates, clearCopies, notYet, cursorCol, menuFlows, menuShown };
}
