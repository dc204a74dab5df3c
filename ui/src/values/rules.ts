// Values that do not fit their column: the kinds of problem, the wording of a column's problems, the local
// cleaners that show a fix before the back end records it, and the rules of a fix on a number column.
import { countText } from "../commands/format";
import { countNoun } from "../wording";

export interface NumberPlan {
  col: string;
  filled?: number;
  bad: number;
  convertible?: number;
  says?: string;
  examples?: ReadonlyArray<{ text: string; count: number }>;
  mostly_bad?: boolean;
  error?: string | null;
  archetype?: string | null;
  categories?: ReadonlyArray<{ id: string; label: string; count: number }>;
}

export interface BadRow {
  pos: number;
  rid: number;
  text: string;
  why?: string | null;
  kind?: string | null;
}

export interface BadRows {
  total: number;
  capped: boolean;
  rows: readonly BadRow[];
}

export const PROBLEM_KINDS: Record<string, { badge: string; cls: string; tip: string }> = {
  currency: { badge: "Money format", cls: "rj-code-long", tip: "Price formatting ($ or commas)" },
  digits: { badge: "Has digits", cls: "rj-code-long", tip: "Numbers found in a text column" },
  symbols: { badge: "Only symbols", cls: "rj-code-other", tip: "Special characters or punctuation only" },
  placeholder: { badge: "Placeholder", cls: "rj-code-short", tip: "Placeholder such as N/A, TBD or null" },
  blank: { badge: "Blank", cls: "rj-code-short", tip: "Blank or null value" },
  whitespace: { badge: "Extra spaces", cls: "rj-code-other", tip: "Spaces before or after the value" },
  non_numeric: { badge: "Not a number", cls: "rj-code-long", tip: "Text in a number column" },
  invalid_date: { badge: "Not a date", cls: "rj-code-long", tip: "Cannot be read as a date" },
  non_date: { badge: "Not a date", cls: "rj-code-long", tip: "Cannot be read as a date" },
  port: { badge: "Has a port", cls: "rj-code-other", tip: "Port attached to the address" },
  invalid_ip: { badge: "Not an IP", cls: "rj-code-long", tip: "Not a valid IP address" },
  mailto: { badge: "mailto: prefix", cls: "rj-code-other", tip: "mailto: attached to the address" },
  invalid_email: { badge: "Not an email", cls: "rj-code-long", tip: "Not a valid email address" },
  invalid_uuid: { badge: "Not an ID", cls: "rj-code-long", tip: "Not a valid ID" },
};

export type NumberFix = "blank" | "zero" | "delete" | "value";

export const NUMBER_FIXES: ReadonlyArray<{ id: NumberFix; label: string }> = [
  { id: "blank", label: "Make blank" },
  { id: "zero", label: "Make zero" },
  { id: "delete", label: "Delete these rows" },
  { id: "value", label: "Replace values with" },
];

export const PAGE_ROWS = 100;

const kindOf = (kind: string | null | undefined) =>
  kind && Object.hasOwn(PROBLEM_KINDS, kind) ? PROBLEM_KINDS[kind]! : undefined;

export function problemBadge(row: Pick<BadRow, "kind" | "why" | "text">): { badge: string; cls: string; tip: string } {
  const known = kindOf(row.kind);
  const tip = row.why
    ? row.why
    : row.text === ""
      ? "Blank value"
      : (known?.tip ?? `Flagged value: "${row.text}"`);
  return { badge: known?.badge ?? "Unreadable", cls: known?.cls ?? "rj-code-other", tip };
}

// "value(s) become(s)": the noun takes an s and the verb drops it unless the count is one.
const values = (n: number) => countNoun(n, "value");
const becomes = (n: number) => `${values(n)} ${n === 1 ? "becomes" : "become"}`;

