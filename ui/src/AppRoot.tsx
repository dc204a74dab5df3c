// The one top-level component: it owns the last status reply, polls for it, decides when the grid reads its rows
// again, lays out the window's regions and feeds the notices and the status bar.
import {
  startTransition,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { flushSync } from "react-dom";
import { NOT_YET, available, run } from "./commands/call";
import { friendlyError } from "./commands/errors";
import { setMemoViewKey } from "./commands/memo";
import { ChipBar, type Chip } from "./components/ChipBar";
import { ChoiceDialog, type Choice } from "./components/ChoiceDialog";
import { ColourRulesDialog } from "./components/ColourRulesDialog";
import { ContextMenu, type MenuItem } from "./components/ContextMenu";
import { RenameBar } from "./components/RenameBar";
import { FocusTrap } from "./components/FocusTrap";
import { Rail } from "./components/Rail";
import { PanelHeader } from "./components/PanelHeader";
import { TEXT_INPUT } from "./components/inputs";
import { EmptyScreen } from "./EmptyScreen";
import { dockOrder, type DockKind } from "./root/docking";
import { GridHost } from "./root/GridHost";
import { RootContext, type Op, type RootServices } from "./root/services";
import { TypeWarmup } from "./root/TypeWarmup";
import { Notices, type RootNotice } from "./root/Notices";
import { Layout, readFlag, writeItem } from "./prefs";
import { useEscape } from "./components/escape";
import { RejectsPanel } from "./rejects/RejectsPanel";
import { StatusBar, type ColumnTotals, type SelectionReport } from "./root/StatusBar";
import { activeTab, memoKeyOf, stepViewKey, type Status } from "./commands/status";
import { readFirstRows } from "./grid/firstRows";
import { FilterBar, Toolbar, shortcut, type ToolbarAction } from "./root/Toolbar";
import { buildProgress, filterTag } from "./words";
import { totalsCell, totalsLabel, totalsRequest } from "./root/totals";
import { readNumberFormats } from "./prefs";
import { ruleTag, ruleTitle } from "./wording";
import { RootMenus, guardedCall } from "./menus/RootMenus";
import type { FlowId, MenuState } from "./menus/types";
import { NotesPanel } from "./menus/NotesPanel";
import { KeyGlyphs } from "./menus/glyphs";
import { toneOf } from "./commands/format";
import { TabBar } from "./tabs/TabBar";
import { useTabActions } from "./tabs/useTabActions";
import { TimelinePanel } from "./timeline/TimelinePanel";
import * as flows from "./flows/flows";
import { useFlows } from "./flows/useFlows";
import type { ExportFormat } from "./flows/words";
import { useStartUp, openSample } from "./startup/useStartUp";
import { RestoringCard } from "./startup/RestoringCard";
import { Tour } from "./startup/Tour";
import { FirstSteps } from "./startup/FirstSteps";
import type { TryAction } from "./startup/tour";
import { SettingsDialog, type SettingsTab } from "./settings/SettingsDialog";
import { clearWorkingCopies } from "./settings/clearCopies";
import { DatePanel } from "./dates/DatePanel";
import { SqlConsole } from "./sql/SqlConsole";
import { SheetBars, SheetDialogs } from "./sheet/SheetLayer";
import { sheetActions, sheetContext, sheetFlows } from "./sheet/sheet";

export const POLL_MS = 700;
const FLASH_MS = 2500;

// Rail kinds and the widths they start at.
export const RAIL_WIDTHS: Record<string, number> = {
  summary: 340,
  timeline: 240,
  notes: 300,
  pivot: 460,
  SQL: 460,
  "skipped lines": 460,
  "values that are not numbers": 460,
  "date format": 460,
  "join and compare": 460,
};

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function isStatus(v: unknown): v is Status {
  return v !== null && typeof v === "object" && Array.isArray((v as Status).headers) && Array.isArray((v as Status).tabs);
}

export function AppRoot({ children }: { children?: ReactNode }) {
  const [status, setStatus] = useState<Status | null>(null);
  const [dataVersion, setDataVersion] = useState(0);
  const [viewGeneration, setViewGeneration] = useState(0);
  const [notice, setNotice] = useState<RootNotice | null>(null);
  const [flashText, setFlashText] = useState("");
  const [busy, setBusyText] = useState("");
  const [stopping, setStopping] = useState(false);
  const [progress, setProgress] = useState(0);
  const [dismissedRogue, setDismissedRogue] = useState("");
  const [dismissedRejected, setDismissedRejected] = useState(0);
  const [toolbarShown, setToolbarShown] = useState(true);
  const [formulaShown, setFormulaShown] = useState(true);
  const [timelineShown, setTimelineShown] = useState(true);
  const [summaryCol, setSummaryCol] = useState<string | null>(null);
  const [summaryExpanded, setSummaryExpanded] = useState(false);
  const [railKind, setRailKind] = useState<string | null>(null);
  const [railExpanded, setRailExpanded] = useState(false);
  const [filterOpen, setFilterOpen] = useState(false);
  const [filterCol, setFilterCol] = useState("");
  const [hidden, setHidden] = useState<string[]>([]);
  const [choice, setChoice] = useState<{ title: string; body: string; actions: Choice[] } | null>(null);
  // The grid's last report with the tab it was made on: a report from before a switch is no selection.
  const [selectionOf, setSelectionOf] = useState<{ tab: number; report: SelectionReport } | null>(null);
  const reportedTab = useRef(0);
  const [focusRequest, setFocusRequest] = useState<{ row: number; col: number; seq: number; quiet?: boolean } | null>(
    null,
  );
  // Where the cursor is: where the root last sent it, or where the grid last reported it.
  const [cursor, setCursor] = useState<{ row: number; col: number } | null>(null);
  const [totals, setTotals] = useState<ColumnTotals | null | undefined>(null);
  const [totalsRow, setTotalsRow] = useState<{ label: string; cells: Record<string, string> } | null>(null);
  const [editRequest, setEditRequest] = useState(0);
  const layout = useMemo(() => new Layout(), []);
  const [menu, setMenu] = useState<{ x: number; y: number; items: readonly MenuItem[]; seq: number } | null>(null);
  const [colourCol, setColourCol] = useState<string | null>(null);
  const [renameCol, setRenameCol] = useState<string | null>(null);
  const [qualityOn, setQualityOn] = useState(() => readFlag("zarnu.quality"));
  const [qualityBars, setQualityBars] = useState<{ bars: Record<string, unknown>; key: string } | null>(null);

  const polling = useRef<Promise<void> | null>(null);
  const seen = useRef<{ headers?: number; current?: number; view?: string }>({});
  const statusRef = useRef<Status | null>(null);
  const opQueue = useRef<Promise<unknown>>(Promise.resolve());
  const docked = useRef<DockKind[]>([]);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // One poll at a time: a poll asked while one is in flight joins it.
  const poll = useCallback((): Promise<void> => {
    if (polling.current) return polling.current;
    const p = run("status")
      .then(
        async (reply) => {
          if (!isStatus(reply)) return;
          const last = seen.current;
          // Headers that were not there before come with their first rows, so the grid draws them at once, and
          // that drawing is made now rather than behind whatever else waits on the page.
          const first = !last.headers && reply.headers.length > 0;
          if (first) await readFirstRows(String(activeTab(reply)?.id ?? 0), reply.current);
          let raise = false;
          if (last.headers !== undefined && last.headers !== reply.headers.length) raise = true;
          last.headers = reply.headers.length;
          if (last.current !== reply.current) {
            last.current = reply.current;
            raise = true;
          }
          if (last.view !== reply.view_state) {
            last.view = reply.view_state;
            raise = true;
          }
          const apply = () => {
            if (raise) setDataVersion((v) => v + 1);
            // An unchanged reply keeps the old object, so nothing on the page is drawn again.
            if (!sameJson(statusRef.current, reply)) {
              statusRef.current = reply;
              setStatus(reply);
            }
          };
          if (first) flushSync(apply);
          else apply();
        },
        () => {},
      )
      .finally(() => {
        polling.current = null;
      });
    polling.current = p;
    return p;
  }, []);

  useEffect(() => {
    void poll();
    const timer = setInterval(() => {
      if (typeof document !== "undefined" && document.hidden) return;
      void poll();
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [poll]);

  useEffect(() => new FocusTrap().start(), []);

  const readToolbarHidden = useCallback(() => {
    run("settings_get").then(
      (s) => {
        const list = (s as { toolbar_hidden?: unknown } | null)?.toolbar_hidden;
        if (Array.isArray(list)) setHidden(list.filter((x): x is string => typeof x === "string"));
      },
      () => {},
    );
  }, []);
  useEffect(() => {
    writeItem("zarnu.highlight", null);
    readToolbarHidden();
  }, [readToolbarHidden]);

  const setQuality = useCallback((on: boolean) => {
    setQualityOn(on);
    writeItem("zarnu.quality", on ? "1" : "0");
  }, []);

  setMemoViewKey(memoKeyOf(status));

  const refresh = useCallback(
    async (keepPlace = false) => {
      // A poll already in flight may have been sent before the command that asks for this refresh.
      const inFlight = polling.current;
      if (inFlight) await inFlight;
      await poll();
      setDataVersion((v) => v + 1);
      if (!keepPlace) setViewGeneration((v) => v + 1);
    },
    [poll],
  );

  const showError = useCallback((e: unknown) => setNotice({ lines: [friendlyError(e)], tone: "bad" }), []);
  const showErrors = useCallback(
    (lines: readonly string[]) => setNotice({ lines: lines.map((l) => friendlyError(l)), tone: "bad" }),
    [],
  );
  const showAdvice = useCallback((text: string) => setNotice({ lines: [text], tone: "warn" }), []);
  const flash = useCallback((text: string) => {
    clearTimeout(flashTimer.current);
    setFlashText(text);
    flashTimer.current = setTimeout(() => setFlashText(""), FLASH_MS);
  }, []);
  const setBusy = useCallback((text: string) => setBusyText(text), []);
  const focusCell = useCallback((row: number, col: number, quiet = false) => {
    setFocusRequest((f) => ({ row, col, seq: (f?.seq ?? 0) + 1, ...(quiet ? { quiet } : {}) }));
    setCursor({ row, col });
  }, []);
  // No selection reported over none sets nothing: a grid appearing reports none in the middle of the file's first
  // screen, and setting a state to what it holds still draws the whole root again.
  const hasSelection = useRef(false);
  const reportSelection = useCallback((report: SelectionReport | null) => {
    if (!report && !hasSelection.current) return;
    hasSelection.current = report !== null;
    setSelectionOf(report ? { tab: reportedTab.current, report } : null);
    if (report?.at) setCursor(report.at);
  }, []);

  // Operations are applied one after another, each followed by a refresh.
  const recordOp = useCallback(
    (op: Op, keepPlace = false) => {
      const next = opQueue.current.then(async () => {
        try {
          await run("apply_op", op);
          await refresh(keepPlace);
        } catch (e) {
          showError(e);
        }
      });
      opQueue.current = next;
      return next;
    },
    [refresh, showError],
  );

  // Several commands in turn, then one refresh; the first failure stops the rest.
  const runInTurn = useCallback(
    (calls: ReadonlyArray<() => Promise<unknown>>) => {
      const next = opQueue.current.then(async () => {
        try {
          for (const c of calls) await c();
        } catch (e) {
          showError(e);
        }
        await refresh();
      });
      opQueue.current = next;
      return next;
    },
    [refresh, showError],
  );

  const openRail = useCallback((kind: string | null, expanded?: boolean) => {
    setRailKind(kind);
    if (kind === null) setRailExpanded(false);
    else if (expanded !== undefined) setRailExpanded(expanded);
  }, []);
  const openSummary = useCallback(
    (col: string | null, expanded = false, _fromToolbar = false) => {
      setSummaryCol(col);
      if (col !== null) {
        setBusy("Summarizing column");
        setSummaryExpanded(expanded);
        setTimelineShown(false);
      }
    },
    [setBusy],
  );
  const toggleTimeline = useCallback(() => setTimelineShown((t) => !t), []);
  const confirm = useCallback((c: { title: string; body: string; actions: Choice[] }) => setChoice(c), []);
  // Each opening is a new menu, so it takes the focus again even at the same place.
  const openContextMenu = useCallback(
    (x: number, y: number, items: readonly MenuItem[]) => setMenu((m) => ({ x, y, items, seq: (m?.seq ?? 0) + 1 })),
    [],
  );
  const openColourRules = useCallback((col: string) => setColourCol(col), []);
  const openRename = useCallback((col: string) => setRenameCol(col), []);

  // Start-up (the last run's files, or the first launch's sample and tour), autosave, warm-up and idle rest.
  const startUp = useStartUp(status, activeTab(status)?.path || status?.file || "", { refresh, showAdvice, flash, layout });
  const rested = startUp.rested;
  const [settingsTab, setSettingsTab] = useState<SettingsTab | null>(null);
  const [copiesCleared, setCopiesCleared] = useState(0);
  const [datePanel, setDatePanel] = useState<{
    column: string | null;
    pattern: string | null;
    format: string | null;
    reading?: string;
  } | null>(null);
  const [firstStepsKey, setFirstStepsKey] = useState(0);
  const menuOpeners = useRef<{ palette(): void; help(): void } | null>(null);

  const services = useMemo<RootServices>(
    () => ({
      refresh, recordOp, showError, showErrors, showAdvice, flash, setBusy, focusCell, openRail, openSummary,
      toggleTimeline, confirm, layout, setQuality, readToolbarHidden, openContextMenu, openColourRules, openRename,
      reportSelection, focusRequest, editRequest, dataVersion, viewGeneration, totalsRow, rested,
      quality: { on: qualityOn, bars: qualityBars?.bars ?? null, key: qualityBars?.key ?? "" },
    }),
    [
      refresh, recordOp, showError, showErrors, showAdvice, flash, setBusy, focusCell, openRail, openSummary,
      toggleTimeline, confirm, layout, setQuality, readToolbarHidden, openContextMenu, openColourRules, openRename,
      reportSelection, qualityOn, qualityBars, focusRequest, editRequest, dataVersion, viewGeneration, totalsRow,
      rested,
    ],
  );

  // The file, session and recipe flows, with the dialogs they open.
  const clearNotice = useCallback(() => setNotice(null), []);
  const showErrorLines = useCallback(
    (lines: readonly string[]) => setNotice({ lines: lines.map((l) => l || "\u00a0"), tone: "bad" }),
    [],
  );
  const flowExtra = useMemo(() => ({ clearNotice, showErrorLines }), [clearNotice, showErrorLines]);
  const flowKit = useFlows(services, status, flowExtra);
  const fs = flowKit.services;
  const sheet = status ? sheetActions(sheetContext(services, status)) : null;

  // Derived values.
  const headers = status?.headers ?? [];
  const usable = status?.query_mode ?? false;
  const building = status?.view_state === "building";
  const tab = activeTab(status);
  const tabId = tab?.id ?? 0;
  // Set while drawing, so the grid's report in its effects of this drawing counts for this tab.
  reportedTab.current = tabId;
  const selection = selectionOf && selectionOf.tab === tabId ? selectionOf.report : null;
  const tabCount = status?.tabs.length ?? 0;
  const fileKey = tab?.path || status?.file || "";

  // Quality bars: 400 ms after the last change of what they depend on, for every header; a late answer is
  // dropped and the request cancelled. Not asked at all while this version has no body for it.
  const stepKey = stepViewKey(status);
  const headerKey = headers.join("\u0001");
  const qualityWanted =
    qualityOn && available("column_quality") && status !== null && status.ingest !== "running" && !building && headers.length > 0;
  useEffect(() => {
    if (!qualityWanted) return;
    let live = true;
    const cols = headerKey.split("\u0001");
    const t = setTimeout(() => {
      run("column_quality", cols).then(
        (bars) => {
          if (live && bars && typeof bars === "object") setQualityBars({ bars: bars as Record<string, unknown>, key: stepKey });
        },
        () => {},
      );
    }, 400);
    return () => {
      live = false;
      clearTimeout(t);
      void run("cancel", "quality").catch(() => {});
    };
  }, [qualityWanted, stepKey, headerKey, status?.view_state, status?.ingest]);

  // The totals row: asked again when the record, the file, the step, the tab, the headers or the formats change;
  // a late answer is dropped and a failure hides the row.
  const totalsAsk = usable && available("totals_row") ? totalsRequest(layout.get(fileKey).totals, headers) : null;
  const totalsKey = totalsAsk ? JSON.stringify([totalsAsk, fileKey, stepKey, headerKey]) : "";
  useEffect(() => {
    if (!totalsKey) {
      setTotalsRow(null);
      return;
    }
    let live = true;
    const [ask, file] = JSON.parse(totalsKey) as [{ cols: string[]; agg: string }, string];
    run("totals_row", ask.cols, ask.agg).then(
      (reply) => {
        if (!live) return;
        const values = (reply ?? {}) as Record<string, number | null>;
        const formats = readNumberFormats(file);
        const cells = Object.fromEntries(Object.entries(values).map(([c, v]) => [c, totalsCell(v, formats[c])]));
        setTotalsRow({ label: totalsLabel(ask.agg), cells });
      },
      () => live && setTotalsRow(null),
    );
    return () => {
      live = false;
    };
  }, [totalsKey]);

  // Whole-column totals: 150 ms after the selection becomes one whole column, kept for that column and version.
  const wholeColumn = selection?.wholeColumn && available("column_totals") ? selection.col : null;
  useEffect(() => {
    // Set only when it changes: setting a state to what it holds still draws the whole root again, here in the
    // middle of a file's first screen.
    const cleared = wholeColumn ? undefined : null;
    if (totals !== cleared) setTotals(cleared);
    if (!wholeColumn) return;
    let live = true;
    const t = setTimeout(() => {
      run("column_totals", wholeColumn).then(
        (reply) => live && setTotals(reply as ColumnTotals),
        () => live && setTotals(null),
      );
    }, 150);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [wholeColumn, dataVersion]);

  // An expanded rail collapses to its docked place on Escape.
  useEscape(() => setRailExpanded(false), railKind !== null && railExpanded);

  // The building bar: 5 at once, then up the curve every 200 ms.
  useEffect(() => {
    if (!building) {
      setProgress(0);
      return;
    }
    const began = Date.now();
    setProgress(5);
    const t = setInterval(() => setProgress((p) => buildProgress(p, (Date.now() - began) / 1000)), 200);
    return () => clearInterval(t);
  }, [building]);

  // The stopping flag clears once nothing runs.
  useEffect(() => {
    if (stopping && (status?.cancellable.length ?? 0) === 0) setStopping(false);
  }, [stopping, status]);

  // The filter bar's column goes when the file no longer has it.
  useEffect(() => {
    if (status && status.headers.length > 0 && filterCol && !status.headers.includes(filterCol)) setFilterCol("");
  }, [status, filterCol]);

  // A file shown for the first time in its tab puts the cursor on its first cell; going back to a tab leaves the
  // cursor to its grid, so a move asked right after a switch (a search hit) is not undone.
  const placed = useRef(new Set<string>());
  useEffect(() => {
    const file = status?.file ?? "";
    if (!file) setCursor(null);
    if (!file || headers.length === 0) return;
    const key = `${tabId}\u0001${file}`;
    if (placed.current.has(key)) return;
    placed.current.add(key);
    // Quiet: the poll that first sees a tab may come while a box or window has the keys. Not urgent: the grid's
    // first rows are drawn and painted first, the cursor after them.
    startTransition(() => focusCell(0, 0, true));
  }, [status?.file, tabId, headers.length, focusCell]);

  // Switching or closing a tab clears the summary and the rail (the skipped lines follow the new tab).
  const lastTab = useRef(tabId);
  useEffect(() => {
    if (lastTab.current === tabId) return;
    lastTab.current = tabId;
    // Only what changes is set, as for the totals above.
    if (summaryCol !== null) setSummaryCol(null);
    if (railKind !== null && railKind !== "skipped lines") setRailKind(null);
  }, [tabId]);

  // Closing the last tab of a file throws the notes away (a window without files keeps one empty tab).
  const fileTabs = status?.tabs.filter((t) => t.path).length ?? 0;
  const hadTabs = useRef(false);
  useEffect(() => {
    if (fileTabs > 0) hadTabs.current = true;
    else if (hadTabs.current) {
      hadTabs.current = false;
      writeItem("zarnu.notes", null);
      writeItem("zarnu.notes.path", null);
      setRailKind((k) => (k === "notes" ? null : k));
    }
  }, [fileTabs]);

  useEffect(() => layout.touch(fileKey), [layout, fileKey]);

  // Docking: at most two of summary, rail and timeline; the one opened longest ago gives way.
  const open: DockKind[] = [];
  if (summaryCol !== null && !summaryExpanded) open.push("summary");
  if (railKind !== null && !railExpanded) open.push("rail");
  if (timelineShown && status) open.push("timeline");
  const openKey = open.join(",");
  useEffect(() => {
    const { order, close } = dockOrder(docked.current, openKey ? (openKey.split(",") as DockKind[]) : []);
    docked.current = order;
    if (close === "summary") setSummaryCol(null);
    else if (close === "rail") openRail(null);
    else if (close === "timeline") setTimelineShown(false);
  }, [openKey, openRail]);

  const notYet = useCallback(() => showAdvice(NOT_YET), [showAdvice]);
  const tabActions = useTabActions({
    statusRef, runInTurn, confirm, showAdvice,
    ...(available("save_in_place") ? { saveInPlace: () => flows.saveInPlaceFlow(fs) } : {}),
    closePanels: () => {
      setSummaryCol(null);
      setRailKind((k) => (k === "skipped lines" ? k : null));
    },
  });

  const openFlow = useCallback(() => flows.openFilesFlow(fs), [fs]);

  const onAction = (a: ToolbarAction) => {
    switch (a) {
      case "open":
        void openFlow();
        return;
      case "filter":
        setFilterOpen((o) => !o);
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
        else openSummary(headers[0] ?? null, true, true);
        return;
      case "pivot":
        if (railKind === "pivot") openRail(null);
        else if (!available("pivot")) notYet();
        else {
          setBusy("Generating pivot table");
          openRail("pivot", true);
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
        if (!available("ask")) notYet();
        return;
      case "redact":
        if (!available("scan_pii")) notYet();
        return;
      case "compliance":
        if (!available("apply_bates")) notYet();
        return;
      case "export":
        void flows.exportViewFlow(fs, "csv");
        return;
      case "search":
        menuOpeners.current?.palette();
        return;
    }
  };

  // The date panel starts on the settings' pattern and reading when none is handed to it.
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
    [openRail],
  );
  const openSettings = useCallback((tab: SettingsTab = "general") => setSettingsTab(tab), []);
  const clearCopies = useCallback(
    () =>
      void clearWorkingCopies({ confirm, showAdvice, showError, cleared: () => setCopiesCleared((n) => n + 1) }),
    [confirm, showAdvice, showError],
  );
  const openChart = () => {
    const col = headers.find((h) => h !== "__rid") ?? null;
    if (!available("summarize")) notYet();
    else if (col !== null) openSummary(col, true);
  };
  const onTry = (a: TryAction) => {
    if (a === "chart") openChart();
    else if (a === "search") menuOpeners.current?.palette();
    else onAction(a);
  };
  const startUpFlows: Partial<Record<FlowId, () => void>> = {
    settings: () => openSettings(),
    tour: startUp.openTour,
    dates: () => openDates(null),
    sql: () => onAction("sql"),
    rejects: () => openRail("skipped lines"),
    wipe: clearCopies,
  };

  // What the menus, the palette and the shortcuts open through the root; the menus carry out the rest.
  const cursorCol = cursor && headers[cursor.col] !== undefined ? headers[cursor.col]! : null;
  const ifBuilt = (command: string, go: () => void) => () => (available(command) ? go() : notYet());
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
      if (i >= 0) void tabActions.requestClose(i);
    },
    toolbar: () => setToolbarShown((t) => !t),
    fbar: () => setFormulaShown((f) => !f),
    quality: () => setQuality(!qualityOn),
    timeline: toggleTimeline,
    notes: () => onAction("notes"),
    filterrows: () => setFilterOpen((o) => !o),
    summary: ifBuilt("summarize", () => openSummary(summaryCol === null ? cursorCol : null, true)),
    pivot: () => onAction("pivot"),
    join: () => onAction("join"),
    sql: () => onAction("sql"),
    ask: () => onAction("ask"),
    redact: () => onAction("redact"),
    compliance: () => onAction("compliance"),
    exportcsv: () => onAction("export"),
    colour: () => openColourRules(cursorCol ?? headers[0] ?? ""),
    ...(cursorCol !== null ? { renamecol: () => openRename(cursorCol) } : {}),
    ...startUpFlows,
    ...(sheet ? sheetFlows(sheet) : {}),
  };
  const menuShown: MenuState["shown"] = {
    toolbar: toolbarShown,
    fbar: formulaShown,
    quality: qualityOn,
    timeline: timelineShown,
    notes: railKind === "notes",
    ask: false,
    summary: summaryCol !== null,
  };

  // Stop cancels only what its button names, never every kind of work of every tab.
  const stop = useCallback(
    async (names: readonly string[]) => {
      const s = statusRef.current;
      const wasBuilding = s?.view_state === "building";
      setStopping(true);
      for (const n of names) {
        try {
          await run("cancel", n);
        } catch (e) {
          console.error(e);
        }
      }
      const parent = s ? s.nodes.find((n) => n.id === s.current)?.parent : null;
      if (wasBuilding && parent !== null && parent !== undefined) {
        try {
          await run("jump", parent);
        } catch (e) {
          console.error(e);
        }
      }
      setBusyText("");
      setProgress(0);
      setRailKind((k) => (k === "pivot" || k === "date format" ? null : k));
      setSummaryCol(null);
      flash("Stopped");
      await refresh();
    },
    [flash, refresh],
  );

  // Chips.
  const filterChips: Chip[] = (status?.filters ?? []).map((f, i) => ({
    key: `f${i}`,
    name: f.shown || f.col,
    tag: filterTag(f),
    remove: () => void runInTurn([() => run("remove_filter", i)]),
  }));
  const maskChips: Chip[] = (status?.masked ?? []).map((m) => ({
    key: `m${m.col}`,
    name: m.col,
    tag: m.mode,
    remove: () => void recordOp({ type: "unmask", col: m.col }),
  }));
  const markChips: Chip[] = (status?.marks ?? []).map((m, i) => ({
    key: `c${i}`,
    name: m.col,
    tag: ruleTag(m),
    tone: toneOf(m.tone),
    tooltip: ruleTitle(m),
    remove: () => void recordOp({ type: "unhighlight", col: m.col, kind: m.kind, value: m.value }),
  }));

  const title = tab?.name || (status?.file ? status.file.split(/[/\\]/).at(-1) : "");
  // The docked panels built so far; the others still show their slot.
  const railBody = (expanded: boolean) =>
    railKind === "SQL" ? (
      <SqlConsole
        key={tab?.id ?? 0}
        headers={headers}
        filePath={tab?.path ?? status?.file ?? null}
        expanded={expanded}
        onExpand={() => setRailExpanded(!expanded)}
        onJob={(text) => setBusy(text ?? "")}
        onClose={() => openRail(null)}
      />
    ) : railKind === "date format" && datePanel ? (
      <DatePanel
        key={tab?.id ?? 0}
        headers={headers}
        cursorColumn={cursorCol}
        column={datePanel.column}
        pattern={datePanel.pattern}
        preferredPattern={datePanel.format}
        {...(datePanel.reading ? { preferredReading: datePanel.reading } : {})}
        expanded={expanded}
        onExpand={() => setRailExpanded(!expanded)}
        onColumn={(column) => setDatePanel((d) => (d ? { ...d, column } : d))}
        onApply={(op) => void recordOp(op as unknown as Op)}
        onClose={() => openRail(null)}
      />
    ) : railKind === "skipped lines" ? (
      <RejectsPanel
        key={tab?.id ?? 0}
        headers={headers}
        dataVersion={dataVersion}
        expanded={expanded}
        onExpand={() => setRailExpanded(!expanded)}
        onAdded={() => void refresh()}
        onClose={() => openRail(null)}
      />
    ) : null;
  const dockedPanels = (
    <>
      {railKind === "notes" && (
        <Rail kind="notes" fallback={RAIL_WIDTHS.notes!}>
          <NotesPanel close={() => openRail(null)} call={guardedCall} available={available} />
        </Rail>
      )}
      {railKind !== null && railKind !== "notes" && !railExpanded && (
        <Rail kind={railKind} fallback={RAIL_WIDTHS[railKind] ?? 460}>
          {railBody(false) ?? (
            <>
              <PanelHeader title={railKind} onClose={() => openRail(null)} onExpand={() => setRailExpanded(true)} />
              <div className="rail-slot" data-slot={`rail-${railKind}`} />
            </>
          )}
        </Rail>
      )}
      {timelineShown && status && (
        <Rail kind="timeline" fallback={RAIL_WIDTHS.timeline!}>
          <TimelinePanel
            key={tabId}
            nodes={status.nodes}
            current={status.current}
            tabCount={tabCount}
            onJump={(id) => void runInTurn([() => run("jump", id)])}
            onRename={(id, name) => void run("rename_node", id, name).then(() => poll(), showError)}
            onDelete={(id) => void runInTurn([() => run("delete_node", id)])}
            onClose={() => setTimelineShown(false)}
            openContextMenu={openContextMenu}
            recipes={{
              onSaveRecipe: (upTo) => void flows.saveRecipeFlow(fs, upTo),
              onImportRecipe: () => void flows.importRecipeFlow(fs),
              onApplyToTabs: () => void flows.applyToTabsFlow(fs),
            }}
          />
        </Rail>
      )}
    </>
  );

  return (
    <RootContext.Provider value={services}>
      <div className="app">
        <RootMenus
          status={status}
          cursor={cursor}
          rows={selection?.rows ?? null}
          cellText={selection ? selection.text : null}
          shown={menuShown}
          flows={menuFlows}
          openers={menuOpeners}
          centre={
            title ? (
              <span className="mb-doc" title={tab?.path ?? status?.file ?? ""}>
                <span className="mb-doc-icon" aria-hidden="true">
                  ▤
                </span>
                {title}
              </span>
            ) : undefined
          }
          right={
            <button
              type="button"
              className={`mb-toggle${toolbarShown ? " active" : ""}`}
              title={`${toolbarShown ? "Hide" : "Show"} toolbar (${KeyGlyphs.optCmd}T)`}
              aria-label="Toggle toolbar"
              aria-pressed={toolbarShown}
              onClick={() => setToolbarShown((t) => !t)}
            >
              <span aria-hidden="true">▦</span> Toolbar <span aria-hidden="true">{toolbarShown ? "▴" : "▾"}</span>
            </button>
          }
        />
        {tabCount > 0 && (
          <TabBar
            tabs={status!.tabs}
            onSwitch={(i) => void tabActions.switchTab(i)}
            onClose={(i) => void tabActions.requestClose(i)}
            onCloseMany={(list) => void tabActions.closeMany(list)}
            onMove={(from, to) => void tabActions.moveTab(from, to)}
            openContextMenu={openContextMenu}
          />
        )}
        {toolbarShown && (
          <Toolbar
            hidden={hidden}
            usable={usable}
            building={building}
            hasStatus={status !== null}
            hasHeaders={headers.length > 0}
            filterOpen={filterOpen}
            hasFilters={filterChips.length > 0}
            timelineShown={timelineShown}
            summaryOpen={summaryCol !== null}
            railKind={railKind}
            hasNotes={readNotes()}
            onAction={onAction}
            onExportFormat={(id) => void flows.exportViewFlow(fs, id as ExportFormat)}
          />
        )}
        {formulaShown && (
          <FormulaBar
            selection={selection}
            building={building}
            onCommit={(sel, text) =>
              text.trim().startsWith("=") && sheet && sel.rowId !== null
                ? sheet.formulaPrompt(sel.rowId, sel.col, text)
                : void recordOp({ type: "edit", rid: sel.rowId, col: sel.col, value: text }, true)
            }
            onEdit={() => setEditRequest((n) => n + 1)}
          />
        )}
        {renameCol !== null && headers.includes(renameCol) && (
          <RenameBar
            key={renameCol}
            col={renameCol}
            names={headers}
            onApply={(op) => void recordOp(op)}
            onClose={() => setRenameCol(null)}
          />
        )}
        {sheet && <SheetBars actions={sheet} headers={headers} />}
        {filterOpen && (
          <FilterBar
            headers={headers}
            column={filterCol}
            setColumn={setFilterCol}
            onApply={(col, kind, value) => void recordOp({ type: "filter", col, kind, value })}
            onClose={() => setFilterOpen(false)}
          />
        )}
        {markChips.length > 0 && (
          <ChipBar
            label="Coloured"
            title="Colours on the sheet. Nothing in the file changes, and each one is a step on the timeline."
            chips={markChips}
            onClearAll={() => void recordOp({ type: "unhighlight", col: null })}
          />
        )}
        {maskChips.length > 0 && (
          <ChipBar
            label="Redacted"
            title="Masked in view and export"
            colour="warn"
            chips={maskChips}
            onClearAll={() => void runInTurn((status?.masked ?? []).map((m) => () => run("apply_op", { type: "unmask", col: m.col })))}
          />
        )}
        {filterChips.length > 0 && (
          <ChipBar
            label="Filters"
            title="All filters must match"
            chips={filterChips}
            onClearAll={() =>
              void runInTurn(filterChips.map((_, i) => () => run("remove_filter", filterChips.length - 1 - i)))
            }
          />
        )}
        <FirstSteps
          key={firstStepsKey}
          ready={usable && headers.length > 0}
          onRun={(id) => (id === "chart" ? openChart() : onAction(id))}
        />
        <Notices
          notice={notice}
          onDismiss={() => setNotice(null)}
          status={status}
          dismissedRogue={dismissedRogue}
          dismissedRejected={dismissedRejected}
          onDismissRogue={setDismissedRogue}
          onDismissRejected={setDismissedRejected}
          onFixValues={() => (available("bad_values") ? openRail("values that are not numbers", true) : notYet())}
          onSeeLines={() => openRail("skipped lines")}
        />
        <main className="main">
          {headers.length > 0 ? (
            (children ?? <GridHost status={status!} />)
          ) : startUp.restoring.length > 0 ? (
            <RestoringCard names={startUp.restoring} />
          ) : (
            <EmptyScreen
              onOpen={() => (menuFlows.open ?? (() => void openFlow()))()}
              onSample={() =>
                void openSample({ refresh, showError }).then((ok) => ok && setFirstStepsKey((k) => k + 1))
              }
              onHelp={() => menuOpeners.current?.help()}
            />
          )}
          {dockedPanels}
        </main>
        <StatusBar
          status={status}
          flash={flashText}
          busy={busy}
          stopping={stopping}
          progress={progress}
          selection={selection && !available("column_totals") ? { ...selection, wholeColumn: false } : selection}
          totals={totals}
          onStopRead={() => void stop(["read"])}
          onStopView={() => void stop(["view"])}
          onStopAll={() => void stop(status?.cancellable ?? [])}
          onSkipped={() => openRail("skipped lines")}
          onRogue={() => (available("bad_values") ? openRail("values that are not numbers", true) : notYet())}
        />
        {railKind !== null && railExpanded && (
          <div className="modal rail-expanded" onPointerDown={(e) => e.target === e.currentTarget && setRailExpanded(false)}>
            <div className="dlg-box large">
              {railBody(true) ?? (
                <>
                  <PanelHeader title={railKind} expanded onExpand={() => setRailExpanded(false)} onClose={() => openRail(null)} />
                  <div className="rail-slot" data-slot={`rail-${railKind}`} />
                </>
              )}
            </div>
          </div>
        )}
        {colourCol !== null && (
          <ColourRulesDialog
            column={colourCol}
            columns={headers}
            hasRules={(status?.marks ?? []).some((m) => m.col === colourCol)}
            onColumn={setColourCol}
            onSave={(rule) => {
              setColourCol(null);
              void recordOp({ type: "highlight", ...rule });
            }}
            onRemove={() => {
              setColourCol(null);
              void recordOp({ type: "unhighlight", col: colourCol });
            }}
            onClose={() => setColourCol(null)}
          />
        )}
        {flowKit.dialogs}
        {settingsTab !== null && (
          <SettingsDialog
            tab={settingsTab}
            cleared={copiesCleared}
            onClearWorkingCopies={clearCopies}
            onClose={() => {
              setSettingsTab(null);
              readToolbarHidden();
            }}
          />
        )}
        {startUp.tourOpen && (
          <Tour
            onClose={startUp.closeTour}
            onTry={(a) => {
              startUp.closeTour();
              onTry(a);
            }}
            fileHasRows={(status?.view_rows ?? 0) > 0}
            onLoadSample={() => openSample({ refresh, showError })}
          />
        )}
        {sheet && <SheetDialogs actions={sheet} fileKey={fileKey} viewRows={status?.view_rows ?? 0} />}
        {menu && <ContextMenu key={menu.seq} x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
        {choice && (
          <ChoiceDialog
            title={choice.title}
            body={choice.body}
            actions={choice.actions.map((a) => ({ ...a, run: () => (setChoice(null), a.run()) }))}
            onClose={() => setChoice(null)}
          />
        )}
        <TypeWarmup />
        <span hidden data-restored={startUp.restored} />
        <span hidden data-cursor={cursor ? `${cursor.row},${cursor.col}` : ""} />
        <span hidden data-focus={focusRequest ? `${focusRequest.row}:${focusRequest.col}:${focusRequest.seq}` : ""} />
        <span hidden data-step-key={stepViewKey(status)} data-version={dataVersion} data-generation={viewGeneration} />
      </div>
    </RootContext.Provider>
  );
}

function readNotes(): boolean {
  try {
    return !!localStorage.getItem("zarnu.notes");
  } catch {
    return false;
  }
}

// The formula bar: the cursor cell's reference and text. Enter or leaving the input records a changed text;
// Escape puts the cell's text back.
function FormulaBar({
  selection,
  building,
  onCommit,
  onEdit,
}: {
  selection: SelectionReport | null;
  building: boolean;
  onCommit: (sel: SelectionReport, text: string) => void;
  onEdit: () => void;
}) {
  const [text, setText] = useState(selection?.text ?? "");
  const original = selection?.text ?? "";
  const cell = selection ? `${selection.rowId}:${selection.col}:${original}` : "";
  // What was last sent for this cell, so leaving the input after Enter does not record it twice.
  const sent = useRef("");
  useEffect(() => {
    setText(original);
    sent.current = "";
  }, [cell, original]);
  const usable = selection !== null && selection.rowId !== null && !building;
  const commit = () => {
    if (!usable || text === original || sent.current === text) return;
    sent.current = text;
    onCommit(selection, text);
  };
  return (
    <div className="fbar" role="group" aria-label="Formula bar">
      <span className="fbar-ref">{selection ? selection.ref : "—"}</span>
      <input
        {...TEXT_INPUT}
        className="fbar-input"
        aria-label="Cell text"
        disabled={!usable}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            commit();
          } else if (e.key === "Escape") {
            e.preventDefault();
            setText(original);
          }
        }}
      />
      <button type="button" className="tb ghost" title="Edit this cell in the sheet (F2)" disabled={!usable} onClick={onEdit}>
        Edit
      </button>
    </div>
  );
}
