// Lists a column's values that do not fit the rest of it, grouped by kind of problem, with a fix for each kind:
// every such value at once, the ticked rows, or one row typed by hand. Every fix is a recorded step.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { countText } from "../commands/format";
import { Checkbox, WorkingLine } from "../components/basics";
import { useEscape } from "../components/escape";
import { GroupTabs, Hero, OptionButton, Section } from "../components/fixing";
import { PanelHeader } from "../components/PanelHeader";
import { PreviewConfirm } from "../components/PreviewConfirm";
import { SearchBox } from "../components/SearchBox";
import { TEXT_INPUT } from "../components/inputs";
import {
  CHOICE_NAMES,
  choiceBlocker,
  choiceDescription,
  choicesFor,
  columnMode,
  doneMessage,
  exampleRow,
  fillsListedOnly,
  fixCount,
  fixOp,
  fixTargets,
  fixTitle,
  hiddenText,
  moneyOffered,
  newValue,
  previewTitle,
  problemGroups,
  rowFixedMessage,
  trimOffered,
  visibleRows,
  type ChoiceId,
  type FixOp,
} from "./choices";
import {
  cappedNote,
  notNumberNote,
  PAGE_ROWS,
  pageRange,
  problemBadge,
  problemHeadline,
  problemHint,
  problemListText,
  type BadRow,
  type BadRows,
  type NumberPlan,
} from "./rules";

export type ValuesOp = FixOp | { type: "edit"; rid: number; col: string; value: string };

interface Pending {
  choice: ChoiceId;
  scope: "ticked" | "group" | "column";
  targets: BadRow[];
  count: number;
}

