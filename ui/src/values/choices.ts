// The fix panel's decisions, apart from its drawing: the column's mode, the groups, the rows a fix reaches, the
// value each choice gives a row and the operation it records.
import { countText } from "../commands/format";
import { countNoun } from "../wording";
import {
  emailClean,
  fixBlocker,
  fixValue,
  ipWithoutPort,
  looksLikeEmail,
  looksLikeIp,
  looksLikeMoney,
  moneyFix,
  moneyText,
  PROBLEM_KINDS,
  TOO_MANY_TO_DELETE,
  type BadRow,
  type BadRows,
  type NumberFix,
  type NumberPlan,
} from "./rules";

export type Mode = "ip" | "email" | "number" | "other";
export type ChoiceId = "money" | "ip" | "email" | "trim" | "blank" | "zero" | "delete" | "value";

export function columnMode(col: string, plan: NumberPlan | null, rows: readonly BadRow[], forced: boolean): Mode {
  const kind = plan?.archetype ?? null;
  if (looksLikeIp(col, kind, rows)) return "ip";
  if (looksLikeEmail(col, kind, rows)) return "email";
  if (forced || kind === "number" || !kind) return "number";
  return "other";
}

export const moneyOffered = (mode: Mode, col: string, rows: readonly BadRow[]): boolean =>
  mode === "number" && looksLikeMoney(col, rows) && rows.some((r) => moneyFixOrText(r.text));

const moneyFixOrText = (text: string) => {
  const m = moneyText(text);
  return m !== "" && m !== text;
};

export const trimOffered = (mode: Mode, plan: NumberPlan | null, rows: readonly BadRow[]): boolean =>
  mode === "other" &&
  ((plan?.categories ?? []).some((c) => c.id === "whitespace") || rows.some((r) => r.kind === "whitespace"));

export function choicesFor(mode: Mode, money: boolean, trim: boolean): ChoiceId[] {
  switch (mode) {
    case "ip":
      return ["ip", "blank", "delete", "value"];
    case "email":
      return ["email", "blank", "delete", "value"];
    case "number":
      return [...(money ? (["money"] as const) : []), "blank", "zero", "delete", "value"];
    case "other":
      return ["blank", ...(trim ? (["trim"] as const) : []), "delete", "value"];
  }
}

export const CHOICE_NAMES: Record<ChoiceId, string> = {
  money: "Read as money",
  ip: "Clean IP",
  email: "Normalize email",
  trim: "Trim spaces",
  blank: "Make blank",
  zero: "Make zero",
  delete: "Delete rows",
  value: "Replace with",
};

export function choiceDescription(choice: ChoiceId, mode: Mode): string {
  const number = mode === "number";
  switch (choice) {
    case "money":
      return "Removes currency signs and commas so the value counts as a number.";
    case "ip":
      return "Removes ports and brackets, leaving just the address.";
    case "email":
      return "Removes mailto:, trims spaces and lowercases the address.";
    case "trim":
      return "Removes spaces before and after the text.";
    case "blank":
      return number ? "Empties what is not a number. Money like $70,000 is read as a number first." : "Empties the cell.";
    case "zero":
      return number
        ? "Puts 0 where there is no number. Money like $70,000 is read as a number first."
        : "Puts 0 in the cell, so it counts as zero in totals.";
    case "delete":
      return "Removes the whole row from the sheet.";
    case "value":
      return "Puts the value you type in every one of them.";
  }
}

export interface Group {
  id: string;
  label: string;
  count: number;
  // Rows of a category group match by kind, rows of an example group by text.
  by: "kind" | "text";
  match: string;
}

