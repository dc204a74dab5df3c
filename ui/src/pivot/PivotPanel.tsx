// Groups the view's rows by one column and spreads them across the values of another, with a count or a measure
// of a third column in every cell, totals, a heat shading and export. Results come through the per-view memo, so
// reopening the panel on an unchanged view shows the table at once.
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { MEASURES, chartNumber, measurePhrase } from "../charts/primitives";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { peekMemo, pivotMemo, pivotSuggestionsMemo } from "../commands/memo";
import { Checkbox, WorkingLine } from "../components/basics";
import { useEscape } from "../components/escape";
import { Icon } from "../components/Icon";
import { PanelHeader } from "../components/PanelHeader";
import { SplitButton } from "../components/SplitButton";
import { EXPORT_FORMATS } from "../wording";
import {
  captionText,
  cellShade,
  exportName,
  headingText,
  limitNote,
  pivotArgs,
  pivotFilters,
  pivotHint,
  shadeRange,
  startChoice,
  workingText,
  type PivotFormat,
  type PivotResult,
  type PivotSuggestion,
} from "./rules";

// What the assistant or the toolbar hands over.
export interface PivotSeed {
  rowCol?: string | null;
  colCol?: string | null;
  measure?: string | null;
  agg?: string | null;
}

export const PIVOT_BUSY = "Generating pivot table";
const FORMATS = EXPORT_FORMATS.filter((f) => f.id !== "parquet");

const stored = (args: readonly unknown[]) => (peekMemo("pivot", [...args, []]) as PivotResult | undefined) ?? null;

