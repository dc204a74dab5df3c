// Where the cursor is and what the grid last reported as selected, with the root's requests to the grid: move the
// cursor there, start editing.
import { useCallback, useRef, useState } from "react";
import type { SelectionReport } from "./StatusBar";

export function useCursor(tabId: number) {
  // The grid's last report with the tab it was made on: a report from before a switch is no selection.
  const [selectionOf, setSelectionOf] = useState<{ tab: number; report: SelectionReport } | null>(null);
  const reportedTab = useRef(0);
  const [focusRequest, setFocusRequest] = useState<{ row: number; col: number; seq: number; quiet?: boolean } | null>(
    null,
  );
  // Where the cursor is: where the root last sent it, or where the grid last reported it.
  const [cursor, setCursor] = useState<{ row: number; col: number } | null>(null);
  const [editRequest, setEditRequest] = useState(0);

  const focusCell = useCallback((row: number, col: number, quiet = false) => {
    setFocusRequest((f) => ({ row, col, seq: (f?.seq ?? 0) + 1, ...(quiet ? { quiet } : {}) }));
    setCursor({ row, col });
  }, []);
  // No selection reported over none sets nothing: a grid appearing reports none in the middle of the file's first
  // screen, and setting a state to what it holds still draws the whole root again.
  const hasSelection = useRef(false);
  const reportSelection = useCallback((report: SelectionReport | null) => {
    if (!report && !hasSelection.current) return;
    hasSelection.current = report !== null;
    setSelectionOf(report ? { tab: reportedTab.current, report } : null);
    if (report?.at) setCursor(report.at);
  }, []);
  const requestEdit = useCallback(() => setEditRequest((n) => n + 1), []);

  // Set while drawing, so the grid's report in its effects of this drawing counts for this tab.
  reportedTab.current = tabId;
  const selection = selectionOf && selectionOf.tab === tabId ? selectionOf.report : null;

  return { selection, cursor, setCursor, focusRequest, focusCell, reportSelection, editRequest, requestEdit };
}
