// The one top-level component: it composes the root's hooks (each in its own file under root/, with the state it
// owns) and lays out the window's regions. A new panel adds its rail body in `railBody` (root/Rails.tsx) and, when
// what it hosts needs one, a service in `RootServices` (services.ts), built in the one services object below.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { carryOut, showChart } from "./ask/actions";
import { useConversations } from "./ask/useConversations";
import { available, run } from "./commands/call";
import { activeTab, stepViewKey } from "./commands/status";
import { FocusTrap } from "./components/FocusTrap";
import { EmptyScreen } from "./EmptyScreen";
import { checkFonts } from "./fonts";
import { afterFirstPaint, later, loadLater } from "./later";
import { useFlows } from "./flows/useFlows";
import * as flows from "./flows/flows";
import type { ExportFormat } from "./flows/words";
import { KeyGlyphs } from "./menus/glyphs";
import { RootMenus, type MenuOpeners } from "./menus/RootMenus";
import { Layout } from "./prefs";
import type { MaskToApply } from "./privacy/rules";
import { RootChips } from "./root/Chips";
import { Notices } from "./root/Notices";
import { DockedPanels, ExpandedRail, type RailHost } from "./root/Rails";
import { RootContext, type RootServices } from "./services";
import { StatusBar } from "./root/StatusBar";
import { FilterBar, Toolbar } from "./root/Toolbar";
import { TypeWarmup } from "./root/TypeWarmup";
import { useAssistantRoot } from "./root/useAssistantRoot";
import { useBars } from "./root/useBars";
import { useBuilding } from "./root/useBuilding";
import { useCursor } from "./root/useCursor";
import { useDialogs, useSlot, type Slot } from "./root/useDialogs";
import { useDockOrder, useDocking, type PivotStart } from "./root/useDocking";
import { useNotices } from "./root/useNotices";
import { useQuality } from "./root/useQuality";
import { useRootActions } from "./root/useRootActions";
import { useOpQueue, useStatusPoll } from "./root/useStatus";
import { useTabEffects } from "./root/useTabEffects";
import { useColumnTotals, useTotalsRow } from "./root/useTotals";
import { sheetActions, sheetContext } from "./sheet/sheet";
import { FirstSteps } from "./startup/FirstSteps";
import { openSample, useStartUp } from "./startup/useStartUp";
import { useTabActions } from "./tabs/useTabActions";

// What the first frame does not show loads once it is painted.
const AskBox = later(() => import("./ask/AskBox").then((m) => m.AskBox));
const ChoiceDialog = later(() => import("./components/ChoiceDialog").then((m) => m.ChoiceDialog));
const ColourRulesDialog = later(() => import("./components/ColourRulesDialog").then((m) => m.ColourRulesDialog));
const ComplianceDialog = later(() => import("./privacy/ComplianceDialog").then((m) => m.ComplianceDialog));
const ContextMenu = later(() => import("./components/ContextMenu").then((m) => m.ContextMenu));
const FolderCleanupDialog = later(() => import("./combine/FolderCleanupDialog").then((m) => m.FolderCleanupDialog));
const FormulaBar = later(() => import("./root/FormulaBar").then((m) => m.FormulaBar));
// Drawn again only for a new status or new services: the root's other changes (a busy text, a panel opening) are
// nothing to the grid, whose drawing took a good part of the turn that opens a panel.
const GridHost = memo(later(() => import("./root/GridHost").then((m) => m.GridHost)));
const MaskDialog = later(() => import("./privacy/MaskDialog").then((m) => m.MaskDialog));
const RenameBar = later(() => import("./components/RenameBar").then((m) => m.RenameBar));
const RestoringCard = later(() => import("./startup/RestoringCard").then((m) => m.RestoringCard));
const SettingsDialog = later(() => import("./settings/SettingsDialog").then((m) => m.SettingsDialog));
const SheetBars = later(() => import("./sheet/SheetLayer").then((m) => m.SheetBars));
const SheetDialogs = later(() => import("./sheet/SheetLayer").then((m) => m.SheetDialogs));
const TabBar = later(() => import("./tabs/TabBar").then((m) => m.TabBar));
const Tour = later(() => import("./startup/Tour").then((m) => m.Tour));

export { POLL_MS } from "./root/useStatus";
export { RAIL_WIDTHS } from "./root/useDocking";

