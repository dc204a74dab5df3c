// The ask box's rules without the page: turns and what a reply makes of them, the prior and base questions of a
// follow-up, the question history, the mascot's mood, and the box's drag and resize maths.
import type { Mood } from "../components/TumoFace";
import { isCardKind, type AskReply, type AskTable, type ChartAsk, type UiAct } from "./types";

export interface Turn {
  q: string;
  a: string;
  ok: boolean;
  pending?: boolean;
  failed?: boolean;
  help?: boolean;
  sql?: string | null;
  table?: AskTable | null;
  chart?: ChartAsk | null;
  // Only an action the box shows as a card; the others go to the root.
  ui?: UiAct | null;
  done?: boolean;
  baseQuestion?: string | null;
}

export const HELP_ANSWER =
  "Ask about this file in plain words, for example “what percentage of employees are in Sales” or “show only unpaid invoices”. Type /clear to start a new conversation.";
export const NO_SUCH_COMMAND = "There is no such command. Try /help or /clear.";
export const STOPPED = "Stopped";
export const REVIEW_CARD = "Review the preview, then apply this step.";
export const TABLE_ROWS_SHOWN = 25;
export const HISTORY_SIZE = 10;
export const SLOW_MS = 10_000;

export const SLASH_COMMANDS = [
  { name: "/clear", hint: "Start a new conversation" },
  { name: "/help", hint: "What you can ask" },
] as const;

// The commands offered while the input starts with "/".
export function commandsFor(input: string): Array<(typeof SLASH_COMMANDS)[number]> {
  const typed = input.trim().toLowerCase();
  return typed.startsWith("/") ? SLASH_COMMANDS.filter((c) => c.name.startsWith(typed)) : [];
}

export type Slash = "clear" | "help" | "unknown";

export function slashCommand(text: string): Slash | null {
  const t = text.trim();
  if (!t.startsWith("/")) return null;
  const name = t.toLowerCase();
  return name === "/clear" ? "clear" : name === "/help" ? "help" : "unknown";
}

// The turn a command other than "/clear" appends.
export function commandTurn(text: string, kind: Exclude<Slash, "clear">): Turn {
  return kind === "help" ? { q: text.trim(), a: HELP_ANSWER, ok: true, help: true } : { q: text.trim(), a: NO_SUCH_COMMAND, ok: false };
}

export function priorChart(turns: readonly Turn[]): ChartAsk | null {
  for (let i = turns.length - 1; i >= 0; i--) if (turns[i]!.chart) return turns[i]!.chart!;
  return null;
}

// The question a follow-up refers to: the newest answered query that drew no chart, by the question that began
// its chain.
export function priorQuestion(turns: readonly Turn[]): string | null {
  for (let i = turns.length - 1; i >= 0; i--) {
    const t = turns[i]!;
    if (t.ok && t.sql && !t.chart) return t.baseQuestion || t.q;
  }
  return null;
}

const FOLLOW_UP = /^(?:what about|how about|and|same for)\s/i;

export function isFollowUp(question: string): boolean {
  return FOLLOW_UP.test(question);
}

// Only a query answer without a chart starts or continues a chain.
export function baseQuestionOf(asked: string, reply: Pick<AskReply, "sql" | "chart">, prior: string | null): string | null {
  if (!reply.sql || reply.chart) return null;
  return isFollowUp(asked) && prior !== null ? prior : asked;
}

export function answeredTurn(asked: string, reply: AskReply, prior: string | null): Turn {
  const card = reply.ui && isCardKind(reply.ui.kind) ? reply.ui : null;
  return {
    q: asked,
    a: card && card.kind !== "tidy" ? REVIEW_CARD : reply.say,
    ok: reply.ok,
    sql: reply.sql ?? null,
    table: reply.table ?? null,
    chart: reply.chart ?? null,
    ui: card,
    baseQuestion: baseQuestionOf(asked, reply, prior),
  };
}

// Every action of a reply that the root carries out, in order: the main one, then the further ones.
export function rootActions(reply: AskReply): UiAct[] {
  return [reply.ui, ...(reply.more ?? [])].filter((a): a is UiAct => !!a && !isCardKind(a.kind));
}

export function failedTurn(asked: string, friendly: string): Turn {
  return /cancel/i.test(friendly) ? { q: asked, a: STOPPED, ok: false } : { q: asked, a: friendly, ok: false, failed: true };
}

// A running turn at the end becomes "Stopped".
export function stopLast(turns: readonly Turn[]): Turn[] {
  const last = turns.at(-1);
  if (!last?.pending) return [...turns];
  return [...turns.slice(0, -1), { q: last.q, a: STOPPED, ok: false }];
}

