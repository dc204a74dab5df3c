// The wording of a join, append or compare check, shared by the join panel and the ask box's combining card, and
// the panel's choice of files and keys.
import { countText } from "../commands/format";

export type JoinKind = "inner" | "left" | "right" | "full" | "append" | "compare";

export const JOIN_KINDS: ReadonlyArray<{ id: JoinKind; label: string }> = [
  { id: "inner", label: "Only rows matching in both" },
  { id: "left", label: "Keep rows from the left" },
  { id: "right", label: "Keep rows from the right" },
  { id: "full", label: "Keep rows from both" },
  { id: "append", label: "Append rows from both files" },
  { id: "compare", label: "Compare the two files" },
];

export interface CompareStats {
  added: number;
  removed: number;
  changed: number;
  unchanged: number;
  left_dupe_keys: number;
  right_dupe_keys: number;
  left_null_keys: number;
  right_null_keys: number;
  fields: string[];
}

export interface JoinResult {
  compare?: CompareStats | null;
  left_rows: number;
  right_rows: number;
  left_matched: number;
  right_matched: number;
  left_unmatched: number;
  right_unmatched: number;
  result_rows: number;
  columns: string[];
  preview_rows: string[][];
}

export interface JoinTarget {
  index: number;
  name: string;
  columns: string[];
}

// "1 row", "2 rows"; a verb after it agrees.
const rows = (n: number) => `${countText(n)} ${n === 1 ? "row" : "rows"}`;

const normal = (name: string) => name.toLowerCase().replace(/[^a-z0-9]/g, "");

// The pair of columns a join most likely matches on.
export function guessJoinKeys(left: readonly string[], right: readonly string[]): { left: string; right: string } | null {
  if (left.length === 0 || right.length === 0) return null;
  const same = left.find((c) => right.includes(c));
  if (same !== undefined) return { left: same, right: same };
  for (const c of left) {
    const n = normal(c);
    const r = right.find((x) => normal(x) === n);
    if (n !== "" && r !== undefined) return { left: c, right: r };
  }
  const idLeft = left.find((c) => normal(c).endsWith("id"));
  const idRight = right.find((c) => normal(c).endsWith("id"));
  if (idLeft !== undefined && idRight !== undefined) return { left: idLeft, right: idRight };
  return { left: left[0]!, right: right[0]! };
}

const multiply = (from: number, to: number) =>
  `The key repeats on the other side, so rows multiply: ${countText(from)} became ${countText(to)}`;

// Why a compare's pairs may not be what the user wants, or null when nothing needs saying.
export function compareAdvice(c: CompareStats): string | null {
  const parts: string[] = [];
  const k = c.left_dupe_keys + c.right_dupe_keys;
  if (k > 0)
    parts.push(
      `${countText(k)} ${k === 1 ? "key repeats" : "keys repeat"}, so those rows are paired every way they can be. Pick a key that does not repeat if that is not what you want.`,
    );
  const b = c.left_null_keys + c.right_null_keys;
  if (b > 0) parts.push(`${countText(b)} ${b === 1 ? "row has" : "rows have"} no key, so nothing can be matched to them.`);
  if (c.fields.length === 0) parts.push("These two files share no columns besides the key, so nothing can be compared.");
  return parts.length > 0 ? parts.join(" ") : null;
}

// The warning of a check: rows that multiply or drop, or the compare's advice.
export function joinWarning(result: JoinResult | null, kind: JoinKind): string | null {
  if (kind === "compare") return result?.compare ? compareAdvice(result.compare) : null;
  if (!result || result.result_rows === 0 || kind === "append") return null;
  const r = result;
  if (kind === "right") return r.result_rows > r.right_rows ? multiply(r.right_rows, r.result_rows) : null;
  if ((kind === "inner" || kind === "left") && r.result_rows > r.left_rows) return multiply(r.left_rows, r.result_rows);
  if (kind === "full" && r.result_rows > r.left_rows + r.right_unmatched) return multiply(r.left_rows, r.result_rows);
  if (kind === "inner" && r.left_unmatched > 0) return `${rows(r.left_unmatched)} of this file will be dropped`;
  return null;
}

export function compareSentence(c: CompareStats): string {
  if (c.added + c.removed + c.changed === 0)
    return `The two files match on every row. ${rows(c.unchanged)} ${c.unchanged === 1 ? "is" : "are"} the same.`;
  const parts: string[] = [];
  if (c.changed > 0) parts.push(`${countText(c.changed)} changed`);
  if (c.added > 0) parts.push(`${countText(c.added)} only in the other file`);
  if (c.removed > 0) parts.push(`${countText(c.removed)} only in this one`);
  if (c.unchanged > 0) parts.push(`${countText(c.unchanged)} the same`);
  return parts.join(", ");
}

export const NOTHING_MATCHES = "Nothing matches on those columns. Check you picked the right pair";

