// The board of suggested charts, built in the background once per view: the column facts propose candidates,
// each distinct data request is fetched once, one at a time, and the board chosen so far is published after every
// candidate so the panel can show cards as they arrive.
import { memoize, memoViewKey, peekMemo, pivotMemo, pivotSuggestionsMemo, summarizeMemo } from "../commands/memo";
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
  // Whether a request's data is at hand already (asked for by the panel, say), so its card can go first.
  ready?(request: DataRequest): boolean;
}

const measureOf = (r: DataRequest) => (r.agg === "count" ? null : r.measure || null);

// A request's chart data from the memoised commands.
export async function fetchChartData(r: DataRequest): Promise<ChartData | null> {
  const measure = measureOf(r);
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
  ready: (r) =>
    (r.split ? peekMemo("pivot", [r.col, r.split, measureOf(r), r.agg, []]) : peekMemo("summarize", [r.col, measureOf(r), r.agg])) !== undefined,
  // The board does not wait for the panel's own summary: on this machine a summary takes no less alone than two side
  // by side (1.0-1.6 s each either way on 10M rows), and waiting made the finished board 1-2 s later.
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
  const todo = chartCandidates(facts).map((c, i) => ({ c, i, request: dataRequest(c), key: requestKey(dataRequest(c)) }));
  // By candidate: the board is picked from them in the candidates' order, whatever order their data came in.
  const got: Array<BoardEntry | undefined> = [];
  const entries = () => got.filter((e): e is BoardEntry => e !== undefined);
  const atHand = (t: (typeof todo)[number]) => fetched.has(t.key) || !!src.ready?.(t.request);
  try {
    while (todo.length > 0) {
      // Data already at hand first, then the candidates in order.
      const at = Math.max(0, todo.findIndex(atHand));
      const t = todo.splice(at, 1)[0]!;
      let pending = fetched.get(t.key);
      if (!pending) {
        if (src.viewKey() !== started) throw new Error(MOVED_ON);
        pending = src.data(t.request).catch(() => null);
        fetched.set(t.key, pending);
      }
      const data = await pending;
      if (data) got[t.i] = { ...t.c, data };
      if (src.viewKey() === started) publish(started, pickBoard(entries()));
    }
  } finally {
    publish(started, null);
  }
  return pickBoard(entries());
}

// The view's board, shared by every opening of the panel on the view; a failed job is tried once more.
export function chartBoard(src: BoardSources = memoSources): Promise<BoardCard[]> {
  const job = () => memoize("board", [], () => buildBoard(src));
  return job().catch(() => job());
}
