// The status bar: file and size, the selection, progress with its Stop, failures, the export, warnings and the
// time the last step took.
import { countText, statNumber } from "../commands/format";
import { countNoun, durationText } from "../wording";
import type { Stats } from "../grid/selection";
import type { Status } from "../commands/status";
import { exportText } from "../commands/status";
import type { SelectionReport } from "../services";
import { buildingWord, finishedWord, runningWord } from "../words";

// The grid's statistics of its selection, as it works them out.
export type SelectionStats = Stats;
// What the grid reports of its selection.
export type { SelectionReport } from "../services";
export interface ColumnTotals {
  count: number;
  numeric: number;
  sum: number | null;
  avg: number | null;
}

function statsText(s: { count: number; numeric: number; sum: number | null; avg: number | null }): string {
  const head = `Count ${countText(s.count)}`;
  if (s.numeric > 0 && s.sum !== null && s.avg !== null) return `${head} · Sum ${statNumber(s.sum)} · Avg ${statNumber(s.avg)}`;
  return head;
}

function SelectionItem({ sel, totals }: { sel: SelectionReport; totals: ColumnTotals | null | undefined }) {
  if (!sel.stats || sel.cells <= 1) return null;
  if (sel.wholeColumn) {
    if (totals) return <span className="sb-item" title="Counted across every row in this column">{statsText(totals)}</span>;
    if (totals === undefined) return <span className="sb-item">Counting the whole column…</span>;
    return null;
  }
  if (sel.partial)
    return (
      <span className="sb-item" title="Select the whole column for its totals">
        {`${countText(sel.stats.count)} of ${countText(sel.cells)} loaded`}
      </span>
    );
  return <span className="sb-item">{statsText(sel.stats)}</span>;
}

export function StatusBar({
  status,
  flash,
  busy,
  stopping,
  progress,
  selection,
  totals,
  onStopRead,
  onStopView,
  onStopAll,
  onSkipped,
  onRogue,
}: {
  status: Status | null;
  flash: string;
  busy: string;
  stopping: boolean;
  progress: number;
  selection: SelectionReport | null;
  totals: ColumnTotals | null | undefined;
  onStopRead: () => void;
  onStopView: () => void;
  onStopAll: () => void;
  onSkipped: () => void;
  onRogue: () => void;
}) {
  const s = status;
  const loading = s?.ingest === "running";
  const building = s?.view_state === "building";
  const running = s?.cancellable ?? [];
  const live = flash || (loading ? "Loading the file" : building ? buildingWord(s!.doing_what) : busy);
  const exported = exportText(s);
  const rogueSum = (s?.rogue ?? []).reduce((n, r) => n + r.bad, 0);
  let progressGroup = null;
  if (loading) {
    const pct = Math.max(0, Math.min(100, s!.read_pct));
    progressGroup = (
      <span
        className="sb-item sb-work sb-progress"
        title="You can scroll and read the rows already on screen. Filtering, sorting, charts and export switch on when this finishes."
      >
        {`Loading ${s!.read_pct}%`}
        {s!.read_eta ? ` · ${s!.read_eta}` : ""}
        <meter className="sb-meter" min={0} max={100} value={pct} title={`${pct}%`} />
        {running.includes("read") && (
          <button type="button" className="tb sb-stop" title="Stop loading this file" onClick={onStopRead}>
            Stop
          </button>
        )}
      </span>
    );
  } else if (building) {
    progressGroup = (
      <span className="sb-item sb-work sb-progress">
        {`${buildingWord(s!.doing_what)}: ${progress}%`}
        <meter className="sb-meter" min={0} max={100} value={progress} />
        <button type="button" className="tb sb-stop" title="Cancel sorting and return to previous order" onClick={onStopView}>
          Stop
        </button>
      </span>
    );
  } else if (busy || running.length > 0 || stopping) {
    const text = stopping ? "Stopping…" : busy ? `${busy}…` : `${runningWord(running[0]!)}…`;
    progressGroup = (
      <span className="sb-item sb-work sb-progress">
        {text}
        <progress className="sb-meter" />
        {!stopping && (
          <button type="button" className="tb sb-stop" title="Stop what is running" onClick={onStopAll}>
            Stop
          </button>
        )}
      </span>
    );
  }
  const view = s?.view_state ?? "";
  const ingest = s?.ingest ?? "";
  return (
    <footer className="statusbar">
      <span className="sb-item sb-file">{s?.file || "No file"}</span>
      <span className="sb-item sb-rows">{`${countText(s?.view_rows ?? 0)} rows`}</span>
      <span className="sb-item sb-cols">{`${countText(s?.headers.length ?? 0)} cols`}</span>
      {selection && <span className="sb-item sb-sel">{selection.label}</span>}
      {selection && <SelectionItem sel={selection} totals={totals} />}
      <span className="sr-only" role="status" aria-live="polite">
        {live}
      </span>
      <span className="sb-spacer" />
      {flash && <span className={/saved|restored/i.test(flash) ? "sb-item sb-flash sb-saved" : "sb-item sb-flash"}>{flash}</span>}
      {progressGroup}
      {view === "failed: cancelled" && <span className="sb-item sb-view">Sorting cancelled</span>}
      {view.startsWith("failed") && view !== "failed: cancelled" && <span className="sb-item sb-view sb-fail">{view}</span>}
      {ingest === "failed: cancelled" && <span className="sb-item sb-ingest">Reading stopped</span>}
      {ingest.startsWith("failed") && ingest !== "failed: cancelled" && (
        <span className="sb-item sb-ingest sb-fail">{ingest}</span>
      )}
      {exported && (
        <span
          className={`sb-item sb-export ${exported.startsWith("saved") ? "sb-saved" : exported.startsWith("export failed") ? "sb-fail" : "sb-work"}`}
        >
          {exported}
        </span>
      )}
      {s?.file && !s.query_mode && !loading && <span className="sb-item">{`scanning ${s.scan_pct}%`}</span>}
      {s?.scan_error && (
        <span
          className="sb-item sb-fail"
          title="The quick scan stopped early, so the row count is what it reached. Reading the file continues separately."
        >
          {`scan stopped: ${s.scan_error}`}
        </span>
      )}
      {s?.source_warning && (
        <span className="sb-item sb-fail" title={s.source_warning}>
          This file is stale
        </span>
      )}
      {s && s.rejected > 0 && (
        <button
          type="button"
          className="sb-item sb-link"
          title="Some lines of this file could not be read. Click to see them."
          onClick={onSkipped}
        >
          {`${countNoun(s.rejected, "line")} skipped`}
        </button>
      )}
      {rogueSum > 0 && (
        <button
          type="button"
          className="sb-item sb-link"
          title="Some values do not fit their column. Click to see them and fix them."
          onClick={onRogue}
        >
          {`${countText(rogueSum)} to fix`}
        </button>
      )}
      {s?.last_what && (
        <span
          className="sb-item sb-timing"
          title="How long the last thing you asked for took, from the click to the rows being ready"
        >
          {`${finishedWord(s.last_what)} ${durationText(s.last_ms)}`}
        </span>
      )}
      <span className="sb-item sb-format">CSV · UTF-8</span>
    </footer>
  );
}
