// The card inside an answer that previews a combining or cleaning request with live numbers and applies it only
// when the user confirms, after checking that what the preview counted still holds.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { Notice } from "../components/basics";
import { JOIN_KINDS, guessJoinKeys, joinSummary, joinWarning, type JoinKind, type JoinResult, type JoinTarget } from "../combine/join";
import { separatorOptions, splitColumnNames, splitSentence, type SplitPreview } from "../reshape/split";
import {
  NUMBER_FIXES,
  examplesText,
  fixBlocker,
  fixOutcome,
  fixValue,
  planSentence,
  type BadRows,
  type NumberFix,
  type NumberPlan,
} from "../values/rules";
import {
  CANCELLED,
  CHANGED_SINCE_PREVIEW,
  ONE_TAB_ONLY,
  PREVIEW_ROWS,
  actionFields,
  combineMessage,
  combineWay,
  guessOtherTab,
  type CombineCardKind,
} from "./cards";
import type { CardKind } from "./types";

export interface AskPreviewCardProps {
  kind: Exclude<CardKind, "tidy">;
  value: string;
  question: string;
  headers: readonly string[];
  activeIndex: number;
  onDone: (message: string) => void;
  onApplied: () => void;
}

export function AskPreviewCard(props: AskPreviewCardProps) {
  const headers = props.headers.filter((h) => h !== "__rid");
  if (props.kind === "tonumber") return <NumberCard {...props} headers={headers} />;
  if (props.kind === "split") return <SplitCard {...props} headers={headers} />;
  return <CombineCard {...props} kind={props.kind} headers={headers} />;
}

// What every card shares: its error with a way to run the previews again, and the apply and cancel buttons.
interface Shell {
  error: string | null;
  busy: boolean;
  onRetry: () => void;
  onCancel: () => void;
  apply: { text: string; disabled: boolean; onClick: () => void };
}

function CardShell({ label, shell, children }: { label: string; shell: Shell; children: ReactNode }) {
  return (
    <section className="ask-card" aria-label={label}>
      {children}
      {shell.error !== null && (
        <Notice
          tone="bad"
          headline={shell.error}
          action={
            <button type="button" className="tb" disabled={shell.busy} onClick={shell.onRetry}>
              Try again
            </button>
          }
        />
      )}
      <div className="ask-card-foot">
        <button type="button" className="tb" disabled={shell.busy} onClick={shell.onCancel}>
          Cancel
        </button>
        <button type="button" className="tb accent" disabled={shell.apply.disabled} onClick={shell.apply.onClick}>
          {shell.busy ? "Working" : shell.apply.text}
        </button>
      </div>
    </section>
  );
}

