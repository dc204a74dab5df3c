// The masking dialog: the scan's personal columns under a rule set, each with its mode and an example, masked as
// steps by the root, and a summary of what is masked and why written as CSV.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { Checkbox, Notice, WorkingLine } from "../components/basics";
import { Dialog } from "../components/Dialog";
import { Change, GroupTabs, Section } from "../components/fixing";
import { countNoun } from "../wording";
import {
  MASK_MODES,
  RULE_SETS,
  chipLabel,
  maskCountText,
  maskPreview,
  maskRows,
  pickRules,
  redactionLogText,
  type MaskMode,
  type MaskRow,
  type MaskToApply,
  type PiiColumn,
  type RuleSetId,
} from "./rules";

interface Scan {
  columns: PiiColumn[];
  modes: MaskMode[];
}

function readScan(reply: unknown): Scan {
  const r = (reply ?? {}) as { columns?: unknown; modes?: unknown };
  const columns = Array.isArray(r.columns) ? (r.columns as PiiColumn[]) : [];
  const modes = Array.isArray(r.modes) ? (r.modes as MaskMode[]) : [];
  return {
    columns: columns.map((c) => ({
      col: String(c.col),
      kind: typeof c.kind === "string" && c.kind !== "" ? c.kind : null,
      label: typeof c.label === "string" ? c.label : "",
      mode: typeof c.mode === "string" ? c.mode : "",
      samples: Array.isArray(c.samples) ? c.samples.map(String) : [],
      masked: typeof c.masked === "string" && c.masked !== "" ? c.masked : null,
      locked: c.locked === true,
    })),
    modes,
  };
}

// The save dialog, then the summary's text through `save_notes`; false when no destination was chosen.
export async function writeRedactionLog(rows: readonly MaskRow[], rules: RuleSetId): Promise<boolean> {
  const dest = await api.pick_save!({
    defaultPath: `privilege-log-${rules}.csv`,
    filters: [{ name: "CSV", extensions: ["csv"] }],
  });
  if (typeof dest !== "string" || dest === "") return false;
  await api.save_notes!(dest, redactionLogText(rows, rules, new Date()));
  return true;
}

