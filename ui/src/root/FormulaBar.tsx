import { useEffect, useRef, useState } from "react";
import { TEXT_INPUT } from "../components/inputs";
import type { SelectionReport } from "./StatusBar";

// The formula bar: the cursor cell's reference and text. Enter or leaving the input records a changed text;
// Escape puts the cell's text back.
export function FormulaBar({
  selection,
  building,
  onCommit,
  onEdit,
}: {
  selection: SelectionReport | null;
  building: boolean;
  onCommit: (sel: SelectionReport, text: string) => void;
  onEdit: () => void;
}) {
  const [text, setText] = useState(selection?.text ?? "");
  const original = selection?.text ?? "";
  const cell = selection ? `${selection.rowId}:${selection.col}:${original}` : "";
  // What was last sent for this cell, so leaving the input after Enter does not record it twice.
  const sent = useRef("");
  useEffect(() => {
    setText(original);
    sent.current = "";
  }, [cell, original]);
  const usable = selection !== null && selection.rowId !== null && !building;
  const commit = () => {
    if (!usable || text === original || sent.current === text) return;
    sent.current = text;
    onCommit(selection, text);
  };
  return (
    <div className="fbar" role="group" aria-label="Formula bar">
      <span className="fbar-ref">{selection ? selection.ref : "—"}</span>
      <input
        {...TEXT_INPUT}
        className="fbar-input"
        aria-label="Cell text"
        disabled={!usable}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            commit();
          } else if (e.key === "Escape") {
            e.preventDefault();
            setText(original);
          }
        }}
      />
      <button type="button" className="tb ghost" title="Edit this cell in the sheet (F2)" disabled={!usable} onClick={onEdit}>
        Edit
      </button>
    </div>
  );
}