function CardTable({ columns, rows }: { columns: readonly string[]; rows: readonly (readonly string[])[] }) {
  return (
    <div className="ask-card-scroll">
      <table className="ask-card-table">
        <thead>
          <tr>
            {columns.map((c, i) => (
              <th key={i}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.slice(0, PREVIEW_ROWS).map((r, i) => (
            <tr key={i}>
              {r.map((cell, j) =>
                cell === "" ? (
                  <td key={j} className="ask-card-empty">
                    empty
                  </td>
                ) : (
                  <td key={j}>{cell}</td>
                ),
              )}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="ask-card-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

// Set false once the card is gone, so that a late reply changes nothing.
function useLive() {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}

// The card's state that every kind has, and its apply run: busy for its length, a failure left on the card.
function useCardRun(onDone: (message: string) => void, onApplied: () => void) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [retry, setRetry] = useState(0);
  const live = useLive();
  const run = async (work: () => Promise<string | null>) => {
    setBusy(true);
    setError(null);
    let message: string | null;
    try {
      message = await work();
    } catch (reason) {
      if (live.current) {
        setError(friendlyError(reason));
        setBusy(false);
      }
      return;
    }
    if (!live.current) return;
    setBusy(false);
    if (message === null) {
      setError(CHANGED_SINCE_PREVIEW);
      return;
    }
    onApplied();
    onDone(message);
  };
  return {
    error,
    setError,
    busy,
    retry,
    live,
    run,
    onRetry: () => {
      setError(null);
      setRetry((n) => n + 1);
    },
    onCancel: () => onDone(CANCELLED),
  };
}

// The column menu lists the headers, and the action's column when the view does not show it.
const columnChoices = (headers: readonly string[], col: string) => (col === "" || headers.includes(col) ? headers : [col, ...headers]);

function CombineCard({ kind, question, headers, activeIndex, onDone, onApplied }: AskPreviewCardProps & { kind: CombineCardKind }) {
  const card = useCardRun(onDone, onApplied);
  const { setError, live, retry } = card;
  const [targets, setTargets] = useState<JoinTarget[] | null>(null);
  const [other, setOther] = useState<number | null>(null);
  const [way, setWay] = useState<JoinKind>(() => combineWay(kind, question));
  const [leftKey, setLeftKey] = useState("");
  const [rightKey, setRightKey] = useState("");
  const [preview, setPreview] = useState<JoinResult | null>(null);
  const asked = useRef(0);

  useEffect(() => {
    if (targets !== null) return;
    api.join_targets!().then(
      (reply) => {
        if (!live.current) return;
        const list = (reply as JoinTarget[] | null) ?? [];
        setTargets(list);
        setOther(guessOtherTab(list, activeIndex, question));
      },
      (reason: unknown) => live.current && setError(friendlyError(reason)),
    );
    // The tabs are listed once, and again by "Try again" after a failure.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [retry]);

  const others = (targets ?? []).filter((t) => t.index !== activeIndex);
  const otherTab = others.find((t) => t.index === other) ?? null;
  const otherColumns = otherTab?.columns ?? [];
  const otherSig = otherColumns.join("\u0001");
  useEffect(() => {
    const guess = guessJoinKeys(headers, otherColumns);
    setLeftKey(guess?.left ?? "");
    setRightKey(guess?.right ?? "");
    // The guess follows the other tab, not the keys the user picks.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [other, otherSig]);

  // Appending lines columns up by name, so its check neither needs the keys nor runs again when they change.
  const [keyL, keyR] = way === "append" ? ["", ""] : [leftKey, rightKey];
  const ready = other !== null && (way === "append" || (keyL !== "" && keyR !== ""));
  const left = activeIndex >= 0 ? activeIndex : undefined;
  useEffect(() => {
    const id = ++asked.current;
    setPreview(null);
    if (!ready) return;
    setError(null);
    api.join_check!(other, keyL, keyR, way, left).then(
      (reply) => id === asked.current && live.current && setPreview(reply as JoinResult),
      (reason: unknown) => id === asked.current && live.current && setError(friendlyError(reason)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [other, keyL, keyR, way, retry, ready]);

  const apply = () =>
    void card.run(async () => {
      await api.join_check!(other, keyL, keyR, way, left);
      await api.join_apply!(other, keyL, keyR, way, left);
      return combineMessage(way);
    });

  const oneTab = targets !== null && targets.length < 2;
  const warning = oneTab ? null : joinWarning(preview, way);
  const rowsOff = way !== "compare" && preview !== null && preview.result_rows === 0;
  return (
    <CardShell
      label={way === "compare" ? "Compare files" : "Combine files"}
      shell={{
        ...card,
        apply: {
          text: way === "compare" ? "Create comparison tab" : "Create result tab",
          disabled: card.busy || oneTab || preview === null || rowsOff,
          onClick: apply,
        },
      }}
    >
      <fieldset className="ask-card-fields" disabled={card.busy}>
        <Field label="Other file">
          <select value={other ?? ""} onChange={(e) => setOther(Number(e.target.value))}>
            <option value="" disabled>
              Choose a file
            </option>
            {others.map((t) => (
              <option key={t.index} value={t.index}>
                {t.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="How to combine">
          <select value={way} onChange={(e) => setWay(e.target.value as JoinKind)}>
            {JOIN_KINDS.map((k) => (
              <option key={k.id} value={k.id}>
                {k.label}
              </option>
            ))}
          </select>
        </Field>
        {way !== "append" && (
          <>
            <Field label="Match this column">
              <select value={leftKey} onChange={(e) => setLeftKey(e.target.value)}>
                <option value="">Choose</option>
                {headers.map((c) => (
                  <option key={c} value={c}>
                    {c}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="With">
              <select value={rightKey} onChange={(e) => setRightKey(e.target.value)}>
                <option value="">Choose</option>
                {otherColumns.map((c) => (
                  <option key={c} value={c}>
                    {c}
                  </option>
                ))}
              </select>
            </Field>
          </>
        )}
      </fieldset>
      <p className="ask-card-line">{oneTab ? ONE_TAB_ONLY : joinSummary(preview, way)}</p>
      {warning && <Notice tone="warn" headline={warning} />}
      {preview && preview.preview_rows.length > 0 && <CardTable columns={preview.columns} rows={preview.preview_rows} />}
    </CardShell>
  );
}

function NumberCard({ value, headers, onDone, onApplied }: AskPreviewCardProps) {
  const card = useCardRun(onDone, onApplied);
  const { setError, live, retry } = card;
  const [col, setCol] = useState(() => actionFields(value, headers).col);
  const [plan, setPlan] = useState<NumberPlan | null>(null);
  const [rows, setRows] = useState<BadRows | null>(null);
  const [choice, setChoice] = useState<NumberFix | null>(null);
  const [typed, setTyped] = useState("");
  const asked = useRef(0);

  useEffect(() => {
    const id = ++asked.current;
    const current = () => id === asked.current && live.current;
    setPlan(null);
    setRows(null);
    setError(null);
    api.number_plan!(col, false).then(
      (reply) => {
        if (!current()) return;
        const found = reply as NumberPlan;
        setPlan(found);
        if (found.bad > 0 && !found.error)
          return api.bad_values!(col, false).then(
            (r) => current() && setRows(r as BadRows),
            (reason: unknown) => current() && setError(friendlyError(reason)),
          );
      },
      (reason: unknown) => current() && setError(friendlyError(reason)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [col, retry]);

  const bad = plan !== null && !plan.error && plan.bad > 0;
  const allowed = (choice !== null || (plan !== null && plan.bad === 0)) && fixBlocker(plan, card.error, rows, choice, typed) === null;
  const apply = () =>
    void card.run(async () => {
      const again = (await api.number_plan!(col, false)) as NumberPlan;
      if (again.error || again.bad !== plan!.bad) return null;
      if (choice !== "delete") {
        await api.apply_op!({ type: "to_number", col, bad: fixValue(choice, typed) });
        return `Cleaned ${col}.`;
      }
      // Rows go by id: the same count of bad values on other rows would delete rows the user never saw.
      const seen = rows!.rows.map((r) => r.rid);
      const now = ((await api.bad_values!(col, false)) as BadRows).rows.map((r) => r.rid);
      if (now.length !== seen.length || now.some((rid, i) => rid !== seen[i])) return null;
      await api.apply_op!({ type: "delete_rows", rids: seen });
      return `Cleaned ${col}.`;
    });

  const examples = plan?.examples ?? [];
  const outcome = fixOutcome(plan, choice, typed);
  return (
    <CardShell
      label="Turn a column into numbers"
      shell={{ ...card, apply: { text: "Apply cleaning", disabled: card.busy || !allowed, onClick: apply } }}
    >
      <fieldset className="ask-card-fields" disabled={card.busy}>
        <Field label="Column">
          <select
            value={col}
            onChange={(e) => {
              setChoice(null);
              setCol(e.target.value);
            }}
          >
            {columnChoices(headers, col).map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </Field>
      </fieldset>
      <p className="ask-card-line">{plan ? (plan.error || plan.says || planSentence(plan, null)) : "Checking values…"}</p>
      {examples.length > 0 && <p className="ask-card-examples">{examplesText(examples)}</p>}
      {bad && (
        <>
          <div className="ask-card-choices" role="group" aria-label="What happens to them">
            {NUMBER_FIXES.map((f) => (
              <button
                key={f.id}
                type="button"
                className={choice === f.id ? "tb active" : "tb"}
                aria-pressed={choice === f.id}
                disabled={card.busy || (f.id === "delete" && rows?.capped === true)}
                onClick={() => setChoice(f.id)}
              >
                {f.label}
              </button>
            ))}
          </div>
          {choice === "value" && (
            <Field label="Replacement value">
              <input type="text" value={typed} disabled={card.busy} onChange={(e) => setTyped(e.target.value)} />
            </Field>
          )}
          {outcome && <p className="ask-card-outcome">{outcome}</p>}
        </>
      )}
    </CardShell>
  );
}

function SplitCard({ value, headers, onDone, onApplied }: AskPreviewCardProps) {
  const card = useCardRun(onDone, onApplied);
  const { setError, live, retry } = card;
  const [start] = useState(() => actionFields(value, headers));
  const [col, setCol] = useState(start.col);
  const [sep, setSep] = useState(start.sep);
  // A separator the action named that the menu lacks stays there as "custom".
  const [options] = useState(() => separatorOptions(start.sep));
  const [preview, setPreview] = useState<SplitPreview | null>(null);
  const asked = useRef(0);

  useEffect(() => {
    const id = ++asked.current;
    const current = () => id === asked.current && live.current;
    setPreview(null);
    setError(null);
    api.preview_split!(col, sep).then(
      (reply) => current() && setPreview(reply as SplitPreview),
      (reason: unknown) => current() && setError(friendlyError(reason)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [col, sep, retry]);

  const parts = preview?.parts ?? 0;
  const names = parts > 1 ? splitColumnNames(col, parts, headers) : [];
  const apply = () =>
    void card.run(async () => {
      const again = (await api.preview_split!(col, sep)) as SplitPreview;
      if (again.parts !== parts) return null;
      await api.apply_op!({ type: "split", col, sep, into: names });
      return `Split ${col} into ${names.length} columns.`;
    });

  return (
    <CardShell
      label="Split a column"
      shell={{ ...card, apply: { text: "Apply split", disabled: card.busy || parts < 2, onClick: apply } }}
    >
      <fieldset className="ask-card-fields" disabled={card.busy}>
        <Field label="Column">
          <select value={col} onChange={(e) => setCol(e.target.value)}>
            {columnChoices(headers, col).map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Separator">
          <select value={sep} onChange={(e) => setSep(e.target.value)}>
            {options.map((o) => (
              <option key={o.label} value={o.sep}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
      </fieldset>
      <p className="ask-card-line">{splitSentence(preview, sep)}</p>
      {names.length > 0 && <CardTable columns={names} rows={preview!.sample} />}
    </CardShell>
  );
}
