// The lines of the opened file that did not fit its columns: what is wrong with each, and a way to add them back as
// rows, all at once or one by one after correcting them.
import { useEffect, useMemo, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { countText } from "../commands/format";
import { useEscape } from "../components/escape";
import { PanelHeader } from "../components/PanelHeader";
import { PreviewConfirm } from "../components/PreviewConfirm";
import { SearchBox } from "../components/SearchBox";
import { WorkingLine } from "../components/basics";
import {
  addPreview,
  badgeOf,
  bulkTitle,
  copyText,
  countOf,
  extraColumnsNote,
  GROUP_LABELS,
  lineProblem,
  lineShown,
  rejectsHeadline,
  rejectsSummary,
  splitLine,
  type RejectGroup,
  type RejectLine,
} from "./rules";

export const PAGE_SIZE = 100;

interface Page {
  total: number;
  file: string;
  rows: RejectLine[];
}

export function RejectsPanel({
  headers,
  dataVersion,
  expanded = true,
  onExpand,
  onAdded,
  onClose,
}: {
  headers: readonly string[];
  dataVersion: number;
  expanded?: boolean;
  onExpand?: () => void;
  onAdded: () => void;
  onClose: () => void;
}) {
  const columns = useMemo(() => headers.filter((h) => h !== "__rid"), [headers]);
  const [offset, setOffset] = useState(0);
  const [page, setPage] = useState<Page | null>(null);
  const [extra, setExtra] = useState(0);
  const [edited, setEdited] = useState<Map<number, string>>(new Map());
  const [added, setAdded] = useState<Set<number>>(new Set());
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const [group, setGroup] = useState<RejectGroup>("all");
  const [filter, setFilter] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [confirm, setConfirm] = useState<{ lines: RejectLine[]; keepExtra: boolean } | null>(null);
  const asked = useRef(0);

  useEffect(() => {
    const id = ++asked.current;
    setBusy(true);
    setError(null);
    api.rejects!(offset, PAGE_SIZE).then(
      (reply) => {
        if (id !== asked.current) return;
        const r = reply as Partial<Page> | null;
        const p: Page = { total: r?.total ?? 0, file: r?.file ?? "", rows: Array.isArray(r?.rows) ? r.rows : [] };
        setPage(p);
        setBusy(false);
        if (p.rows.length > 0) {
          api.repair_plan!(p.rows.map((r) => r.line)).then(
            (plan) => id === asked.current && setExtra(Number((plan as { extra_columns?: number }).extra_columns ?? 0)),
            () => id === asked.current && setExtra(0),
          );
        } else setExtra(0);
      },
      (reason: unknown) => {
        if (id !== asked.current) return;
        setError(friendlyError(reason));
        setBusy(false);
      },
    );
  }, [offset, dataVersion]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);

  useEscape(() => (expanded && onExpand ? onExpand() : onClose()), confirm === null);

  const rows = page?.rows ?? [];
  const textOf = (r: RejectLine) => edited.get(r.line) ?? r.text;
  const shown = rows.filter((r) => lineShown(r, group, filter));
  const open = shown.filter((r) => !added.has(r.line));
  const tickedLines = rows.filter((r) => ticked.has(r.line) && !added.has(r.line));
  const toAdd = tickedLines.length > 0 ? tickedLines : open;
  const classes = new Set(rows.map((r) => lineProblem(r.why)));
  const groupCount = (g: RejectGroup) => rows.filter((r) => g === "all" || lineProblem(r.why) === g).length;
  const keepOffered =
    tickedLines.length > 0
      ? tickedLines.some((r) => lineProblem(r.why) === "long")
      : extra > 0 && group !== "short";
  const allTicked = open.length > 0 && open.every((r) => ticked.has(r.line));

  const markAdded = (lines: readonly number[]) => {
    setAdded((a) => new Set([...a, ...lines]));
    setTicked((t) => new Set([...t].filter((l) => !lines.includes(l))));
    onAdded();
  };
  const addBulk = (lines: RejectLine[], keepExtra: boolean) => {
    setConfirm(null);
    const numbers = lines.map((r) => r.line);
    api.recover_lines!(numbers, keepExtra).then(
      () => markAdded(numbers),
      (reason: unknown) => setError(friendlyError(reason)),
    );
  };
  const addOne = (r: RejectLine) => {
    const text = textOf(r);
    const call = text !== r.text ? api.recover_edited!(r.line, splitLine(text)) : api.recover_lines!([r.line], false);
    call.then(
      () => markAdded([r.line]),
      (reason: unknown) => setError(friendlyError(reason)),
    );
  };
  const copy = () => {
    navigator.clipboard?.writeText(copyText(rows)).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  const tick = (line: number, on: boolean) =>
    setTicked((t) => {
      const next = new Set(t);
      if (on) next.add(line);
      else next.delete(line);
      return next;
    });

  const end = Math.min(offset + PAGE_SIZE, page?.total ?? 0);
  const preview = confirm ? addPreview(confirm.lines, columns, confirm.keepExtra) : null;

  return (
    <section className={`sqlpanel rejects-panel${expanded ? " expanded" : ""}`} aria-label="Lines that could not be read">
      <PanelHeader
        title="Lines that could not be read"
        info="Lines in your file that did not fit the columns, kept so you can check them and add them back."
        expanded={expanded}
        {...(onExpand ? { onExpand } : {})}
        onClose={onClose}
        message={error}
        messageTone="bad"
        onDismissMessage={() => setError(null)}
      />
      {!page && busy && <WorkingLine text="Finding the lines that could not be read…" />}
      {page && rows.length === 0 && <p className="rj-empty">Every line of this file was read into the sheet.</p>}
      {page && rows.length > 0 && (
        <div className="rj-body">
          <div className="rj-headline">{rejectsHeadline(page.total, page.file)}</div>
          <p className="rj-summary">{rejectsSummary(rows)}</p>
          {classes.size >= 2 && (
            <div className="fx-tabs" role="group" aria-label="What was found">
              {(["all", "short", "long", "other"] as const)
                .filter((g) => g === "all" || classes.has(g))
                .map((g) => (
                  <button
                    key={g}
                    type="button"
                    className={group === g ? "fx-tab on" : "fx-tab"}
                    aria-pressed={group === g}
                    onClick={() => {
                      setGroup(group === g ? "all" : g);
                      setTicked(new Set());
                    }}
                  >
                    {GROUP_LABELS[g]}
                    <span className="fx-tab-meta">{countOf(groupCount(g), "line")}</span>
                  </button>
                ))}
            </div>
          )}
          <div className="fx-section">
            <div className="fx-section-head">
              <span>{bulkTitle(toAdd.length, tickedLines.length > 0, group)}</span>
              {tickedLines.length > 0 && (
                <button type="button" className="tb ghost" onClick={() => setTicked(new Set())}>
                  Clear ticks
                </button>
              )}
            </div>
            {group === "other" ? (
              <div className="fx-section">
                <div className="fx-section-head">How to fix them</div>
                <p className="dp-note">
                  A quotation mark on these lines is never closed, so the line cannot be split into columns. Correct the
                  line below, then press Add.
                </p>
              </div>
            ) : (
              <>
                <button
                  type="button"
                  className="fx-option"
                  disabled={busy || toAdd.length === 0}
                  onClick={() => setConfirm({ lines: toAdd, keepExtra: false })}
                >
                  <span className="fx-option-name">Add with blanks</span>
                  <span className="fx-option-desc">Adds each line as a row. Any value it is missing is left empty.</span>
                </button>
                {keepOffered && (
                  <button
                    type="button"
                    className="fx-option"
                    disabled={busy || toAdd.length === 0}
                    onClick={() => setConfirm({ lines: toAdd, keepExtra: true })}
                  >
                    <span className="fx-option-name">Add and keep extra</span>
                    <span className="fx-option-desc">
                      {`Adds each line as a row, and puts values that do not fit into new columns at the end. ${extraColumnsNote(extra)}`.trim()}
                    </span>
                  </button>
                )}
                <p className="dp-note">
                  You see the rows before they are added. Nothing is written to your file, and you can undo it from the
                  timeline.
                </p>
              </>
            )}
          </div>
          <div className="fx-section">
            <div className="fx-section-head">
              <span>{group === "all" ? "Lines" : GROUP_LABELS[group]}</span>
              <span className="fx-section-aside">
                <SearchBox value={filter} onChange={setFilter} placeholder="Find a line" />
                <button type="button" className="tb" title="Copy these lines to paste elsewhere" onClick={copy}>
                  {copied ? "Copied" : "Copy"}
                </button>
              </span>
            </div>
            <p className="dp-note">Tick lines to add only those, or correct a line right here and press Add.</p>
            {shown.length === 0 ? (
              <p className="rj-empty">{`No lines match “${filter}”.`}</p>
            ) : (
              <table className="panel-preview-table rj-table">
                <thead>
                  <tr>
                    <th>
                      <input
                        type="checkbox"
                        aria-label="Tick every line shown"
                        title={ticked.size > 0 ? "Clear the ticks" : "Tick every line shown"}
                        checked={allTicked}
                        disabled={open.length === 0}
                        onChange={() => setTicked(ticked.size > 0 ? new Set() : new Set(open.map((r) => r.line)))}
                      />
                    </th>
                    <th>Line</th>
                    <th>Problem</th>
                    <th>What the line says</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {shown.map((r) => {
                    const done = added.has(r.line);
                    const text = textOf(r);
                    const badge = badgeOf(r, text, columns.length);
                    const cls = [done ? "rj-done" : "", ticked.has(r.line) ? "rj-ticked" : ""].join(" ").trim();
                    return (
                      <tr key={r.line} className={cls || undefined}>
                        <td>
                          {!done && (
                            <input
                              type="checkbox"
                              aria-label={`Tick line ${countText(r.line)}`}
                              checked={ticked.has(r.line)}
                              onChange={(e) => tick(r.line, e.target.checked)}
                            />
                          )}
                        </td>
                        <td>{countText(r.line)}</td>
                        <td>
                          <span className={badge.className} title={badge.title}>
                            {badge.text}
                          </span>
                        </td>
                        <td>
                          <input
                            className={text !== r.text ? "bar-input rj-input rj-input-changed" : "bar-input rj-input"}
                            aria-label={`Line ${countText(r.line)}`}
                            title={done ? "Added to the sheet" : "Correct the line, then press Enter or Add"}
                            spellCheck={false}
                            disabled={done || busy}
                            value={text}
                            onChange={(e) => {
                              const v = e.target.value;
                              setEdited((m) => new Map(m).set(r.line, v));
                            }}
                            onKeyDown={(e) => {
                              if (e.key === "Enter") {
                                e.preventDefault();
                                addOne(r);
                              }
                            }}
                          />
                        </td>
                        <td>
                          {done ? (
                            <span className="chip-tag rj-added">Added</span>
                          ) : (
                            <button type="button" className="tb" title="Add this line to the sheet" onClick={() => addOne(r)}>
                              Add
                            </button>
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            )}
            {page.total > PAGE_SIZE && (
              <div className="rj-pager">
                <button type="button" className="tb" disabled={busy || offset === 0} onClick={() => setOffset(Math.max(0, offset - PAGE_SIZE))}>
                  Previous
                </button>
                <span>{`${countText(offset + 1)} to ${countText(end)} of ${countText(page.total)}`}</span>
                <button type="button" className="tb" disabled={busy || end >= page.total} onClick={() => setOffset(offset + PAGE_SIZE)}>
                  Next
                </button>
              </div>
            )}
          </div>
        </div>
      )}
      {confirm && preview && (
        <PreviewConfirm
          title={`Add ${countOf(confirm.lines.length, "line")} back`}
          info={confirm.keepExtra ? "Values that do not fit go into new columns" : "Missing values are left empty"}
          columns={preview.columns}
          rows={preview.rows}
          total={confirm.lines.length}
          confirmLabel="Add rows"
          onConfirm={() => addBulk(confirm.lines, confirm.keepExtra)}
          onClose={() => setConfirm(null)}
        />
      )}
    </section>
  );
}
