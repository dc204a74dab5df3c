// The reshape request built from the dialog's picks, the sentence that blocks it and the dialog's message line.
import type { NoteTone } from "../components/basics";
import { countNoun } from "../wording";

export type ReshapeMode = "group" | "unpivot";

// The aggregate words the engine reads, in menu order.
export const AGGREGATES = [
  { id: "sum", label: "Sum" },
  { id: "avg", label: "Average" },
  { id: "min", label: "Lowest" },
  { id: "max", label: "Highest" },
  { id: "median", label: "Median" },
  { id: "distinct", label: "Different values" },
] as const;
export type Aggregate = (typeof AGGREGATES)[number]["id"];

// One "Work out" row; an empty column is "Choose a column".
export interface TotalRow {
  agg: Aggregate;
  col: string;
}

export interface ReshapePicks {
  by: readonly string[];
  totals: readonly TotalRow[];
  ids: readonly string[];
  values: readonly string[];
  name: string;
  value: string;
  skipBlank: boolean;
}

export const START_PICKS: ReshapePicks = {
  by: [],
  totals: [{ agg: "sum", col: "" }],
  ids: [],
  values: [],
  name: "attribute",
  value: "value",
  skipBlank: true,
};

export type ReshapeRequest =
  | { kind: "group"; by: string[]; measures: Array<[string, Aggregate]> }
  | { kind: "unpivot"; ids: string[]; values: string[]; name: string; value: string; skip_blank: boolean };

export function reshapeRequest(mode: ReshapeMode, p: ReshapePicks): ReshapeRequest {
  if (mode === "group")
    return { kind: "group", by: [...p.by], measures: p.totals.filter((t) => t.col !== "").map((t) => [t.col, t.agg]) };
  return { kind: "unpivot", ids: [...p.ids], values: [...p.values], name: p.name.trim(), value: p.value.trim(), skip_blank: p.skipBlank };
}

// The first failing check's sentence, or null when the request can be asked.
export function reshapeProblem(r: ReshapeRequest): string | null {
  if (r.kind === "group")
    return r.by.length === 0 && r.measures.length === 0 ? "Pick a column to group by, or a column to add up." : null;
  if (r.values.length === 0) return "Tick the columns to turn into rows.";
  if (r.values.some((v) => r.ids.includes(v))) return "A column cannot be both kept and turned into rows.";
  if (r.name === "" || r.value === "") return "Give both new columns a name.";
  if (r.name === r.value) return "The two new columns need different names.";
  return null;
}

// A chip's toggle keeps the order of picking.
export function togglePick(picked: readonly string[], col: string): string[] {
  return picked.includes(col) ? picked.filter((c) => c !== col) : [...picked, col];
}

// "All the others": every column not kept, in the sheet's order, in place of the earlier picks.
export function allOthers(columns: readonly string[], kept: readonly string[]): string[] {
  return columns.filter((c) => !kept.includes(c));
}

export interface ReshapePreview {
  cols: string[];
  rows: string[][];
  total: number;
}

export function reshapeMessage(
  error: string | null,
  problem: string | null,
  preview: ReshapePreview | null,
): { text: string; tone: NoteTone } {
  if (error) return { text: error, tone: "bad" };
  if (problem) return { text: problem, tone: "warn" };
  if (!preview) return { text: "Working out the result…", tone: "info" };
  return {
    text: `The new tab will have ${countNoun(preview.total, "row")} and ${countNoun(preview.cols.length, "column")}. Your file is not changed.`,
    tone: "info",
  };
}

export const RESHAPE_WORDS: Record<ReshapeMode, { title: string; info: string }> = {
  group: {
    title: "Group and total",
    info: "Collapses the rows into one row per group, with a count and any totals you ask for. The result opens in a new tab and your file is not changed.",
  },
  unpivot: {
    title: "Turn columns into rows",
    info: "Takes columns such as Jan, Feb and Mar and stacks them into rows, so each month becomes its own row. The result opens in a new tab and your file is not changed.",
  },
};
