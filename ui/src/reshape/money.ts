// Debit and credit put back into one signed amount: the check, the message line, the preview query and the steps,
// sent one after another so that a refused step stops the rest.
import type { NoteTone } from "../components/basics";
import { friendlyError } from "../commands/errors";
import type { Op } from "../services";

export interface MoneyPicks {
  debit: string;
  credit: string;
  name: string;
  drop: boolean;
}

export function moneyValid(p: MoneyPicks): boolean {
  return p.debit !== "" && p.credit !== "" && p.debit !== p.credit && p.name.trim() !== "";
}

export function moneyMessage(error: string | null, p: MoneyPicks): { text: string; tone: NoteTone } {
  if (error) return { text: error, tone: "bad" };
  if (p.debit === "" || p.credit === "")
    return { text: "Pick the column money goes out of and the one it comes into.", tone: "info" };
  if (p.debit === p.credit) return { text: "Pick two different columns.", tone: "info" };
  const name = p.name.trim() || "amount";
  return { text: `${name} will be ${p.credit} minus ${p.debit}, so money out reads as a negative number.`, tone: "info" };
}

export function quoteName(name: string): string {
  return `"${name.replaceAll('"', '""')}"`;
}

export function moneyPreviewSql(p: MoneyPicks, expr: string): string {
  return `SELECT ${quoteName(p.debit)}, ${quoteName(p.credit)}, ${expr} AS ${quoteName(p.name.trim())} FROM view LIMIT 8`;
}

export function moneySteps(p: MoneyPicks, expr: string): Op[] {
  const add: Op = { type: "add_column", name: p.name.trim(), expr };
  if (!p.drop) return [add];
  return [add, { type: "drop_column", col: p.debit }, { type: "drop_column", col: p.credit }];
}

// Sends the steps in turn, each awaited, and stops at the first refusal. The reply is null when all were made, or
// the refusal's sentence, which says what was kept when earlier steps stand.
export async function sendInTurn(steps: readonly Op[], send: (op: Op) => Promise<unknown>): Promise<string | null> {
  for (let i = 0; i < steps.length; i++) {
    try {
      await send(steps[i]!);
    } catch (reason) {
      const why = friendlyError(reason);
      if (i === 0) return why;
      return `${why} The ${i === 1 ? "step" : `${i} steps`} before it ${i === 1 ? "was" : "were"} kept; undo ${i === 1 ? "it" : "them"} from the Timeline if you need to.`;
    }
  }
  return null;
}
