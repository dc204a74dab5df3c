// What the root offers every component it hosts, and the context that carries it. Kept apart from the root's
// component so that what it hosts can reach the services without importing the root back.
import { createContext, useContext } from "react";
import type { Choice } from "./components/ChoiceDialog";
import type { MenuItem } from "./components/ContextMenu";
import { BLOCK } from "./grid/metrics";
import type { Stats as SelectionStats } from "./grid/selection";
import type { Layout } from "./prefs";
import type { ChartSeed } from "./charts/panel";

export interface Op {
  type: string;
  [key: string]: unknown;
}

// The grid's selection as the root reads it: the status bar, the formula bar and the menus.
export interface SelectionReport {
  // The status bar's label of the selection.
  label: string;
  // The cursor cell: its reference ("B12"), column name, row id (null when the row is not loaded) and text.
  ref: string;
  col: string;
  rowId: number | null;
  text: string;
  cells: number;
  stats: SelectionStats | null;
  partial: boolean;
  wholeColumn: boolean;
  // The cursor's row position and column index, and the rows the selection spans (first and last, inclusive).
  at?: { row: number; col: number };
  rows?: { first: number; last: number };
}

// The rows a step is asked to bring back with the view it leaves (its `firstRows`): the grid's first block.
export const MADE_ROWS = BLOCK;

// A step's reply and what the page changes with it: when the reply brought the view the step left (its status
// and first page), the refresh draws them at once, `alongside` in the same drawing (the dialog that asked
// closing), with no round trip more.
export interface MadeView {
  reply: unknown;
  alongside?: () => void;
}

export interface RootServices {
  refresh(keepPlace?: boolean, made?: MadeView): Promise<void>;
  recordOp(op: Op, keepPlace?: boolean): Promise<void>;
  showError(error: unknown): void;
  showErrors(lines: readonly string[]): void;
  showAdvice(text: string): void;
  flash(text: string): void;
  setBusy(text: string): void;
  // A quiet move leaves the keyboard focus where it is unless nothing holds it.
  focusCell(row: number, col: number, quiet?: boolean): void;
  openRail(kind: string | null, expanded?: boolean): void;
  openSummary(col: string | null, expanded?: boolean, forSuggestions?: boolean, seed?: ChartSeed | null): void;
  // The values panel on a column; forced treats it as a number column whatever its kind.
  openValues(col: string, forced?: boolean, expanded?: boolean): void;
  // The pivot panel on the given columns, measure column and aggregate, docked or expanded as the rail last was.
  openPivot(seed: { rowCol?: string | null; colCol?: string | null; measure?: string | null; agg?: string | null }): void;
  toggleTimeline(): void;
  confirm(choice: { title: string; body: string; actions: Choice[] }): void;
  // The quality bars: switched on or off, and the answer with the step view key it was asked for.
  quality: { on: boolean; bars: Record<string, unknown> | null; key: string };
  setQuality(on: boolean): void;
  // Reads the hidden toolbar buttons again (after the settings close).
  readToolbarHidden(): void;
  openContextMenu(x: number, y: number, items: readonly MenuItem[]): void;
  openColourRules(col: string): void;
  openRename(col: string): void;
  // The grid reports its selection (null when none) and reads the root's requests.
  reportSelection(report: SelectionReport | null): void;
  focusRequest: { row: number; col: number; seq: number; quiet?: boolean } | null;
  editRequest: number;
  dataVersion: number;
  viewGeneration: number;
  // The totals row's label and cell texts by column, or null when none shows.
  totalsRow: { label: string; cells: Record<string, string> } | null;
  layout: Layout;
  // The window has been in the background long enough for the back end to give its memory back.
  rested: boolean;
}

export const RootContext = createContext<RootServices | null>(null);

// The root's services, for the components it hosts.
export function useRoot(): RootServices {
  const services = useContext(RootContext);
  if (!services) throw new Error("useRoot outside AppRoot");
  return services;
}
