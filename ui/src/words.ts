// The status bar's words for the back end's words, and the small wordings the root shows.
import { oneOfText } from "./sheet/oneOf";

export { oneOfText };

const BUILDING: Record<string, string> = {
  sort: "Sorting rows", filter: "Filtering rows", mask: "Hiding personal data", unmask: "Restoring columns",
  clean: "Cleaning the column", dedupe: "Removing duplicates", split: "Splitting the column", date: "Rewriting dates",
  fill: "Filling the column", join: "Combining the files", add: "Adding the column", rename: "Renaming the column",
  drop: "Dropping the column", delete: "Deleting rows", paste: "Pasting", edit: "Applying the edit",
  move_column: "Moving the column", move_rows: "Moving the rows",
};

const RUNNING: Record<string, string> = {
  ask: "Thinking", sql: "Running your query", export: "Writing the file", join: "Combining the files",
  scan: "Looking for personal data", find: "Searching", summarize: "Summarising", pivot: "Building the pivot",
  totals: "Adding up the column", dedupe: "Looking for duplicates", similar: "Looking for similar spellings",
  preview: "Working out the preview", split: "Working out the split", date: "Reading the dates",
  number: "Reading the numbers", badvalues: "Checking the values", read: "Reading the file", view: "Updating the view",
};

const FINISHED: Record<string, string> = {
  load: "Loaded", origin: "Loaded", sort: "Sorted", filter: "Filtered", mask: "Redacted", unmask: "Unmasked",
  clean: "Cleaned", dedupe: "Deduped", split: "Split", date: "Dates", fill: "Filled", join: "Joined", add: "Added",
  rename: "Renamed", drop: "Dropped", delete: "Deleted", paste: "Pasted", edit: "Edited", move_column: "Moved",
  move_rows: "Moved",
};

const own = (table: Record<string, string>, word: string) => (Object.hasOwn(table, word) ? table[word] : undefined);

export const buildingWord = (doing: string) => own(BUILDING, doing) ?? "Updating the view";
export const runningWord = (name: string) => own(RUNNING, name) ?? "Working";
export const finishedWord = (what: string) => own(FINISHED, what) ?? "Done";

// The building bar: 5 at once, then a curve towards 95 that never goes back.
export function buildProgress(current: number, seconds: number): number {
  return Math.max(current, Math.min(95, Math.round(100 * (1 - Math.exp(-seconds / 4)))));
}

const FILTER_WORDS: Record<string, string> = {
  contains: "contains", not_contains: "does not contain", equals: "=", not_equals: "≠", gt: ">", lt: "<",
  one_of: "is one of",
};

export function filterTag(f: { kind: string; value: string }): string {
  if (f.kind === "bad") return "has a problem";
  const word = own(FILTER_WORDS, f.kind) ?? f.kind;
  return `${word} ${f.kind === "one_of" ? oneOfText(f.value) : f.value}`;
}