export function problemGroups(plan: NumberPlan | null): Group[] {
  const categories = plan?.categories ?? [];
  if (categories.length > 1)
    return categories.map((c) => ({
      id: `kind:${c.id}`,
      label: Object.hasOwn(PROBLEM_KINDS, c.id) ? PROBLEM_KINDS[c.id]!.badge : c.label,
      count: c.count,
      by: "kind",
      match: c.id,
    }));
  const examples = plan?.examples ?? [];
  if (examples.length > 1)
    return examples.map((e) => ({
      id: `text:${e.text}`,
      label: e.text === "" ? "Empty" : `“${e.text}”`,
      count: e.count,
      by: "text",
      match: e.text,
    }));
  return [];
}

export function visibleRows(
  rows: readonly BadRow[],
  group: Group | null,
  search: string,
  typed: Readonly<Record<number, string>>,
): BadRow[] {
  const term = search.trim().toLowerCase();
  return rows.filter((r) => {
    if (group && (group.by === "kind" ? r.kind : r.text) !== group.match) return false;
    if (!term) return true;
    const fields = [String(r.pos + 1), r.text, typed[r.rid] ?? "", r.why ?? ""];
    return fields.some((f) => f.toLowerCase().includes(term));
  });
}

export type Scope = "ticked" | "group" | "column";

// The ticked rows when any are ticked; else, with a group chosen, its visible rows not fixed yet; else the whole
// column, whose listed rows are those not fixed yet.
export function fixTargets(
  rows: readonly BadRow[],
  visible: readonly BadRow[],
  ticked: ReadonlySet<number>,
  group: Group | null,
  fixed: ReadonlySet<number>,
): { scope: Scope; rows: BadRow[] } {
  if (ticked.size > 0) return { scope: "ticked", rows: rows.filter((r) => ticked.has(r.rid)) };
  if (group) return { scope: "group", rows: visible.filter((r) => !fixed.has(r.rid)) };
  return { scope: "column", rows: rows.filter((r) => !fixed.has(r.rid)) };
}

// A row's new value under a choice; in number mode money reads as its number first.
export function newValue(mode: Mode, choice: ChoiceId, text: string, typed: string): string {
  if (mode === "number" && (choice === "blank" || choice === "zero" || choice === "value")) {
    const money = moneyFix(text);
    if (money !== null) return money;
  }
  switch (choice) {
    case "blank":
    case "delete":
      return "";
    case "zero":
      return "0";
    case "value":
      return typed;
    case "trim":
      return text.trim();
    case "money":
      return moneyText(text);
    case "ip":
      return ipWithoutPort(text);
    case "email":
      return emailClean(text);
  }
}

// The row a choice card shows as its example: for money the first with a money reading; for blank, zero and
// replace in number mode the first without one.
export function exampleRow(mode: Mode, choice: ChoiceId, targets: readonly BadRow[]): BadRow | undefined {
  if (choice === "money") return targets.find((r) => moneyFix(r.text) !== null);
  if (mode === "number" && (choice === "blank" || choice === "zero" || choice === "value"))
    return targets.find((r) => moneyFix(r.text) === null) ?? targets[0];
  return targets[0];
}

const CLEAN_HOW: Partial<Record<ChoiceId, string>> = { money: "currency", ip: "ip", email: "email", trim: "trim" };

export type FixOp =
  | { type: "clean"; col: string; how: string }
  | { type: "to_number"; col: string; bad: string }
  | { type: "delete_rows"; rids: number[] }
  | { type: "fill"; col: string; cells: Array<[number, string]> };

// What a fix records. On chosen rows: a delete of them or one fill of their new values. On the whole column: the
// back end's clean or conversion where there is one, else a delete or a fill of the listed rows.
export function fixOp(
  scope: Scope,
  mode: Mode,
  choice: ChoiceId,
  col: string,
  targets: readonly BadRow[],
  typed: string,
): FixOp {
  if (choice === "delete") return { type: "delete_rows", rids: targets.map((r) => r.rid) };
  if (scope === "column") {
    const how = CLEAN_HOW[choice];
    if (how) return { type: "clean", col, how };
    if (mode === "number") return { type: "to_number", col, bad: fixValue(choice as NumberFix, typed) };
  }
  return { type: "fill", col, cells: targets.map((r) => [r.rid, newValue(mode, choice, r.text, typed)]) };
}

