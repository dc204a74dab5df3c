// The panels beside the sheet: the notes, the one rail (docked, or expanded over the sheet) and the timeline. A
// new panel's body goes in `railBody`; what opens it goes through the root's services.
import type { ReactNode } from "react";
import { available, run } from "../commands/call";
import type { Status } from "../commands/status";
import type { MenuItem } from "../components/ContextMenu";
import { PanelHeader } from "../components/PanelHeader";
import { Rail } from "../components/Rail";
import * as flows from "../flows/flows";
import { guardedCall } from "../menus/RootMenus";
import type { MadeView, Op } from "../services";
import { singlePick } from "../sheet/oneOf";
import { RAIL_WIDTHS, type Docking } from "./useDocking";
import { later } from "../later";

// What the first frame does not show loads once it is painted.
// The chart panel's label fonts are looked up once it loads, while the window is at rest.
const ChartPanel = later(() => import("../charts/ChartPanel").then((m) => (m.warmChartPanel(), m.ChartPanel)));
const DatePanel = later(() => import("../dates/DatePanel").then((m) => m.DatePanel));
const FixValuesPanel = later(() => import("../values/FixValuesPanel").then((m) => m.FixValuesPanel));
const JoinPanel = later(() => import("../combine/JoinPanel").then((m) => m.JoinPanel));
const NotesPanel = later(() => import("../menus/NotesPanel").then((m) => m.NotesPanel));
const PivotPanel = later(() => import("../pivot/PivotPanel").then((m) => m.PivotPanel));
const RejectsPanel = later(() => import("../rejects/RejectsPanel").then((m) => m.RejectsPanel));
const SqlConsole = later(() => import("../sql/SqlConsole").then((m) => m.SqlConsole));
const TimelinePanel = later(() => import("../timeline/TimelinePanel").then((m) => m.TimelinePanel));

export interface RailHost {
  status: Status | null;
  docking: Docking;
  dataVersion: number;
  cursorCol: string | null;
  fs: flows.FlowServices;
  recordOp(op: Op): Promise<void>;
  runInTurn(calls: ReadonlyArray<() => Promise<unknown>>): Promise<void>;
  refresh(keepPlace?: boolean, made?: MadeView): Promise<void>;
  poll(): Promise<void>;
  showError(e: unknown): void;
  setBusy(text: string): void;
  openContextMenu(x: number, y: number, items: readonly MenuItem[]): void;
  focusCell(row: number, col: number, quiet?: boolean): void;
  // The chart panel's clicks: each column's one-of filter replaced by the value, or lifted for none.
  applyPicks(picks: ReadonlyArray<{ col: string; value: string | null }>): void;
  openValues(column: string, forced?: boolean, expanded?: boolean): void;
}

function chartBody(h: RailHost, expanded: boolean): ReactNode {
  const { status, docking: d } = h;
  const col = d.summaryCol;
  if (col === null || !status) return null;
  const filters = status.filters ?? [];
  return (
    <ChartPanel
      key={status.tabs.find((t) => t.active)?.id ?? 0}
      column={col}
      headers={status.headers}
      dataVersion={h.dataVersion}
      seed={d.chartSeed}
      expanded={expanded}
      onExpand={() => d.setSummaryExpanded(!expanded)}
      onColumn={(c, replaced) => d.moveSummary(c, replaced ?? null)}
      replaced={d.replacedCol}
      suggestAt={d.suggestAt}
      onFilter={h.applyPicks}
      picked={(c) => singlePick(filters, c)}
      onClose={() => d.openSummary(null)}
      onBusy={h.setBusy}
      onForceNumber={(c) => h.openValues(c, true)}
      memory={d.chartMemory}
    />
  );
}

