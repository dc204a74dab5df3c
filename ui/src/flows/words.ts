// The flows' own wording and the small rules behind their default names: picker filters, Save as targets, new
// file names and columns, recipe names and file names, the export guard's text and the step labels.
import { countText, toneOf } from "../commands/format";
import { filterTag, oneOfText } from "../words";
import { fileName, ruleSentence } from "../wording";

export interface Filter {
  name: string;
  extensions: string[];
}

export const OPEN_FILTERS: readonly Filter[] = [
  {
    name: "All Supported Files",
    extensions: [
      "csv", "tsv", "txt", "tab", "psv", "dat", "xlsx", "xlsm", "xlsb", "xls", "ods", "xlx", "gz", "zst", "parquet",
      "pq", "json", "ndjson", "jsonl",
    ],
  },
  { name: "Excel & Workbooks (*.xlsx, *.xls, *.ods, *.xlx)", extensions: ["xlsx", "xlsm", "xlsb", "xls", "ods", "xlx"] },
  { name: "Delimited Text (*.csv, *.tsv, *.txt, *.tab, *.psv)", extensions: ["csv", "tsv", "txt", "tab", "psv", "dat"] },
  { name: "Parquet (*.parquet, *.pq)", extensions: ["parquet", "pq"] },
  { name: "JSON (*.json, *.ndjson, *.jsonl)", extensions: ["json", "ndjson", "jsonl"] },
];

export type ExportFormat = "csv" | "xlsx" | "tsv" | "parquet" | "json";

export const FORMAT_FILTERS: Readonly<Record<ExportFormat, Filter>> = {
  csv: { name: "CSV", extensions: ["csv"] },
  xlsx: { name: "Excel workbook", extensions: ["xlsx"] },
  tsv: { name: "TSV", extensions: ["tsv"] },
  parquet: { name: "Parquet", extensions: ["parquet"] },
  json: { name: "JSON", extensions: ["json"] },
};

export const SESSION_FILTER: Filter = { name: "Zarnu session", extensions: ["zarnu"] };
export const RECIPE_FILTER: Filter = { name: "Zarnu recipe", extensions: ["json"] };
export const TEXT_FILTER: Filter = { name: "Text file", extensions: ["txt"] };

// The export picker's filters: the format's own first, then every format in its usual order.
export function exportFilters(format: ExportFormat): Filter[] {
  const order: ExportFormat[] = ["csv", "xlsx", "tsv", "parquet", "json"];
  return [FORMAT_FILTERS[format], ...order.map((f) => FORMAT_FILTERS[f])];
}

// Save as: the format follows the open file's extension, and the name is "<stem> (copy).<format>".
export function saveAsTarget(path: string | null | undefined): { format: ExportFormat; name: string } {
  const name = path ? fileName(path) : "";
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
  const stem = name ? (dot > 0 ? name.slice(0, dot) : name) : "zarnu-export";
  const format: ExportFormat =
    ext === "xlsx" || ext === "xls"
      ? "xlsx"
      : ext === "tsv" || ext === "tab"
        ? "tsv"
        : ext === "parquet"
          ? "parquet"
          : ext === "json"
            ? "json"
            : "csv";
  return { format, name: `${stem} (copy).${format}` };
}

// The exported file's status text once it has been written: "saved N rows to <file>…".
export function exportSavedTo(exportText: string | null | undefined, dest: string): boolean {
  if (!exportText || !exportText.startsWith("saved ")) return false;
  const at = exportText.indexOf(" rows to ");
  if (at < 0) return false;
  const rest = exportText.slice(at + " rows to ".length).replace(/ across \d+ sheets$/, "");
  return rest === dest || rest === fileName(dest);
}

export function newFileName(name: string): string {
  const trimmed = name.trim() || "Untitled.csv";
  return trimmed.toLowerCase().endsWith(".csv") ? trimmed : `${trimmed}.csv`;
}

export interface NewFileTemplate {
  id: "letters" | "single" | "contacts" | "financial" | "custom";
  name: string;
  description: string;
  columns: readonly string[];
}

export const NEW_FILE_TEMPLATES: readonly NewFileTemplate[] = [
  {
    id: "letters",
    name: "Blank grid (A, B, C, D)",
    description: "Clean starting table with standard spreadsheet columns",
    columns: ["A", "B", "C", "D"],
  },
  { id: "single", name: "Single column (Column 1)", description: "Single column for pasting or typing lists", columns: ["Column 1"] },
  {
    id: "contacts",
    name: "Contacts & People",
    description: "Name, Email, Phone, Company, Role",
    columns: ["Name", "Email", "Phone", "Company", "Role"],
  },
  {
    id: "financial",
    name: "Transactions / Accounting",
    description: "Date, Description, Category, Amount",
    columns: ["Date", "Description", "Category", "Amount"],
  },
  { id: "custom", name: "Custom columns", description: "Define your own comma-separated column names", columns: [] },
];