export function PivotPanel({
  headers,
  dataVersion,
  seed = null,
  expanded = false,
  onExpand,
  onBusy,
  onChoice,
  onClose,
}: {
  headers: readonly string[];
  dataVersion: number;
  seed?: PivotSeed | null;
  expanded?: boolean;
  onExpand?: () => void;
  // The root's running-job line: the text while the table is computed, empty when it is not.
  onBusy: (text: string) => void;
  // Every choice, so that the panel opens on it again after moving between docked and expanded.
  onChoice?: (choice: Required<PivotSeed>) => void;
  onClose: () => void;
}) {
  const columns = headers.filter((h) => h !== "__rid");
  // With a stored suggestion the table can show before anything is asked.
  const [initial] = useState(() => {
    const s = (peekMemo("pivotSuggest", []) as PivotSuggestion | undefined) ?? null;
    if (!s) return null;
    const c = startChoice(seed?.rowCol ?? null, s, columns);
    const colStart = seed?.colCol || c.colCol;
    return { rowCol: c.rowCol, colCol: colStart, result: stored(pivotArgs(c.rowCol, colStart, seed?.agg || "count", seed?.measure || "")) };
  });
  const [rowCol, setRowCol] = useState(initial?.rowCol ?? "");
  const [colCol, setColCol] = useState(initial?.colCol ?? "");
  const [agg, setAgg] = useState(seed?.agg || "count");
  const [measureCol, setMeasureCol] = useState(seed?.measure || "");
  const [personal, setPersonal] = useState(false);
  // The table with the columns it was made for, so a heading never names a choice still being computed.
  const [shown, setShown] = useState<Shown | null>(initial?.result ? { result: initial.result, rowCol: initial.rowCol, colCol: initial.colCol } : null);
  const result = shown?.result ?? null;
  const [error, setError] = useState<string | null>(null);
  // Busy from the first frame unless the table is already known, so the root's job line does not flicker.
  const [busy, setBusy] = useState(!initial?.result);
  const [ready, setReady] = useState(false);
  const asked = useRef(0);
  const closed = useRef(false);

  // The suggestion, once: the starting columns and the measure column.
  useEffect(() => {
    let live = true;
    const choose = (s: PivotSuggestion | null) => {
      if (!live) return;
      const c = startChoice(seed?.rowCol ?? null, s, columns);
      setRowCol(c.rowCol);
      setColCol(seed?.colCol || c.colCol);
      if (!seed?.measure && c.measureCol) setMeasureCol(c.measureCol);
      setReady(true);
    };
    pivotSuggestionsMemo().then(
      (s) => choose(s as PivotSuggestion),
      () => choose(null),
    );
    return () => {
      live = false;
    };
    // The seed and the columns are read once, when the panel opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!ready || !rowCol || !colCol) return;
    const id = ++asked.current;
    const args = pivotArgs(rowCol, colCol, agg, measureCol);
    const known = stored(args);
    setError(null);
    if (known) {
      setShown({ result: known, rowCol, colCol });
      setBusy(false);
    } else setBusy(true);
    pivotMemo(...args, []).then(
      (r) => {
        if (id !== asked.current) return;
        setShown({ result: r as PivotResult, rowCol, colCol });
        setBusy(false);
      },
      (reason: unknown) => {
        if (id !== asked.current) return;
        setError(friendlyError(reason));
        setBusy(false);
      },
    );
  }, [ready, rowCol, colCol, agg, measureCol, dataVersion]);

  useEffect(() => {
    if (ready) onChoice?.({ rowCol, colCol, measure: measureCol, agg });
  }, [ready, rowCol, colCol, measureCol, agg, onChoice]);

  useEffect(() => {
    if (!closed.current) onBusy(busy ? PIVOT_BUSY : "");
  }, [busy, onBusy]);

  // Stops only this panel's work: other tabs' loads and exports keep going.
  const halt = () => {
    asked.current++;
    api.cancel!("pivot").catch(() => undefined);
    setBusy(false);
    onBusy("");
  };
  const stop = () => {
    halt();
    closed.current = true;
    onClose();
  };
  useEscape(() => {
    if (busy) halt();
    if (expanded && onExpand) onExpand();
    else {
      closed.current = true;
      onClose();
    }
  });

  const hint = pivotHint(result, agg, measureCol);
  const note = limitNote(result);
  const exportable = result !== null && hint === null;

  const exportPivot = async (format: PivotFormat = "csv") => {
    let dest: unknown;
    try {
      dest = await api.pick_save!({ defaultPath: exportName(rowCol, colCol, format), filters: pivotFilters(format) });
    } catch (reason) {
      setError(friendlyError(reason));
      return;
    }
    if (typeof dest !== "string" || !dest) return;
    const [r, c, m, a] = pivotArgs(rowCol, colCol, agg, measureCol);
    try {
      await api.export_pivot!(dest, r, c, m, a, personal);
    } catch (reason) {
      setError(friendlyError(reason));
    }
  };

  const message = error
    ? { text: error, tone: "bad" as const }
    : hint
      ? { text: hint, tone: "warn" as const }
      : note
        ? { text: note, tone: "info" as const }
        : null;
  const phrase = measurePhrase(agg);
  const rows = result?.rows ?? [];

  return (
    <section className={`pivot${expanded ? " expanded" : ""}`} aria-label="Pivot">
      <PanelHeader
        title="Pivot"
        info="Groups rows by one column, counted or summarized across another."
        {...(onExpand ? { expanded, onExpand } : {})}
        // A table still being made is kept by the memo when it arrives, for the next opening.
        onClose={() => {
          closed.current = true;
          onClose();
        }}
        message={message?.text ?? null}
        messageTone={message?.tone ?? "info"}
        {...(error ? { onDismissMessage: () => setError(null) } : {})}
      />
      <div className="pv-controls">
        <label className="pv-field">
          <span>Rows</span>
          <select value={rowCol} onChange={(e) => setRowCol(e.target.value)}>
            {columns.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <label className="pv-field">
          <span>Columns</span>
          <select value={colCol} onChange={(e) => setColCol(e.target.value)}>
            {columns.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <label className="pv-field">
          <span>Show</span>
          <select value={agg} onChange={(e) => setAgg(e.target.value)}>
            {MEASURES.map((m) => (
              <option key={m.value} value={m.value}>
                {m.label}
              </option>
            ))}
          </select>
        </label>
        {agg !== "count" && (
          <select
            aria-label={`Column to take the ${phrase}`}
            className={measureCol ? undefined : "db-unset"}
            value={measureCol}
            onChange={(e) => setMeasureCol(e.target.value)}
          >
            <option value="">Pick a column</option>
            {columns.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        )}
      </div>
      <div className="pv-actions">
        <Checkbox checked={personal} onChange={setPersonal} label="Include unmasked personal data" />
        <SplitButton
          icon={<Icon name="download" />}
          label="Export CSV"
          title={hint ? "There is nothing in this table to export." : "Export pivot table to CSV"}
          disabled={!exportable}
          onMain={() => void exportPivot("csv")}
          options={FORMATS}
          onPick={(id) => void exportPivot(id as PivotFormat)}
        />
      </div>
      {rows.length > 0 && <div className="pv-caption">{captionText(rows.length, result!.cols.length)}</div>}
      {busy && <WorkingLine text={workingText(rowCol, colCol)} onStop={stop} />}
      {result && rows.length > 0 && <PivotTable shown={shown!} />}
      {result && rows.length === 0 && !busy && <p className="pv-empty">Nothing to show for those columns.</p>}
    </section>
  );
}

interface Shown {
  result: PivotResult;
  rowCol: string;
  colCol: string;
}

// Up to 200 × 40 cells, which a web view takes most of a second to lay out: only the rows and columns in sight (and
// a margin) are drawn, at a fixed height, with columns of fixed widths from their longest text so that scrolling
// never moves them; a spanning cell keeps the place of the columns left out. Drawn again only for a new table or
// a scroll, not for every choice or working line.
const ROW_PX = 26;
const MARGIN_ROWS = 6;
const FIRST_ROWS = 30;
const MARGIN_COLS = 2;

export function visibleRows(total: number, scrollTop: number, height: number): { first: number; last: number } {
  const inSight = height > 0 ? Math.ceil(height / ROW_PX) : FIRST_ROWS;
  const first = Math.max(0, Math.floor(scrollTop / ROW_PX) - MARGIN_ROWS);
  return { first, last: Math.min(total, first + inSight + 2 * MARGIN_ROWS) };
}

// The value columns in sight, from their widths in px and where the first starts; all of them while the box's
// width is not known.
export function visibleCols(widths: readonly number[], start: number, scrollLeft: number, width: number): { first: number; last: number } {
  const n = widths.length;
  if (!(width > 0)) return { first: 0, last: n };
  let first = n;
  let last = n;
  let x = start;
  for (let j = 0; j < n; j++) {
    if (x >= scrollLeft + width) {
      last = j;
      break;
    }
    x += widths[j]!;
    if (first === n && x > scrollLeft) first = j;
  }
  // The row headings may fill the whole width, leaving no value column in sight.
  first = Math.min(first, last);
  return { first: Math.max(0, first - MARGIN_COLS), last: Math.min(n, last + MARGIN_COLS) };
}

function columnWidths(result: PivotResult): number[] {
  const longest = (texts: string[]) => Math.max(...texts.map((t) => t.length));
  const cols = result.cols.map((c, j) =>
    longest([headingText(c), cellText(result.col_totals[j]), ...result.cells.map((r) => cellText(r[j] ?? null))]),
  );
  return [Math.min(28, longest(["Total", ...result.rows.map(headingText)])), ...cols, longest(["Total", ...result.row_totals.map(cellText), cellText(result.grand)])];
}

const PivotTable = memo(function PivotTable({ shown }: { shown: Shown }) {
  const { result, rowCol, colCol } = shown;
  const range = useMemo(() => shadeRange(result), [result]);
  const widths = useMemo(() => columnWidths(result), [result]);
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 0, left: 0, width: 0 });
  // The px of one ch and of a cell's side padding, read from the laid-out table: the widths are in those units.
  const unit = useRef<{ ch: number; pad: number } | null>(null);
  // The first column holds the corner text too; the widths are in characters, plus the cell's padding.
  const cornerWidth = Math.max(widths[0]!, Math.min(28, rowCol.length + colCol.length + 4));
  // One character spare: the font is not monospaced and the totals are bold.
  const colWidths = [cornerWidth, ...widths.slice(1)].map((w) => w + 1);
  const chars = colWidths.reduce((a, b) => a + b, 0);
  const look = () => {
    const el = box.current;
    if (!el) return;
    const table = el.querySelector<HTMLElement>(".pv-table");
    const cell = table?.querySelector("th");
    if (!unit.current && table && cell) {
      const pad = parseFloat(getComputedStyle(cell).paddingLeft) || 0;
      const ch = (table.offsetWidth - colWidths.length * 2 * pad) / chars;
      if (ch > 0) unit.current = { ch, pad };
    }
    const next = { top: el.scrollTop, height: el.clientHeight, left: el.scrollLeft, width: unit.current ? el.clientWidth : 0 };
    setView((v) => (v.top === next.top && v.height === next.height && v.left === next.left && v.width === next.width ? v : next));
  };
  const looked = useRef(look);
  looked.current = look;
  useEffect(() => {
    looked.current();
    // A wider rail or window shows more of the table.
    if (typeof ResizeObserver === "undefined" || !box.current) return;
    const ro = new ResizeObserver(() => looked.current());
    ro.observe(box.current);
    return () => ro.disconnect();
  }, []);
  const total = result.rows.length + 1;
  const { first, last } = visibleRows(total, view.top, view.height);
  const n = result.cols.length;
  const px = (w: number) => (unit.current ? w * unit.current.ch + 2 * unit.current.pad : 0);
  const cols = visibleCols(colWidths.slice(1, n + 1).map(px), px(colWidths[0]!), view.left, view.width);
  const inSight = Array.from({ length: cols.last - cols.first }, (_, k) => cols.first + k);
  // The value cells of a row in sight, between the cells that keep the place of those left out.
  const across = (cell: (j: number) => ReactNode, Skip: "td" | "th" = "td") => (
    <>
      {cols.first > 0 && <Skip className="pv-skip" colSpan={cols.first} />}
      {inSight.map(cell)}
      {cols.last < n && <Skip className="pv-skip" colSpan={n - cols.last} />}
    </>
  );
  const row = (i: number) =>
    i < result.rows.length ? (
      <tr key={i} style={{ height: ROW_PX }}>
        <th title={headingText(result.rows[i]!)}>{headingText(result.rows[i]!)}</th>
        {across((j) => {
          const v = result.cells[i]?.[j] ?? null;
          const shade = cellShade(v, range);
          return (
            <td key={j} {...(shade ? { style: { background: shade } } : {})}>
              {cellText(v)}
            </td>
          );
        })}
        <td className="pv-total">{cellText(result.row_totals[i])}</td>
      </tr>
    ) : (
      <tr key="totals" className="pv-totals" style={{ height: ROW_PX }}>
        <th>Total</th>
        {across((j) => (
          <td key={j}>{cellText(result.col_totals[j])}</td>
        ))}
        <td className="pv-total">{cellText(result.grand)}</td>
      </tr>
    );
  return (
    <div className="pv-scroll" ref={box} onScroll={look}>
      <table className="pv-table" style={{ width: `calc(${chars}ch + ${colWidths.length} * 2 * var(--space-2))` }}>
        <colgroup>
          {colWidths.map((w, k) => (
            <col key={k} style={{ width: `calc(${w}ch + 2 * var(--space-2))` }} />
          ))}
        </colgroup>
        <thead>
          <tr style={{ height: ROW_PX }}>
            <th className="pv-corner" title={`${rowCol} by ${colCol}`}>
              {rowCol} <span className="pv-vs">by</span> {colCol}
            </th>
            {across(
              (j) => (
                <th key={j} title={headingText(result.cols[j]!)}>
                  {headingText(result.cols[j]!)}
                </th>
              ),
              "th",
            )}
            <th className="pv-total">Total</th>
          </tr>
        </thead>
        <tbody>
          {first > 0 && <tr className="pv-gap" style={{ height: first * ROW_PX }} />}
          {Array.from({ length: last - first }, (_, k) => row(first + k))}
          {last < total && <tr className="pv-gap" style={{ height: (total - last) * ROW_PX }} />}
        </tbody>
      </table>
    </div>
  );
});

function cellText(v: number | null | undefined): string {
  return v === null || v === undefined ? "" : chartNumber(v);
}
