// The rules of the compliance dialog: its tabs, the Bates number and its fields, the Safe Harbor rules and their
// starting columns, the term list, and the run of one action with its message.
import { friendlyError } from "../commands/errors";

export type ComplianceTab = "bates" | "harbor" | "words" | "cert";

export const COMPLIANCE_TABS: ReadonlyArray<{ id: ComplianceTab; tab: string; intro: string }> = [
  { id: "bates", tab: "Bates numbers", intro: "Add a sequential production number to every row, in a new first column." },
  {
    id: "harbor",
    tab: "Safe Harbor",
    intro:
      "Apply the HIPAA Safe Harbor rules for postcodes, dates and ages (45 CFR § 164.514(b)(2)). Choose the column each rule applies to.",
  },
  { id: "words", tab: "Redact terms", intro: "Replace specific names or terms wherever they appear in the sheet." },
  {
    id: "cert",
    tab: "Certificate",
    intro: "A record of every change, with a fingerprint of the original file so the result can be verified later.",
  },
];

// Longer numbers than the digits are kept whole, never cut.
export function batesNumber(prefix: string, n: number, digits: number, suffix: string): string {
  return `${prefix}${String(n).padStart(digits, "0")}${suffix}`;
}

const whole = (text: string): number | null => {
  const t = text.trim();
  if (t === "") return null;
  const n = Number(t);
  return Number.isFinite(n) ? Math.floor(n) : null;
};

// "Start at": at least 1; text that does not read as a number gives 1.
export function readStart(text: string): number {
  const n = whole(text);
  return n === null || n < 1 ? 1 : Math.min(n, Number.MAX_SAFE_INTEGER);
}

// "Digits": 1 to 20, clamped; text that does not read gives 1.
export function readDigits(text: string): number {
  const n = whole(text);
  return n === null ? 1 : Math.max(1, Math.min(20, n));
}

export interface SafeHarborRule {
  title: string;
  from: string;
  to: string;
  sentence: string;
  paragraph: string;
  words: readonly string[];
  mode: "zip3" | "year" | "age_bracket";
  success: (col: string) => string;
}

export const SAFE_HARBOR: readonly SafeHarborRule[] = [
  {
    title: "Keep the first 3 digits of a postcode",
    from: "97477",
    to: "974**",
    sentence: "Areas with fewer than 20,000 people become 000**.",
    paragraph: "164.514(b)(2)(i)(B)",
    words: ["zip", "postal", "postcode"],
    mode: "zip3",
    success: (col) => `Postcodes in ${col} cut to 3 digits.`,
  },
  {
    title: "Keep only the year of a date",
    from: "1954-03-12",
    to: "1954-**-**",
    sentence: "The day and month are removed.",
    paragraph: "164.514(b)(2)(i)(C)",
    words: ["date", "dob", "admit", "birth"],
    mode: "year",
    success: (col) => `Dates in ${col} cut to the year.`,
  },
  {
    title: "Group ages into 10-year bands",
    from: "42",
    to: "40-49",
    sentence: "Everyone aged 90 or over becomes 90+.",
    paragraph: "164.514(b)(2)(i)(C)",
    words: ["age", "years"],
    mode: "age_bracket",
    success: (col) => `Ages in ${col} grouped into bands.`,
  },
];

// The first column whose name holds one of the rule's words, letter case ignored.
export function harborStart(headers: readonly string[], rule: SafeHarborRule): string {
  return headers.find((h) => rule.words.some((w) => h.toLowerCase().includes(w))) ?? "";
}

export function splitTerms(text: string): string[] {
  return text
    .split(/[\r\n,]+/)
    .map((t) => t.trim())
    .filter((t) => t !== "");
}

export interface Message {
  text: string;
  ok: boolean;
}

// One action of the dialog: busy while it runs, then the root's refresh and the success text, or the failure.
export async function runCompliance(
  action: () => Promise<unknown>,
  success: string,
  host: { setBusy(b: boolean): void; setMessage(m: Message | null): void; refresh(): Promise<unknown> | void },
): Promise<boolean> {
  host.setBusy(true);
  host.setMessage(null);
  try {
    await action();
    await host.refresh();
    host.setMessage({ text: success, ok: true });
    return true;
  } catch (e) {
    host.setMessage({ text: friendlyError(e), ok: false });
    return false;
  } finally {
    host.setBusy(false);
  }
}
