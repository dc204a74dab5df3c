// The value list popup of a column: tick the values whose rows to keep. Opened at a point, closed by a click
// outside or Escape.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { countText } from "../commands/format";
import { placeInside } from "../components/ContextMenu";
import { useEscape } from "../components/escape";
import { TEXT_INPUT } from "../components/inputs";
import { BLANK_VALUE, firstTicks, shownValues, toggleOne, toggleShown } from "./oneOf";
import type { ValueEntry } from "./sheet";

export function ValuePopup({
  x,
  y,
  col,
  values,
  truncated,
  picked,
  onApply,
  onClear,
  onClose,
}: {
  x: number;
  y: number;
  col: string;
  values: readonly ValueEntry[];
  truncated: boolean;
  picked: readonly string[];
  onApply: (ticked: string[]) => void;
  onClear: () => void;
  onClose: () => void;
}) {
  const keys = useMemo(() => values.map((v) => v.key), [values]);
  const [ticked, setTicked] = useState(() => firstTicks(keys, picked));
  const [search, setSearch] = useState("");
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPos({
      left: placeInside(x, el.offsetWidth, window.innerWidth),
      top: placeInside(y, el.offsetHeight, window.innerHeight),
    });
  }, [x, y]);
  useEscape(onClose);
  useEffect(() => {
    const outside = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    window.addEventListener("pointerdown", outside, true);
    return () => window.removeEventListener("pointerdown", outside, true);
  }, [onClose]);

  const shown = shownValues(keys, search);
  const tickedSet = new Set(ticked);
  const allShown = shown.length > 0 && shown.every((v) => tickedSet.has(v));
  const counts = new Map(values.map((v) => [v.key, v.count]));
  return (
    <div
      ref={ref}
      className="menu-pop vp-pop"
      role="dialog"
      aria-label={`Values of ${col}`}
      style={{ position: "fixed", left: pos.left, top: pos.top }}
    >
      <div className="vp-head">
        <b>{col}</b>{" "}
        <span className="vp-count">
          {countText(values.length)}
          {truncated ? "+" : ""} {values.length === 1 && !truncated ? "value" : "values"}
        </span>
      </div>
      <input
        {...TEXT_INPUT}
        className="bar-input vp-search"
        placeholder="Search values"
        aria-label="Search values"
        autoFocus
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <label className="check vp-all">
        <input type="checkbox" checked={allShown} onChange={() => setTicked((t) => toggleShown(t, shown))} />
        <span>{search.trim() ? "Select these" : "Select all"}</span>
      </label>
      <div className="vp-list" role="group" aria-label="Values">
        {shown.map((v) => (
          <label key={v} className="check vp-row" title={v}>
            <input type="checkbox" checked={tickedSet.has(v)} onChange={() => setTicked((t) => toggleOne(t, v))} />
            <span className={v === "" ? "vp-value vp-blank" : "vp-value"}>{v === "" ? BLANK_VALUE : v}</span>
            <span className="vp-n">{countText(counts.get(v) ?? 0)}</span>
          </label>
        ))}
        {shown.length === 0 && <div className="vp-none">No value matches that</div>}
      </div>
      {truncated && <div className="vp-note">Only the most common values are listed. Use Filter for the rest.</div>}
      <div className="vp-foot">
        <button type="button" className="tb ghost" onClick={onClear}>
          Show all
        </button>
        <button type="button" className="tb accent" disabled={ticked.length === 0} onClick={() => onApply(ticked)}>
          Apply
        </button>
      </div>
    </div>
  );
}
