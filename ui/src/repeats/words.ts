// The wording and the operations of the duplicate-rows and similar-spellings dialogs, as pure functions.
import { countText } from "../commands/format";
import type { NoteTone } from "../components/basics";
import { countNoun } from "../wording";

export interface Line {
  text: string;
  tone: NoteTone;
}

// The columns a dialog offers: the row id is never one.
export const userColumns = (headers: readonly string[]): string[] => headers.filter((h) => h !== "__rid");

// The columns an exact match runs on: the picks in the table's order, or every column when none is picked.
export function matchColumns(picks: readonly string[], columns: readonly string[]): string[] {
  if (picks.length === 0) return [...columns];
  const picked = new Set(picks);
  return columns.filter((c) => picked.has(c));
}

export function exactBasis(picks: readonly string[], columns: readonly string[]): string {
  const k = matchColumns(picks, columns).length;
  if (picks.length === 0 || k === columns.length) return "whole rows";
  return countNoun(k, "column");
}

// The message line of the exact mode: an error wins, then the count (null while counting).
export function exactMessage(error: string | null, count: number | null, basis: string): Line {
  if (error) return { text: error, tone: "bad" };
  if (count === null) return { text: "Counting…", tone: "info" };
  if (count === 0) return { text: `No repeats found by ${basis}`, tone: "warn" };
  return { text: `Will remove ${countNoun(count, "row")}, matching on ${basis}`, tone: "info" };
}

export const quoteName = (name: string): string => `"${name.replaceAll('"', '""')}"`;

// Up to 20 of the rows a "dedupe" on these columns removes: every repeat after the first of its kind.
export function sampleSql(cols: readonly string[]): string {
  const list = cols.map(quoteName).join(", ");
  return `SELECT * EXCLUDE (__rn) FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY ${list} ORDER BY ${list}) AS __rn FROM view) WHERE __rn > 1 LIMIT 20`;
}

export interface NearRow {
  rid: number;
  pos: number;
  values: string[];
}
export interface NearGroup {
  close: boolean;
  kept: NearRow;
  others: NearRow[];
  hidden: number;
  remove: number[];
}
export interface NearFound {
  groups: NearGroup[];
  total_groups: number;
  total_rows: number;
}

export function nearHeading(found: NearFound): string {
  if (found.total_groups === 0) return "No near repeats found in those columns.";
  return `${countNoun(found.total_groups, "group")} of rows that repeat, ${countNoun(found.total_rows, "row")} in all would go.`;
}

export const CHECK_NOTE = "Groups marked “Check” hold a close spelling, so they start unticked. Look at them first.";

export function nearNotes(found: NearFound): Line[] {
  const notes: Line[] = [];
  if (found.total_groups > found.groups.length) {
    notes.push({
      text: `Showing the first ${countText(found.groups.length)} of ${countText(found.total_groups)} groups. Remove these, then look again for the rest.`,
      tone: "warn",
    });
  }
  if (found.groups.some((g) => g.close)) notes.push({ text: CHECK_NOTE, tone: "info" });
  return notes;
}

// The texts of one group's head and its last row.
export function groupLines(group: NearGroup, ticked: boolean) {
  const r = group.remove.length;
  return {
    box: `Remove ${countNoun(r, "row")} from this group`,
    title: `${countText(r + 1)} rows alike`,
    fate: ticked ? `${countNoun(r, "row")} will go` : "left alone",
    more: group.hidden > 0 ? `and ${countNoun(group.hidden, "more row", "more rows")}` : null,
  };
}

// The groups that start unticked: those holding a close spelling.
export const closeGroups = (found: NearFound): Set<number> =>
  new Set(found.groups.flatMap((g, i) => (g.close ? [i] : [])));

// The row ids a near removal takes: every ticked group's, in group order.
export function nearRids(found: NearFound, unticked: ReadonlySet<number>): number[] {
  return found.groups.flatMap((g, i) => (unticked.has(i) ? [] : g.remove));
}

export const removeLabel = (n: number): string => (n === 0 ? "Remove" : `Remove ${countNoun(n, "row")}`);

export interface SimilarValue {
  value: string;
  count: number;
}
export interface SimilarGroup {
  values: SimilarValue[];
  rows: number;
  close: boolean;
}
export interface Choice {
  ticked: boolean;
  keep: string;
}

// Every group but a close one starts ticked, keeping its first value.
export const startChoices = (groups: readonly SimilarGroup[]): Choice[] =>
  groups.map((g) => ({ ticked: !g.close, keep: g.values[0]?.value ?? "" }));

// For every ticked group, in order, each of its other values paired with the value kept.
export function mergeMap(groups: readonly SimilarGroup[], choices: readonly Choice[]): Array<[string, string]> {
  return groups.flatMap((g, i) => {
    const c = choices[i];
    if (!c?.ticked) return [];
    return g.values.filter((v) => v.value !== c.keep).map((v): [string, string] => [v.value, c.keep]);
  });
}

// The cells a merge changes: the counts of the values it rewrites.
export function mergeCells(groups: readonly SimilarGroup[], choices: readonly Choice[]): number {
  return groups.reduce((sum, g, i) => {
    const c = choices[i];
    if (!c?.ticked) return sum;
    return sum + g.values.reduce((s, v) => (v.value === c.keep ? s : s + v.count), 0);
  }, 0);
}

export function similarMessage(error: string | null, groups: readonly SimilarGroup[] | null, choices: readonly Choice[]): Line {
  if (error) return { text: error, tone: "bad" };
  if (groups === null) return { text: "Looking for similar spellings…", tone: "info" };
  if (groups.length === 0) return { text: "No similar spellings found in this column.", tone: "warn" };
  const ticked = choices.filter((c) => c.ticked).length;
  const found = `Found ${countNoun(groups.length, "group")}`;
  if (ticked === 0) return { text: `${found}. Tick the ones to merge.`, tone: "info" };
  return { text: `${found}. Merging ${countText(ticked)} will change ${countNoun(mergeCells(groups, choices), "cell")}.`, tone: "info" };
}

export const keepTip = (value: string): string => `Keep "${value}" for every spelling in this group`;

export const SIMILAR_INFO =
  "Finds values that are the same thing written differently, such as Acme Inc and ACME, INC., and rewrites them to the one you choose.";
