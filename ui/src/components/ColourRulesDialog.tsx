// "Colour cells or rows": one colour rule for a column, a value and a tone.
import { useState } from "react";
import { TONES, type Tone } from "../tones";
import { RULE_KINDS, type RuleKind } from "../wording";
import { Dialog } from "./Dialog";
import { TEXT_INPUT } from "./inputs";

export interface NewRule {
  col: string;
  kind: RuleKind;
  value: string;
  tone: Tone;
  row: boolean;
}

export function ColourRulesDialog({
  column,
  columns,
  hasRules,
  onSave,
  onRemove,
  onColumn,
  onClose,
}: {
  column: string;
  columns: readonly string[];
  hasRules: boolean;
  onSave: (rule: NewRule) => void;
  onRemove: () => void;
  onColumn: (col: string) => void;
  onClose: () => void;
}) {
  const [kind, setKind] = useState<RuleKind>("gt");
  const [value, setValue] = useState("");
  const [row, setRow] = useState(false);
  const [tone, setTone] = useState<Tone>("red");
  const blank = value.trim() === "";
  const save = () => {
    if (!blank) onSave({ col: column, kind, value: value.trim(), tone, row });
  };
  return (
    <Dialog
      title="Colour cells or rows"
      size="small"
      onClose={onClose}
      footerLeft={
        hasRules && (
          <button type="button" className="tb" onClick={onRemove}>
            {`Remove colours on ${column}`}
          </button>
        )
      }
      footerRight={
        <button type="button" className="tb accent" disabled={blank} onClick={save}>
          Colour
        </button>
      }
    >
      <p className="dlg-lead">
        Colours what matches. Nothing in the file changes. The colours go into an Excel export but not a CSV, and each is
        a step on the timeline, so it can be taken off. A column can have several.
      </p>
      <label className="field">
        <span>Column</span>
        <select className="bar-select" value={column} onChange={(e) => onColumn(e.target.value)}>
          {columns.map((c) => (
            <option key={c}>{c}</option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>When a cell</span>
        <select className="bar-select" value={kind} onChange={(e) => setKind(e.target.value as RuleKind)}>
          {RULE_KINDS.map((k) => (
            <option key={k.id} value={k.id}>
              {k.name}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>Value</span>
        <input
          {...TEXT_INPUT}
          className="bar-input"
          autoFocus
          value={value}
          placeholder={kind === "eq" || kind === "has" ? "For example, Overdue" : "For example, 1000"}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              save();
            }
          }}
        />
      </label>
      <div className="field">
        <span>Apply to</span>
        <div className="switch2" role="radiogroup" aria-label="What to colour">
          <button type="button" role="radio" aria-checked={!row} className={row ? "tb" : "tb active"} onClick={() => setRow(false)}>
            Just the cell
          </button>
          <button type="button" role="radio" aria-checked={row} className={row ? "tb active" : "tb"} onClick={() => setRow(true)}>
            The whole row
          </button>
        </div>
      </div>
      <div className="field">
        <span>Colour</span>
        <div className="swatches" role="radiogroup" aria-label="Colour">
          {TONES.map((t) => (
            <button
              key={t.name}
              type="button"
              role="radio"
              aria-checked={tone === t.name}
              aria-label={t.label}
              title={t.label}
              className={tone === t.name ? `swatch-pick hl-${t.name} on` : `swatch-pick hl-${t.name}`}
              onClick={() => setTone(t.name)}
            />
          ))}
        </div>
      </div>
    </Dialog>
  );
}
