// The bars, popups and dialogs the sheet's actions open: the new-column bar, the value list popup, go to row, the
// number formats, the number prompt and the sheet's tools.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { NUMBER_FORMATS, countText, formatNumber } from "../commands/format";
import { MatchNamesDialog } from "../combine/MatchNamesDialog";
import { Dialog } from "../components/Dialog";
import { TEXT_INPUT } from "../components/inputs";
import { useEscape } from "../components/escape";
import { readNumberFormats } from "../prefs";
import { DedupeDialog } from "../repeats/DedupeDialog";
import { SimilarSpellingsDialog } from "../repeats/SimilarSpellingsDialog";
import { DebitCreditDialog } from "../reshape/DebitCreditDialog";
import { ReshapeDialog } from "../reshape/ReshapeDialog";
import { SplitPanel } from "../reshape/SplitPanel";
import { useRoot } from "../services";
import { goToRow } from "./actions";
import { closeSheetTool, setSheetUi, useSheetUi, type SheetActions } from "./sheet";
import { ValuePopup } from "./ValuePopup";

export function SheetBars({ actions, headers }: { actions: SheetActions; headers: readonly string[] }) {
  const ui = useSheetUi();
  if (!ui.newColumn) return null;
  return (
    <NewColumnBar
      key={ui.newColumn.seq}
      start={ui.newColumn}
      headers={headers}
      add={actions.addColumn}
      onClose={() => setSheetUi({ newColumn: null })}
    />
  );
}

export function SheetDialogs({
  actions,
  fileKey,
  viewRows,
  headers,
  activeIndex,
}: {
  actions: SheetActions;
  fileKey: string;
  viewRows: number;
  headers: readonly string[];
  activeIndex: number;
}) {
  const ui = useSheetUi();
  const root = useRoot();
  const v = ui.values;
  return (
    <>
      {v && (
        <ValuePopup
          key={`${v.col}:${v.x}:${v.y}`}
          {...v}
          onApply={(ticked) => {
            setSheetUi({ values: null });
            actions.applyPick(v.col, ticked);
          }}
          onClear={() => {
            setSheetUi({ values: null });
            actions.clearPick(v.col);
          }}
          onClose={() => setSheetUi({ values: null })}
        />
      )}
      {ui.tool === "matchfile" && (
        <MatchNamesDialog
          headers={headers}
          activeIndex={activeIndex}
          onDone={(made) => {
            // The new tab is drawn from the reply, in the drawing that closes the dialog.
            void root.refresh(false, {
              reply: made,
              alongside: () => {
                root.openSummary(null);
                root.openRail(null);
                closeSheetTool();
              },
            });
          }}
          onClose={closeSheetTool}
        />
      )}
      {ui.tool === "dedupe" && (
        <DedupeDialog
          key={`${ui.toolStart?.near ?? false}`}
          headers={headers}
          near={ui.toolStart?.near ?? false}
          onApply={(op) => void root.recordOp(op)}
          onClose={closeSheetTool}
        />
      )}
      {ui.tool === "similar" && (
        <SimilarSpellingsDialog
          key={ui.toolStart?.col ?? ""}
          headers={headers}
          col={ui.toolStart?.col ?? null}
          onApply={(op) => void root.recordOp(op)}
          onClose={closeSheetTool}
        />
      )}
      {(ui.tool === "groupby" || ui.tool === "unpivot") && (
        <ReshapeDialog
          key={ui.tool}
          mode={ui.tool === "groupby" ? "group" : "unpivot"}
          headers={headers}
          onDone={(made) => {
            // The new tab is drawn from the reply, in the drawing that closes the dialog.
            void root.refresh(false, {
              reply: made,
              alongside: () => {
                root.openSummary(null);
                closeSheetTool();
              },
            });
          }}
          onClose={closeSheetTool}
        />
      )}
      {ui.tool === "split" && (
        <ModalLayer onClose={closeSheetTool}>
          <SplitPanel
            headers={headers}
            col={ui.toolStart?.col ?? null}
            sep={ui.toolStart?.sep ?? null}
            cursorCol={actions.cursorCol().name}
            apply={(op) => void root.recordOp(op)}
            onClose={closeSheetTool}
          />
        </ModalLayer>
      )}
      {ui.tool === "money" && <DebitCreditDialog headers={headers} onApplied={() => root.refresh()} onClose={closeSheetTool} />}
      {ui.goTo && (
        <GoToRowDialog
          viewRows={viewRows}
          onGo={(typed) => {
            setSheetUi({ goTo: false });
            actions.goTo(goToRow(typed, viewRows));
          }}
          onClose={() => setSheetUi({ goTo: false })}
        />
      )}
      {ui.formatCol !== null && (
        <NumberFormatDialog
          col={ui.formatCol}
          current={readNumberFormats(fileKey)[ui.formatCol] ?? "plain"}
          onPick={(f) => actions.formatNumbers(ui.formatCol!, f)}
          onClose={() => setSheetUi({ formatCol: null })}
        />
      )}
      {ui.numberPrompt && (
        <NumberPrompt
          {...ui.numberPrompt}
          viewRows={viewRows}
          onClose={() => {
            const closed = ui.numberPrompt?.closed;
            setSheetUi({ numberPrompt: null });
            closed?.();
          }}
        />
      )}
    </>
  );
}

