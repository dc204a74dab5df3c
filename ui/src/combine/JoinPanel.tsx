// Combines two open files into a new tab: matched on a column, stacked end to end, or compared row by row, with
// what the result will hold shown before anything is made.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { countText } from "../commands/format";
import { Notice } from "../components/basics";
import { useEscape } from "../components/escape";
import { PanelHeader } from "../components/PanelHeader";
import { PreviewTable } from "../components/PreviewConfirm";
import { MADE_ROWS } from "../services";
import {
  JOIN_KINDS,
  actionButton,
  checkable,
  guessJoinKeys,
  joinFileList,
  joinMessage,
  previewCaption,
  previewPlaceholder,
  startFiles,
  statCards,
  type JoinKind,
  type JoinResult,
  type JoinTarget,
} from "./join";

// The pause after a change before the check is asked.
export const CHECK_PAUSE_MS = 150;

export function JoinPanel({
  currentName = "this file",
  headers,
  activeIndex,
  expanded = false,
  onExpand,
  onDone,
  onClose,
}: {
  currentName?: string;
  headers: readonly string[];
  activeIndex: number;
  expanded?: boolean;
  onExpand?: () => void;
  // A result opened as a new tab.
  // Told the reply of the step that made the tab, which brings the new tab's status and first rows.
  onDone: (made: unknown) => void;
  onClose: () => void;
}) {
  const columns = headers.filter((h) => h !== "__rid");
  const [list, setList] = useState<JoinTarget[]>([]);
  const [first, setFirst] = useState<number | null>(null);
  const [second, setSecond] = useState<number | null>(null);
  const [leftKey, setLeftKey] = useState("");
  const [rightKey, setRightKey] = useState("");
  const [kind, setKind] = useState<JoinKind>("inner");
  const [result, setResult] = useState<JoinResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const asked = useRef(0);
  const checking = useRef(false);

  useEffect(() => {
    let live = true;
    api.join_targets!().then(
      (reply) => {
        if (!live) return;
        const l = joinFileList((reply as JoinTarget[]) ?? [], { name: currentName, index: activeIndex, columns });
        const start = startFiles(l, activeIndex);
        setList(l);
        setFirst(start.first);
        setSecond(start.second);
      },
      (reason: unknown) => live && setError(friendlyError(reason)),
    );
    return () => {
      live = false;
    };
    // The list is asked once, when the panel opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const firstFile = list.find((t) => t.index === first) ?? null;
  const secondFile = list.find((t) => t.index === second) ?? null;
  const leftCols = firstFile?.columns ?? [];
  const rightCols = secondFile?.columns ?? [];
  const leftSig = leftCols.join("\u0001");
  const rightSig = rightCols.join("\u0001");

  useEffect(() => {
    const guess = guessJoinKeys(leftCols, rightCols);
    if (!guess) return;
    setLeftKey(guess.left);
    setRightKey(guess.right);
    // The guess follows the files and their columns, not the keys the user picks.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [first, second, leftSig, rightSig]);

  const sameFile = list.length >= 2 && first !== null && first === second;
  useEffect(() => {
    const id = ++asked.current;
    checking.current = false;
    setResult(null);
    setError(null);
    if (!checkable(first, second, leftKey, rightKey, kind)) return;
    const timer = setTimeout(() => {
      checking.current = true;
      const left = first! >= 0 ? first! : undefined;
      api.join_check!(second, leftKey, rightKey, kind, left).then(
        (r) => {
          if (id !== asked.current) return;
          checking.current = false;
          setResult(r as JoinResult);
        },
        (reason: unknown) => {
          if (id !== asked.current) return;
          checking.current = false;
          setError(friendlyError(reason));
        },
      );
    }, CHECK_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [first, second, leftKey, rightKey, kind]);

  // A check still running is of no use once nobody looks at it; a result being made goes on.
  const close = () => {
    if (checking.current) {
      asked.current++;
      checking.current = false;
      api.cancel!("join").catch(() => undefined);
    }
    onClose();
  };
  const stopCheck = () => {
    asked.current++;
    checking.current = false;
    api.cancel!("join").catch(() => undefined);
    setBusy(false);
    setError("Check cancelled");
  };
  useEscape(() => (expanded && onExpand ? onExpand() : close()));

  const apply = async () => {
    setBusy(true);
    let made: unknown;
    try {
      const left = first! >= 0 ? first! : undefined;
      made = await api.join_apply!(second, leftKey, rightKey, kind, left, MADE_ROWS);
    } catch (reason) {
      setError(friendlyError(reason));
      setBusy(false);
      return;
    }
    onDone(made);
    onClose();
  };

  const message = joinMessage(error, sameFile, result, kind);
  const firstName = firstFile?.name || currentName;
  const secondName = secondFile?.name || "other";
  const button = actionButton(kind, busy, result, list.length, sameFile);
  const preview = result?.preview_rows ?? [];
  const keysOff = kind === "append";
  const fileCard = (
    title: string,
    value: number | null,
    setValue: (i: number) => void,
    keys: readonly string[],
    key: string,
    setKey: (k: string) => void,
  ) => (
    <div className="join-card">
      <div className="join-card-title">{title}</div>
      <label className="join-field">
        <span>File</span>
        <select value={value ?? ""} onChange={(e) => setValue(Number(e.target.value))}>
          {list.map((t) => (
            <option key={t.index} value={t.index}>
              {t.name}
            </option>
          ))}
        </select>
      </label>
      <label className="join-field">
        <span>{keysOff ? "Columns line up by name" : "Matching column"}</span>
        <select value={keysOff ? "" : key} disabled={keysOff} onChange={(e) => setKey(e.target.value)}>
          {keysOff && <option value="" />}
          {keys.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
      </label>
    </div>
  );

  return (
    <section className={`sqlpanel joinpanel${expanded ? " expanded" : ""}`} aria-label="Join or compare files">
      <PanelHeader
        title="Join or compare files"
        info="Combine this sheet with another open file, matched on a column or stacked end to end, or see what changed between the two."
        {...(onExpand ? { expanded, onExpand } : {})}
        onClose={close}
        message={message?.text ?? null}
        messageTone={message?.tone ?? "info"}
        {...(error ? { onDismissMessage: () => setError(null) } : {})}
      />
      {list.length < 2 ? (
        <Notice tone="info" headline="Open a second file in another tab first to join or compare with this sheet." />
      ) : (
        <>
          <div className="join-files">
            {fileCard("First file", first, setFirst, leftCols, leftKey, setLeftKey)}
            {fileCard("Second file", second, setSecond, rightCols, rightKey, setRightKey)}
          </div>
          <label className="join-field join-kind">
            <span className="join-section">How to combine</span>
            <select value={kind} onChange={(e) => setKind(e.target.value as JoinKind)}>
              {JOIN_KINDS.map((k) => (
                <option key={k.id} value={k.id}>
                  {k.label}
                </option>
              ))}
            </select>
          </label>
          <div className="join-section">What you will get</div>
          <div className="join-stats">
            {statCards(result, kind, firstName, secondName).map((c, i) => (
              <div key={i} className="join-stat">
                <div className="join-stat-value">{c.value === null ? "…" : countText(c.value)}</div>
                <div className="join-stat-label">{c.label}</div>
              </div>
            ))}
          </div>
          {preview.length > 0 ? (
            <PreviewTable
              heading={kind === "compare" ? "What changed" : "How the result looks"}
              count={previewCaption(preview.length, result!.result_rows)}
              columns={result!.columns}
              rows={preview}
              blank="∅"
            />
          ) : (
            <div className="join-placeholder">
              <span>{previewPlaceholder(sameFile, result, error, kind)}</span>
              {!sameFile && !result && !error && (
                <button type="button" className="tb" title="Cancel check" onClick={stopCheck}>
                  Stop
                </button>
              )}
            </div>
          )}
        </>
      )}
      <div className="join-foot">
        <button type="button" className="tb primary" disabled={button.disabled} onClick={() => void apply()}>
          {button.text}
        </button>
      </div>
    </section>
  );
}
