// Find the next or previous matching cell; in replace mode, count and replace in one recorded step.
import { useEffect, useRef, useState } from "react";
import { callCommand } from "../commands/call";
import { KeyGlyphs } from "./glyphs";
import { LatestRequest } from "./latest";
import { failureText, type Call, type Op } from "./types";
import { countSentence, foundMessage, replaceOp } from "./wording";

export type FindMode = "find" | "replace";

export interface FindBarProps {
  columns: readonly string[];
  cursorRow: number; // -1 without a cursor
  cursorCol: string | null;
  seed: string;
  mode: FindMode;
  setMode: (mode: FindMode) => void;
  moveTo: (row: number, col: number) => void;
  applyOp: (op: Op) => void;
  close: () => void;
  call?: Call;
}

const COUNT_PAUSE = 180;

interface Found {
  pos: number;
  col: number;
  wrapped: boolean;
}

export function FindBar(p: FindBarProps) {
  const call = p.call ?? callCommand;
  const [query, setQuery] = useState(p.seed);
  const [replacement, setReplacement] = useState("");
  const [col, setCol] = useState(p.seed ? "" : (p.cursorCol ?? ""));
  const [matchCase, setMatchCase] = useState(false);
  const [whole, setWhole] = useState(false);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  // The last count and the operation it was made for: a count for older inputs reads as still counting.
  const [counted, setCounted] = useState<{ key: string; n: number; error: string } | null>(null);
  const row = useRef(p.cursorRow);
  row.current = p.cursorRow;
  const busyRef = useRef(false);
  const searchGen = useRef(0);
  const counter = useRef(new LatestRequest<unknown>(COUNT_PAUSE));
  const q = useRef<HTMLInputElement>(null);
  const w = useRef<HTMLInputElement>(null);
  const replace = p.mode === "replace";

  const search = async (backward: boolean) => {
    if (query === "" || busyRef.current) return;
    busyRef.current = true;
    const gen = ++searchGen.current;
    setBusy(true);
    setMessage("Searching…");
    try {
      const found = (await call("find_cell", {
        needle: query,
        ...(col === "" ? {} : { col }),
        from: row.current,
        backward,
        caseSensitive: matchCase,
      })) as Found | null;
      if (gen !== searchGen.current) return;
      setMessage(foundMessage(found, backward));
      if (found) p.moveTo(found.pos, found.col);
    } catch (e) {
      if (gen === searchGen.current) setMessage(failureText(e));
    } finally {
      if (gen === searchGen.current) {
        busyRef.current = false;
        setBusy(false);
      }
    }
  };

  const stop = () => {
    searchGen.current++;
    busyRef.current = false;
    setBusy(false);
    setMessage("Search cancelled");
    call("cancel", { what: "find" }).catch(() => {});
  };

  // A seed searches once, forward, as the bar opens.
  useEffect(() => {
    q.current?.focus();
    if (p.seed) void search(false);
  }, []);

  // The count restarts on every change and asks again after a pause; a late reply is dropped.
  const op = replaceOp({ col, query, replacement, matchCase, whole });
  const key = JSON.stringify(op);
  useEffect(() => {
    if (!replace || query === "") {
      counter.current.cancel();
      return;
    }
    counter.current.schedule(
      () => call("preview_change", { op }),
      (n) => setCounted({ key, n: typeof n === "number" ? n : 0, error: "" }),
      (e) => setCounted({ key, n: 0, error: failureText(e) }),
    );
    return () => counter.current.cancel();
  }, [replace, key]);
  const fresh = counted?.key === key ? counted : null;
  const count = query === "" ? 0 : (fresh?.n ?? null);
  const countError = fresh?.error ?? "";

  const canReplace = query !== "" && count !== null && count > 0;
  const replaceAll = () => {
    if (!canReplace) return;
    p.applyOp(op);
    p.close();
  };

  const switchTo = (mode: FindMode) => {
    p.setMode(mode);
    setTimeout(() => (mode === "replace" && query !== "" ? w.current : q.current)?.focus());
  };

  const barKey = (e: React.KeyboardEvent) => {
    // With Shift, Ctrl+F keeps its meaning of searching every open file.
    if (!(e.metaKey || e.ctrlKey) || e.altKey || e.shiftKey) return;
    const k = e.key.toLowerCase();
    if (k === "r" || k === "f") {
      e.preventDefault();
      e.stopPropagation();
      switchTo(k === "r" ? "replace" : "find");
    }
  };

  const off = { autoCapitalize: "off", autoCorrect: "off", autoComplete: "off", spellCheck: false } as const;
  const note =
    replace && query !== "" ? (countError ? { text: countError, tone: "bad" } : countSentence(query, count)) : null;
  return (
    <div className="findbar" role="search" onKeyDown={barKey}>
      <div className="seg" role="group" aria-label="Mode">
        <button
          type="button"
          className={`seg-btn${replace ? "" : " active"}`}
          title={`Find (${KeyGlyphs.cmd}F)`}
          onClick={() => switchTo("find")}
        >
          Find
        </button>
        <button
          type="button"
          className={`seg-btn${replace ? " active" : ""}`}
          title={`Replace (${KeyGlyphs.cmd}R)`}
          onClick={() => switchTo("replace")}
        >
          Replace
        </button>
      </div>
      <input
        ref={q}
        className="find-q"
        placeholder={replace ? "Find" : "Text to find"}
        aria-label={replace ? "Find" : "Text to find"}
        value={query}
        {...off}
        onChange={(e) => {
          setQuery(e.target.value);
          setMessage("");
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            void search(e.shiftKey);
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            p.close();
          }
        }}
      />
      {replace && (
        <>
          <span className="find-arrow" aria-hidden="true">
            →
          </span>
          <input
            ref={w}
            className="find-with"
            placeholder="Replace with"
            aria-label="Replace with"
            value={replacement}
            {...off}
            onChange={(e) => setReplacement(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                replaceAll();
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                p.close();
              }
            }}
          />
        </>
      )}
      <select
        className="find-col"
        aria-label={replace ? "Replace in column" : "Search in column"}
        value={col}
        onChange={(e) => {
          setCol(e.target.value);
          setMessage("");
        }}
      >
        <option value="">{replace ? "every column" : "all columns"}</option>
        {p.columns.map((c) => (
          <option key={c} value={c}>
            {c}
          </option>
        ))}
      </select>
      <label className="find-check" title="Match case">
        <input
          type="checkbox"
          checked={matchCase}
          onChange={(e) => {
            setMatchCase(e.target.checked);
            setMessage("");
          }}
        />
        Aa
      </label>
      {replace && (
        <label className="find-check" title="Match whole cell">
          <input type="checkbox" checked={whole} onChange={(e) => setWhole(e.target.checked)} />
          Whole cell
        </label>
      )}
      <button
        type="button"
        className="tb square"
        title={`Previous match (${KeyGlyphs.shiftEnter})`}
        disabled={query === "" || busy}
        onClick={() => void search(true)}
      >
        ↑
      </button>
      <button
        type="button"
        className="tb square"
        title={`Next match (${KeyGlyphs.enter})`}
        disabled={query === "" || busy}
        onClick={() => void search(false)}
      >
        ↓
      </button>
      {busy && (
        <button type="button" className="tb sb-stop" title="Cancel search" onClick={stop}>
          Stop
        </button>
      )}
      {replace && (
        <button
          type="button"
          className="tb accent"
          title={`Replace all matching cells (${KeyGlyphs.enter})`}
          disabled={!canReplace}
          onClick={replaceAll}
        >
          Replace
        </button>
      )}
      {note && (
        <span className={`find-note ${note.tone}`} role="status">
          {note.text}
        </span>
      )}
      {!replace && message && (
        <span className="find-note info" role="status">
          {message}
        </span>
      )}
      <span className="find-spacer" />
      <button type="button" className="close-x" title="Close (Esc)" aria-label="Close" onClick={p.close}>
        ×
      </button>
    </div>
  );
}
