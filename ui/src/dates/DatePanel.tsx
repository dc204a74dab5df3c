// Reads a column's dates and rewrites them in another pattern as one step.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { countText } from "../commands/format";
import { useEscape } from "../components/escape";
import { PanelHeader } from "../components/PanelHeader";
import {
  DATE_PRESETS,
  DATE_READINGS,
  dateBlocker,
  dateCountText,
  DEFAULT_DATE_PATTERN,
  readableDates,
  readingNote,
  shownReading,
  type DatePlan,
} from "./rules";

export const PLAN_WAIT_MS = 200;

export interface DateFormatOp {
  type: "date_format";
  col: string;
  to: string;
  reading: string | null;
}

export function DatePanel({
  headers,
  cursorColumn,
  column: handedColumn,
  pattern: handedPattern,
  preferredPattern,
  preferredReading = "dmy",
  expanded = true,
  onExpand,
  onColumn,
  onApply,
  onClose,
}: {
  headers: readonly string[];
  cursorColumn?: string | null;
  column?: string | null;
  pattern?: string | null;
  // The settings' date_format and date_reading.
  preferredPattern?: string | null;
  preferredReading?: string;
  expanded?: boolean;
  onExpand?: () => void;
  onColumn?: (col: string) => void;
  onApply: (op: DateFormatOp) => void;
  onClose: () => void;
}) {
  const columns = headers.filter((h) => h !== "__rid");
  const [col, setCol] = useState(() => handedColumn || cursorColumn || columns[0] || "");
  const [preset, setPreset] = useState(() => handedPattern || preferredPattern || DEFAULT_DATE_PATTERN);
  const [custom, setCustom] = useState("%d %b %Y");
  const [customOn, setCustomOn] = useState(false);
  const [reading, setReading] = useState<string | null>(null);
  const [plan, setPlan] = useState<DatePlan | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const asked = useRef(0);
  const pattern = customOn ? custom : preset;

  useEffect(() => {
    if (handedColumn) setCol(handedColumn);
  }, [handedColumn]);
  useEffect(() => {
    if (handedPattern) setPreset(handedPattern);
  }, [handedPattern]);

  const pickColumn = (c: string) => {
    setCol(c);
    setReading(null);
    setPlan(null);
    onColumn?.(c);
  };
  useEffect(() => {
    setReading(null);
    setPlan(null);
  }, [col]);

  useEffect(() => {
    if (!col) return;
    const id = ++asked.current;
    setBusy(true);
    setError(null);
    const timer = setTimeout(() => {
      api.date_plan!(col, reading, pattern).then(
        (p) => {
          if (id !== asked.current) return;
          setPlan(p as DatePlan);
          setBusy(false);
        },
        (reason: unknown) => {
          if (id !== asked.current) return;
          setError(friendlyError(reason));
          setBusy(false);
        },
      );
    }, PLAN_WAIT_MS);
    return () => clearTimeout(timer);
  }, [col, reading, pattern]);

  const stop = () => {
    asked.current++;
    api.cancel!("date").catch(() => undefined);
    setBusy(false);
    setError("Date analysis cancelled");
  };

  const blocker = dateBlocker(plan, error, reading !== null);
  const canApply = blocker === null && !busy && plan !== null;
  const apply = () => {
    if (!canApply) return;
    onApply({ type: "date_format", col, to: pattern, reading: plan?.reading ?? null });
    onClose();
  };
  useEscape(() => (expanded && onExpand ? onExpand() : onClose()));

  // The settings' reading is what an ambiguous column starts on, shown as chosen.
  useEffect(() => {
    if (plan?.must_choose && reading === null && preferredReading) setReading(preferredReading);
  }, [plan, reading, preferredReading]);

  const message = error
    ? { text: error, tone: "bad" as const }
    : plan && (plan.unreadable ?? 0) > 0 && plan.unreadable_says
      ? { text: plan.unreadable_says, tone: "warn" as const }
      : plan && !plan.error && blocker
        ? { text: blocker, tone: "warn" as const }
        : null;
  const readable = plan ? readableDates(plan) : 0;
  const selectValue = shownReading(reading, plan, preferredReading);
  const note = readingNote(plan, null);
  const example = (id: string, sample: string) => plan?.presets?.find((p) => p.id === id)?.example ?? sample;
  const count = dateCountText(plan, busy);

  return (
    <section className={`sqlpanel datepanel datebar${expanded ? " expanded" : ""}`} aria-label="Date format">
      <PanelHeader
        title="Date format"
        info="Reads a column's dates and lets you write them out in a different pattern."
        expanded={expanded}
        {...(onExpand ? { onExpand } : {})}
        onClose={onClose}
        extra={
          busy && (
            <button type="button" className="tb" title="Cancel date detection" onClick={stop}>
              Stop
            </button>
          )
        }
        message={message?.text ?? null}
        messageTone={message?.tone ?? "bad"}
      />
      <div className="db-sub">
        {columns.length > 1 ? (
          <select
            className="bar-select"
            aria-label="Column to format dates"
            title="Switch column"
            value={col}
            onChange={(e) => pickColumn(e.target.value)}
          >
            {columns.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        ) : (
          <span className="db-col">{col}</span>
        )}
        {readable > 0 && <span className="db-meta">{`${countText(readable)} dates`}</span>}
      </div>
      <div className="db-card">
        <label className="db-reading">
          <span>Reading dates as</span>
          <select
            className={selectValue === "" ? "bar-select db-unset" : "bar-select"}
            value={selectValue}
            onChange={(e) => setReading(e.target.value)}
          >
            {selectValue === "" && (
              <option value="" disabled>
                Choose…
              </option>
            )}
            {DATE_READINGS.map((r) => (
              <option key={r.id} value={r.id}>
                {r.label}
              </option>
            ))}
          </select>
        </label>
        {!error && note && <div className="note note-info db-note">{note}</div>}
      </div>
      <div className="fx-section">
        <div className="fx-section-head">Target format</div>
        <div className="db-choices" role="radiogroup" aria-label="Target format">
          {DATE_PRESETS.map((p) => {
            const ex = example(p.id, p.sample);
            const on = !customOn && preset === p.pattern;
            return (
              <label key={p.id} className={on ? "db-choice selected" : "db-choice"} title={`${ex}, ${p.note}`}>
                <input
                  type="radio"
                  name="date-target"
                  checked={on}
                  onChange={() => {
                    setCustomOn(false);
                    setPreset(p.pattern);
                  }}
                />
                <span className="db-example">{ex}</span>
                <span className="db-choice-note">{p.note}</span>
              </label>
            );
          })}
          <label className={customOn ? "db-choice selected" : "db-choice"}>
            <input type="radio" name="date-target" checked={customOn} onChange={() => setCustomOn(true)} />
            <span>Custom pattern</span>
            <input
              className="bar-input"
              aria-label="Custom date pattern"
              placeholder="%d %b %Y"
              spellCheck={false}
              value={custom}
              onFocus={() => setCustomOn(true)}
              onChange={(e) => setCustom(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  apply();
                }
              }}
            />
            {customOn && plan && !plan.error && plan.example && <span className="db-example">{`→ ${plan.example}`}</span>}
          </label>
        </div>
      </div>
      {count && <div className="dp-count">{count}</div>}
      <button type="button" className="tb accent" disabled={!canApply} title={blocker ?? undefined} onClick={apply}>
        Change the format
      </button>
    </section>
  );
}
