// Finds, for each row of this file, the row of another open file with the same name however the two spell it, and
// opens the result as a new tab; neither file changes.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { Dialog } from "../components/Dialog";
import { PreviewTable } from "../components/PreviewConfirm";
import { MADE_ROWS } from "../services";
import type { JoinTarget } from "./join";
import { matchMessage, rightKeyFor, type MatchPreview } from "./match";

// The pause after a change before the preview is asked.
export const PREVIEW_PAUSE_MS = 200;

export function MatchNamesDialog({
  headers,
  activeIndex,
  onDone,
  onClose,
}: {
  headers: readonly string[];
  activeIndex: number;
  // Told the reply of the step that made the tab, which brings the new tab's status and first rows.
  onDone: (made: unknown) => void;
  onClose: () => void;
}) {
  const columns = headers.filter((h) => h !== "__rid");
  // Null until the open files are known.
  const [targets, setTargets] = useState<JoinTarget[] | null>(null);
  const [other, setOther] = useState<number | null>(null);
  const [leftKey, setLeftKey] = useState(columns[0] ?? "");
  const [rightKey, setRightKey] = useState("");
  const [preview, setPreview] = useState<MatchPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const asked = useRef(0);
  const previewing = useRef(false);

  useEffect(() => {
    let live = true;
    api.join_targets!().then(
      (reply) => {
        if (!live) return;
        const list = ((reply as JoinTarget[]) ?? []).filter((t) => t.index !== activeIndex);
        setTargets(list);
        setOther(list[0]?.index ?? null);
      },
      (reason: unknown) => {
        if (!live) return;
        setTargets([]);
        setError(friendlyError(reason));
      },
    );
    return () => {
      live = false;
    };
    // The list is asked once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const target = targets?.find((t) => t.index === other) ?? null;
  const targetSig = target ? `${target.index}\u0002${target.columns.join("\u0001")}` : "";
  useEffect(() => {
    setRightKey((k) => rightKeyFor(target, k));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [targetSig]);

  const ready = other !== null && leftKey !== "" && rightKey !== "";
  useEffect(() => {
    const id = ++asked.current;
    previewing.current = false;
    setPreview(null);
    setError(null);
    if (!ready) return;
    const timer = setTimeout(() => {
      previewing.current = true;
      api.match_preview!(other, leftKey, rightKey, activeIndex >= 0 ? activeIndex : undefined).then(
        (p) => {
          if (id !== asked.current) return;
          previewing.current = false;
          setPreview(p as MatchPreview);
        },
        (reason: unknown) => {
          if (id !== asked.current) return;
          previewing.current = false;
          setError(friendlyError(reason));
        },
      );
    }, PREVIEW_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [ready, other, leftKey, rightKey, activeIndex]);

  // A preview still running is stopped with the dialog; a tab being made is left to finish and opens.
  const close = () => {
    if (previewing.current) {
      asked.current++;
      previewing.current = false;
      api.cancel!("join").catch(() => undefined);
    }
    onClose();
  };
  const stop = () => {
    api.cancel!("join").catch(() => undefined);
  };

  const apply = async () => {
    setBusy(true);
    let made: unknown;
    try {
      made = await api.match_apply!(other, leftKey, rightKey, activeIndex >= 0 ? activeIndex : undefined, MADE_ROWS);
    } catch (reason) {
      setError(friendlyError(reason));
      setBusy(false);
      return;
    }
    onDone(made);
    onClose();
  };

  const message = matchMessage(error, targets === null || targets.length > 0, preview);
  const select = (label: string, value: string, options: Array<{ value: string; label: string }>, set: (v: string) => void) => (
    <label className="match-field">
      <span>{label}</span>
      <select value={value} onChange={(e) => set(e.target.value)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
  const named = (cols: readonly string[]) => cols.map((c) => ({ value: c, label: c }));
  return (
    <Dialog
      title="Match names against another file"
      size="large"
      className="match-dialog"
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
          <button type="button" className="tb primary" disabled={!ready || !preview || busy} onClick={() => void apply()}>
            {busy ? "Working…" : "Make new tab"}
          </button>
        </>
      }
    >
      <p className="match-info">
        Finds the row in another open file for each name here, even when the two files spell it differently, such as{" "}
        <b>“Acme Inc”</b> and <b>“ACME, Inc.”</b>. The result opens in a new tab. Neither file changes.
      </p>
      {targets && targets.length > 0 && (
        <div className="match-fields">
          {select(
            "Match against",
            other === null ? "" : String(other),
            targets.map((t) => ({ value: String(t.index), label: t.name })),
            (v) => setOther(Number(v)),
          )}
          {select("Names in this file", leftKey, named(columns), setLeftKey)}
          {select("Names in the other file", rightKey, named(target?.columns ?? []), setRightKey)}
        </div>
      )}
      {preview && preview.samples.length > 0 && (
        <PreviewTable heading="Names that did not match exactly" columns={["In this file", "Matched to", "How"]} rows={preview.samples} />
      )}
      <p className="match-note">
        Every row of this file is kept. A match column says how each one matched, so you can filter to the close ones and
        check them. Rows with no match are left blank, not guessed.
      </p>
    </Dialog>
  );
}