export function AppRoot({ children }: { children?: ReactNode }) {
  const notices = useNotices();
  const { showError, showErrors, showAdvice, flash, setBusy } = notices;
  const { status, statusRef, dataVersion, viewGeneration, poll, refresh } = useStatusPoll();
  const tab = activeTab(status);
  const tabId = tab?.id ?? 0;
  const headers = status?.headers ?? [];
  const usable = status?.query_mode ?? false;
  const building = status?.view_state === "building";
  const fileKey = tab?.path || status?.file || "";

  useEffect(() => new FocusTrap().start(), []);
  // The font check runs while the later parts' scripts are on their way.
  useEffect(
    () =>
      afterFirstPaint(() => {
        void loadLater();
        checkFonts(document.documentElement);
      }),
    [],
  );
  const bars = useBars(status);
  const { qualityOn, qualityBars, setQuality } = useQuality(status);
  const cur = useCursor(tabId);
  const { selection, cursor, focusCell, reportSelection, focusRequest, editRequest } = cur;
  const { recordOp, runInTurn, inTurn } = useOpQueue(refresh, showError);
  const docking = useDocking(setBusy);
  const { openRail, openSummary, openValues, toggleTimeline } = docking;
  const openPivot = useCallback((seed: PivotStart) => docking.openPivot(seed), [docking.openPivot]);
  const dialogs = useDialogs();
  const { confirm, openContextMenu, openColourRules, openRename } = dialogs;
  const layout = useMemo(() => new Layout(), []);
  const readToolbarHidden = bars.readToolbarHidden;

  // Start-up (the last run's files, or the first launch's sample and tour), autosave, warm-up and idle rest.
  const startUp = useStartUp(status, fileKey, { refresh, showAdvice, flash, layout });
  const rested = startUp.rested;
  const totalsRow = useTotalsRow(status, layout, fileKey);
  const menuOpeners = useRef<MenuOpeners | null>(null);

  const services = useMemo<RootServices>(
    () => ({
      refresh, recordOp, showError, showErrors, showAdvice, flash, setBusy, focusCell, openRail, openSummary,
      openValues, openPivot, toggleTimeline, confirm, layout, setQuality, readToolbarHidden, openContextMenu, openColourRules,
      openRename, reportSelection, focusRequest, editRequest, dataVersion, viewGeneration, totalsRow, rested,
      quality: { on: qualityOn, bars: qualityBars?.bars ?? null, key: qualityBars?.key ?? "" },
    }),
    [
      refresh, recordOp, showError, showErrors, showAdvice, flash, setBusy, focusCell, openRail, openSummary,
      openValues, openPivot, toggleTimeline, confirm, layout, setQuality, readToolbarHidden, openContextMenu, openColourRules, openRename,
      reportSelection, qualityOn, qualityBars, focusRequest, editRequest, dataVersion, viewGeneration, totalsRow,
      rested,
    ],
  );

  // The file, session and recipe flows, with the dialogs they open.
  const flowKit = useFlows(services, status, notices.flowExtra);
  const fs = flowKit.services;
  const sheet = status ? sheetActions(sheetContext(services, status)) : null;
  const totals = useColumnTotals(selection, dataVersion);
  const { setRailKind, setSummaryCol } = docking;
  const afterStop = useMemo(
    () => () => {
      setRailKind((k) => (k === "pivot" || k === "date format" ? null : k));
      setSummaryCol(null);
    },
    [setRailKind, setSummaryCol],
  );
  const { progress, stopping, stop } = useBuilding({ status, statusRef, refresh, flash, setBusy, afterStop });
  useTabEffects({ status, tabId, fileKey, layout, docking, focusCell, setCursor: cur.setCursor });
  useDockOrder(docking, status !== null);

  const tabActions = useTabActions({
    statusRef, runInTurn, confirm, showAdvice,
    ...(available("save_in_place") ? { saveInPlace: () => flows.saveInPlaceFlow(fs) } : {}),
    closePanels: () => {
      setSummaryCol(null);
      setRailKind((k) => (k === "skipped lines" ? k : null));
    },
  });
  const [askOpen, setAskOpen] = useState(false);
  const conversation = useConversations(status ? status.tabs.map((t) => t.id) : null, tabId);
  const actions = useRootActions({
    status, cursor, docking, bars, dialogs, quality: { qualityOn, setQuality }, fs, tabActions, startUp, sheet,
    menuOpeners, showAdvice, showError, setBusy, ask: { open: askOpen, setOpen: setAskOpen },
  });
  const assistantRoot = useAssistantRoot({ status, cursor, sheet, docking, fs, menuFlows: actions.menuFlows, menuOpeners, openDates: actions.openDates, openRename, recordOp, focusCell, qualityOn, setQuality, showAdvice });
  const { onAction, menuFlows, notYet } = actions;
  const rails: RailHost = {
    status, docking, dataVersion, cursorCol: actions.cursorCol, fs, recordOp, runInTurn, refresh, poll, showError,
    setBusy, openContextMenu, focusCell, openValues,
    applyPicks: (picks) => sheet?.applyPicks(picks),
  };
  // The notice's and the status bar's way in: the first column with problems, expanded.
  const fixFirstRogue = () => {
    const first = status?.rogue[0]?.col;
    if (!available("bad_values")) notYet();
    else if (first !== undefined) openValues(first, false, true);
  };

  // The masks one after another, then one refresh; a refusal stops the rest and goes back to the dialog. The
  // dialog hears of the masks before the refresh: it closes while the status is on its way, not after it.
  const applyMaskList = (list: readonly MaskToApply[]) => {
    const masked = inTurn(async () => {
      const { applyMasks } = await import("./privacy/rules");
      await applyMasks((op) => run("apply_op", op), list);
    });
    void inTurn(() => refresh());
    return masked;
  };

  const title = tab?.name || (status?.file ? status.file.split(/[/\\]/).at(-1) : "");
  const { toolbarShown, setToolbarShown } = bars;
  const { choice, setChoice, menu, setMenu, colourCol, setColourCol, renameCol, setRenameCol } = dialogs;
  return (
    <RootContext.Provider value={services}>
      <div className="app">
        <RootMenus
          status={status}
          cursor={cursor}
          rows={selection?.rows ?? null}
          cellText={selection ? selection.text : null}
          shown={actions.menuShown}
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
        {status && status.tabs.length > 0 && (
          <TabBar
            tabs={status.tabs}
            onSwitch={(i) => void tabActions.switchTab(i)}
            onClose={(i) => void tabActions.requestClose(i)}
            onCloseMany={(list) => void tabActions.closeMany(list)}
            onMove={(from, to) => void tabActions.moveTab(from, to)}
            openContextMenu={openContextMenu}
          />
        )}
        {toolbarShown && (
          <Toolbar
            hidden={bars.hidden}
            usable={usable}
            building={building}
            hasStatus={status !== null}
            hasHeaders={headers.length > 0}
            filterOpen={bars.filterOpen}
            hasFilters={(status?.filters ?? []).length > 0}
            timelineShown={docking.timelineShown}
            summaryOpen={docking.summaryCol !== null}
            railKind={docking.railKind}
            hasNotes={readNotes()}
            onAction={onAction}
            onExportFormat={(id) => void flows.exportViewFlow(fs, id as ExportFormat)}
          />
        )}
        {bars.formulaShown && (
          <FormulaBar
            selection={selection}
            building={building}
            onCommit={(sel, text) =>
              text.trim().startsWith("=") && sheet && sel.rowId !== null
                ? sheet.formulaPrompt(sel.rowId, sel.col, text)
                : void recordOp({ type: "edit", rid: sel.rowId, col: sel.col, value: text }, true)
            }
            onEdit={cur.requestEdit}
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
        {bars.filterOpen && (
          <FilterBar
            headers={headers}
            column={bars.filterCol}
            setColumn={bars.setFilterCol}
            onApply={(col, kind, value) => void recordOp({ type: "filter", col, kind, value })}
            onClose={() => bars.setFilterOpen(false)}
          />
        )}
        <RootChips status={status} recordOp={recordOp} runInTurn={runInTurn} />
        <FirstSteps
          key={dialogs.firstStepsKey}
          ready={usable && headers.length > 0}
          onRun={(id) => (id === "chart" ? actions.openChart() : onAction(id))}
        />
        <Notices
          notice={notices.notice}
          onDismiss={notices.clearNotice}
          status={status}
          dismissedRogue={notices.dismissedRogue}
          dismissedRejected={notices.dismissedRejected}
          onDismissRogue={notices.setDismissedRogue}
          onDismissRejected={notices.setDismissedRejected}
          onFixValues={fixFirstRogue}
          onSeeLines={() => openRail("skipped lines")}
        />
        <main className="main">
          {headers.length > 0 ? (
            (children ?? <GridHost status={status!} />)
          ) : startUp.restoring.length > 0 ? (
            <RestoringCard names={startUp.restoring} />
          ) : (
            <EmptyScreen
              onOpen={() => (menuFlows.open ?? (() => void actions.openFlow()))()}
              onSample={() =>
                void openSample({ refresh, showError }).then((ok) => ok && dialogs.setFirstStepsKey((k) => k + 1))
              }
              onHelp={() => menuOpeners.current?.help()}
            />
          )}
          <DockedPanels {...rails} />
        </main>
        <AskBox
          enabled={usable}
          open={askOpen}
          setOpen={setAskOpen}
          turns={conversation.turns}
          setTurns={conversation.setTurns}
          fileName={tab?.path || status?.file || title || ""}
          headers={headers}
          currentCol={actions.cursorCol}
          activeIndex={status?.tabs.findIndex((t) => t.active) ?? -1}
          onChart={(chart) => showChart(chart, assistantRoot)}
          onInterfaceAction={(a) => carryOut(a, assistantRoot)}
          onApplied={() => void refresh()}
          onStop={stopAsking}
          onHelp={() => menuOpeners.current?.help("tumo")}
        />
        <StatusBar
          status={status}
          flash={notices.flashText}
          busy={notices.busy}
          stopping={stopping}
          progress={progress}
          selection={selection && !available("column_totals") ? { ...selection, wholeColumn: false } : selection}
          totals={totals}
          onStopRead={() => void stop(["read"])}
          onStopView={() => void stop(["view"])}
          onStopAll={() => void stop(status?.cancellable ?? [])}
          onSkipped={() => openRail("skipped lines")}
          onRogue={fixFirstRogue}
        />
        <ExpandedRail {...rails} />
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
        <MaskHost scan={dialogs.maskScan} onApply={applyMaskList} onClose={dialogs.closeMask} />
        {dialogs.complianceOpen && (
          <ComplianceDialog
            headers={headers}
            rows={status?.view_rows ?? status?.total_rows ?? 0}
            exportedPath={flowKit.exportedPath}
            refresh={refresh}
            onClose={() => dialogs.setComplianceOpen(false)}
          />
        )}
        {dialogs.settingsTab !== null && (
          <SettingsDialog
            tab={dialogs.settingsTab}
            cleared={dialogs.copiesCleared}
            onClearWorkingCopies={actions.clearCopies}
            onClose={() => {
              dialogs.setSettingsTab(null);
              readToolbarHidden();
            }}
          />
        )}
        {startUp.tourOpen && (
          <Tour
            onClose={startUp.closeTour}
            onTry={(a) => {
              startUp.closeTour();
              actions.onTry(a);
            }}
            fileHasRows={(status?.view_rows ?? 0) > 0}
            onLoadSample={() => openSample({ refresh, showError })}
          />
        )}
        {sheet && (
          <SheetDialogs
            actions={sheet}
            fileKey={fileKey}
            viewRows={status?.view_rows ?? 0}
            headers={headers}
            activeIndex={status?.tabs.findIndex((t) => t.active) ?? -1}
          />
        )}
        {dialogs.batchOpen && (
          <FolderCleanupDialog headers={headers} filePath={tab?.path ?? null} onClose={() => dialogs.setBatchOpen(false)} />
        )}
        {menu && <ContextMenu key={menu.seq} x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
        {choice && (
          <ChoiceDialog
            title={choice.title}
            body={choice.body}
            actions={choice.actions.map((a) => ({ ...a, run: () => (setChoice(null), a.run()) }))}
            onClose={() => setChoice(null)}
          />
        )}
        {status && <TypeWarmup />}
        <span hidden data-restored={startUp.restored} />
        <span hidden data-cursor={cursor ? `${cursor.row},${cursor.col}` : ""} />
        <span hidden data-focus={focusRequest ? `${focusRequest.row}:${focusRequest.col}:${focusRequest.seq}` : ""} />
        <span hidden data-step-key={stepViewKey(status)} data-version={dataVersion} data-generation={viewGeneration} />
      </div>
    </RootContext.Provider>
  );
}

// Only the assistant's own work: "all" would stop every tab's loads and exports too.
function stopAsking() {
  for (const job of ["ask", "tidy"]) run("cancel", job).catch(() => undefined);
}

function readNotes(): boolean {
  try {
    return !!localStorage.getItem("zarnu.notes");
  } catch {
    return false;
  }
}

// The masking dialog, drawn from its own slot.
function MaskHost({
  scan,
  onApply,
  onClose,
}: {
  scan: Slot<Promise<unknown> | null>;
  onApply: (list: readonly MaskToApply[]) => Promise<void>;
  onClose: () => void;
}) {
  const asked = useSlot(scan);
  return asked ? <MaskDialog scan={asked} onApply={onApply} onClose={onClose} /> : null;
}
