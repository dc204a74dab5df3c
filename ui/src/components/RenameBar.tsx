// The bar that renames one column, checking the new name against the others as the user types.
import { useState } from "react";
import { useEscape } from "./escape";
import { TEXT_INPUT } from "./inputs";

// The sentence that stops a rename, or null. The engine binds column names without regard to letter case, so a
// name that differs from another column's only in case is refused too, naming that column.
export function renameProblem(typed: string, old: string, names: readonly string[]): string | null {
  const name = typed.trim();
  if (!name) return "A column needs a name.";
  if (name === old) return null;
  const folded = name.toLowerCase();
  const clash = names.find((n) => n !== old && n.toLowerCase() === folded);
  return clash === undefined ? null : `There is already a column called "${clash}".`;
}

export const RENAME_HINT =
  "The new name is what you will see, and what an export is written with. Filters, masks and formulas set before now keep working.";

export function RenameBar({
  col,
  names,
  onApply,
  onClose,
}: {
  col: string;
  names: readonly string[];
  onApply: (op: { type: "rename_column"; col: string; to: string }) => void;
  onClose: () => void;
}) {
  const [text, setText] = useState(col);
  const problem = renameProblem(text, col, names);
  useEscape(onClose);
  const submit = () => {
    if (problem) return;
    const to = text.trim();
    if (to !== col) onApply({ type: "rename_column", col, to });
    onClose();
  };
  return (
    <div className="bar rename-bar">
      <div className="bar-row">
        <b className="bar-title">Rename column</b>
        <span className="note note-info">{col}</span>
        <input
          {...TEXT_INPUT}
          className="bar-input"
          autoFocus
          value={text}
          aria-label="New column name"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              submit();
            }
          }}
        />
        <button type="button" className="tb accent" disabled={problem !== null} onClick={submit}>
          Rename
        </button>
        <button type="button" className="close-x" title="Close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="bar-row">
        <span className={problem ? "note note-bad" : "note note-info"}>{problem ?? RENAME_HINT}</span>
      </div>
    </div>
  );
}