// One line saying what the result will hold.
export function joinSummary(result: JoinResult | null, kind: JoinKind): string {
  if (!result) return "Checking…";
  if (kind === "compare") return result.compare ? compareSentence(result.compare) : "Checking…";
  const n = result.result_rows;
  if (kind === "append") return `${rows(n)}, ${countText(result.left_rows)} plus ${countText(result.right_rows)}`;
  if (n === 0) return NOTHING_MATCHES;
  const lead =
    kind === "inner"
      ? `${countText(n)} matched ${n === 1 ? "row" : "rows"}`
      : kind === "full"
        ? `${rows(n)}, ${countText(result.left_matched)} matching`
        : kind === "right"
          ? `${rows(n)}, ${countText(result.right_matched)} with a match`
          : `${rows(n)}, ${countText(result.left_matched)} with a match`;
  const parts: string[] = [];
  if (result.left_unmatched > 0) parts.push(`${countText(result.left_unmatched)} unmatched here`);
  if (result.right_unmatched > 0) parts.push(`${countText(result.right_unmatched)} unmatched there`);
  return parts.length > 0 ? `${lead} · ${parts.join(", ")}` : lead;
}

// The files to choose from: the targets, with the current file first when they lack it.
export function joinFileList(
  targets: readonly JoinTarget[],
  current: { name: string; index: number; columns: readonly string[] },
): JoinTarget[] {
  if (targets.length === 0) return [];
  const has = targets.some((t) => t.name === current.name || (current.index >= 0 && t.index === current.index));
  if (has) return [...targets];
  return [{ index: current.index, name: current.name, columns: [...current.columns] }, ...targets];
}

// The first file (the active tab when listed) and the second (the first other file).
export function startFiles(list: readonly JoinTarget[], activeIndex: number): { first: number | null; second: number | null } {
  if (list.length === 0) return { first: null, second: null };
  const first = (list.find((t) => t.index === activeIndex) ?? list[0]!).index;
  const second = (list.find((t) => t.index !== first) ?? list[1] ?? list[0]!).index;
  return { first, second };
}

// Whether a check can be asked: two different files and, but for append, both keys.
export function checkable(first: number | null, second: number | null, leftKey: string, rightKey: string, kind: JoinKind): boolean {
  if (first === null || second === null || first === second) return false;
  return kind === "append" || (leftKey !== "" && rightKey !== "");
}

export type Tone = "info" | "warn" | "bad";

// The panel's message line.
export function joinMessage(
  error: string | null,
  sameFile: boolean,
  result: JoinResult | null,
  kind: JoinKind,
): { text: string; tone: Tone } | null {
  if (error) return { text: error, tone: "bad" };
  if (sameFile) return { text: "Pick two different files to combine.", tone: "warn" };
  const warning = joinWarning(result, kind);
  if (warning) return { text: warning, tone: "warn" };
  if (result && result.result_rows === 0)
    return {
      text: kind === "append" ? "Both files are empty, so there is nothing to append." : "Nothing matches on those columns. Check you picked the right pair.",
      tone: "warn",
    };
  return null;
}

// The four stat cards: a number (null until known) and its label.
export function statCards(
  result: JoinResult | null,
  kind: JoinKind,
  firstName: string,
  secondName: string,
): Array<{ value: number | null; label: string }> {
  const c = result?.compare ?? null;
  if (kind === "compare")
    return [
      { value: c?.changed ?? null, label: "changed" },
      { value: c?.removed ?? null, label: `only in ${firstName}` },
      { value: c?.added ?? null, label: `only in ${secondName}` },
      { value: c?.unchanged ?? null, label: "the same" },
    ];
  const r = result;
  if (kind === "append")
    return [
      { value: r ? r.columns.length : null, label: "columns" },
      { value: r?.left_rows ?? null, label: `from ${firstName}` },
      { value: r?.right_rows ?? null, label: `from ${secondName}` },
      { value: r?.result_rows ?? null, label: "rows in the result" },
    ];
  return [
    { value: r?.left_matched ?? null, label: "matching rows" },
    { value: r?.left_unmatched ?? null, label: `only in ${firstName}` },
    { value: r?.right_unmatched ?? null, label: `only in ${secondName}` },
    { value: r?.result_rows ?? null, label: "rows in the result" },
  ];
}

const ACTION: Record<"join" | "append" | "compare", [string, string]> = {
  join: ["Join", "Joining"],
  append: ["Append", "Appending"],
  compare: ["Compare", "Comparing"],
};

// The action button's text and whether it can be pressed.
export function actionButton(
  kind: JoinKind,
  busy: boolean,
  result: JoinResult | null,
  files: number,
  sameFile: boolean,
): { text: string; disabled: boolean } {
  const words = ACTION[kind === "append" ? "append" : kind === "compare" ? "compare" : "join"];
  const noRows = result !== null && result.result_rows === 0;
  return {
    text: busy ? words[1] : words[0],
    disabled: busy || result === null || noRows || files < 2 || sameFile,
  };
}

// The preview's placeholder when there are no rows to show.
export function previewPlaceholder(sameFile: boolean, result: JoinResult | null, error: string | null, kind: JoinKind): string {
  if (sameFile) return "Select two different files above";
  if (!result && !error) return "Calculating match counts…";
  if (result && result.result_rows === 0) return kind === "append" ? "Both files are empty" : "Nothing matches on those columns";
  return "No preview rows available";
}

export function previewCaption(shown: number, total: number): string {
  return shown >= total ? `Showing all ${countText(total)} rows` : `Showing first ${countText(shown)} of ${countText(total)} rows`;
}
