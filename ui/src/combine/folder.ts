// The folder cleanup's rules and wording: the data checks, the column mapping, and the lines about the folder, the
// steps and the results.
import { countText } from "../commands/format";

export type CheckKind = "not_blank" | "number" | "date" | "unique" | "one_of" | "matches";

export const CHECK_KINDS: ReadonlyArray<{ id: CheckKind; label: string; placeholder?: string }> = [
  { id: "not_blank", label: "is never empty" },
  { id: "number", label: "is a number" },
  { id: "date", label: "is a date" },
  { id: "unique", label: "is never repeated" },
  { id: "one_of", label: "is one of", placeholder: "Open, Closed, Pending" },
  { id: "matches", label: "looks like", placeholder: "^[A-Z]{2}[0-9]+$" },
];

export interface DataCheck {
  col: string;
  must: CheckKind;
  value: string;
}

// A file column and the recipe column it stands for.
export type Pair = [string, string];

export interface FileCheck {
  name: string;
  headers: string[];
  renames: Pair[];
  missing: string[];
  extra: string[];
  problems: string[];
  ok: boolean;
  replaces: boolean;
}

export interface RunFile {
  name: string;
  rows: number;
  written: string | null;
  problems: Array<{ col: string; what: string; rows: number }>;
  failed: string | null;
}

export interface RunResult {
  files: RunFile[];
  done: number;
  flagged: number;
  failed: number;
}

export interface StackResult {
  rows: number;
  files: number;
  columns: string[];
  written: string;
}

export type Dot = "good" | "warn" | "bad";

const plural = (n: number, one: string, many = `${one}s`) => `${countText(n)} ${n === 1 ? one : many}`;
const normal = (name: string) => name.toLowerCase().replace(/[^a-z0-9]/g, "");

export const needsMapping = (f: FileCheck) => !f.ok || f.renames.length > 0;

// The recipe columns a file needs mapped: its missing ones, then its rename targets not already listed.
export function fieldsToMap(f: FileCheck): string[] {
  const out = [...f.missing];
  for (const [, target] of f.renames) if (!out.includes(target)) out.push(target);
  return out;
}

// A choice of file column for a field: every pair sharing either side goes, then the new pair comes (none for an
// empty choice).
export function chooseMapping(pairs: readonly Pair[], field: string, column: string): Pair[] {
  const kept = pairs.filter(([c, f]) => f !== field && (column === "" || c !== column));
  return column === "" ? kept : [...kept, [column, field]];
}

// The file column that looks like the field: the first not already used as a rename source.
export function looksRight(f: FileCheck, field: string): string | null {
  const used = new Set(f.renames.map(([c]) => c));
  const n = normal(field);
  return f.headers.find((h) => !used.has(h) && normal(h) === n) ?? null;
}

export function folderCheckLine(files: readonly FileCheck[]): string {
  if (files.length === 0) return "There are no files Zarnu can read in that folder.";
  const ok = files.filter((f) => f.ok).length;
  if (ok === files.length) return `All ${plural(files.length, "file")} match this cleanup.`;
  return `${countText(ok)} of ${countText(files.length)} files match this cleanup. The rest are held back until you say which column to use.`;
}

export function replacementLine(files: readonly FileCheck[]): string | null {
  const k = files.filter((f) => f.ok && f.replaces).length;
  return k > 0 ? `${plural(k, "file")} already in the results folder will be replaced.` : null;
}

export function fileNote(f: FileCheck): { text: string; dot: Dot } {
  const dot: Dot = f.problems.length > 0 ? "bad" : f.ok ? "good" : "warn";
  if (f.problems.length > 0) return { text: f.problems.join(" "), dot };
  if (f.missing.length > 0) return { text: `No column for ${f.missing.join(", ")}`, dot };
  if (f.renames.length > 0) return { text: f.renames.map(([c, r]) => `${c} used as ${r}`).join(", "), dot };
  return { text: "Ready", dot };
}

export function stepsLine(mode: "each" | "one", steps: number): string {
  if (mode === "one") return "The rows are combined just as they are. The steps you did here are not applied to them.";
  if (steps === 0) return "You have not changed this file yet, so the others will just be copied across.";
  return `Each file gets the same ${plural(steps, "step")} you did here.`;
}

export function runLine(r: RunResult): string {
  if (r.files.length === 0) return "There were no files to work on in that folder.";
  let line = `${countText(r.done)} of ${countText(r.files.length)} finished cleanly`;
  if (r.flagged > 0) line += `, ${countText(r.flagged)} had something to look at`;
  if (r.failed > 0) line += `, ${countText(r.failed)} ${r.failed === 1 ? "was" : "were"} not saved`;
  return `${line}.`;
}

export function runFileNote(f: RunFile): { text: string; dot: Dot } {
  if (f.failed) return { text: f.failed, dot: "bad" };
  if (f.problems.length === 0) return { text: `${countText(f.rows)} rows saved`, dot: "good" };
  return { text: f.problems.map((p) => `${countText(p.rows)} rows where ${p.what}`).join(", "), dot: "warn" };
}

export function stackLine(r: StackResult): string {
  return `${plural(r.rows, "row")} from ${plural(r.files, "file")}, ${plural(r.columns.length, "column")}.`;
}

// A folder as its last name, its parent cut to the last two folders, and the whole path.
export function folderShown(path: string | null): { name: string; parent: string; title: string } | null {
  if (!path) return null;
  const parts = path.split(/[/\\]/).filter((p) => p !== "");
  const name = parts.at(-1) ?? path;
  const above = parts.slice(0, -1);
  const parent = above.length === 0 ? "/" : above.length > 2 ? `…/${above.slice(-2).join("/")}` : `/${above.join("/")}`;
  return { name, parent, title: path };
}

// The recipe to send: the current one with the mapping as its inputs.
export function withInputs(recipe: unknown, pairs: readonly Pair[]): Record<string, unknown> {
  const base = recipe && typeof recipe === "object" ? (recipe as Record<string, unknown>) : { version: 1, ops: [] };
  return { ...base, inputs: pairs.map(([c, f]) => [c, f]) };
}

// The name a check's column has in the files: the checks read the columns before the recipe's renames, while the
// window offers them under the names the view shows.
export function fileColumn(recipe: unknown, shown: string): string {
  const ops = (recipe as { ops?: unknown } | null)?.ops;
  if (!Array.isArray(ops)) return shown;
  let name = shown;
  for (const op of [...ops].reverse()) {
    const o = op as { type?: unknown; col?: unknown; to?: unknown };
    if (o.type === "rename_column" && o.to === name && typeof o.col === "string") name = o.col;
  }
  return name;
}

export function stepCount(recipe: unknown): number {
  const ops = (recipe as { ops?: unknown } | null)?.ops;
  return Array.isArray(ops) ? ops.length : 0;
}