// The centred layer round a panel shown over the sheet: Escape and a click on its back close it.
function ModalLayer({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  useEscape(onClose);
  return (
    <div
      className="modal modal-layer"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      {children}
    </div>
  );
}

// The placeholder of the formula input: the view's first two names joined by a blank.
export function formulaPlaceholder(headers: readonly string[]): string {
  const [a, b] = headers.length >= 2 ? headers : ["first_name", "last_name"];
  return `${a} & " " & ${b}`;
}

const FORMULA_TIP =
  'Excel formulas work here: & joins text, IF(amount>100,"big","small"), VLOOKUP(order_id, other.csv, 2, FALSE)';

function NewColumnBar({
  start,
  headers,
  add,
  onClose,
}: {
  start: { name: string; formula: string };
  headers: readonly string[];
  add: (name: string, formula: string) => Promise<string | null>;
  onClose: () => void;
}) {
  const [name, setName] = useState(start.name);
  const [formula, setFormula] = useState(start.formula);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  useEffect(() => nameRef.current?.focus(), []);
  const blank = name.trim() === "" || formula.trim() === "";
  const submit = async () => {
    if (blank || busy) return;
    setError("");
    setBusy(true);
    const failed = await add(name, formula);
    setBusy(false);
    if (failed === null) {
      setName("");
      setFormula("");
      onClose();
    } else setError(failed);
  };
  return (
    <div className="bar newcol-bar" role="group" aria-label="New column">
      <div className="bar-row">
        <span className="chipbar-label">New column</span>
        <input
          {...TEXT_INPUT}
          ref={nameRef}
          className="bar-input"
          aria-label="Column name"
          placeholder="Column name"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <span aria-hidden="true">=</span>
        <input
          {...TEXT_INPUT}
          className="bar-input newcol-formula"
          aria-label="Formula"
          placeholder={formulaPlaceholder(headers)}
          title={FORMULA_TIP}
          value={formula}
          onChange={(e) => setFormula(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void submit();
            }
          }}
        />
        <button type="button" className="tb accent" disabled={blank || busy} onClick={() => void submit()}>
          Add
        </button>
        <button type="button" className="close-x" title="Close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </div>
      {error && (
        <div className="newcol-error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}

function digitsOnly(text: string, max: number): string {
  return text.replace(/\D/g, "").slice(0, max);
}

function GoToRowDialog({
  viewRows,
  onGo,
  onClose,
}: {
  viewRows: number;
  onGo: (typed: string) => void;
  onClose: () => void;
}) {
  const [typed, setTyped] = useState("");
  return (
    <Dialog title="Go to row" size="small" onClose={onClose}>
      <div className="bar-row">
        <input
          {...TEXT_INPUT}
          className="bar-input goto-input"
          aria-label="Row number"
          inputMode="numeric"
          autoFocus
          placeholder={`Row number, 1 to ${countText(viewRows)}`}
          value={typed}
          onChange={(e) => setTyped(digitsOnly(e.target.value, 20))}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              onGo(typed);
            }
          }}
        />
        <button type="button" className="tb accent" title="Go" onClick={() => onGo(typed)}>
          ⏎
        </button>
      </div>
    </Dialog>
  );
}

function NumberFormatDialog({
  col,
  current,
  onPick,
  onClose,
}: {
  col: string;
  current: string;
  onPick: (format: string) => void;
  onClose: () => void;
}) {
  return (
    <Dialog title={`Format numbers in ${col}`} size="medium" onClose={onClose}>
      <p className="dlg-lead">
        Changes how the numbers look. The values themselves, copies and exports stay exactly as they are.
      </p>
      <div className="nf-tiles">
        {NUMBER_FORMATS.map((f) => (
          <button
            key={f.id}
            type="button"
            className={f.id === current ? "tile nf-tile active" : "tile nf-tile"}
            aria-pressed={f.id === current}
            onClick={() => onPick(f.id)}
          >
            <span className="tile-title">{f.name}</span>
            <span className="tile-body">{formatNumber(f.id === "percent" ? "0.1234" : "1234.5", f.id)}</span>
          </button>
        ))}
      </div>
    </Dialog>
  );
}

export function NumberPrompt({
  title,
  label,
  value,
  note,
  go,
  viewRows,
  onClose,
}: {
  title: string;
  label: string;
  value: number;
  note: (n: number, rows: number) => string;
  go: (n: number) => void;
  viewRows: number;
  onClose: () => void;
}) {
  const [typed, setTyped] = useState(String(value));
  const n = Number(typed || "0");
  const submit = () => {
    if (n > 0) {
      onClose();
      go(n);
    }
  };
  return (
    <Dialog
      title={title}
      size="small"
      onClose={onClose}
      footerRight={
        <button type="button" className="tb accent" disabled={!(n > 0)} onClick={submit}>
          Continue
        </button>
      }
    >
      <label className="field">
        <span>{label}</span>
        <input
          {...TEXT_INPUT}
          className="bar-input"
          inputMode="numeric"
          autoFocus
          value={typed}
          onChange={(e) => setTyped(digitsOnly(e.target.value, 12))}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              submit();
            }
          }}
        />
      </label>
      <p className="dlg-note">{note(n, viewRows)}</p>
    </Dialog>
  );
}
