// The decisions of the ask box's cards, apart from their drawing: how two files are combined, which other tab a
// question means, the fields of an action's value, the checklist's steps and its button.
import type { JoinKind, JoinTarget } from "../combine/join";
import { DEFAULT_SEPARATOR } from "../reshape/split";

export type CombineCardKind = "join" | "compare" | "stack";

export const CHANGED_SINCE_PREVIEW = "This column changed since the preview. Review it again before applying.";
export const CANCELLED = "Cancelled.";
export const LEFT_AS_IT_WAS = "Left the file as it was.";
export const ONE_TAB_ONLY = "Open another file to continue.";
// Rows of a preview the card shows.
export const PREVIEW_ROWS = 8;

const JOIN_WORD = /\b(left|right|inner|full|outer)\s+join\b/i;

// The way of combining: the kind settles compare and stack; a join takes the first "<way> join" of the question.
export function combineWay(kind: CombineCardKind, question: string): JoinKind {
  if (kind === "compare") return "compare";
  if (kind === "stack") return "append";
  const word = JOIN_WORD.exec(question)?.[1]?.toLowerCase();
  if (!word) return "inner";
  return word === "outer" ? "full" : (word as JoinKind);
}

// The tab the question names (a name of three characters or more, in any letter case), else the only other tab;
// null when that leaves more than one or none.
export function guessOtherTab(targets: readonly JoinTarget[], activeIndex: number, question: string): number | null {
  const others = targets.filter((t) => t.index !== activeIndex);
  const asked = question.toLowerCase();
  const named = others.filter((t) => t.name.length > 2 && asked.includes(t.name.toLowerCase()));
  if (named.length === 1) return named[0]!.index;
  return others.length === 1 ? others[0]!.index : null;
}

// The column and separator of a "tonumber" or "split" value: the fields before and after its first tab, a
// missing column giving the first header and a missing separator a comma.
export function actionFields(value: string, headers: readonly string[]): { col: string; sep: string } {
  const tab = value.indexOf("\t");
  const col = tab < 0 ? value : value.slice(0, tab);
  const sep = tab < 0 ? "" : value.slice(tab + 1);
  return { col: col !== "" ? col : (headers[0] ?? ""), sep: sep !== "" ? sep : DEFAULT_SEPARATOR };
}

// The interface reads no field of an intent: it goes back to the back end as it came.
export interface TidyStep {
  say: string;
  intent: unknown;
}

// The steps of a tidy value; text that is not a list of steps gives none.
export function tidySteps(value: string): TidyStep[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.flatMap((s: unknown) => {
    if (s === null || typeof s !== "object") return [];
    const { say, intent } = s as { say?: unknown; intent?: unknown };
    return typeof say === "string" && intent !== undefined && intent !== null ? [{ say, intent }] : [];
  });
}

export function tidyButton(ticked: number, steps: number, busy: boolean): { text: string; disabled: boolean } {
  return {
    text: busy ? "Working" : ticked === steps ? "Apply all" : `Apply ${ticked} of ${steps}`,
    disabled: busy || ticked === 0,
  };
}

// The intents of the ticked steps, in the list's order.
export function tickedPlan(steps: readonly TidyStep[], ticked: readonly boolean[]): unknown[] {
  return steps.filter((_, i) => ticked[i]).map((s) => s.intent);
}

export function combineMessage(way: JoinKind): string {
  if (way === "compare") return "Compared the files in a new tab.";
  if (way === "append") return "Appended the files in a new tab.";
  return "Joined the files in a new tab.";
}