export function newFileColumns(template: NewFileTemplate["id"], custom: string): string[] {
  if (template !== "custom") return [...(NEW_FILE_TEMPLATES.find((t) => t.id === template)?.columns ?? [])];
  const cols = custom
    .split(",")
    .map((c) => c.trim())
    .filter((c) => c !== "");
  return cols.length > 0 ? cols : ["Column 1"];
}

// The proposed recipe name: the file's name without its trailing extensions, "<name>_recipe".
export function defaultRecipeName(path: string | null | undefined): string {
  const last = (path ?? "").split(/[/\\]/).at(-1) ?? "";
  const stem = last.replace(/(?:\.[A-Za-z0-9]{1,8})+$/, "").trim();
  return /[\p{L}\p{N}]/u.test(stem) ? `${stem}_recipe` : "recipe";
}

// The recipe's default file name: the name in lower case with every run of other characters made "_".
export function recipeFileName(name: string | null | undefined): string {
  if (!name) return "recipe.json";
  return `${name.toLowerCase().replace(/[^a-z0-9_-]+/g, "_")}.json`;
}

// One entry of export_leaks: `col` is the underlying name, `shown` the name the grid shows now.
export interface LeakColumn {
  col: string;
  kind: string;
  label: string;
  shown: string;
}

const PARTIAL = "partial mask";

export function exportGuardTitle(cols: readonly LeakColumn[]): string {
  return cols.some((c) => c.kind !== PARTIAL) ? "This file still has personal data in it" : "Check what these masks keep";
}

export function exportGuardText(cols: readonly LeakColumn[]): string {
  const line = (c: LeakColumn) => `    ${c.shown} · ${c.label.toLowerCase()}`;
  const open = cols.filter((c) => c.kind !== PARTIAL);
  const partial = cols.filter((c) => c.kind === PARTIAL);
  const paragraphs: string[] = [];
  if (open.length > 0)
    paragraphs.push(
      `${open.length === 1 ? "One column still holds" : `${open.length} columns still hold`} personal data:\n\n` +
        `${open.map(line).join("\n")}\n\nExporting now writes those values out exactly as they are.`,
    );
  if (partial.length > 0)
    paragraphs.push(
      `${partial.length === 1 ? "One column is" : `${partial.length} columns are`} partially masked:\n\n` +
        `${partial.map(line).join("\n")}\n\n` +
        "A partial mask is not anonymity. What it keeps goes out with the file, and can often be matched back to a person.",
    );
  return paragraphs.join("\n\n");
}

// The step tree as the flows read it.
export interface TreeNode {
  id: number;
  parent: number | null;
}

// The steps from the first after the origin to the given one.
export function stepPath<T extends TreeNode>(nodes: readonly T[], id: number): T[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const path: T[] = [];
  const seen = new Set<number>();
  for (let n = byId.get(id); n && n.parent !== null && !seen.has(n.id); n = byId.get(n.parent)) {
    seen.add(n.id);
    path.push(n);
  }
  return path.reverse();
}

const plural = (n: number, one: string, many = `${one}s`) => `${countText(n)} ${n === 1 ? one : many}`;
const text = (v: unknown) => (typeof v === "string" ? v : v === null || v === undefined ? "" : String(v));
const count = (v: unknown) => (Array.isArray(v) ? v.length : typeof v === "number" ? v : 0);

export interface StepLabel {
  label: string;
  kind: string;
}

