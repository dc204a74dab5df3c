// Wording shared by dialogs, panels, chips and the status bar. Counts use the locale's digit grouping.
import { countText, toneOf } from "./commands/format";

export const EXPORT_FORMATS = [
  { id: "csv", name: "CSV", description: "Comma-separated values (.csv)" },
  { id: "xlsx", name: "Excel", description: "Excel workbook (.xlsx)" },
  { id: "tsv", name: "TSV", description: "Tab-separated values (.tsv)" },
  { id: "parquet", name: "Parquet", description: "Apache Parquet (.parquet)" },
  { id: "json", name: "JSON", description: "JSON array (.json)" },
] as const;

export function countNoun(n: number, one: string, many: string = `${one}s`): string {
  return `${countText(n)} ${n === 1 ? one : many}`;
}

export function durationText(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  if (ms < 60000) {
    const s = ms / 1000;
    return `${s < 10 ? s.toFixed(1) : Math.round(s)} s`;
  }
  const total = Math.round(ms / 1000);
  const m = Math.floor(total / 60);
  const s = total % 60;
  return s === 0 ? `${m} min` : `${m} min ${s} s`;
}

function parts(path: string): string[] {
  return path.split(/[/\\]/).filter((p) => p !== "");
}

export function fileName(path: string): string {
  return parts(path).at(-1) ?? path;
}

export function shortPath(path: string, keep = 2): string {
  const p = parts(path);
  if (p.length <= keep) return path;
  return `…/${p.slice(-keep).join("/")}`;
}

export interface TabInfo {
  name: string;
  path?: string | null;
  stale?: boolean;
}

export function tabFolderHints(tabs: readonly TabInfo[]): string[] {
  return tabs.map((t) => {
    const shared = tabs.some((o) => o !== t && o.name === t.name);
    if (!shared || !t.path) return "";
    return t.path.split(/[/\\]/).at(-2) ?? "";
  });
}

export function staleTabText(name: string): string {
  return `${name} has changed on disk. This tab still shows the version you opened. Close and reopen it.`;
}

export function tabTooltip(tab: TabInfo): string {
  const short = tab.path ? shortPath(tab.path) : tab.name;
  return tab.stale ? `${short}\n\n${staleTabText(tab.name)}` : `${short}. Drag to reorder`;
}

export function chunkNote(rows: number, chunk?: number | null): string | null {
  if (!chunk) return null;
  if (rows === 0) return "This view has no rows to export.";
  if (chunk >= rows) return `This view has ${countText(rows)} rows, so you get one file, with the name you choose.`;
  const files = Math.ceil(rows / chunk);
  return (
    `This view has ${countText(rows)} rows, so you get ${countText(files)} files. ` +
    "Each takes the name you choose, ending _part1, _part2 and so on."
  );
}

export function savedFilesText(paths: readonly string[]): string {
  if (paths.length === 0) return "Nothing was exported.";
  if (paths.length === 1) return `Saved ${fileName(paths[0]!)}`;
  return `Saved ${countText(paths.length)} files, ${fileName(paths[0]!)} through ${fileName(paths.at(-1)!)}`;
}

export function sampleNote(rows: number, size?: number | null): string | null {
  if (!size) return null;
  if (size >= rows) return `This view has ${countText(rows)} rows, so you get all of them.`;
  return `This view has ${countText(rows)} rows, so you get ${countText(size)} of them.`;
}

// Colour rules: what the chips and the assistant's previews say of one.
export type RuleKind = "gt" | "lt" | "eq" | "has";
export interface ColourRule {
  kind: RuleKind | string;
  value: string;
  tone: string;
  row?: boolean;
}

export const RULE_KINDS: ReadonlyArray<{ id: RuleKind; name: string }> = [
  { id: "gt", name: "is more than" },
  { id: "lt", name: "is less than" },
  { id: "eq", name: "is exactly" },
  { id: "has", name: "contains" },
];

const RULE_SIGNS: Record<string, string> = { gt: ">", lt: "<", eq: "=", has: "has" };

export function ruleTag(rule: ColourRule): string {
  const value = [...rule.value];
  const shown = value.length > 14 ? `${value.slice(0, 13).join("")}…` : rule.value;
  return `${rule.row ? "row " : ""}${RULE_SIGNS[rule.kind] ?? rule.kind} ${shown}`;
}

export function ruleTitle(rule: ColourRule): string {
  const kind = RULE_KINDS.find((k) => k.id === rule.kind)?.name ?? rule.kind;
  return `Colours ${rule.row ? "rows" : "cells"} ${toneOf(rule.tone)} when the value ${kind} ${rule.value}`;
}

export function ruleSentence(rule: ColourRule): string {
  switch (rule.kind) {
    case "gt":
      return `is above ${rule.value}`;
    case "lt":
      return `is below ${rule.value}`;
    case "eq":
      return `is "${rule.value}"`;
    default:
      return `contains "${rule.value}"`;
  }
}
