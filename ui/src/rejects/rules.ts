// What is wrong with a line the file could not fit into its columns, and the wording of the panel that lists them.
import { countText } from "../commands/format";

export type LineProblem = "short" | "long" | "other";
export type RejectGroup = "all" | LineProblem;

export interface RejectLine {
  line: number;
  column: string;
  kind: string;
  text: string;
  why: string;
}

export function lineProblem(why: string): LineProblem {
  if (why.startsWith("This line has fewer")) return "short";
  if (why.startsWith("This line has more")) return "long";
  return "other";
}

// The values of one line: commas split outside quotes, "" inside quotes is one quote, an unclosed quote runs to
// the end.
export function splitLine(text: string): string[] {
  const values: string[] = [];
  let value = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          value += '"';
          i++;
        } else quoted = false;
      } else value += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") {
      values.push(value);
      value = "";
    } else value += c;
  }
  values.push(value);
  return values;
}

export function valueGap(why: string, text: string, columns: number): number {
  const f = splitLine(text).length;
  switch (lineProblem(why)) {
    case "short":
      return columns > f ? columns - f : 1;
    case "long":
      return f > columns ? f - columns : 1;
    default:
      return 0;
  }
}

// "{n} word(s)" with the noun agreeing with the count.
export function countOf(n: number, noun: string): string {
  return `${countText(n)} ${n === 1 ? noun : `${noun}s`}`;
}

export function rejectsHeadline(total: number, file: string): string {
  return `${countOf(total, "line")} of ${file} could not be read into the sheet`;
}

export function rejectsSummary(rows: readonly RejectLine[]): string {
  const n = { short: 0, long: 0, other: 0 };
  for (const r of rows) n[lineProblem(r.why)]++;
  const parts: string[] = [];
  if (n.short > 0) parts.push(`${countText(n.short)} ${n.short === 1 ? "line has" : "lines have"} fewer values than there are columns`);
  if (n.long > 0) parts.push(`${countText(n.long)} ${n.long === 1 ? "line has" : "lines have"} more`);
  if (n.other > 0) parts.push(`${countText(n.other)} could not be read at all`);
  return parts.length ? `${parts.join(", ")}.` : "";
}

export const GROUP_LABELS: Record<RejectGroup, string> = {
  all: "All of them",
  short: "Missing values",
  long: "Extra values",
  other: "Broken quotes",
};

export function badgeOf(r: RejectLine, text: string, columns: number): { className: string; text: string; title: string } {
  const kind = lineProblem(r.why);
  const k = valueGap(r.why, text, columns);
  const values = k === 1 ? "value" : "values";
  if (kind === "short") return { className: "rj-code rj-code-short", text: `${countText(k)} missing`, title: `${countText(k)} fewer ${values} than there are columns` };
  if (kind === "long") return { className: "rj-code rj-code-long", text: `${countText(k)} extra`, title: `${countText(k)} more ${values} than there are columns` };
  return { className: "rj-code rj-code-other", text: "Broken quote", title: r.why };
}

export function extraColumnsNote(n: number): string {
  if (n <= 0) return "";
  return n === 1 ? "Keeping them adds 1 column to the sheet." : `Keeping them adds ${countText(n)} columns to the sheet.`;
}

export function bulkTitle(n: number, ticked: boolean, group: RejectGroup): string {
  const lines = countOf(n, "line");
  if (ticked) return `Add the ${lines} you ticked`;
  if (group === "all") return `Add all ${lines} back`;
  return `Add the ${lines} with ${GROUP_LABELS[group].toLowerCase()} back`;
}

export function lineShown(r: RejectLine, group: RejectGroup, filter: string): boolean {
  if (group !== "all" && lineProblem(r.why) !== group) return false;
  const f = filter.trim().toLowerCase();
  if (!f) return true;
  return String(r.line).includes(f) || r.text.toLowerCase().includes(f) || r.why.toLowerCase().includes(f);
}

export function copyText(rows: readonly RejectLine[]): string {
  return ["Line\tIssue\tData", ...rows.map((r) => `${r.line}\t${r.why}\t${r.text}`)].join("\n");
}

// The preview of a bulk add: the first 20 lines under "Line", the file's columns and as many extra columns as the
// largest surplus.
export function addPreview(
  lines: readonly RejectLine[],
  columns: readonly string[],
  keepExtra: boolean,
  edited: ReadonlyMap<number, string> = new Map(),
): { columns: string[]; rows: string[][] } {
  const first = lines.slice(0, 20).map((r) => ({ line: r.line, values: splitLine(edited.get(r.line) ?? r.text) }));
  const surplus = keepExtra ? Math.max(0, ...first.map((r) => r.values.length - columns.length)) : 0;
  const head = ["Line", ...columns, ...Array.from({ length: surplus }, (_, i) => `Extra ${i + 1}`)];
  const rows = first.map((r) => [
    countText(r.line),
    ...columns.map((_, i) => r.values[i] ?? ""),
    ...Array.from({ length: surplus }, (_, i) => r.values[columns.length + i] ?? ""),
  ]);
  return { columns: head, rows };
}