// The pending turn at the end gives way to what came back.
export function settleLast(turns: readonly Turn[], turn: Turn): Turn[] {
  return turns.at(-1)?.pending ? [...turns.slice(0, -1), turn] : [...turns];
}

// Distinct questions, newest first.
export function questionHistory(turns: readonly Turn[]): string[] {
  const out: string[] = [];
  for (let i = turns.length - 1; i >= 0 && out.length < HISTORY_SIZE; i--) {
    const q = turns[i]!.q.trim();
    if (q && !out.includes(q)) out.push(q);
  }
  return out;
}

export interface Browse {
  cursor: number; // -1 when not browsing
  draft: string;
  input: string;
}

// One ArrowUp ("older") or ArrowDown ("newer") step; null when the key does nothing.
export function browseHistory(history: readonly string[], at: Browse, way: "older" | "newer"): Browse | null {
  if (history.length === 0) return null;
  if (way === "older") {
    const draft = at.cursor === -1 ? at.input : at.draft;
    const cursor = Math.min(at.cursor + 1, history.length - 1);
    return { cursor, draft, input: history[cursor]! };
  }
  if (at.cursor === -1) return null;
  const cursor = at.cursor - 1;
  return cursor < 0 ? { cursor: -1, draft: at.draft, input: at.draft } : { cursor, draft: at.draft, input: history[cursor]! };
}

export interface MoodState {
  warming: boolean;
  error: string | null;
  busy: boolean;
  slow: boolean;
  input: string;
  turns: readonly Turn[];
}

export function moodOf(s: MoodState): Mood {
  if (s.warming) return "wake";
  if (s.error) return "error";
  if (s.busy) return s.slow ? "slow" : "think";
  if (s.input.trim()) return "listen";
  const last = s.turns.at(-1);
  if (!last) return "idle";
  if (last.failed) return "error";
  if (last.ok) return last.done ? "done" : last.ui ? "review" : last.chart ? "chart" : "happy";
  return last.a === STOPPED ? "stopped" : "confused";
}

export function answerFileName(fileName: string): string {
  const name = fileName.split(/[/\\]/).at(-1) ?? "";
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return `${stem || "query"}-answer.csv`;
}

export const ANSWER_FILTERS = [
  { name: "CSV", extensions: ["csv"] },
  { name: "TSV", extensions: ["tsv"] },
  { name: "JSON", extensions: ["json"] },
  { name: "Parquet", extensions: ["parquet"] },
];

// --- Moving and sizing. The box rests centred at the bottom; the offset moves it from there.

export const EDGE = 8;
export interface Point {
  x: number;
  y: number;
}
export interface Size {
  w: number;
  h: number;
}
// Where the box sits with no offset, and how big it is.
export interface Rest {
  left: number;
  top: number;
  w: number;
  h: number;
}

function clampAxis(v: number, lo: number, hi: number): number {
  // Too big to fit: pinned to the first margin.
  return hi < lo ? lo : Math.min(Math.max(v, lo), hi);
}

// The offset that keeps the box EDGE px inside every window edge.
export function clampOffset(offset: Point, rest: Rest, win: Size): Point {
  return {
    x: clampAxis(offset.x, EDGE - rest.left, win.w - EDGE - (rest.left + rest.w)),
    y: clampAxis(offset.y, EDGE - rest.top, win.h - EDGE - (rest.top + rest.h)),
  };
}

export type Grip = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";
export const GRIPS: readonly Grip[] = ["n", "s", "e", "w", "ne", "nw", "se", "sw"];

// The box's rectangle on screen when the grip was pressed.
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// The size and offset after the pointer moved (dx, dy) from where the grip was pressed.
export function resizeBy(
  grip: Grip,
  start: { rect: Rect; size: Size; offset: Point },
  dx: number,
  dy: number,
  win: Size,
  rem: number,
): { size: Size; offset: Point } {
  const min = { w: 22.5 * rem, h: 12.5 * rem };
  const limit = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));
  let { w, h } = start.size;
  let { x, y } = start.offset;
  const { rect } = start;
  if (grip.includes("e")) {
    w = limit(start.size.w + dx, min.w, win.w - EDGE - rect.left);
    x += (w - start.size.w) / 2;
  } else if (grip.includes("w")) {
    w = limit(start.size.w - dx, min.w, rect.right - EDGE);
    x -= (w - start.size.w) / 2;
  }
  if (grip.includes("s")) {
    h = limit(start.size.h + dy, min.h, win.h - EDGE - rect.top);
    y += h - start.size.h;
  } else if (grip.includes("n")) {
    h = limit(start.size.h - dy, min.h, rect.bottom - EDGE);
  }
  return { size: { w, h }, offset: { x, y } };
}

