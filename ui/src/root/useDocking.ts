// The window's side panels: the column summary, the one rail (a panel docked at the right or expanded over the
// sheet) and the timeline, with the rule that at most two of them dock at once.
import { useCallback, useEffect, useRef, useState } from "react";
import { useEscape } from "../components/escape";
import type { ChartMemory } from "../charts/ChartPanel";
import type { ChartSeed } from "../charts/panel";
import { dockOrder, type DockKind } from "./docking";
import { afterPaintTurn } from "../later";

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

// What the date panel opens on.
export interface DatePanelStart {
  column: string | null;
  pattern: string | null;
  format: string | null;
  reading?: string;
}

// What the pivot panel opens on: any of its columns, measure column and aggregate.
export interface PivotStart {
  rowCol?: string | null;
  colCol?: string | null;
  measure?: string | null;
  agg?: string | null;
}

// What the values panel opens on: a column, treated as a number column whatever its kind when forced.
export interface ValuesPanelStart {
  column: string;
  forced: boolean;
}

export function useDocking(setBusy: (text: string) => void) {
  const [timelineShown, setTimelineShown] = useState(true);
  const [summaryCol, setSummaryCol] = useState<string | null>(null);
  const [summaryExpanded, setSummaryExpanded] = useState(false);
  // The chart panel's other inputs: what an answer seeded it with, the column it moved away from on its own,
  // and when it was last opened for suggestions.
  const [chartSeed, setChartSeed] = useState<ChartSeed | null>(null);
  const [replacedCol, setReplacedCol] = useState<string | null>(null);
  const [suggestAt, setSuggestAt] = useState<number | null>(null);
  const chartMemory = useRef<ChartMemory | null>(null);
  const [railKind, setRailKind] = useState<string | null>(null);
  const [railExpanded, setRailExpanded] = useState(false);
  const [datePanel, setDatePanel] = useState<DatePanelStart | null>(null);
  const [valuesPanel, setValuesPanel] = useState<ValuesPanelStart | null>(null);
  const [pivotSeed, setPivotSeed] = useState<PivotStart | null>(null);

  const openRail = useCallback((kind: string | null, expanded?: boolean) => {
    setRailKind(kind);
    if (kind === null) setRailExpanded(false);
    else if (expanded !== undefined) setRailExpanded(expanded);
  }, []);
  const showSummary = useCallback(
    (col: string | null, expanded: boolean, forSuggestions: boolean, seed: ChartSeed | null) => {
      setSummaryCol(col);
      setChartSeed(seed);
      setReplacedCol(null);
      chartMemory.current = null;
      if (col !== null) {
        setBusy("Summarizing column");
        setSummaryExpanded(expanded);
        // Behind the expanded panel's backdrop the timeline leaves a frame later: its going lays the grid out and
        // paints it again, which made the panel's first frame twice as long.
        if (expanded) afterPaintTurn(() => setTimelineShown(false));
        else setTimelineShown(false);
        if (forSuggestions) setSuggestAt(Date.now());
      }
    },
    [setBusy],
  );
  // An expanded opening still to be drawn, called off by any later opening or closing.
  const pendingSummary = useRef<(() => void) | null>(null);
  const openSummary = useCallback(
    (col: string | null, expanded = false, forSuggestions = false, seed: ChartSeed | null = null) => {
      pendingSummary.current?.();
      pendingSummary.current = null;
      // The expanded panel's first frame paints the whole window again under its backdrop: its drawing waits for a
      // frame just painted, so that the click's own task and that repaint are not one long stretch.
      if (col !== null && expanded) {
        pendingSummary.current = afterPaintTurn(() => {
          pendingSummary.current = null;
          showSummary(col, expanded, forSuggestions, seed);
        });
      } else showSummary(col, expanded, forSuggestions, seed);
    },
    [showSummary],
  );
  // The panel's own move to another column: the seed is forgotten, the column it left kept for its note.
  const moveSummary = useCallback((col: string, replaced: string | null = null) => {
    setSummaryCol(col);
    setChartSeed(null);
    setReplacedCol(replaced);
  }, []);
  // Docked or expanded as it was unless told.
  const openValues = useCallback(
    (column: string, forced = false, expanded?: boolean) => {
      setValuesPanel({ column, forced });
      openRail("values that are not numbers", expanded);
    },
    [openRail],
  );
  // Docked or expanded as the rail last was unless told.
  const openPivot = useCallback(
    (seed: PivotStart, expanded?: boolean) => {
      setPivotSeed(seed);
      openRail("pivot", expanded);
    },
    [openRail],
  );
  const toggleTimeline = useCallback(() => setTimelineShown((t) => !t), []);

  // Closing the pivot forgets what it was opened on and its running-job line.
  const pivotOpen = railKind === "pivot";
  const wasPivot = useRef(false);
  useEffect(() => {
    if (wasPivot.current && !pivotOpen) {
      setPivotSeed(null);
      setBusy("");
    }
    wasPivot.current = pivotOpen;
  }, [pivotOpen, setBusy]);

  // An expanded rail collapses to its docked place on Escape; the pivot and join panels first stop their work, so
  // they hear Escape themselves.
  useEscape(() => setRailExpanded(false), railKind !== null && railExpanded && railKind !== "pivot" && railKind !== "join and compare");

  return {
    timelineShown, setTimelineShown, summaryCol, setSummaryCol, summaryExpanded, setSummaryExpanded, chartSeed,
    replacedCol, suggestAt, moveSummary, chartMemory, railKind, setRailKind,
    railExpanded, setRailExpanded, datePanel, setDatePanel, valuesPanel, setValuesPanel, pivotSeed, setPivotSeed,
    openRail, openValues, openPivot, openSummary, toggleTimeline,
  };
}
export type Docking = ReturnType<typeof useDocking>;

// At most two of summary, rail and timeline dock; the one opened longest ago gives way.
export function useDockOrder(d: Docking, hasStatus: boolean): void {
  const docked = useRef<DockKind[]>([]);
  const open: DockKind[] = [];
  if (d.summaryCol !== null && !d.summaryExpanded) open.push("summary");
  if (d.railKind !== null && !d.railExpanded) open.push("rail");
  if (d.timelineShown && hasStatus) open.push("timeline");
  const openKey = open.join(",");
  const { setSummaryCol, openRail, setTimelineShown } = d;
  useEffect(() => {
    const { order, close } = dockOrder(docked.current, openKey ? (openKey.split(",") as DockKind[]) : []);
    docked.current = order;
    if (close === "summary") setSummaryCol(null);
    else if (close === "rail") openRail(null);
    else if (close === "timeline") setTimelineShown(false);
  }, [openKey, openRail, setSummaryCol, setTimelineShown]);
}