export function MaskDialog({
  scan: asked,
  onApply,
  onClose,
}: {
  // The scan already asked for by the opener; the dialog asks itself without one.
  scan?: Promise<unknown>;
  onApply: (masks: MaskToApply[]) => Promise<void>;
  onClose: () => void;
}) {
  const [scan, setScan] = useState<Scan | null>(null);
  const [rules, setRules] = useState<RuleSetId>("gdpr");
  const [rows, setRows] = useState<MaskRow[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [addCol, setAddCol] = useState("");
  const [addMode, setAddMode] = useState("full");
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    (asked ?? api.scan_pii!()).then(
      (reply) => {
        if (!live.current) return;
        const s = readScan(reply);
        const first = pickRules(s.columns);
        setScan(s);
        setRules(first);
        setRows(maskRows(s.columns, first));
      },
      (e: unknown) => live.current && setError(friendlyError(e)),
    );
    return () => {
      live.current = false;
    };
  }, [asked]);

  const stop = () => {
    void api.cancel!("scan").catch(() => undefined);
    onClose();
  };
  const chooseRules = (id: RuleSetId) => {
    setRules(id);
    if (id !== "custom" && scan) setRows(maskRows(scan.columns, id));
  };
  const change = (col: string, patch: Partial<MaskRow>) =>
    setRows((rs) => rs.map((r) => (r.col === col ? { ...r, ...patch } : r)));

  const modes = scan && scan.modes.length > 0 ? scan.modes : MASK_MODES;
  const included = rows.filter((r) => r.included);
  const fresh = included.filter((r) => !r.masked).length;
  const done = included.length - fresh;
  const unlisted = scan ? scan.columns.filter((c) => !rows.some((r) => r.col === c.col)) : [];

  const add = () => {
    const c = scan?.columns.find((x) => x.col === addCol);
    if (!c) return;
    setRows((rs) => [
      ...rs,
      { col: c.col, kind: c.kind, label: "Custom", mode: addMode, sample: c.samples[0] ?? null, masked: c.masked, included: true, locked: c.locked },
    ]);
    setAddCol("");
  };
  const apply = async () => {
    setBusy(true);
    setError(null);
    try {
      await onApply(included.map((r) => ({ col: r.col, mode: r.mode, locked: r.locked })));
      if (live.current) onClose();
    } catch (e) {
      if (!live.current) return;
      setError(friendlyError(e));
      setBusy(false);
    }
  };
  const exportLog = async () => {
    setError(null);
    try {
      await writeRedactionLog(rows, rules);
    } catch (e) {
      if (live.current) setError(friendlyError(e));
    }
  };

  const set = RULE_SETS.find((r) => r.id === rules)!;
  const modeOptions = (current: string) => (
    <>
      {!modes.some((m) => m.value === current) && <option value={current}>{current}</option>}
      {modes.map((m) => (
        <option key={m.value} value={m.value}>
          {m.label}
        </option>
      ))}
    </>
  );
  return (
    <Dialog
      title="Mask personal data"
      info="Masks personal data in the sheet and in every export. Runs on this computer, and can be undone from the timeline."
      className="mask-dialog"
      onClose={onClose}
      {...(scan
        ? {
            footerLeft: (
              <button
                type="button"
                className="tb"
                title="Save a list of what is masked and why, for review. It is not a legal determination."
                disabled={included.length === 0}
                onClick={() => void exportLog()}
              >
                {rules === "legal" ? "Export privilege log" : "Export redaction log"}
              </button>
            ),
            footerRight: (
              <button type="button" className="tb accent" disabled={busy || included.length === 0} onClick={() => void apply()}>
                {busy ? "Masking" : `Mask ${countNoun(included.length, "column")}`}
              </button>
            ),
          }
        : {})}
    >
      {error !== null && <Notice tone="bad" headline={error} onDismiss={() => setError(null)} />}
      <Section title="Rules">
        <GroupTabs tabs={RULE_SETS.map((r) => ({ id: r.id, label: r.name }))} selected={rules} onSelect={chooseRules} />
        <p className="pii-sentence">{set.sentence}</p>
        <p className="pii-note">Suggestions come from column names and sample values. Check each one before you rely on it.</p>
      </Section>
      {!scan && error === null && (
        <WorkingLine text="Looking through every column for personal data. On a big file this takes a moment." onStop={stop} />
      )}
      {scan && (
        <>
          <p className="pii-count">{maskCountText(fresh, done)}</p>
          <div className="pii-list">
            {rows.length === 0 && <p className="pii-empty">No columns are selected. Add one below.</p>}
            {rows.map((r) => {
              const preview = r.sample !== null ? maskPreview(r.mode, r.sample) : "";
              return (
                <div key={r.col} className={r.included ? "pii-row on" : "pii-row"} data-col={r.col}>
                  <Checkbox
                    checked={r.included}
                    disabled={r.locked}
                    label={<span className="pii-col">{r.col}</span>}
                    onChange={(on) => change(r.col, { included: on })}
                  />
                  <span className="pii-tags">
                    <span className="pii-chip" title={r.label}>
                      {chipLabel(r.label)}
                    </span>
                    {r.locked && <span className="pii-flag">Always hidden</span>}
                    {r.masked && <span className="pii-flag">Already masked</span>}
                  </span>
                  <span className="pii-sample">
                    {r.sample === null ? null : r.masked || preview === "" ? r.sample : <Change from={r.sample} to={preview} />}
                  </span>
                  <select
                    className="bar-select pii-mode"
                    aria-label={`How to mask ${r.col}`}
                    value={r.mode}
                    disabled={!r.included || r.locked}
                    onChange={(e) => change(r.col, { mode: e.target.value })}
                  >
                    {modeOptions(r.mode)}
                  </select>
                  <button
                    type="button"
                    className="close-x sm"
                    title="Remove from the list"
                    aria-label="Remove from the list"
                    disabled={r.locked}
                    onClick={() => setRows((rs) => rs.filter((x) => x.col !== r.col))}
                  >
                    ×
                  </button>
                </div>
              );
            })}
          </div>
          {unlisted.length > 0 && (
            <Section title="Add another column">
              <div className="pii-add">
                <select className="bar-select" aria-label="Column to add" value={addCol} onChange={(e) => setAddCol(e.target.value)}>
                  <option value="">Choose a column</option>
                  {unlisted.map((c) => (
                    <option key={c.col} value={c.col}>
                      {c.col}
                    </option>
                  ))}
                </select>
                <select className="bar-select" aria-label="How to mask it" value={addMode} onChange={(e) => setAddMode(e.target.value)}>
                  {modeOptions(addMode)}
                </select>
                <button type="button" className="tb" disabled={addCol === ""} onClick={add}>
                  Add
                </button>
              </div>
            </Section>
          )}
        </>
      )}
    </Dialog>
  );
}
