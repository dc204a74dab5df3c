// The wording of a name match's preview and the choice of the other file's key.
import { countText } from "../commands/format";
import type { JoinTarget } from "./join";

export interface MatchPreview {
  rows: number;
  exact: number;
  tidy: number;
  close: number;
  none: number;
  samples: Array<[string, string, string]>;
}

// "k of n rows match, c are close spellings to check, m have no match." (the close clause only when above 0).
export function matchSentence(p: MatchPreview): string {
  if (p.rows === 0) return "This file has no rows to match.";
  const parts = [`${countText(p.exact + p.tidy)} of ${countText(p.rows)} rows match`];
  if (p.close > 0) parts.push(`${countText(p.close)} are close spellings to check`);
  parts.push(`${countText(p.none)} have no match`);
  return `${parts.join(", ")}.`;
}

export const NO_TARGET = "Open the other file in a second tab first, then come back.";

// The dialog's message line.
export function matchMessage(
  error: string | null,
  hasTarget: boolean,
  preview: MatchPreview | null,
): { text: string; tone: "info" | "warn" | "bad" } {
  if (error) return { text: error, tone: "bad" };
  if (!hasTarget) return { text: NO_TARGET, tone: "warn" };
  if (!preview) return { text: "Matching the names…", tone: "info" };
  return { text: matchSentence(preview), tone: "info" };
}

// The key in the other file: kept while that file has it, else its first column.
export function rightKeyFor(target: JoinTarget | null, key: string): string {
  if (!target) return "";
  return target.columns.includes(key) ? key : (target.columns[0] ?? "");
}
