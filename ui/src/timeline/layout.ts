// The step tree as the timeline draws it: rows in walking order with their rails, runs of small steps of one kind
// folded into one line, and the path from the opened file to the current step.
import type { StepNode } from "../commands/status";

export interface LaidRow {
  node: StepNode;
  // One flag per branching level above the row: true while that branch has further siblings below.
  rails: boolean[];
  branchStart: boolean;
  last: boolean;
}

export type RailCell = "elbow" | "elbow-down" | "rail" | "space";

export const MAX_RAILS = 8;
const FOLDABLE = new Set(["mask", "unmask", "drop", "edit", "fill"]);
const FOLD_AT = 3;

export function named(node: StepNode): boolean {
  return typeof node.name === "string" && node.name !== "";
}

// Depth first from the first step without a parent, children in the order the status lists them. A single child
// carries on its parent's line; several children each start a branch.
export function layoutSteps(nodes: readonly StepNode[]): LaidRow[] {
  const root = nodes.find((n) => n.parent === null || n.parent === undefined);
  if (!root) return [];
  const children = new Map<number, StepNode[]>();
  for (const n of nodes) {
    if (n.parent === null || n.parent === undefined) continue;
    const list = children.get(n.parent);
    if (list) list.push(n);
    else children.set(n.parent, [n]);
  }
  const rows: LaidRow[] = [];
  const seen = new Set<number>();
  // An explicit stack: a history of many thousand single steps is one long line.
  const stack: LaidRow[] = [{ node: root, rails: [], branchStart: false, last: true }];
  while (stack.length > 0) {
    const row = stack.pop()!;
    if (seen.has(row.node.id)) continue;
    seen.add(row.node.id);
    rows.push(row);
    const kids = children.get(row.node.id) ?? [];
    if (kids.length === 1) {
      stack.push({ node: kids[0]!, rails: row.rails, branchStart: false, last: row.last });
      continue;
    }
    for (let i = kids.length - 1; i >= 0; i--) {
      const last = i === kids.length - 1;
      stack.push({ node: kids[i]!, rails: [...row.rails, !last], branchStart: true, last });
    }
  }
  return rows;
}

// What each drawn rail level of a row shows.
export function railCells(row: Pick<LaidRow, "rails" | "branchStart">): RailCell[] {
  const drawn = Math.min(row.rails.length, MAX_RAILS);
  const cells: RailCell[] = [];
  for (let level = 0; level < drawn; level++) {
    const flag = row.rails[level]!;
    if (row.branchStart && level === row.rails.length - 1) cells.push(flag ? "elbow-down" : "elbow");
    else cells.push(flag ? "rail" : "space");
  }
  return cells;
}

export interface Group {
  // The run's last row; a single row is its own head.
  head: LaidRow;
  members: LaidRow[];
  kind: string;
  summary: string;
}

export function folded(group: Group): boolean {
  return group.members.length >= FOLD_AT;
}

function targetList(targets: readonly string[]): string {
  if (targets.length <= 3) return targets.join(", ");
  return `${targets.slice(0, 2).join(", ")} and ${targets.length - 2} more`;
}

export function foldSummary(kind: string, members: readonly StepNode[]): string {
  const distinct: string[] = [];
  for (const m of members) {
    const t = m.target ?? "";
    if (t !== "" && !distinct.includes(t)) distinct.push(t);
  }
  const targets = targetList(distinct);
  const r = members.length;
  switch (kind) {
    case "mask":
      return `Masked ${r} columns: ${targets}`;
    case "unmask":
      return `Unmasked ${r} columns: ${targets}`;
    case "drop":
      return `Dropped ${r} columns: ${targets}`;
    case "edit":
      return `Edited ${r} cells in ${targets}`;
    case "fill":
      return `Filled cells in ${targets}`;
    default:
      return `${r} steps`;
  }
}

function foldable(row: LaidRow, kind: string): boolean {
  return row.node.kind === kind && row.rails.length === 0 && !row.branchStart && !named(row.node);
}

// Runs of at least three steps of one foldable kind on the main line, none of them named, become one group.
export function foldRows(rows: readonly LaidRow[]): Group[] {
  const groups: Group[] = [];
  const single = (row: LaidRow): Group => ({ head: row, members: [row], kind: row.node.kind, summary: row.node.label });
  let i = 0;
  while (i < rows.length) {
    const row = rows[i]!;
    const kind = row.node.kind;
    if (!FOLDABLE.has(kind) || row.rails.length > 0 || named(row.node)) {
      groups.push(single(row));
      i++;
      continue;
    }
    let j = i;
    while (j < rows.length && foldable(rows[j]!, kind)) j++;
    if (j === i) j = i + 1;
    const run = rows.slice(i, j);
    if (run.length >= FOLD_AT) {
      groups.push({ head: run.at(-1)!, members: run, kind, summary: foldSummary(kind, run.map((r) => r.node)) });
    } else {
      for (const r of run) groups.push(single(r));
    }
    i = j;
  }
  return groups;
}

// The current step and all its ancestors.
export function currentPath(nodes: readonly StepNode[], current: number): Set<number> {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const path = new Set<number>();
  let at = byId.get(current);
  while (at && !path.has(at.id)) {
    path.add(at.id);
    at = at.parent === null || at.parent === undefined ? undefined : byId.get(at.parent);
  }
  return path;
}

// Steps on the current path besides the origin (id 0).
export function stepsOnPath(path: ReadonlySet<number>): number {
  return [...path].filter((id) => id !== 0).length;
}
