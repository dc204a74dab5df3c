// The totals row under the sheet and the status bar's totals of one whole selected column.
import { useEffect, useState } from "react";
import { available, run } from "../commands/call";
import { stepViewKey, type Status } from "../commands/status";
import { readNumberFormats, type Layout } from "../prefs";
import type { ColumnTotals, SelectionReport } from "./StatusBar";
import { totalsCell, totalsLabel, totalsRequest } from "./totals";

// Asked again when the record, the file, the step, the tab, the headers or the formats change; a late answer is
// dropped and a failure hides the row.
export function useTotalsRow(status: Status | null, layout: Layout, fileKey: string) {
  const [totalsRow, setTotalsRow] = useState<{ label: string; cells: Record<string, string> } | null>(null);
  const headers = status?.headers ?? [];
  const usable = status?.query_mode ?? false;
  const ask = usable && available("totals_row") ? totalsRequest(layout.get(fileKey).totals, headers) : null;
  const totalsKey = ask ? JSON.stringify([ask, fileKey, stepViewKey(status), headers.join("\u0001")]) : "";
  useEffect(() => {
    if (!totalsKey) {
      setTotalsRow(null);
      return;
    }
    let live = true;
    const [ask, file] = JSON.parse(totalsKey) as [{ cols: string[]; agg: string }, string];
    run("totals_row", ask.cols, ask.agg).then(
      (reply) => {
        if (!live) return;
        const values = (reply ?? {}) as Record<string, number | null>;
        const formats = readNumberFormats(file);
        const cells = Object.fromEntries(Object.entries(values).map(([c, v]) => [c, totalsCell(v, formats[c])]));
        setTotalsRow({ label: totalsLabel(ask.agg), cells });
      },
      () => live && setTotalsRow(null),
    );
    return () => {
      live = false;
    };
  }, [totalsKey]);
  return totalsRow;
}

// 150 ms after the selection becomes one whole column, kept for that column and version.
export function useColumnTotals(selection: SelectionReport | null, dataVersion: number) {
  const [totals, setTotals] = useState<ColumnTotals | null | undefined>(null);
  const wholeColumn = selection?.wholeColumn && available("column_totals") ? selection.col : null;
  useEffect(() => {
    // Set only when it changes: setting a state to what it holds still draws the whole root again, here in the
    // middle of a file's first screen.
    const cleared = wholeColumn ? undefined : null;
    if (totals !== cleared) setTotals(cleared);
    if (!wholeColumn) return;
    let live = true;
    const t = setTimeout(() => {
      run("column_totals", wholeColumn).then(
        (reply) => live && setTotals(reply as ColumnTotals),
        () => live && setTotals(null),
      );
    }, 150);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [wholeColumn, dataVersion]);
  return totals;
}