// Where a box of the new size and offset stands on screen, given where it stood when the grip was pressed: the box
// sits centred at its dock's foot, moved by its offset, so a width change moves its left edge by half of it.
export function heldPlace(
  start: { rect: Rect; size: Size; offset: Point },
  next: { size: Size; offset: Point },
): { left: number; top: number } {
  return {
    left: start.rect.left + next.offset.x - start.offset.x - (next.size.w - start.size.w) / 2,
    top: start.rect.top + next.offset.y - start.offset.y - (next.size.h - start.size.h),
  };
}

// While a grip is held the frame is drawn in pieces. A box whose west or north edge moves is painted again whole at
// each frame, and so is a piece given a new size. So the box never moves those edges outwards: it keeps its place on
// that side, growing east and south only (its strut), and what grows past its west or north edge, and the corners
// those reach round, is tiled by pieces of the box's look: squares of REACH_STEP laid from the box's edges, which stay
// as they are once laid, and along each edge that moves a strip under REACH_STEP across that alone moves or changes
// size. Each piece runs REACH_UNDER on under its neighbour towards the box, so that no seam shows and the shadow's
// band under the bottom row joins across them. Moved inwards, the box itself follows (and clips what it holds).
export const REACH_STEP = 24;
export const REACH_UNDER = 8;

export interface Piece {
  key: string;
  rect: Rect;
  // The sides of the whole frame the piece lies on, each drawn with the box's border ("t", "r", "b", "l"), and its
  // corners that are the frame's own ("tl", "tr", "br", "bl").
  sides: string;
  corners: string[];
}

// Segments along one axis from the box's fixed edge `from` outwards to `to` (which lies beyond it), nearest first:
// whole steps, then the strip up to the moving edge. Each runs REACH_UNDER on under the one nearer the box.
function steps(from: number, to: number, way: 1 | -1, prefix: string): Array<{ key: string; lo: number; hi: number }> {
  const out: Array<{ key: string; lo: number; hi: number }> = [];
  const reach = (to - from) * way;
  const whole = Math.floor(reach / REACH_STEP);
  for (let i = 0; i < whole; i++) {
    const near = from + way * i * REACH_STEP;
    const far = near + way * REACH_STEP;
    out.push({ key: `${prefix}${i}`, lo: Math.min(near - way * REACH_UNDER, far), hi: Math.max(near - way * REACH_UNDER, far) });
  }
  const near = from + way * whole * REACH_STEP;
  // Less than half a pixel is lost in the snapping to pixels anyway.
  if (Math.abs(to - near) >= 0.5) out.push({ key: `${prefix}~`, lo: Math.min(near - way * REACH_UNDER, to), hi: Math.max(near - way * REACH_UNDER, to) });
  return out;
}

export function heldPieces(start: Rect, at: { left: number; top: number }, size: Size): { box: Rect; pieces: Piece[] } {
  const right = at.left + size.w;
  const bottom = at.top + size.h;
  const box = { left: Math.max(start.left, at.left), top: Math.max(start.top, at.top), right, bottom };
  const west = at.left < start.left ? steps(start.left, at.left, -1, "w").reverse() : [];
  const north = at.top < start.top ? steps(start.top, at.top, -1, "n").reverse() : [];
  if (!west.length && !north.length) return { box, pieces: [] };
  // Beside the box the pieces span its width or height as it was, then step on past its growth east or south.
  const east = north.length && right > start.right ? steps(start.right, right, 1, "e") : [];
  const south = west.length && bottom > start.bottom ? steps(start.bottom, bottom, 1, "s") : [];
  const xs = [...west, { key: "m", lo: box.left, hi: east.length ? start.right : right }, ...east];
  const ys = [...north, { key: "m", lo: box.top, hi: south.length ? start.bottom : bottom }, ...south];
  const pieces: Piece[] = [];
  xs.forEach((x, i) =>
    ys.forEach((y, j) => {
      // The box itself covers what lies east and south of its own corner.
      if (!x.key.startsWith("w") && !y.key.startsWith("n")) return;
      const t = j === 0, b = j === ys.length - 1, l = i === 0, r = i === xs.length - 1;
      pieces.push({
        key: `${x.key}|${y.key}`,
        rect: { left: x.lo, top: y.lo, right: x.hi, bottom: y.hi },
        sides: (t ? "t" : "") + (r ? "r" : "") + (b ? "b" : "") + (l ? "l" : ""),
        corners: [t && l && "tl", t && r && "tr", b && r && "br", b && l && "bl"].filter((c): c is string => !!c),
      });
    }),
  );
  return { box, pieces };
}
