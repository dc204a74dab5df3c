// Number formats, tones and the share and quality wording that several components show.
import { TONES, type Tone } from "../tones";

export const NUMBER_FORMATS = [
  { id: "whole", name: "Whole number" },
  { id: "number", name: "Number" },
  { id: "usd", name: "Currency, $" },
  { id: "eur", name: "Currency, €" },
  { id: "gbp", name: "Currency, £" },
  { id: "percent", name: "Percent" },
  { id: "plain", name: "Plain" },
] as const;

export type NumberFormatId = (typeof NUMBER_FORMATS)[number]["id"];

const OPTIONS: Record<Exclude<NumberFormatId, "plain">, Intl.NumberFormatOptions> = {
  whole: { maximumFractionDigits: 0 },
  number: { minimumFractionDigits: 2, maximumFractionDigits: 2 },
  usd: { style: "currency", currency: "USD" },
  eur: { style: "currency", currency: "EUR" },
  gbp: { style: "currency", currency: "GBP" },
  percent: { style: "percent", maximumFractionDigits: 1 },
};

const formatters = new Map<string, Intl.NumberFormat>();

const PLAIN_DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

// Display only: a cell that is not a plain decimal number shows as it is.
export function formatNumber(text: string, format?: string | null): string {
  if (!format || format === "plain" || !(format in OPTIONS)) return text;
  const trimmed = text.trim();
  if (!PLAIN_DECIMAL.test(trimmed)) return text;
  let f = formatters.get(format);
  if (!f) {
    f = new Intl.NumberFormat("en-US", OPTIONS[format as keyof typeof OPTIONS]);
    formatters.set(format, f);
  }
  return f.format(Number(trimmed));
}

const TONE_NAMES = new Set<string>(TONES.map((t) => t.name));
const JUDGEMENTS: Record<string, Tone> = { good: "green", warn: "yellow", bad: "red" };

export function toneOf(word?: string | null): Tone {
  if (word && TONE_NAMES.has(word)) return word as Tone;
  return (word && JUDGEMENTS[word]) || "red";
}

// A formatter made on first use: the first one a page makes loads the locale data, which the first frame need not
// wait for.
export function lazyNumberFormat(options?: Intl.NumberFormatOptions): () => Intl.NumberFormat {
  let made: Intl.NumberFormat | null = null;
  return () => (made ??= new Intl.NumberFormat(undefined, options));
}

// Languages whose numbers are written with the digits 0 to 9 unless the tag asks for others (C and POSIX: the
// engine's name for an unset locale); a count below 1,000 then needs no grouping and reads as its plain digits.
const PLAIN_DIGITS =
  /^(c|posix|en|de|fr|es|it|pt|nl|sv|da|nb|nn|no|fi|is|pl|cs|sk|sl|hr|sr|bs|hu|ro|bg|ru|uk|lt|lv|et|el|tr|ja|zh|ko|he|id|ms|vi|ca|gl|eu)(-[a-z0-9]{1,8})*$/i;

export function plainDigits(language: string): boolean {
  return PLAIN_DIGITS.test(language) && !/-u-/i.test(language);
}

const writesPlainDigits = typeof navigator !== "undefined" && plainDigits(navigator.language ?? "");
const grouping = lazyNumberFormat();

// A count in the locale's digit grouping.
export function countText(n: number): string {
  if (writesPlainDigits && Number.isInteger(n) && (n > 0 || Object.is(n, 0)) && n < 1000) return String(n);
  return grouping().format(n);
}

export function percentText(part: number, whole: number): string {
  if (!(whole > 0) || !(part > 0)) return "0%";
  const share = (part / whole) * 100;
  if (share < 0.1) return "<0.1%";
  if (part < whole && share >= 99.95) return "99.9%";
  return `${share.toFixed(1).replace(/\.0$/, "")}%`;
}

export interface ColumnQuality {
  total: number;
  blank: number;
  bad: number;
}

export function qualityText(q: ColumnQuality): string {
  if (q.blank <= 0 && q.bad <= 0) return "All fine";
  const parts = [`${percentText(q.total - q.blank - q.bad, q.total)} fine`];
  if (q.blank > 0) parts.push(`${percentText(q.blank, q.total)} blank`);
  if (q.bad > 0) parts.push(`${percentText(q.bad, q.total)} to fix (${countText(q.bad)})`);
  return parts.join(" · ");
}

const statFormat = lazyNumberFormat({ maximumFractionDigits: 3 });

export function statNumber(n: unknown): string {
  if (typeof n !== "number" || !Number.isFinite(n)) return "—";
  return statFormat().format(Math.round(n * 1000) / 1000);
}
