// Small wording and text rules of the find bar, the search window and the notes.

export function replaceOp(s: { col: string; query: string; replacement: string; matchCase: boolean; whole: boolean }) {
  return {
    type: "replace",
    col: s.col === "" ? null : s.col,
    find: s.query,
    with: s.replacement,
    case: s.matchCase,
    whole: s.whole,
  };
}

// The replace bar's note: count null while counting.
export function countSentence(query: string, count: number | null): { text: string; tone: "warn" | "info" } {
  if (query === "") return { text: "Type what to look for", tone: "info" };
  if (count === null) return { text: "Counting…", tone: "info" };
  if (count === 0) return { text: "Nothing matches, so nothing will change", tone: "warn" };
  return { text: `Will change ${count.toLocaleString()} ${count === 1 ? "cell" : "cells"}`, tone: "info" };
}

export const PAGE = 10;
export const FUZZY_MIN = 5;

export function matchCount(n: number, capped: boolean): string {
  return `${n.toLocaleString()}${capped ? "+" : ""} ${n === 1 ? "match" : "matches"}`;
}

// "11 to 20 of 25" for the page starting at `start`.
export function pageText(start: number, total: number, capped: boolean): string {
  const last = Math.min(start + PAGE, total);
  return `${(start + 1).toLocaleString()} to ${last.toLocaleString()} of ${total.toLocaleString()}${capped ? "+" : ""}`;
}

export function useFuzzy(query: string, similar: boolean): boolean {
  return similar && query.trim().length >= FUZZY_MIN;
}

// The first occurrence of the query in a cell's text, as [before, match, after]; null when absent.
export function markFirst(text: string, query: string, matchCase: boolean): [string, string, string] | null {
  if (query === "") return null;
  const at = matchCase ? text.indexOf(query) : text.toLowerCase().indexOf(query.toLowerCase());
  if (at < 0) return null;
  return [text.slice(0, at), text.slice(at, at + query.length), text.slice(at + query.length)];
}

// Notes with a file's text added: one empty line between, nothing added for a blank file.
export function appendNotes(notes: string, file: string): string {
  const add = file.trim();
  if (add === "") return notes;
  const kept = notes.trimEnd();
  return kept === "" ? add : `${kept}\n\n${add}`;
}

export function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

// The find bar's message after a search: null found means nothing matched.
export function foundMessage(found: { wrapped: boolean } | null, backward: boolean): string {
  if (!found) return "No matches";
  if (!found.wrapped) return "";
  return backward ? "Wrapped to end" : "Wrapped to start";
}
