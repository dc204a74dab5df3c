// Group and total, or turn columns into rows: a reshaped copy of the view opens as a new tab, after a live preview
// of its first rows and size; the file stays as it is.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { Checkbox } from "../components/basics";
import { Dialog } from "../components/Dialog";
import { TEXT_INPUT } from "../components/inputs";
import { PreviewTable } from "../components/PreviewConfirm";
import { MADE_ROWS } from "../services";
import {
  AGGREGATES,
  RESHAPE_WORDS,
  START_PICKS,
  allOthers,
  reshapeMessage,
  reshapeProblem,
  reshapeRequest,
  togglePick,
  type Aggregate,
  type ReshapeMode,
  type ReshapePicks,
  type ReshapePreview,
} from "./reshape";

// The pause after a change before the preview is asked.
export const PREVIEW_PAUSE_MS = 150;

export function ReshapeDialog({
  mode,
  headers,
  onDone,
  onClose,
}: {
  mode: ReshapeMode;
  headers: readonly string[];
  // Told the reply of the step that made the tab, which brings the new tab's status and first rows.
  onDone: (made: unknown) => void;
  onClose: () => void;
}) {
  const columns = headers.filter((h) => h !== "__rid");
  const [picks, setPicks] = useState<ReshapePicks>(START_PICKS);
  const [preview, setPreview] = useState<ReshapePreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const asked = useRef(0);
  const previewing = useRef(false);

  const request = reshapeRequest(mode, picks);
  const requestKey = JSON.stringify(request);
  const problem = reshapeProblem(request);
  useEffect(() => {
    const id = ++asked.current;
    previewing.current = false;
    setPreview(null);
    setError(null);
    if (problem) return;
    const timer = setTimeout(() => {
      previewing.current = true;
      api.reshape_preview!(JSON.parse(requestKey)).then(
        (p) => {
          if (id !== asked.current) return;
          previewing.current = false;
          setPreview(p as ReshapePreview);
        },
        (reason: unknown) => {
          if (id !== asked.current) return;
          previewing.current = false;
          setError(friendlyError(reason));
        },
      );
    }, PREVIEW_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [requestKey, problem]);

  // A preview still running stops with the dialog; a tab being made is left to finish and opens.
  const close = () => {
    if (previewing.current) {
      asked.current++;
      previewing.current = false;
      api.cancel!("reshape").catch(() => undefined);
    }
    onClose();
  };
  const stop = () => {
    api.cancel!("reshape").catch(() => undefined);
  };
  const apply = async () => {
    setBusy(true);
    let made: unknown;
    try {
      made = await api.reshape_apply!(request, MADE_ROWS);
    } catch (reason) {
      setError(friendlyError(reason));
      setBusy(false);
      return;
    }
    onDone(made);
    onClose();
  };

  const set = (change: Partial<ReshapePicks>) => setPicks((p) => ({ ...p, ...change }));
  const chips = (picked: readonly string[], pick: (next: string[]) => void, label: string) => (
    <div className="reshape-chips" role="group" aria-label={label}>
      {columns.map((c) => (
        <button
          key={c}
          type="button"
          className={picked.includes(c) ? "reshape-chip on" : "reshape-chip"}
          aria-pressed={picked.includes(c)}
          onClick={() => pick(togglePick(picked, c))}
        >
          {c}
        </button>
      ))}
    </div>
  );
  const setTotal = (i: number, change: { agg?: Aggregate; col?: string }) =>
    set({ totals: picks.totals.map((t, j) => (j === i ? { ...t, ...change } : t)) });

  const message = reshapeMessage(error, problem, preview);
  const words = RESHAPE_WORDS[mode];
  return (
    <Dialog
      title={words.title}
      info={words.info}
      size="large"
      className="reshape-dialog"
      onClose={close}
      extra={
        busy ? (
          <button type="button" className="tb" title="Stop" onClick={stop}>
            Stop
          </button>
        ) : undefined
      }
      message={message.text}
      messageTone={message.tone}
      {...(error ? { onDismissMessage: () => setError(null) } : {})}
      footerRight={
        <>
          <button type="button" className="tb" onClick={close}>
            Cancel
          </button>
          <button type="button" className="tb primary" disabled={problem !== null || !preview || busy} onClick={() => void apply()}>
            {busy ? "Working…" : "Make new tab"}
          </button>
        </>
      }
    >
      {mode === "group" ? (
        <>
          <div className="reshape-section">One row for each different</div>
          {chips(picks.by, (by) => set({ by }), "One row for each different")}
          <div className="reshape-section">Work out</div>
          {picks.totals.map((t, i) => (
            <div key={i} className="reshape-total">
              <select aria-label={`Calculation ${i + 1}`} value={t.agg} onChange={(e) => setTotal(i, { agg: e.target.value as Aggregate })}>
                {AGGREGATES.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.label}
                  </option>
                ))}
              </select>
              <span>of</span>
              <select aria-label={`Column for calculation ${i + 1}`} value={t.col} onChange={(e) => setTotal(i, { col: e.target.value })}>
                <option value="">Choose a column</option>
                {columns.map((c) => (
                  <option key={c} value={c}>
                    {c}
                  </option>
                ))}
              </select>
              {picks.totals.length > 1 && (
                <button type="button" className="tb" onClick={() => set({ totals: picks.totals.filter((_, j) => j !== i) })}>
                  Remove
                </button>
              )}
            </div>
          ))}
          <button type="button" className="tb reshape-add" onClick={() => set({ totals: [...picks.totals, { agg: "sum", col: "" }] })}>
            Add another total
          </button>
        </>
      ) : (
        <>
          <div className="reshape-section">Keep as they are</div>
          {chips(picks.ids, (ids) => set({ ids }), "Keep as they are")}
          <div className="reshape-section reshape-head">
            <span>Turn into rows</span>
            <button type="button" className="tb" onClick={() => set({ values: allOthers(columns, picks.ids) })}>
              All the others
            </button>
            <button type="button" className="tb" onClick={() => set({ values: [] })}>
              None
            </button>
          </div>
          {chips(picks.values, (values) => set({ values }), "Turn into rows")}
          <div className="reshape-names">
            <label className="reshape-field">
              <span>Name for the old column titles</span>
              <input {...TEXT_INPUT} value={picks.name} onChange={(e) => set({ name: e.target.value })} />
            </label>
            <label className="reshape-field">
              <span>Name for the values</span>
              <input {...TEXT_INPUT} value={picks.value} onChange={(e) => set({ value: e.target.value })} />
            </label>
          </div>
          <Checkbox checked={picks.skipBlank} onChange={(skipBlank) => set({ skipBlank })} label="Leave out empty cells" />
        </>
      )}
      {preview && preview.rows.length > 0 && (
        <PreviewTable heading="How the first rows come out" columns={preview.cols} rows={preview.rows} blank="empty" />
      )}
      <p className="reshape-note">This opens a new tab. The file you are looking at stays exactly as it is.</p>
    </Dialog>
  );
}
