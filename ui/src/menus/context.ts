// Facts derived once from the root's state, shared by the menus, the palette and the shortcuts.
import type { FlowId, MenuActions, MenuState, MenuStatus } from "./types";

export interface Facts {
  file: boolean; // open and queryable
  shown: boolean; // a file is shown, whether or not it can be queried yet
  col: string | null; // the cursor's column name
  colIndex: number | null;
  selected: number; // rows in the selection, 0 without one
  undo: number | null; // the step Undo goes to
  redo: number | null; // the step Redo goes to
}

export function undoTarget(status: MenuStatus | null): number | null {
  if (!status) return null;
  const node = status.nodes.find((n) => n.id === status.current);
  return node?.parent ?? null;
}

// The last child of the current step in the step list's order.
export function redoTarget(status: MenuStatus | null): number | null {
  if (!status) return null;
  let last: number | null = null;
  for (const n of status.nodes) if (n.parent === status.current && n.kind !== "") last = n.id;
  return last;
}

export function factsOf(state: MenuState): Facts {
  const s = state.status;
  const file = !!s?.query_mode;
  const at = state.cursor?.col ?? -1;
  const colIndex = file && s && at >= 0 && at < s.headers.length ? at : null;
  return {
    file,
    shown: !!s?.file,
    col: colIndex == null ? null : s!.headers[colIndex]!,
    colIndex,
    selected: state.selection ? Math.abs(state.selection.last - state.selection.first) + 1 : 0,
    undo: undoTarget(s),
    redo: redoTarget(s),
  };
}

// The action of an item whose flow the root may not provide yet.
export function flow(actions: MenuActions, id: FlowId, label: string): () => void {
  return actions.flows[id] ?? (() => actions.notAvailable(label));
}