export function FixValuesPanel({
  column,
  forced,
  rogue,
  filtered = false,
  dataVersion,
  expanded = false,
  onExpand,
  onApply,
  onGoTo,
  onColumn,
  onClose,
}: {
  column: string;
  forced: boolean;
  rogue: ReadonlyArray<{ col: string; bad: number }>;
  // The view has filters, so problems the whole file counts may be hidden from it.
  filtered?: boolean;
  dataVersion: number;
  expanded?: boolean;
  onExpand?: () => void;
  onApply: (op: ValuesOp) => void | Promise<void>;
  onGoTo: (pos: number, col: string) => void;
  onColumn: (col: string) => void;
  onClose: () => void;
}) {
  const [plan, setPlan] = useState<NumberPlan | null>(null);
  const [list, setList] = useState<BadRows | null>(null);
  const [reading, setReading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [page, setPage] = useState(0);
  const [replacement, setReplacement] = useState("");
  const [pending, setPending] = useState<Pending | null>(null);
  const [groupId, setGroupId] = useState("all");
  const [search, setSearch] = useState("");
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const [typed, setTyped] = useState<Record<number, string>>({});
  // Rows fixed here stay listed, marked, until the back end lists them as problems again (an undo).
  const [fixedRows, setFixedRows] = useState<BadRow[]>([]);
  const fixedRef = useRef<BadRow[]>([]);
  const [copied, setCopied] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const asked = useRef(0);
  const shown = useRef<{ column: string; forced: boolean } | null>(null);
  const keepFixed = (rows: BadRow[]) => {
    fixedRef.current = rows;
    setFixedRows(rows);
  };

  useEffect(() => {
    const id = ++asked.current;
    const same = shown.current?.column === column && shown.current.forced === forced;
    shown.current = { column, forced };
    setReading(true);
    setError(null);
    setPage(0);
    setTicked(new Set());
    setReplacement("");
    setGroupId("all");
    setPending(null);
    if (!same) {
      keepFixed([]);
      setTyped({});
      setMessage(null);
      setPlan(null);
      setList(null);
    }
    const stale = () => id !== asked.current;
    const arrived = (rows: BadRows) => {
      const kept = fixedRef.current.filter((f) => !rows.rows.some((r) => r.rid === f.rid));
      if (kept.length < fixedRef.current.length) setMessage(null);
      keepFixed(kept);
      setList({ ...rows, rows: [...rows.rows, ...kept].sort((a, b) => a.pos - b.pos) });
      setReading(false);
    };
    const failed = (reason: unknown) => {
      if (stale()) return;
      setError(friendlyError(reason));
      setReading(false);
    };
    api.number_plan!(column, forced).then((p) => {
      if (stale()) return;
      const found = p as NumberPlan;
      setPlan(found);
      if (found.bad > 0 && !found.error)
        return api.bad_values!(column, forced).then((r) => {
          if (!stale()) arrived(r as BadRows);
        }, failed);
      arrived({ total: 0, capped: false, rows: [] });
    }, failed);
  }, [column, forced, dataVersion]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);

  useEscape(() => (expanded && onExpand ? onExpand() : onClose()), pending === null);

  const stop = () => {
    asked.current++;
    api.cancel!("number").catch(() => undefined);
    api.cancel!("badvalues").catch(() => undefined);
    setReading(false);
    setError("Reading cancelled");
  };

  const rows = list?.rows ?? [];
  const fixed = new Set(fixedRows.map((r) => r.rid));
  const mode = columnMode(column, plan, rows, forced);
  const money = moneyOffered(mode, column, rows);
  const trim = trimOffered(mode, plan, rows);
  const groups = problemGroups(plan);
  const group = groups.find((g) => g.id === groupId) ?? null;
  const visible = visibleRows(rows, group, search, typed);
  const target = fixTargets(rows, visible, ticked, group, fixed);
  const total = (plan?.bad ?? list?.total ?? 0) + (mode === "number" ? (plan?.convertible ?? 0) : 0);
  const shownCount = fixCount(target.scope, mode, null, plan, list, target.rows);
  const start = Math.min(page * PAGE_ROWS, Math.max(0, visible.length - 1));
  const pageRows = visible.slice(start, start + PAGE_ROWS);
  const hidden = filtered ? (rogue.find((r) => r.col === column)?.bad ?? 0) : 0;
  const kindWord = mode === "number" ? "number" : (plan?.archetype ?? null);

  const selectGroup = (id: string) => {
    setGroupId(id === groupId ? "all" : id);
    setTicked(new Set());
    setPage(0);
  };
  const tick = (rid: number, on: boolean) =>
    setTicked((t) => {
      const next = new Set(t);
      if (on) next.add(rid);
      else next.delete(rid);
      return next;
    });
  const open = visible.filter((r) => !fixed.has(r.rid));
  const tickAll = () => setTicked(ticked.size > 0 ? new Set() : new Set(open.map((r) => r.rid)));

  const blocker = (choice: ChoiceId) =>
    choiceBlocker({
      scope: target.scope, mode, choice, col: column, plan, error, rows: list, reading, targets: target.rows,
      typed: replacement,
    });
  const ask = (choice: ChoiceId) => {
    if (blocker(choice) !== null) return;
    setPending({
      choice,
      scope: target.scope,
      targets: target.rows,
      count: fixCount(target.scope, mode, choice, plan, list, target.rows),
    });
  };

  const confirm = () => {
    const p = pending;
    if (!p) return;
    setPending(null);
    const op = fixOp(p.scope, mode, p.choice, column, p.targets, replacement);
    const said = doneMessage(p.choice, p.count, column);
    if (p.scope === "column") {
      void onApply(op);
      // Only the listed rows were filled: the panel stays and reads the column again, so the rest show.
      if (fillsListedOnly(p.scope, mode, p.choice, list)) setMessage(said);
      else onClose();
      return;
    }
    if (op.type === "fill") {
      const nextTyped = { ...typed };
      for (const [rid, value] of op.cells) nextTyped[rid] = value;
      setTyped(nextTyped);
      const done = new Set(p.targets.map((r) => r.rid));
      keepFixed([...fixedRows, ...rows.filter((r) => done.has(r.rid) && !fixed.has(r.rid))]);
    }
    setTicked(new Set());
    setMessage(said);
    void onApply(op);
  };

  const fixRow = (r: BadRow) => {
    const value = typed[r.rid] ?? r.text;
    if (value === r.text || fixed.has(r.rid)) return;
    keepFixed([...fixedRows, r]);
    setTyped((t) => ({ ...t, [r.rid]: value }));
    tick(r.rid, false);
    setMessage(rowFixedMessage(r.pos, value));
    void onApply({ type: "edit", rid: r.rid, col: column, value });
  };

  const copy = () => {
    navigator.clipboard?.writeText(problemListText(visible, typed, fixed)).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  const note = error ?? notNumberNote(plan) ?? cappedNote(list?.capped ?? false);
  const tone = error || notNumberNote(plan) ? ("bad" as const) : ("warn" as const);
  const columnTabs = (() => {
    if (rogue.length < 2) return null;
    const among = rogue.some((r) => r.col === column);
    return [
      ...(among ? [] : [{ id: column, label: column, meta: countText(plan?.bad ?? 0) }]),
      ...rogue.map((r) => ({ id: r.col, label: r.col, meta: countText(r.bad) })),
    ];
  })();
  const choices = choicesFor(mode, money, trim);
  const nothing = !reading && !error && plan !== null && total === 0 && rows.length === 0;
  const nothingText =
    hidden > 0
      ? hiddenText(hidden, column)
      : mode !== "number"
        ? `Every value in ${column} is already clean.`
        : plan?.archetype === "number"
          ? `Every value in ${column} is already a number.`
          : `Nothing in ${column} needs fixing before it becomes a number column. Anything that is not a number will be replaced below.`;
  const fixesShown = !reading && plan !== null && (!nothing || (mode === "number" && plan.archetype !== "number" && hidden === 0));

  return (
    <section className={`sqlpanel numberpanel${expanded ? " expanded" : ""}`} aria-label="Fix problem values">
      <PanelHeader
        title="Fix problem values"
        info="Values that do not fit the rest of their column, with a fix for each kind."
        expanded={expanded}
        {...(onExpand ? { onExpand } : {})}
        onClose={onClose}
        message={note}
        messageTone={tone}
      />
      {columnTabs && (
        <div className="nv-columns" role="group" aria-label="Column with problems">
          <span className="nv-columns-label">Column</span>
          <GroupTabs tabs={columnTabs} selected={column} onSelect={(c) => c !== column && onColumn(c)} />
        </div>
      )}
      {reading && (
        <WorkingLine text={`Reading every value in ${column} to find the ones that are not numbers…`} onStop={stop} />
      )}
      {nothing && <p className="nv-empty">{nothingText}</p>}
      {!reading && !error && !nothing && plan && (
        <Hero title={problemHeadline(column, total, kindWord)} subtitle={problemHint(kindWord)} />
      )}
      {!reading && groups.length > 1 && (
        <div className="nv-groups" aria-label="What was found">
          <GroupTabs
            tabs={[
              { id: "all", label: "All of them", meta: countText(total) },
              ...groups.map((g) => ({ id: g.id, label: g.label, meta: countText(g.count) })),
            ]}
            selected={group ? group.id : "all"}
            onSelect={selectGroup}
          />
        </div>
      )}
      {fixesShown && (
        <Section
          title={fixTitle(target.scope, shownCount, group)}
          {...(ticked.size > 0
            ? {
                aside: (
                  <button type="button" className="tb ghost" onClick={() => setTicked(new Set())}>
                    Clear ticks
                  </button>
                ),
              }
            : {})}
        >
          <div className="nv-choices">
            {choices.map((c) => {
              const why = blocker(c);
              const ex = c === "delete" ? undefined : exampleRow(mode, c, target.rows);
              if (c === "value")
                return (
                  <div key={c} className="fx-option nv-replace">
                    <span className="fx-option-name">{CHOICE_NAMES.value}</span>
                    <span className="fx-option-desc">{choiceDescription("value", mode)}</span>
                    <span className="nv-replace-row">
                      <input
                        {...TEXT_INPUT}
                        className="bar-input"
                        aria-label="Replacement value"
                        value={replacement}
                        onChange={(e) => setReplacement(e.target.value)}
                        onKeyDown={(e) => {
                          if (e.key === "Enter" && replacement) {
                            e.preventDefault();
                            ask("value");
                          }
                        }}
                      />
                      <button type="button" className="tb" disabled={why !== null} title={why ?? undefined} onClick={() => ask("value")}>
                        Replace
                      </button>
                    </span>
                  </div>
                );
              return (
                <OptionButton
                  key={c}
                  name={CHOICE_NAMES[c]}
                  description={choiceDescription(c, mode)}
                  {...(ex ? { sample: { from: ex.text, to: newValue(mode, c, ex.text, replacement) } } : {})}
                  danger={c === "delete"}
                  disabled={why !== null}
                  {...(why ? { title: why } : {})}
                  onClick={() => ask(c)}
                />
              );
            })}
          </div>
          <p className="dp-note">
            You see exactly what changes before it is applied. Nothing is written to your file, and every fix can be
            undone from the timeline.
          </p>
        </Section>
      )}
      {message && (
        <div className="note note-good nv-message" role="status">
          <span>{message}</span>
          <button type="button" className="tb ghost" aria-label="Dismiss" onClick={() => setMessage(null)}>
            ×
          </button>
        </div>
      )}
      {!reading && rows.length > 0 && (
        <Section
          title={`Rows${group ? ` in ${group.label}` : ""}`}
          aside={
            <button type="button" className="tb ghost" title="Copy these rows to paste elsewhere" onClick={copy}>
              {copied ? "Copied" : "Copy"}
            </button>
          }
        >
          <SearchBox value={search} onChange={(v) => (setSearch(v), setPage(0))} placeholder="Find a row or value" />
          <p className="dp-note">Tick rows to fix only those, or change one value right here.</p>
          {visible.length === 0 ? (
            <p className="nv-empty">{`No rows match “${search}”.`}</p>
          ) : (
            <table className="panel-preview-table rj-table nv-table">
              <thead>
                <tr>
                  <th>
                    <Checkbox checked={ticked.size > 0} onChange={tickAll} />
                  </th>
                  <th>Row</th>
                  <th>Problem</th>
                  <th>Value</th>
                </tr>
              </thead>
              <tbody>
                {pageRows.map((r) => {
                  const badge = problemBadge(r);
                  const done = fixed.has(r.rid);
                  const value = typed[r.rid] ?? r.text;
                  return (
                    <tr key={r.rid} data-rid={r.rid} className={ticked.has(r.rid) ? "rj-ticked" : done ? "rj-done" : undefined}>
                      <td>
                        {!done && <Checkbox checked={ticked.has(r.rid)} onChange={(on) => tick(r.rid, on)} />}
                      </td>
                      <td>
                        <button
                          type="button"
                          className="tb ghost nv-goto"
                          title="Show this row in the sheet"
                          onClick={() => onGoTo(r.pos, column)}
                        >
                          {countText(r.pos + 1)}
                        </button>
                      </td>
                      <td>
                        <span className={`rj-code ${badge.cls}`} title={badge.tip}>
                          {badge.badge}
                        </span>
                      </td>
                      <td>
                        {done ? (
                          <span className="nv-fixed">
                            <span className={value === "" ? "panel-null" : undefined}>{value === "" ? "empty" : value}</span>
                            <span className="nv-fixed-badge">Fixed</span>
                          </span>
                        ) : (
                          <span className="nv-edit">
                            <input
                              {...TEXT_INPUT}
                              className={value !== r.text ? "rj-input rj-input-changed" : "rj-input"}
                              title="Type a new value, then press Enter"
                              value={value}
                              onChange={(e) => setTyped((t) => ({ ...t, [r.rid]: e.target.value }))}
                              onKeyDown={(e) => {
                                if (e.key === "Enter") {
                                  e.preventDefault();
                                  fixRow(r);
                                }
                              }}
                            />
                            {value !== r.text && (
                              <button type="button" className="tb" onClick={() => fixRow(r)}>
                                Fix
                              </button>
                            )}
                          </span>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
          {visible.length > PAGE_ROWS && (
            <div className="rj-pager">
              <button type="button" className="tb" disabled={start === 0} onClick={() => setPage((p) => Math.max(0, p - 1))}>
                Previous
              </button>
              <span>{pageRange(start, Math.min(start + PAGE_ROWS, visible.length), visible.length)}</span>
              <button
                type="button"
                className="tb"
                disabled={start + PAGE_ROWS >= visible.length}
                onClick={() => setPage((p) => p + 1)}
              >
                Next
              </button>
            </div>
          )}
        </Section>
      )}
      {pending && (
        <PreviewConfirm
          title={previewTitle(pending.choice, pending.count, column)}
          {...(pending.choice === "delete"
            ? {}
            : { info: pending.choice === "value" ? `${CHOICE_NAMES.value} "${replacement}"` : CHOICE_NAMES[pending.choice] })}
          section={pending.choice === "delete" ? "These rows will be deleted" : "What will change"}
          columns={pending.choice === "delete" ? ["Row", "Value"] : ["Row", "Now", "After"]}
          rows={pending.targets
            .slice(0, 20)
            .map((r) =>
              pending.choice === "delete"
                ? [countText(r.pos + 1), r.text]
                : [countText(r.pos + 1), r.text, newValue(mode, pending.choice, r.text, replacement)],
            )}
          total={pending.count}
          confirmLabel={pending.choice === "delete" ? "Delete rows" : "Apply"}
          danger={pending.choice === "delete"}
          onConfirm={confirm}
          onClose={() => setPending(null)}
        />
      )}
    </section>
  );
}