// How many values a fix changes: chosen rows count themselves; the whole column counts every problem value,
// and in number mode the values that become numbers once cleaned, except where only the listed rows are filled.
export function fixCount(
  scope: Scope,
  mode: Mode,
  choice: ChoiceId | null,
  plan: NumberPlan | null,
  rows: BadRows | null,
  targets: readonly BadRow[],
): number {
  if (scope !== "column") return targets.length;
  const listedOnly = rows?.capped === true && mode !== "number" && (choice === null || !CLEAN_HOW[choice]);
  if (listedOnly) return targets.length;
  const total = plan?.bad ?? rows?.total ?? 0;
  return total + (mode === "number" ? (plan?.convertible ?? 0) : 0);
}

// Whether the whole column only gets its listed rows filled, so the panel reads the column again afterwards.
export const fillsListedOnly = (scope: Scope, mode: Mode, choice: ChoiceId, rows: BadRows | null): boolean =>
  scope === "column" && rows?.capped === true && mode !== "number" && !CLEAN_HOW[choice] && choice !== "delete";

const NUMBER_CHOICE: Partial<Record<ChoiceId, NumberFix>> = { blank: "blank", zero: "zero", delete: "delete", value: "value" };

// Null when a choice can run, else the sentence saying why not.
export function choiceBlocker(a: {
  scope: Scope;
  mode: Mode;
  choice: ChoiceId;
  col: string;
  plan: NumberPlan | null;
  error: string | null;
  rows: BadRows | null;
  reading: boolean;
  targets: readonly BadRow[];
  typed: string;
}): string | null {
  const { scope, mode, choice, plan, error, rows, targets, typed } = a;
  if (a.reading) return "Still reading your column.";
  if (scope !== "column") {
    if (targets.length === 0) return "Nothing here to clean.";
    return choice === "value" && !typed ? "Type the replacement value." : null;
  }
  if (choice === "money" || choice === "ip" || choice === "email")
    return targets.length > 0 ? null : "Nothing here to clean.";
  if (mode === "number") return fixBlocker(plan, error, rows, NUMBER_CHOICE[choice] ?? null, typed);
  if (error || !plan) return "Still reading your column.";
  if (plan.bad === 0 && (rows?.total ?? 0) === 0) return `Nothing in ${a.col} needs fixing.`;
  if (choice === "value" && !typed) return "Type the replacement value.";
  if (choice === "delete" && rows?.capped) return TOO_MANY_TO_DELETE;
  return targets.length > 0 ? null : "Nothing here to clean.";
}

export const valuesText = (n: number): string => countNoun(n, "value");

export function fixTitle(scope: Scope, n: number, group: Group | null): string {
  if (scope === "ticked") return `Fix the ${valuesText(n)} you ticked`;
  if (scope === "group" && group) return `Fix the ${valuesText(n)} in ${group.label}`;
  return `Fix all ${valuesText(n)}`;
}

export function previewTitle(choice: ChoiceId, n: number, col: string): string {
  return choice === "delete" ? `Delete ${countNoun(n, "row")}` : `Fix ${valuesText(n)} in ${col}`;
}

export function doneMessage(choice: ChoiceId, n: number, col: string): string {
  return choice === "delete"
    ? `Deleted ${countNoun(n, "row")}. Undo it from the timeline.`
    : `Fixed ${valuesText(n)} in ${col}. Undo it from the timeline.`;
}

export const rowFixedMessage = (pos: number, value: string): string =>
  `Row ${countText(pos + 1)} now reads "${value}". Undo it from the timeline.`;

export function hiddenText(n: number, col: string): string {
  return n === 1
    ? `1 problem value in ${col} is hidden by a filter. Remove the filter to see it.`
    : `${countText(n)} problem values in ${col} are hidden by a filter. Remove the filter to see them.`;
}
