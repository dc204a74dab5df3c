// The choice of one sheet, or every sheet, of a workbook that holds several.
import { useEffect, useRef, useState } from "react";
import { countText } from "../commands/format";
import { fileName } from "../wording";
import { FlowModal } from "./Modal";

export function SheetPicker({
  path,
  sheets,
  onSelect,
  onOpenAll,
  onClose,
}: {
  path: string;
  sheets: readonly string[];
  onSelect: (sheet: string) => void;
  onOpenAll: () => void;
  onClose: () => void;
}) {
  const [selected, setSelected] = useState<string | null>(sheets[0] ?? null);
  useEffect(() => {
    if (selected === null || !sheets.includes(selected)) setSelected(sheets[0] ?? null);
  }, [sheets, selected]);
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => list.current?.focus(), []);
  const n = sheets.length;
  const move = (by: number) => {
    const at = selected === null ? -1 : sheets.indexOf(selected);
    const next = Math.max(0, Math.min(n - 1, at + by));
    if (sheets[next] !== undefined) setSelected(sheets[next]!);
  };
  const noun = n === 1 ? "sheet" : "sheets";
  return (
    <FlowModal
      className="recipe-modal sheet-pick-modal"
      icon="▦"
      title="Choose a sheet"
      onClose={onClose}
      onKeyDown={(e) => {
        if (e.key === "ArrowDown" || e.key === "ArrowUp") {
          e.preventDefault();
          move(e.key === "ArrowDown" ? 1 : -1);
        } else if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement)) {
          e.preventDefault();
          if (selected !== null) onSelect(selected);
        }
      }}
    >
      <div className="dlg-body">
        <p className="flow-desc">
          <strong>{fileName(path)}</strong> This workbook contains {countText(n)} {noun}. Choose which sheet to open:
        </p>
        <div className="sheet-list" role="listbox" aria-label="Sheets" tabIndex={0} ref={list}>
          {sheets.map((s, i) => (
            <div
              key={s}
              role="option"
              aria-selected={s === selected}
              className={s === selected ? "sheet-row selected" : "sheet-row"}
              onClick={() => setSelected(s)}
              onDoubleClick={() => onSelect(s)}
            >
              <span className="sheet-pos">{i + 1}</span>
              <span className="sheet-icon" aria-hidden="true">
                ▤
              </span>
              <span className="sheet-name">{s}</span>
              {s === selected && (
                <span className="sheet-tick" aria-hidden="true">
                  ✓
                </span>
              )}
            </div>
          ))}
        </div>
      </div>
      <div className="dlg-foot">
        <div className="dlg-foot-left">
          {countText(n)} {noun} in this file
        </div>
        <div className="dlg-foot-right">
          <button type="button" className="tb" onClick={onOpenAll}>
            Open all {countText(n)} sheets
          </button>
          <button
            type="button"
            className="tb accent"
            disabled={selected === null}
            onClick={() => selected !== null && onSelect(selected)}
          >
            Open sheet
          </button>
        </div>
      </div>
    </FlowModal>
  );
}