const PHRASES: Record<string, [string, string]> = {
  number: ["is not a number", "are not numbers"],
  ip: ["is not a valid IP address", "are not valid IP addresses"],
  email: ["is not a valid email address", "are not valid email addresses"],
  uuid: ["is not a valid ID", "are not valid IDs"],
  date: ["is not a date", "are not dates"],
};

export function problemHeadline(col: string, n: number, archetype?: string | null): string {
  if (n === 0)
    return !archetype || archetype === "number"
      ? `Every value in ${col} is already a number.`
      : `Every value in ${col} is already clean.`;
  const [one, many] = (archetype && Object.hasOwn(PHRASES, archetype) ? PHRASES[archetype] : undefined) ?? [
    "looks out of place",
    "look out of place",
  ];
  return `${values(n)} in ${col} ${n === 1 ? one : many}`;
}

export function problemHint(archetype?: string | null): string {
  switch (archetype) {
    case "ip":
      return "Ports, host names, placeholders and numbers out of range.";
    case "email":
      return "Missing @ signs, mailto: prefixes, bad domains and placeholders.";
    case "uuid":
      return "IDs that are cut short, all zeros, or placeholders.";
    case "text":
      return "Numbers, lone symbols, placeholders and stray spaces.";
    case "date":
      return "Values that cannot be read as a date.";
    default:
      return "Words, placeholders and symbols where a number should be.";
  }
}

export function numbersShare(total: number, bad: number): string {
  return `${countText(Math.max(0, total - bad))} of ${countText(total)} values are numbers. ${countText(bad)} ${
    bad === 1 ? "is not" : "are not"
  }.`;
}

export const cappedNote = (capped: boolean): string | null => (capped ? "Showing the first 1,000." : null);

export const pageRange = (start: number, end: number, total: number): string =>
  `${countText(start + 1)} to ${countText(end)} of ${countText(total)}`;

// The rogue columns' signature, by which a dismissed notice stays dismissed.
export function rogueKey(rogue: ReadonlyArray<{ col: string; bad: number }>): string {
  return rogue.map((r) => `${r.col}:${r.bad}`).join("|");
}

const MONEY_WORDS = [
  "price", "money", "salary", "cost", "amount", "fee", "revenue", "wage", "fare", "rate", "budget", "charge",
  "balance", "total", "payment",
];
const CURRENCY = /[$€£¥₹]/;

export function looksLikeMoney(col: string, rows: readonly BadRow[]): boolean {
  const name = col.toLowerCase();
  return (
    MONEY_WORDS.some((w) => name.includes(w)) || rows.some((r) => r.kind === "currency" || CURRENCY.test(r.text))
  );
}

// "ip" counts as a word of the name (client_ip, IPv4), not as letters inside one (description, shipping), and no
// name that speaks of mail reads as an address of a machine (email_address).
function ipName(name: string): boolean {
  if (name.includes("mail")) return false;
  const words = name.split(/[^a-z0-9]+/);
  return (
    words.some((w) => w === "ip" || /^ip(v[46])?(addr|address)?$/.test(w)) ||
    name.includes("host") ||
    name.includes("addr")
  );
}

export function looksLikeIp(col: string, archetype: string | null | undefined, rows: readonly BadRow[]): boolean {
  return (
    archetype === "ip" || ipName(col.toLowerCase()) || rows.some((r) => r.kind === "port" || r.kind === "invalid_ip")
  );
}

export function looksLikeEmail(col: string, archetype: string | null | undefined, rows: readonly BadRow[]): boolean {
  const name = col.toLowerCase();
  return (
    archetype === "email" ||
    name.includes("email") ||
    name.includes("mail") ||
    rows.some((r) => r.kind === "mailto" || r.kind === "invalid_email")
  );
}

const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;
export const readsAsNumber = (text: string): boolean => NUMBER.test(text);

