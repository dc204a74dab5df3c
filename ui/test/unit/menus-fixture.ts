// A root state and recording actions shared by the menu, palette and shortcut tests.
import type { FlowId, MenuActions, MenuState, MenuStatus } from "../../src/menus/types";

export function status(over: Partial<MenuStatus> = {}): MenuStatus {
  return {
    file: "staff.csv",
    headers: ["Name", "Amount", "Dept"],
    query_mode: true,
    current: 0,
    nodes: [{ id: 0, parent: null, label: "Opened", kind: "origin" }],
    view_rows: 20,
    filters: [],
    masked: [],
    marks: [],
    paints: [],
    ...over,
  };
}

export function state(over: Partial<MenuState> = {}): MenuState {
  return {
    status: status(),
    cursor: null,
    selection: null,
    cellText: null,
    shown: { toolbar: true, fbar: false, quality: false, timeline: false, notes: false, ask: false, summary: false },
    ...over,
  };
}

export const NO_FILE = state({ status: null });

export function recorder(flows: FlowId[] = []) {
  const calls: unknown[][] = [];
  const actions: MenuActions = {
    applyOp: (op) => calls.push(["op", op]),
    jump: (step) => calls.push(["jump", step]),
    notAvailable: (label) => calls.push(["not yet", label]),
    flows: Object.fromEntries(flows.map((f) => [f, () => calls.push(["flow", f])])),
    findText: (t) => calls.push(["find", t]),
    goToCell: (r, c) => calls.push(["cell", r, c]),
  };
  return { calls, actions };
}
