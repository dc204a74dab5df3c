// Puts an amount split over a money-out and a money-in column back into one signed number, as a new column,
// optionally dropping the two it came from.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { Checkbox } from "../components/basics";
import { Dialog } from "../components/Dialog";
import { TEXT_INPUT } from "../components/inputs";
import { PreviewTable } from "../components/PreviewConfirm";
import { moneyMessage, moneyPreviewSql, moneySteps, moneyValid, sendInTurn, type MoneyPicks } from "./money";

export const PREVIEW_PAUSE_MS = 120;

interface QueryRows {
  cols: string[];
  rows: string[][];
}

export function DebitCreditDialog({
  headers,
  onApplied,
  onClose,
}: {
  headers: readonly string[];
  // Told after the steps went in, all or some, so the sheet refreshes once.
  onApplied: () => Promise<void> | void;
  onClose: () => void;
}) {
  const columns = headers.filter((h) => h !== "__rid");
  const [picks, setPicks] = useState<MoneyPicks>({ debit: "", credit: "", name: "amount", drop: true });
  const [preview, setPreview] = useState<QueryRows | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const asked = useRef(0);
  const valid = moneyValid(picks);
  const set = (change: Partial<MoneyPicks>) => setPicks((p) => ({ ...p, ...change }));

  useEffect(() => {
    const id = ++asked.current;
    setPreview(null);
    if (!valid) return;
    const timer = setTimeout(() => {
      const shown = { ...picks };
      api.signed_amount_expr!(shown.debit, shown.credit)
        .then((expr) => api.run_sql!(moneyPreviewSql(shown, String(expr))))
        .then(
          (r) => {
            if (id === asked.current) setPreview(r as QueryRows);
          },
          (reason: unknown) => {
            if (id === asked.current) setError(friendlyError(reason));
          },
        );
    }, PREVIEW_PAUSE_MS);
    return () => clearTimeout(timer);
    // The switch does not change the preview.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [picks.debit, picks.credit, picks.name, valid]);

  const combine = async () => {
    if (!valid || busy) return;
    setBusy(true);
    setError(null);
    let expr: string;
    try {
      expr = String(await api.signed_amount_expr!(picks.debit, picks.credit));
    } catch (reason) {
      setError(friendlyError(reason));
      setBusy(false);
      return;
    }
    const steps = moneySteps(picks, expr);
    let made = 0;
    const failed = await sendInTurn(steps, async (op) => {
      await api.apply_op!(op);
      made++;
    });
    if (made > 0) await onApplied();
    setBusy(false);
    if (failed === null) onClose();
    else setError(failed);
  };

  const message = moneyMessage(error, picks);
  const select = (label: string, value: string, pick: (v: string) => void) => (
    <label className="money-field">
      <span>{label}</span>
      <select value={value} onChange={(e) => pick(e.target.value)}>
        <option value="">Choose a column</option>
        {columns.map((c) => (
          <option key={c} value={c}>
            {c}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <Dialog
      title="Combine debit and credit"
      info="Bank exports often split one amount over two columns. This puts them back into one signed number you can total."
      size="medium"
      className="money-dialog"
      onClose={onClose}
      message={message.text}
      messageTone={message.tone}
      {...(error ? { onDismissMessage: () => setError(null) } : {})}
      footerRight={
        <>
          <button type="button" className="tb" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="tb primary" disabled={!valid || busy} onClick={() => void combine()}>
            Combine
          </button>
        </>
      }
    >
      <div className="money-fields">
        {select("Money out of the account", picks.debit, (debit) => set({ debit }))}
        {select("Money into the account", picks.credit, (credit) => set({ credit }))}
        <label className="money-field">
          <span>Call the new column</span>
          <input {...TEXT_INPUT} value={picks.name} onChange={(e) => set({ name: e.target.value })} />
        </label>
      </div>
      <Checkbox checked={picks.drop} onChange={(drop) => set({ drop })} label="Remove the two original columns afterwards" />
      {preview && <PreviewTable heading="How the first rows come out" columns={preview.cols} rows={preview.rows} blank="∅" />}
      <p className="money-note">This step can be undone at any time from the Timeline.</p>
    </Dialog>
  );
}