export function moneyText(text: string): string {
  let left = text.replace(/[$€£¥₹\s]/g, "");
  if (/^\(?-?\d{1,3}(,\d{3})+(\.\d+)?\)?$/.test(left)) left = left.replace(/,/g, "");
  if (/^\(.*\)$/.test(left)) left = `-${left.slice(1, -1)}`;
  if (readsAsNumber(left)) return left;
  return /\d/.test(text) ? text : "";
}

export function moneyFix(text: string): string | null {
  const m = moneyText(text);
  return m !== "" && m !== text && readsAsNumber(m) ? m : null;
}

export function ipWithoutPort(text: string): string {
  const t = text.trim();
  const v6 = /^\[([0-9a-fA-F:]+)\](?::\d+)?$/.exec(t);
  if (v6) return v6[1]!;
  const v4 = /^(\d{1,3}(?:\.\d{1,3}){3}):\d+$/.exec(t);
  return v4 ? v4[1]! : t;
}

export const emailClean = (text: string): string => text.trim().replace(/^mailto:/i, "").toLowerCase();

export function fixValue(choice: NumberFix | null, typed: string): string {
  return choice === "zero" ? "0" : choice === "value" ? typed : "";
}

export function examplesText(examples: ReadonlyArray<{ text: string; count: number }>): string {
  return examples.map((e) => `${e.text === "" ? "(blank)" : `"${e.text}"`} (${countText(e.count)})`).join(", ");
}

export function planSentence(plan: NumberPlan | null, error: string | null): string {
  if (error) return error;
  if (!plan) return "Reading your column…";
  if (plan.error) return plan.error;
  if (plan.bad === 0) return `Every value in ${plan.col} is already a number.`;
  return plan.says ?? "";
}

export const notNumberNote = (plan: NumberPlan | null): string | null =>
  plan?.mostly_bad && !plan.error ? "This does not look like a number column." : null;

export const TOO_MANY_TO_DELETE =
  "There are too many of these rows to delete in one step. Pick another choice, or fix them one at a time.";

export const tooManyToDelete = (rows: BadRows | null): string | null => (rows?.capped ? TOO_MANY_TO_DELETE : null);

const CHOOSE = "Choose what happens to the values that are not numbers.";
const TYPE_IT = "Type the replacement value.";

export function fixOutcome(plan: NumberPlan | null, choice: NumberFix | null, typed: string): string | null {
  if (!plan || plan.error || plan.bad === 0) return null;
  const n = plan.bad;
  switch (choice) {
    case null:
      return CHOOSE;
    case "blank":
      return `${becomes(n)} blank.`;
    case "zero":
      return `${becomes(n)} 0.`;
    case "value":
      return typed ? `${becomes(n)} "${typed}".` : TYPE_IT;
    case "delete":
      return n === 1 ? "1 row is deleted." : `${countText(n)} rows are deleted.`;
  }
}

export function fixBlocker(
  plan: NumberPlan | null,
  error: string | null,
  rows: BadRows | null,
  choice: NumberFix | null,
  typed: string,
): string | null {
  if (error) return error;
  if (!plan) return "Still reading your column.";
  if (plan.error) return plan.error;
  if (plan.bad === 0) return (plan.convertible ?? 0) > 0 ? null : `Every value in ${plan.col} is already a number.`;
  if (choice === null) return CHOOSE;
  if (choice === "value" && !typed) return TYPE_IT;
  if (choice === "delete" && rows?.capped) return TOO_MANY_TO_DELETE;
  if (choice === "delete" && !rows) return "Still reading those rows.";
  return null;
}

export function problemListText(
  rows: readonly BadRow[],
  fixedValues: Readonly<Record<number, string>>,
  done: ReadonlySet<number>,
): string {
  const lines = rows.map((r) => {
    const given = Object.hasOwn(fixedValues, r.rid) ? fixedValues[r.rid]! : done.has(r.rid) ? "fixed" : "";
    return `${r.pos + 1}\t${r.text}\t${given}`;
  });
  return ["Row\tRogue Value\tFixed Value", ...lines].join("\n");
}
