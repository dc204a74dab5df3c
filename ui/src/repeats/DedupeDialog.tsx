// Removes rows that repeat: exactly, on the whole row or picked columns, or nearly, reviewed group by group. Either
// way the dialog ends in one recorded step; work still running when it closes is stopped.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../commands/call";
import { countText } from "../commands/format";
import { friendlyError } from "../commands/errors";
import { Checkbox, Note, WorkingLine } from "../components/basics";
import { Dialog } from "../components/Dialog";
import { PreviewTable, shownOfTotal } from "../components/PreviewConfirm";
import { listRuns, runRem, useNearby } from "./nearby";
import type { Op } from "../services";
import {
  closeGroups,
  exactBasis,
  exactMessage,
  groupLines,
  matchColumns,
  nearHeading,
  nearNotes,
  nearRids,
  removeLabel,
  sampleSql,
  userColumns,
  type NearFound,
  type NearGroup,
} from "./words";

// The pause after a change of the picks before the count is asked.
export const COUNT_PAUSE_MS = 120;

const UNDO_NOTE = "This step can be undone at any time from the Timeline.";
// A near group's height as app.css draws it, in rem: its borders (1px each), head and the heading line of its
// table, then a line for each row of the table; and the gap between groups.
const GROUP_REM = 3;
const LINE_REM = 1.3125;
const GROUP_GAP_REM = 0.5;
const groupRem = (g: NearGroup) => GROUP_REM + (1 + g.others.length + (g.hidden > 0 ? 1 : 0)) * LINE_REM;
const TITLE = "Remove duplicate rows";

export function DedupeDialog({
  headers,
  near: startNear = false,
  onApply,
  onClose,
}: {
  headers: readonly string[];
  near?: boolean;
  onApply: (op: Op) => void;
  onClose: () => void;
}) {
  const [near, setNear] = useState(startNear);
  const columns = userColumns(headers);
  const apply = (op: Op) => {
    onApply(op);
    onClose();
  };
  const modes = (
    <div className="seg dedupe-mode" role="group" aria-label="What counts as a repeat">
      {[
        ["Exact repeats", false],
        ["Near repeats", true],
      ].map(([label, isNear]) => (
        <button
          key={String(label)}
          type="button"
          className={near === isNear ? "seg-btn active" : "seg-btn"}
          aria-pressed={near === isNear}
          onClick={() => setNear(isNear as boolean)}
        >
          {label}
        </button>
      ))}
    </div>
  );
  return near ? (
    <NearMode columns={columns} modes={modes} onApply={apply} onClose={onClose} />
  ) : (
    <ExactMode columns={columns} modes={modes} onApply={apply} onClose={onClose} />
  );
}

interface ModeProps {
  columns: readonly string[];
  modes: React.ReactNode;
  onApply: (op: Op) => void;
  onClose: () => void;
}

interface Sample {
  cols: string[];
  rows: unknown[][];
}
const cellText = (v: unknown) => (v === null || v === undefined ? "" : typeof v === "object" ? JSON.stringify(v) : String(v));