// The rail's body for its kind, or null for a kind whose panel is not built yet (its slot shows instead).
function railBody(h: RailHost, expanded: boolean): ReactNode {
  const { status, docking: d } = h;
  const tab = status?.tabs.find((t) => t.active);
  const headers = status?.headers ?? [];
  const key = tab?.id ?? 0;
  const onExpand = () => d.setRailExpanded(!expanded);
  const onClose = () => d.openRail(null);
  if (d.railKind === "SQL")
    return (
      <SqlConsole
        key={key}
        headers={headers}
        filePath={tab?.path ?? status?.file ?? null}
        expanded={expanded}
        onExpand={onExpand}
        onJob={(text) => h.setBusy(text ?? "")}
        onClose={onClose}
      />
    );
  if (d.railKind === "date format" && d.datePanel) {
    const start = d.datePanel;
    return (
      <DatePanel
        key={key}
        headers={headers}
        cursorColumn={h.cursorCol}
        column={start.column}
        pattern={start.pattern}
        preferredPattern={start.format}
        {...(start.reading ? { preferredReading: start.reading } : {})}
        expanded={expanded}
        onExpand={onExpand}
        onColumn={(column) => d.setDatePanel((p) => (p ? { ...p, column } : p))}
        onApply={(op) => void h.recordOp(op as unknown as Op)}
        onClose={onClose}
      />
    );
  }
  if (d.railKind === "values that are not numbers" && d.valuesPanel) {
    const start = d.valuesPanel;
    return (
      <FixValuesPanel
        key={key}
        column={start.column}
        forced={start.forced}
        rogue={status?.rogue ?? []}
        filtered={(status?.filters ?? []).length > 0}
        dataVersion={h.dataVersion}
        expanded={expanded}
        onExpand={onExpand}
        onApply={(op) => h.recordOp(op as unknown as Op)}
        // Going to a value docks the panel so the sheet shows, with the cursor on the cell.
        onGoTo={(pos, col) => {
          d.setRailExpanded(false);
          h.focusCell(pos, Math.max(0, headers.indexOf(col)));
        }}
        onColumn={(column) => d.setValuesPanel({ column, forced: false })}
        onClose={onClose}
      />
    );
  }
  if (d.railKind === "pivot")
    return (
      <PivotPanel
        key={key}
        headers={headers}
        dataVersion={h.dataVersion}
        seed={d.pivotSeed}
        expanded={expanded}
        onExpand={onExpand}
        onBusy={h.setBusy}
        onChoice={d.setPivotSeed}
        onClose={onClose}
      />
    );
  if (d.railKind === "join and compare")
    return (
      <JoinPanel
        key={key}
        currentName={tab?.name || (status?.file ? status.file.split(/[/\\]/).at(-1)! : "") || "this file"}
        headers={headers}
        activeIndex={status?.tabs.findIndex((t) => t.active) ?? -1}
        expanded={expanded}
        onExpand={onExpand}
        onDone={(made) => {
          // The joined tab is drawn from the reply, in the drawing that closes the panel.
          void h.refresh(false, {
            reply: made,
            alongside: () => {
              d.openSummary(null);
              d.openRail(null);
            },
          });
        }}
        onClose={onClose}
      />
    );
  if (d.railKind === "skipped lines")
    return (
      <RejectsPanel
        key={key}
        headers={headers}
        dataVersion={h.dataVersion}
        expanded={expanded}
        onExpand={onExpand}
        onAdded={() => void h.refresh()}
        onClose={onClose}
      />
    );
  return null;
}

function slot(h: RailHost, kind: string, expanded: boolean): ReactNode {
  const d = h.docking;
  return (
    railBody(h, expanded) ?? (
      <>
        <PanelHeader
          title={kind}
          {...(expanded ? { expanded: true } : {})}
          onExpand={() => d.setRailExpanded(!expanded)}
          onClose={() => d.openRail(null)}
        />
        <div className="rail-slot" data-slot={`rail-${kind}`} />
      </>
    )
  );
}

// The docked panels at the right of the sheet.
export function DockedPanels(h: RailHost) {
  const { status, docking: d } = h;
  const kind = d.railKind;
  return (
    <>
      {d.summaryCol !== null && !d.summaryExpanded && status && (
        <Rail kind="summary" fallback={RAIL_WIDTHS.summary!}>
          {chartBody(h, false)}
        </Rail>
      )}
      {kind === "notes" && (
        <Rail kind="notes" fallback={RAIL_WIDTHS.notes!}>
          <NotesPanel close={() => d.openRail(null)} call={guardedCall} available={available} />
        </Rail>
      )}
      {kind !== null && kind !== "notes" && !d.railExpanded && (
        <Rail kind={kind} fallback={RAIL_WIDTHS[kind] ?? 460}>
          {slot(h, kind, false)}
        </Rail>
      )}
      {d.timelineShown && status && (
        <Rail kind="timeline" fallback={RAIL_WIDTHS.timeline!}>
          <TimelinePanel
            key={status.tabs.find((t) => t.active)?.id ?? 0}
            nodes={status.nodes}
            current={status.current}
            tabCount={status.tabs.length}
            onJump={(id) => void h.runInTurn([() => run("jump", id)])}
            onRename={(id, name) => void run("rename_node", id, name).then(() => h.poll(), h.showError)}
            onDelete={(id) => void h.runInTurn([() => run("delete_node", id)])}
            onClose={() => d.setTimelineShown(false)}
            openContextMenu={h.openContextMenu}
            recipes={{
              onSaveRecipe: (upTo) => void flows.saveRecipeFlow(h.fs, upTo),
              onImportRecipe: () => void flows.importRecipeFlow(h.fs),
              onApplyToTabs: () => void flows.applyToTabsFlow(h.fs),
            }}
          />
        </Rail>
      )}
    </>
  );
}

// The rail expanded over the sheet; a press outside its box docks it again.
export function ExpandedRail(h: RailHost) {
  const d = h.docking;
  return (
    <>
      {d.railKind !== null && d.railExpanded && (
        <div className="modal rail-expanded" onPointerDown={(e) => e.target === e.currentTarget && d.setRailExpanded(false)}>
          <div className="dlg-box large">{slot(h, d.railKind, true)}</div>
        </div>
      )}
      {d.summaryCol !== null && d.summaryExpanded && h.status && (
        <div className="modal rail-expanded chart-expanded" onPointerDown={(e) => e.target === e.currentTarget && d.setSummaryExpanded(false)}>
          <div className="dlg-box large">{chartBody(h, true)}</div>
        </div>
      )}
    </>
  );
}
