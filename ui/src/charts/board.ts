// The board of suggested charts, built in the background once per view: the column facts propose candidates,
// each distinct data request is fetched once, and the board chosen so far is published after every candidate so
// the panel can show cards as they arrive.
import { memoize, memoViewKey, pivotMemo, pivotSuggestionsMemo, summarizeMemo } from "../commands/memo";
import {
  chartCandidates,
  dataRequest,
  pickBoard,
  requestKey,
  summarySeries,
  type BoardCard,
  type BoardEntry,
  type ColumnFacts,
  type DataRequest,
  type SummaryReply,
} from "./catalogue";
import { matrixFromPivot, type ChartData, type PivotMatrix } from "./scene";

export const MOVED_ON = "moved on";

export interface BoardSources {
  facts(): Promise<readonly ColumnFacts[]>;
  data(request: DataRequest): Promise<ChartData | null>;
  viewKey(): string;
}

// A request's chart data from the memoised commands.
export async function fetchChartData(r: DataRequest): Promise<ChartData | null> {
  const measure = r.agg === "count" ? null : r.measure || null;
  if (r.split) {
    const reply = (await pivotMemo(r.col, r.split, measure, r.agg, [])) as PivotMatrix | null;
    return reply ? matrixFromPivot(reply, r.measure || "rows") : null;
  }
  const reply = (await summarizeMemo(r.col, measure, r.agg)) as SummaryReply | null;
  return reply ? summarySeries(reply, r.measure, r.byLabel) : null;
}

export const memoSources: BoardSources = {
  facts: async () => ((await pivotSuggestionsMemo()) as { cols?: ColumnFacts[] } | null)?.cols ?? [],
  data: fetchChartData,
  viewKey: memoViewKey,
};

type Listener = () => void;
const progress = new Map<string, BoardCard[]>();
const listeners = new Set<Listener>();

export function boardProgress(viewKey: string): BoardCard[] | undefined {
  return progress.get(viewKey);
}

export function onBoardProgress(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

function publish(viewKey: string, board: BoardCard[] | null) {
  if (board) progress.set(viewKey, board);
  else progress.delete(viewKey);
  for (const l of [...listeners]) l();
}

export async function buildBoard(src: BoardSources): Promise<BoardCard[]> {
  const started = src.viewKey();
  const facts = await src.facts();
  const fetched = new Map<string, Promise<ChartData | null>>();
  const entries: BoardEntry[] = [];
  try {
    for (const c of chartCandidates(facts)) {
      const request = dataRequest(c);
      const key = requestKey(request);
      let pending = fetched.get(key);
      if (!pending) {
        if (src.viewKey() !== started) throw new Error(MOVED_ON);
        pending = src.data(request).catch(() => null);
        fetched.set(key, pending);
      }
      const data = await pending;
      if (data) entries.push({ ...c, data });
      if (src.viewKey() === started) publish(started, pickBoard(entries));
    }
  } finally {
    publish(started, null);
  }
  return pickBoard(entries);
}

// The view's board, shared by every opening of the panel on the view; a failed job is tried once more.
export function chartBoard(src: BoardSources = memoSources): Promise<BoardCard[]> {
  const job = () => memoize("board", [], () => buildBoard(src));
  return job().catch(() => job());
}