function ExactMode({ columns, modes, onApply, onClose }: ModeProps) {
  const [picks, setPicks] = useState<string[]>([]);
  const [count, setCount] = useState<number | null>(null);
  const [sample, setSample] = useState<Sample | null>(null);
  const [error, setError] = useState<string | null>(null);
  const asked = useRef(0);
  // True from a count's request to its reply: closing then stops it.
  const counting = useRef(false);
  const cols = matchColumns(picks, columns);
  const colsKey = cols.join("\u0001");

  useEffect(() => {
    const id = ++asked.current;
    setCount(null);
    setSample(null);
    setError(null);
    const timer = setTimeout(() => {
      if (id !== asked.current) return;
      counting.current = true;
      api.preview_dedupe!(cols).then(
        (reply) => {
          if (id !== asked.current) return;
          counting.current = false;
          const n = Number(reply) || 0;
          setCount(n);
          if (n > 0) {
            api.run_sql!(sampleSql(cols)).then(
              (s) => id === asked.current && setSample(s as Sample),
              () => id === asked.current && setSample({ cols: [], rows: [] }),
            );
          }
        },
        (reason: unknown) => {
          if (id !== asked.current) return;
          counting.current = false;
          setError(friendlyError(reason));
          setCount(0);
        },
      );
    }, COUNT_PAUSE_MS);
    return () => clearTimeout(timer);
    // The column list is the change that matters; its key stands for it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [colsKey]);

  const stop = () => {
    asked.current++;
    api.cancel!("dedupe").catch(() => undefined);
    counting.current = false;
    setError("Counting cancelled");
    setCount(0);
  };
  useEffect(
    () => () => {
      if (counting.current) {
        asked.current++;
        api.cancel!("dedupe").catch(() => undefined);
      }
    },
    [],
  );

  const toggle = (c: string) => setPicks((p) => (p.includes(c) ? p.filter((x) => x !== c) : [...p, c]));
  const message = exactMessage(error, count, exactBasis(picks, columns));
  const shownCols = sample ? sample.cols.filter((c) => c !== "__rid") : [];
  const shownRows = sample
    ? sample.rows.map((r) => r.filter((_, i) => sample.cols[i] !== "__rid").map(cellText))
    : [];
  return (
    <Dialog
      title={TITLE}
      info="Finds rows that repeat, matching on the whole row or only the columns you pick."
      size="medium"
      className="dedupe-dialog"
      onClose={onClose}
      extra={
        count === null && !error ? (
          <button type="button" className="tb" title="Cancel duplicate scan" onClick={stop}>
            Stop
          </button>
        ) : undefined
      }
      message={message.text}
      messageTone={message.tone}
      {...(error ? { onDismissMessage: () => setError(null) } : {})}
      footerRight={
        <button
          type="button"
          className="tb primary"
          disabled={!(count !== null && count > 0)}
          onClick={() => onApply({ type: "dedupe", cols })}
        >
          Remove
        </button>
      }
    >
      {modes}
      <div className="dp-section">
        <div className="dp-label">Match on</div>
        <Checkbox checked={picks.length === 0} onChange={(on) => on && setPicks([])} label="Whole row" />
        <div className="chip-row">
          {columns.map((c) => (
            <button
              key={c}
              type="button"
              className={picks.includes(c) ? "chip-toggle on" : "chip-toggle"}
              aria-pressed={picks.includes(c)}
              onClick={() => toggle(c)}
            >
              {c}
            </button>
          ))}
        </div>
      </div>
      {count !== null && count > 0 &&
        (sample ? (
          <PreviewTable
            heading="These rows will be removed"
            count={shownOfTotal(sample.rows.length, count) ?? undefined}
            columns={shownCols}
            rows={shownRows}
            blank="empty"
          />
        ) : (
          <div className="dp-section">
            <div className="dp-label">These rows will be removed</div>
            <div className="dp-note">Loading sample…</div>
          </div>
        ))}
      <div className="dp-note">{UNDO_NOTE}</div>
    </Dialog>
  );
}

function NearMode({ columns, modes, onApply, onClose }: ModeProps) {
  const [picks, setPicks] = useState<string[]>([]);
  const [closely, setClosely] = useState(false);
  const [found, setFound] = useState<NearFound | null>(null);
  const [unticked, setUnticked] = useState<ReadonlySet<number>>(new Set());
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const asked = useRef(0);
  const searching = useRef(false);
  const colsKey = columns.join("\u0001");
  // Kept the same between draws, so that the groups already drawn are not drawn again.
  const cols = useMemo(
    () => (picks.length > 0 ? matchColumns(picks, columns) : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [picks, colsKey],
  );

  // A search still running is dropped: its reply never lands.
  const drop = () => {
    asked.current++;
    if (searching.current) api.cancel!("neardupes").catch(() => undefined);
    searching.current = false;
    setRunning(false);
  };
  useEffect(() => () => (searching.current ? drop() : undefined), []); // eslint-disable-line react-hooks/exhaustive-deps

  const changed = () => {
    if (searching.current) drop();
    setFound(null);
    setError(null);
  };
  const toggle = (c: string) => {
    changed();
    setPicks((p) => (p.includes(c) ? p.filter((x) => x !== c) : [...p, c]));
  };
  const search = () => {
    const id = ++asked.current;
    searching.current = true;
    setRunning(true);
    setFound(null);
    setError(null);
    api.near_duplicates!(cols, closely).then(
      (reply) => {
        if (id !== asked.current) return;
        searching.current = false;
        setRunning(false);
        const f = reply as NearFound;
        setUnticked(closeGroups(f));
        setFound(f);
      },
      (reason: unknown) => {
        if (id !== asked.current) return;
        searching.current = false;
        setRunning(false);
        setError(friendlyError(reason));
      },
    );
  };

  const groups = found?.groups ?? [];
  const list = useRef<HTMLDivElement>(null);
  const itemRem = useCallback((i: number) => groupRem(groups[i]!), [groups]);
  const drawn = useNearby(groups.length, found, itemRem, GROUP_GAP_REM, list);
  const rids = found ? nearRids(found, unticked) : [];
  const flip = useCallback(
    (i: number) =>
      setUnticked((u) => {
        const next = new Set(u);
        if (!next.delete(i)) next.add(i);
        return next;
      }),
    [],
  );
  return (
    <Dialog
      title={TITLE}
      info="Finds rows that repeat, even when they are not typed the same way. Nothing is removed until you confirm."
      size="large"
      className="dedupe-dialog near"
      onClose={onClose}
      message={error}
      messageTone="bad"
      {...(error ? { onDismissMessage: () => setError(null) } : {})}
      footerLeft={
        groups.length > 0 ? (
          <>
            <button type="button" className="tb" onClick={() => setUnticked(new Set())}>
              Tick all
            </button>
            <button type="button" className="tb" onClick={() => setUnticked(new Set(groups.map((_, i) => i)))}>
              Tick none
            </button>
          </>
        ) : undefined
      }
      footerRight={
        <button
          type="button"
          className="tb primary"
          disabled={rids.length === 0}
          onClick={() => onApply({ type: "dedupe_near", cols, rids })}
        >
          {removeLabel(rids.length)}
        </button>
      }
    >
      {modes}
      <div className="dp-section">
        <div className="dp-label">Rows are alike when these match</div>
        <div className="chip-row">
          {columns.map((c) => (
            <button
              key={c}
              type="button"
              className={picks.includes(c) ? "chip-toggle on" : "chip-toggle"}
              aria-pressed={picks.includes(c)}
              onClick={() => toggle(c)}
            >
              {c}
            </button>
          ))}
        </div>
        <div className="dp-note">
          Pick the columns that identify a record, for example a name and a date of birth. The more you pick, the safer
          the match.
        </div>
        <Checkbox
          checked={closely}
          onChange={(on) => {
            changed();
            setClosely(on);
          }}
          label="Also count close spellings as the same"
        />
        <div className="dp-note">
          Case, spaces, punctuation and word order never matter. Numbers inside the text must agree, and short words must
          match exactly.
        </div>
        <div>
          <button type="button" className="tb" disabled={picks.length === 0 || running} onClick={search}>
            Find near repeats
          </button>
        </div>
      </div>
      {running && <WorkingLine text="Comparing the rows" onStop={drop} />}
      {found && (
        <div className="dp-section nd-result">
          <div className="dp-label">{nearHeading(found)}</div>
          {nearNotes(found).map((n) => (
            <Note key={n.text} tone={n.tone}>
              {n.text}
            </Note>
          ))}
          {groups.length > 0 && (
            <div ref={list} className="nd-groups" role="list" aria-label="Groups of rows alike">
              {listRuns(groups.length, drawn).map((run) =>
                run.drawn ? (
                  groups.slice(run.from, run.from + run.count).map((g, k) => {
                    const i = run.from + k;
                    return (
                      <NearGroupView
                        key={i}
                        index={i}
                        of={groups.length}
                        group={g}
                        cols={cols}
                        ticked={!unticked.has(i)}
                        onFlip={flip}
                      />
                    );
                  })
                ) : (
                  // Groups further down, drawn once scrolled near: their space holds the list's length.
                  <div
                    key={`far${run.from}`}
                    className="nd-far"
                    aria-hidden="true"
                    data-from={run.from}
                    data-groups={run.count}
                    style={{ height: `${runRem(run, itemRem, GROUP_GAP_REM)}rem` }}
                  />
                ),
              )}
            </div>
          )}
        </div>
      )}
      <div className="dp-note">{UNDO_NOTE}</div>
    </Dialog>
  );
}

// One group: memoised, so ticking one of hundreds redraws only that one. Its place in the list is told, as the
// groups not drawn yet are not in the page.
const NearGroupView = memo(function NearGroupView({
  index,
  of,
  group,
  cols,
  ticked,
  onFlip,
}: {
  index: number;
  of: number;
  group: NearGroup;
  cols: readonly string[];
  ticked: boolean;
  onFlip: (i: number) => void;
}) {
  const lines = groupLines(group, ticked);
  const row = (r: NearGroup["kept"], kept: boolean) => (
    <tr key={r.rid} className={kept ? "nd-kept" : undefined}>
      <td>{countText(r.pos + 1)}</td>
      {r.values.map((v, j) => (
        v === "" ? (
          <td key={j} className="panel-null">
            empty
          </td>
        ) : (
          <td key={j}>{v}</td>
        )
      ))}
      <td className="nd-fate">{kept ? "Stays" : "Goes"}</td>
    </tr>
  );
  return (
    <div
      className={ticked ? "nd-group" : "nd-group off"}
      role="listitem"
      aria-posinset={index + 1}
      aria-setsize={of}
      // Out of sight it is neither laid out nor painted, and holds the height it will have.
      style={{ containIntrinsicSize: `auto calc(${groupRem(group)}rem - 2px)` }}
    >
      <div className="nd-head" onClick={() => onFlip(index)}>
        <input
          type="checkbox"
          checked={ticked}
          aria-label={lines.box}
          onClick={(e) => e.stopPropagation()}
          onChange={() => onFlip(index)}
        />
        <span className="nd-title">{lines.title}</span>
        {group.close && <span className="chip-tag nd-check">Check</span>}
        <span className="nd-fate-line">{lines.fate}</span>
      </div>
      <table className="panel-preview-table nd-table">
        <thead>
          <tr>
            <th>Row</th>
            {cols.map((c) => (
              <th key={c}>{c}</th>
            ))}
            <th aria-label="" />
          </tr>
        </thead>
        <tbody>
          {row(group.kept, true)}
          {group.others.map((r) => row(r, false))}
          {lines.more && (
            <tr className="nd-more">
              <td colSpan={cols.length + 2}>{lines.more}</td>
            </tr>
          )}
        </tbody>
      </table>
    </div>
  );
});
