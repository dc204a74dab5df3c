// Every failure the interface shows is rewritten here into plain sentences: no class prefixes, no second lines,
// each clause capitalised and ended.

// Database error classes at the start of a text, and the sentence that replaces the class.
const ENGINE_ERROR_LEADS: ReadonlyArray<readonly [RegExp, string]> = [
  [/^(?:parser|syntax) error:\s*/i, "The query could not be read. "],
  [/^(?:binder|catalog) error:\s*/i, "The query refers to something this file does not have. "],
  [/^(?:conversion|invalid input|out of range) error:\s*/i, "A value could not be converted. "],
  [/^(?:io|permission) error:\s*/i, "The file could not be reached. "],
  [/^(?:internal|fatal|not implemented|constraint|transaction) error:\s*/i, ""],
];

export const SOMETHING_WENT_WRONG = "Something went wrong. Try again.";

const ERROR_PREFIX = /^(?:uncaught\s+)?(?:error|exception)\s*:\s*/i;

// One clause as a sentence: trailing "!" and blanks go, a plain lower-case first word is capitalised, and it ends
// with "." unless it already ends with "." or "?".
export function tidySentence(clause: string): string {
  const text = clause.trim().replace(/[!\s]+$/u, "");
  if (!text) return "";
  const first = text.split(/\s/u, 1)[0] ?? "";
  const capitalised = /^[a-z]+,?$/.test(first) ? text.charAt(0).toUpperCase() + text.slice(1) : text;
  return /[.?]$/.test(capitalised) ? capitalised : `${capitalised}.`;
}

function textOf(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason !== null && typeof reason === "object" && "message" in reason) {
    return String((reason as { message: unknown }).message);
  }
  return String(reason);
}

// The display text of any rejection.
export function friendlyError(reason: unknown): string {
  let text = (textOf(reason).split(/\r?\n|\r/u, 1)[0] ?? "").trim();
  for (let m = ERROR_PREFIX.exec(text); m && m[0].length > 0; m = ERROR_PREFIX.exec(text)) {
    text = text.slice(m[0].length);
  }
  let lead = "";
  for (const [pattern, sentence] of ENGINE_ERROR_LEADS) {
    const m = pattern.exec(text);
    if (m) {
      lead = sentence;
      text = text.slice(m[0].length);
      break;
    }
  }
  const clauses: string[] = [];
  for (const piece of text.split(/:\s+/u)) {
    const starts = clauses.length === 0 || (/^[a-z]+\s/.test(piece) && !piece.includes(", "));
    if (starts) clauses.push(piece);
    else clauses[clauses.length - 1] += `: ${piece}`;
  }
  const joined = clauses
    .map(tidySentence)
    .filter((c) => c !== "")
    .join(" ");
  const out = `${lead}${joined}`.trim();
  return out || SOMETHING_WENT_WRONG;
}
