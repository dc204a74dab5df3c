// Which tone a cell and its row show: paints first, then colour rules from the last defined to the first.
import { toneOf } from "../commands/format";
import type { Tone } from "../tones";

export { toneOf };

export interface Mark {
  col: string;
  kind: string;
  value: string;
  tone: string;
  row: boolean;
}

export interface Paint {
  rid: number;
  col: string | null;
  tone: string;
}

export const paintKey = (rid: number, col: string | null) => (col === null ? String(rid) : `${rid}\u0001${col}`);

export function paintIndex(paints: readonly Paint[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const p of paints) out.set(paintKey(p.rid, p.col), p.tone);
  return out;
}

function money(text: string): number | null {
  const t = text.replace(/[$€£,\s]/g, "");
  if (t === "") return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export function ruleMatches(kind: string, value: string, text: string): boolean {
  if (value === "") return false;
  switch (kind) {
    case "has":
      return text.toLowerCase().includes(value.toLowerCase());
    case "eq":
      return text.trim().toLowerCase() === value.trim().toLowerCase();
    case "gt":
    case "lt": {
      const a = money(text);
      const b = money(value);
      if (a === null || b === null) return false;
      return kind === "gt" ? a > b : a < b;
    }
    default:
      return false;
  }
}

export interface Colouring {
  headers: readonly string[];
  marks: readonly Mark[];
  paints: Map<string, string>;
}

export function rowTone(k: Colouring, rid: number, cells: readonly string[]): Tone | null {
  const painted = k.paints.get(paintKey(rid, null));
  if (painted !== undefined) return toneOf(painted);
  for (let i = k.marks.length - 1; i >= 0; i--) {
    const m = k.marks[i]!;
    if (!m.row) continue;
    const c = k.headers.indexOf(m.col);
    if (c < 0) continue;
    if (ruleMatches(m.kind, m.value, cells[c] ?? "")) return toneOf(m.tone);
  }
  return null;
}

export function cellTone(k: Colouring, rid: number, col: number, text: string): Tone | null {
  const name = k.headers[col];
  if (name === undefined) return null;
  const painted = k.paints.get(paintKey(rid, name));
  if (painted !== undefined) return toneOf(painted);
  for (let i = k.marks.length - 1; i >= 0; i--) {
    const m = k.marks[i]!;
    if (m.row || m.col !== name) continue;
    if (ruleMatches(m.kind, m.value, text)) return toneOf(m.tone);
  }
  return null;
}
