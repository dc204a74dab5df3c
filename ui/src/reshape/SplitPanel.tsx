// Breaks one column into several at a separator, as one "split" step, after a preview of the rows that split into
// the most parts.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { countText } from "../commands/format";
import { PanelHeader } from "../components/PanelHeader";
import { PreviewTable } from "../components/PreviewConfirm";
import type { Op } from "../services";
import { DEFAULT_SEPARATOR, canSplit, separatorOptions, splitColumnNames, splitSentence, startColumn, type SplitPreview } from "./split";

export const PREVIEW_PAUSE_MS = 150;

export function SplitPanel({
  headers,
  col: handedCol,
  sep: handedSep,
  cursorCol,
  apply,
  onClose,
}: {
  headers: readonly string[];
  col?: string | null;
  sep?: string | null;
  cursorCol?: string | null;
  apply: (op: Op) => void;
  onClose: () => void;
}) {
  const columns = headers.filter((h) => h !== "__rid");
  const [picked, setCol] = useState(() => startColumn(columns, handedCol, cursorCol));
  // The panel may open before the tab it is for shows, or see that tab go: a column the tab shown lacks gives way
  // to its starting column, so the menu shows what is asked and an ask goes out once the columns are there.
  const col = columns.includes(picked) ? picked : startColumn(columns, handedCol, cursorCol);
  const [sep, setSep] = useState(handedSep ?? DEFAULT_SEPARATOR);
  // The menu keeps a handed separator as "custom" even after another is picked.
  const [options] = useState(() => separatorOptions(handedSep ?? DEFAULT_SEPARATOR));
  const [preview, setPreview] = useState<SplitPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const asked = useRef(0);
  const previewing = useRef(false);

  useEffect(() => {
    const id = ++asked.current;
    previewing.current = false;
    setPreview(null);
    setError(null);
    if (col === "" || sep === "") return;
    const timer = setTimeout(() => {
      previewing.current = true;
      api.preview_split!(col, sep).then(
        (p) => {
          if (id !== asked.current) return;
          previewing.current = false;
          setPreview(p as SplitPreview);
        },
        (reason: unknown) => {
          if (id !== asked.current) return;
          previewing.current = false;
          setError(friendlyError(reason));
          setPreview({ parts: 0, sample: [] });
        },
      );
    }, PREVIEW_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [col, sep]);

  const cancelPreview = () => {
    asked.current++;
    previewing.current = false;
    api.cancel!("split").catch(() => undefined);
  };
  const close = () => {
    if (previewing.current) cancelPreview();
    onClose();
  };
  const stop = () => {
    cancelPreview();
    setError("Split preview cancelled");
    setPreview({ parts: 0, sample: [] });
  };

  const splits = canSplit(preview);
  const names = splits ? splitColumnNames(col, preview!.parts, columns) : [];
  const sentence = splitSentence(preview, sep);
  const message = error ? { text: error, tone: "bad" as const } : { text: sentence, tone: splits ? ("info" as const) : ("warn" as const) };
  const sample = splits ? preview!.sample : [];
  const split = () => {
    if (!splits) return;
    onClose();
    apply({ type: "split", col, sep, into: names });
  };

  return (
    <section className="sqlpanel splitpanel expanded" aria-label="Split a column">
      <PanelHeader
        title="Split a column"
        info="Breaks one column into several, using a separator you pick."
        onClose={close}
        message={message.text}
        messageTone={message.tone}
        {...(error ? { onDismissMessage: () => setError(null) } : {})}
      />
      <div className="split-cards">
        <label className="split-card">
          <span className="split-card-title">Column to split</span>
          <select value={col} onChange={(e) => setCol(e.target.value)}>
            {columns.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <label className="split-card">
          <span className="split-card-title">Split on</span>
          <select value={sep} onChange={(e) => setSep(e.target.value)}>
            {options.map((o) => (
              <option key={o.label} value={o.sep}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="split-section">What you will get</div>
      <div className="split-stats">
        <div className="split-stat">
          <div className="split-stat-value">{countText(names.length)}</div>
          <div className="split-stat-label">new columns</div>
        </div>
        <div className="split-stat">
          <div className="split-stat-value">{countText(sample.length)}</div>
          <div className="split-stat-label">rows previewed</div>
        </div>
      </div>
      {splits ? (
        <>
          <PreviewTable heading="How the new columns look" columns={names} rows={sample} blank="∅" />
          <p className="split-note">The rows that split into the most parts come first</p>
        </>
      ) : (
        <div className="split-placeholder">
          {preview === null && !error && sep !== "" ? (
            <>
              <span>Working out the split…</span>
              <button type="button" className="tb" title="Cancel split preview" onClick={stop}>
                Stop
              </button>
            </>
          ) : (
            <span>{sentence}</span>
          )}
        </div>
      )}
      <div className="split-foot">
        <button type="button" className="tb primary" disabled={!splits} onClick={split}>
          Split column
        </button>
      </div>
    </section>
  );
}