// The interface's sentence for one recorded operation, and its kind word.
export function stepLabel(op: { type?: unknown; [key: string]: unknown }): StepLabel {
  const col = text(op.col);
  const at = (v: unknown) => (typeof v === "number" ? v + 1 : Number(v) + 1);
  switch (op.type) {
    case "filter":
      return op.kind === "one_of"
        ? { label: `Kept rows where ${col} is one of ${oneOfText(text(op.value))}`, kind: "filter" }
        : {
            label: `Kept rows where ${col} ${filterTag({ kind: text(op.kind), value: `"${text(op.value)}"` })}`,
            kind: "filter",
          };
    case "sort":
      return { label: `Sorted by ${col}, ${op.desc ? "highest" : "lowest"} first`, kind: "sort" };
    case "edit":
      return { label: `Edited ${col} in row ${at(op.rid)}`, kind: "edit" };
    case "drop_column":
      return { label: `Dropped ${col}`, kind: "drop" };
    case "add_column": {
      const where = op.to === undefined || op.to === null ? "" : ` at position ${at(op.to)}`;
      return { label: `Added a column called ${text(op.name)}${where}`, kind: "add" };
    }
    case "fill":
      return { label: `Filled ${plural(count(op.cells), "cell")} in ${col}`, kind: "fill" };
    case "mask":
      return { label: `Masked ${col}, ${text(op.mode)}`, kind: "mask" };
    case "unmask":
      return { label: `Unmasked ${col}`, kind: "unmask" };
    case "replace":
      return {
        label: `Replaced "${text(op.find)}" with "${text(op.with)}" in ${col || "every column"}`,
        kind: "replace",
      };
    case "clean":
      return { label: `Cleaned ${col} (${text(op.how)})`, kind: "clean" };
    case "standardize": {
      const pairs = Array.isArray(op.map) ? (op.map as unknown[]) : [];
      const targets = new Set(pairs.map((p) => (Array.isArray(p) ? text(p[1]) : "")));
      return {
        label: `Merged ${plural(pairs.length, "spelling")} into ${plural(targets.size, "value")} in ${col}`,
        kind: "replace",
      };
    }
    case "date_format":
      return { label: `Formatted ${col} as ${text(op.to)}`, kind: "date_format" };
    case "dedupe": {
      const cols = Array.isArray(op.cols) ? op.cols.map(text) : [];
      return { label: cols.length === 0 ? "Removed duplicate rows" : `Removed rows repeating ${cols.join(", ")}`, kind: "dedupe" };
    }
    case "highlight": {
      const rule = { kind: text(op.kind), value: text(op.value), tone: text(op.tone) };
      return {
        label: `Coloured the ${op.row ? "rows" : "cells"} ${toneOf(text(op.tone))} where ${col} ${ruleSentence(rule)}`,
        kind: "colour",
      };
    }
    case "unhighlight":
      if (!col) return { label: "Took off every colour", kind: "colour" };
      if (op.kind === undefined || op.kind === null)
        return { label: `Took the colour off ${col}`, kind: "colour" };
      return {
        label: `Took the colour off ${col} where it ${ruleSentence({ kind: text(op.kind), value: text(op.value), tone: "" })}`,
        kind: "colour",
      };
    case "dedupe_near": {
      const cols = Array.isArray(op.cols) ? op.cols.map(text) : [];
      return { label: `Removed ${plural(count(op.rids), "row")} that nearly repeat ${cols.join(", ")}`, kind: "dedupe" };
    }
    case "delete_rows":
      return { label: `Deleted ${plural(count(op.rids), "row")}`, kind: "delete" };
    case "rename_column":
      return { label: `Renamed ${col} to ${text(op.to)}`, kind: "rename_column" };
    case "split": {
      const into = Array.isArray(op.into) ? op.into.map(text) : [];
      return { label: `Split ${col} into ${into.join(" and ")}`, kind: "split" };
    }
    case "fill_down":
      return { label: `Filled ${col} down ${plural(count(op.rows), "row")}`, kind: "fill" };
    case "paste":
      return { label: `Pasted ${plural(count(op.cells), "cell")}`, kind: "paste" };
    case "move_column":
      return { label: `Moved ${col} to position ${at(op.to)}`, kind: "move_column" };
    case "move_rows":
      return { label: `Moved ${plural(count(op.rids), "row")}`, kind: "move_rows" };
    default:
      return { label: "Operation", kind: "default" };
  }
}

// What the apply-to-tabs flow reports: a flash when every tab took the steps, else one line per failing tab,
// then a blank line and how many others took them.
export function applyTabsReport(
  results: ReadonlyArray<{ name: string; error?: string | null }>,
  steps: number,
): { flash: string } | { lines: string[] } {
  const failed = results.filter((r) => r.error);
  if (failed.length === 0)
    return { flash: `Applied ${plural(steps, "step")} to ${plural(results.length, "tab")}` };
  const lines = failed.map((r) => `${r.name}: ${r.error}`);
  const others = results.length - failed.length;
  if (others > 0) lines.push("", `The other ${countText(others)} tab${others > 1 ? "s" : ""} took the steps.`);
  return { lines };
}

export function workFilesText(info: { files?: unknown; size?: unknown; dir?: unknown }): string {
  if (!info.files) return "There are no working copies to clear right now.";
  return (
    `So that big files open quickly, Zarnu keeps its own copy of everything you have opened. There is ${text(info.size)} of it right now.` +
    "\n\nClearing it removes every copy except the files you have open. Nothing happens to your own files." +
    `\n\nThe copies are kept in:\n${text(info.dir)}`
  );
}

export function savedInPlaceText(reply: { backup?: unknown; file?: unknown }): string {
  return reply.backup
    ? `Saved. The original is kept as ${fileName(text(reply.backup))}`
    : `Saved ${fileName(text(reply.file))}`;
}
