// What follows a change of tab or file: the cursor's first place, the panels a switch clears, the notes a last
// closed file throws away, and the layout kept for the file.
import { startTransition, useEffect, useRef } from "react";
import type { Status } from "../commands/status";
import { writeItem, type Layout } from "../prefs";
import type { Docking } from "./useDocking";

export function useTabEffects(p: {
  status: Status | null;
  tabId: number;
  fileKey: string;
  layout: Layout;
  docking: Docking;
  focusCell(row: number, col: number, quiet?: boolean): void;
  setCursor(at: { row: number; col: number } | null): void;
}): void {
  const { status, tabId, fileKey, layout, docking, focusCell, setCursor } = p;
  const headerCount = status?.headers.length ?? 0;

  // A file shown for the first time in its tab puts the cursor on its first cell; going back to a tab leaves the
  // cursor to its grid, so a move asked right after a switch (a search hit) is not undone.
  const placed = useRef(new Set<string>());
  useEffect(() => {
    const file = status?.file ?? "";
    if (!file) setCursor(null);
    if (!file || headerCount === 0) return;
    const key = `${tabId}\u0001${file}`;
    if (placed.current.has(key)) return;
    placed.current.add(key);
    // Quiet: the poll that first sees a tab may come while a box or window has the keys. Not urgent: the grid's
    // first rows are drawn and painted first, the cursor after them.
    startTransition(() => focusCell(0, 0, true));
  }, [status?.file, tabId, headerCount, focusCell]);

  // Switching or closing a tab clears the summary and the rail (the skipped lines follow the new tab).
  const lastTab = useRef(tabId);
  useEffect(() => {
    if (lastTab.current === tabId) return;
    lastTab.current = tabId;
    // Only what changes is set: setting a state to what it holds still draws the whole root again.
    if (docking.summaryCol !== null) docking.setSummaryCol(null);
    if (docking.railKind !== null && docking.railKind !== "skipped lines") docking.setRailKind(null);
  }, [tabId]);

  // Closing the last tab of a file throws the notes away (a window without files keeps one empty tab).
  const fileTabs = status?.tabs.filter((t) => t.path).length ?? 0;
  const hadTabs = useRef(false);
  const { setRailKind } = docking;
  useEffect(() => {
    if (fileTabs > 0) hadTabs.current = true;
    else if (hadTabs.current) {
      hadTabs.current = false;
      writeItem("zarnu.notes", null);
      writeItem("zarnu.notes.path", null);
      setRailKind((k) => (k === "notes" ? null : k));
    }
  }, [fileTabs]);

  useEffect(() => layout.touch(fileKey), [layout, fileKey]);
}
