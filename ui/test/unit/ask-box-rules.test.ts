import { describe, expect, it } from "vitest";
import {
  EDGE, NO_SUCH_COMMAND, REACH_STEP, REACH_UNDER, REVIEW_CARD, STOPPED, answerFileName, answeredTurn, browseHistory, clampOffset,
  commandsFor, failedTurn, heldPieces, heldPlace, moodOf, priorChart, priorQuestion, questionHistory, resizeBy, rootActions,
  slashCommand, stopLast, type Browse, type Grip, type MoodState, type Turn,
} from "../../src/ask/conversation";
import type { AskReply } from "../../src/ask/types";
import chartReply from "./ask-replies/chart.json";
import moreReply from "./ask-replies/ui-more.json";
import tidyReply from "./ask-replies/tidy.json";

const query = (sql: string | null = "SELECT 1"): AskReply => ({
  say: "ok", ok: true, node: null, chart: null, ui: null, sql, table: { cols: ["n"], rows: [["1"]], truncated: false, ms: 1 },
});

// The turns a conversation holds after each question is answered with `reply`, as the box builds them.
function converse(steps: Array<[string, AskReply]>): { turns: Turn[]; priors: Array<string | null> } {
  const turns: Turn[] = [];
  const priors: Array<string | null> = [];
  for (const [q, reply] of steps) {
    const prior = priorQuestion(turns);
    priors.push(prior);
    turns.push(answeredTurn(q, reply, prior));
  }
  return { turns, priors };
}

describe("slash commands", () => {
  it.each([
    ["/clear", "clear"],
    ["/CLEAR", "clear"],
    ["  /Help ", "help"],
    ["/foo", "unknown"],
    ["/clear now", "unknown"],
    ["what is /clear", null],
  ])("%j is %s", (text, kind) => expect(slashCommand(text)).toBe(kind));

  it("offers the commands that begin with what is typed, in any case", () => {
    expect(commandsFor("/").map((c) => c.name)).toEqual(["/clear", "/help"]);
    expect(commandsFor(" /H").map((c) => c.name)).toEqual(["/help"]);
    expect(commandsFor("/x")).toEqual([]);
    expect(commandsFor("help")).toEqual([]);
  });
});

describe("follow-ups", () => {
  it("keeps pointing at the question that began a chain of follow-ups", () => {
    const { turns, priors } = converse([
      ["total by region", query()],
      ["and by month", query()],
      ["What about  by week", query()],
      ["SAME FOR\tlast year", query()],
    ]);
    expect(priors).toEqual([null, "total by region", "total by region", "total by region"]);
    expect(turns.map((t) => t.baseQuestion)).toEqual(Array(4).fill("total by region"));
  });

  it.each([
    // Not a follow-up word followed by white space: a chain of its own.
    ["android sales", "android sales"],
    ["andby month", "andby month"],
    ["how about", "how about"],
    ["How about Oslo", "total by region"],
  ])("%j after a query stands for %j", (q, base) => {
    const { turns } = converse([["total by region", query()], [q, query()]]);
    expect(turns[1]!.baseQuestion).toBe(base);
  });

  it("skips answers that drew a chart, failed or had no query, and sets no base for them", () => {
    const failed = { ...query(), ok: false };
    const { turns, priors } = converse([
      ["total by region", query()],
      ["chart it", chartReply as AskReply],
      ["filter it", { ...query(), sql: null, table: null }],
      ["and broken", failed],
      ["and by month", query()],
    ]);
    expect(priors).toEqual([null, "total by region", "total by region", "total by region", "total by region"]);
    expect(turns.map((t) => t.baseQuestion)).toEqual(["total by region", null, null, "total by region", "total by region"]);
    expect(priorQuestion([])).toBeNull();
    // The follow-up word alone does not make a base without an earlier query.
    expect(converse([["and by month", query()]]).turns[0]!.baseQuestion).toBe("and by month");
  });

  it("hands the newest chart on as the prior chart", () => {
    const other = { ...chartReply.chart, col: "Status" };
    const { turns } = converse([
      ["chart it", chartReply as AskReply],
      ["chart status", { ...(chartReply as AskReply), chart: other }],
      ["total", query()],
    ]);
    expect(priorChart(turns)).toEqual(other);
    expect(priorChart(turns.slice(0, 1))).toEqual(chartReply.chart);
    expect(priorChart([])).toBeNull();
  });
});

describe("what a reply becomes", () => {
  it("shows a card's own line for the preview kinds, the sentence for a tidy list, and keeps only card actions", () => {
    const split = { ...query(null), table: null, say: "Splitting Code on the space.", ui: { kind: "split", value: "Code\t " } };
    expect(answeredTurn("split Code", split, null)).toMatchObject({ a: REVIEW_CARD, ui: split.ui, ok: true });
    expect(answeredTurn("tidy", tidyReply as AskReply, null)).toMatchObject({ a: tidyReply.say, ui: tidyReply.ui });
    const more = moreReply as AskReply;
    expect(answeredTurn("find", more, null)).toMatchObject({ a: more.say, ui: null });
    expect(answeredTurn("chart", chartReply as AskReply, null)).toMatchObject({ chart: chartReply.chart, sql: chartReply.sql });
  });

  it("hands the root every action that is not a card, the main one first", () => {
    expect(rootActions(moreReply as AskReply)).toEqual([moreReply.ui, ...moreReply.more]);
    const mixed = { ...query(), ui: { kind: "split", value: "a" }, more: [{ kind: "goto", value: "3" }, { kind: "tidy", value: "[]" }] };
    expect(rootActions(mixed)).toEqual([{ kind: "goto", value: "3" }]);
    expect(rootActions(tidyReply as AskReply)).toEqual([]);
  });

  it.each([
    ["Cancelled.", { a: STOPPED, ok: false }],
    ["The request was CANCELLED by the user.", { a: STOPPED, ok: false }],
    ["The model could not be loaded.", { a: "The model could not be loaded.", ok: false, failed: true }],
  ])("a failure %j", (text, turn) => expect(failedTurn("q", text)).toEqual({ q: "q", ...turn }));

  it("turns only a pending last turn into Stopped", () => {
    const done: Turn = { q: "a", a: "x", ok: true };
    expect(stopLast([done, { q: "b", a: "", ok: false, pending: true }])).toEqual([done, { q: "b", a: STOPPED, ok: false }]);
    expect(stopLast([done])).toEqual([done]);
  });
});

describe("the question history", () => {
  const turnsOf = (qs: string[]): Turn[] => qs.map((q) => ({ q, a: "", ok: true }));

  it("offers the newest ten distinct questions, a repeat at its newest place", () => {
    const qs = Array.from({ length: 12 }, (_, i) => `q${i}`);
    expect(questionHistory(turnsOf(qs))).toEqual(qs.slice(2).reverse());
    expect(questionHistory(turnsOf(["a", "b", "a", " ", "c"]))).toEqual(["c", "a", "b"]);
  });

  it("walks older and newer, stops at the oldest and comes back to the draft", () => {
    const history = ["c", "b", "a"];
    let at: Browse = { cursor: -1, draft: "", input: "half typed" };
    expect(browseHistory(history, at, "newer")).toBeNull();
    expect(browseHistory([], at, "older")).toBeNull();
    const inputs: string[] = [];
    for (const way of ["older", "older", "older", "older", "newer", "newer", "newer", "newer"] as const) {
      const next = browseHistory(history, at, way);
      if (next) at = next;
      inputs.push(next ? next.input : "(nothing)");
    }
    expect(inputs).toEqual(["c", "b", "a", "a", "b", "c", "half typed", "(nothing)"]);
    expect(at.cursor).toBe(-1);
  });
});

describe("the mascot's mood", () => {
  const calm: MoodState = { warming: false, error: null, busy: false, slow: false, input: "", turns: [] };
  const last = (t: Partial<Turn>): Partial<MoodState> => ({ turns: [{ q: "q", a: "a", ok: true, ...t }] });
  it.each<[string, Partial<MoodState>]>([
    ["wake", { warming: true, error: "x", busy: true, input: "hi" }],
    ["error", { error: "x", busy: true, input: "hi" }],
    ["slow", { busy: true, slow: true, input: "hi" }],
    ["think", { busy: true, input: "hi" }],
    ["listen", { input: "hi", ...last({ failed: true, ok: false }) }],
    ["idle", { input: "   " }],
    ["error", last({ ok: false, failed: true })],
    ["done", last({ done: true, ui: { kind: "split", value: "" }, chart: chartReply.chart })],
    ["review", last({ ui: { kind: "split", value: "" }, chart: chartReply.chart })],
    ["chart", last({ chart: chartReply.chart })],
    ["happy", last({})],
    ["stopped", last({ ok: false, a: STOPPED })],
    ["confused", last({ ok: false, a: NO_SUCH_COMMAND })],
  ])("%s", (mood, state) => expect(moodOf({ ...calm, ...state })).toBe(mood));
});

describe("moving the box", () => {
  const win = { w: 1000, h: 800 };
  // 400 wide, centred; 300 high, resting 40 px above the bottom.
  const rest = { left: 300, top: 460, w: 400, h: 300 };

  it.each([
    [{ x: 0, y: 0 }, { x: 0, y: 0 }],
    [{ x: -1000, y: -1000 }, { x: EDGE - 300, y: EDGE - 460 }],
    [{ x: 1000, y: 1000 }, { x: 1000 - EDGE - 700, y: 800 - EDGE - 760 }],
    [{ x: 50, y: -30 }, { x: 50, y: -30 }],
  ])("clamps %j to %j, 8 px inside every edge", (offset, want) => expect(clampOffset(offset, rest, win)).toEqual(want));

  it("pins a box larger than the window to the left and top margins", () => {
    const wide = { left: -100, top: -50, w: 1200, h: 900 };
    expect(clampOffset({ x: 300, y: 300 }, wide, win)).toEqual({ x: EDGE + 100, y: EDGE + 50 });
  });
});

describe("resizing the box", () => {
  const win = { w: 1000, h: 800 };
  const rem = 16; // minimum 360 by 200
  const start = { rect: { left: 300, top: 400, right: 700, bottom: 700 }, size: { w: 400, h: 300 }, offset: { x: 0, y: 0 } };
  it.each<[Grip, number, number, { w: number; h: number }, { x: number; y: number }]>([
    ["e", 100, 0, { w: 500, h: 300 }, { x: 50, y: 0 }],
    ["e", 900, 0, { w: 1000 - EDGE - 300, h: 300 }, { x: (692 - 400) / 2, y: 0 }],
    ["e", -300, 0, { w: 360, h: 300 }, { x: -20, y: 0 }],
    ["w", -100, 0, { w: 500, h: 300 }, { x: -50, y: 0 }],
    ["w", -900, 0, { w: 700 - EDGE, h: 300 }, { x: -(692 - 400) / 2, y: 0 }],
    ["s", 0, 50, { w: 400, h: 350 }, { x: 0, y: 50 }],
    ["s", 0, 500, { w: 400, h: 800 - EDGE - 400 }, { x: 0, y: 392 - 300 }],
    ["n", 0, -100, { w: 400, h: 400 }, { x: 0, y: 0 }],
    ["n", 0, -900, { w: 400, h: 700 - EDGE }, { x: 0, y: 0 }],
    ["n", 0, 250, { w: 400, h: 200 }, { x: 0, y: 0 }],
    ["se", 40, 20, { w: 440, h: 320 }, { x: 20, y: 20 }],
    ["nw", -40, -20, { w: 440, h: 320 }, { x: -20, y: 0 }],
    ["ne", 40, -20, { w: 440, h: 320 }, { x: 20, y: 0 }],
    ["sw", -40, 20, { w: 440, h: 320 }, { x: -20, y: 20 }],
  ])("%s by (%d, %d) gives %j, offset %j", (grip, dx, dy, size, offset) =>
    expect(resizeBy(grip, start, dx, dy, win, rem)).toEqual({ size, offset }));

  it("keeps the minimum when the window leaves less room than it", () => {
    const tight = { ...start, rect: { left: 800, top: 700, right: 1000, bottom: 790 } };
    expect(resizeBy("e", tight, 50, 0, win, rem).size.w).toBe(360);
    expect(resizeBy("s", tight, 0, 50, win, rem).size.h).toBe(200);
  });
});

describe("where a box stands while a grip is held", () => {
  // The box at rest sits centred at the foot of a dock spanning the window, moved by its offset.
  const win = { w: 1000, h: 800 };
  const atRest = (size: { w: number; h: number }, offset: { x: number; y: number }) => ({
    left: (win.w - size.w) / 2 + offset.x,
    top: win.h - size.h + offset.y,
  });
  const size = { w: 400, h: 300 };
  const offset = { x: 30, y: -20 };
  const { left, top } = atRest(size, offset);
  const start = { rect: { left, top, right: left + size.w, bottom: top + size.h }, size, offset };
  it.each<[Grip, number, number]>([
    ["n", 0, -60], ["s", 0, 45], ["e", 70, 0], ["w", -70, 0], ["ne", 35, 25], ["nw", -35, -25], ["se", 90, 60],
    ["sw", 90, -60], ["e", -300, 0], ["s", 0, 900],
  ])("%s by (%d, %d): where the released box will rest", (grip, dx, dy) => {
    const next = resizeBy(grip, start, dx, dy, win, 16);
    expect(heldPlace(start, next)).toEqual(atRest(next.size, next.offset));
  });
});

describe("the pieces of a frame held by a grip", () => {
  const start = { left: 300, top: 400, right: 700, bottom: 700 };
  const grown = (left: number, top: number, right: number, bottom: number) =>
    heldPieces(start, { left, top }, { w: right - left, h: bottom - top });
  const shape = (left: number, top: number, right: number, bottom: number) =>
    grown(left, top, right, bottom).pieces.map((p) => [p.key, [p.rect.left, p.rect.top, p.rect.right, p.rect.bottom], p.sides, p.corners.join()]);

  it.each<[string, [number, number, number, number], unknown[]]>([
    ["south-east: the box alone", [300, 400, 760, 730], []],
    ["moved in from the west: the box alone", [320, 400, 700, 700], []],
    ["west by 30: a whole step, then the strip to the edge, the frame's corners on it", [270, 400, 700, 700], [
      ["w~|m", [270, 400, 284, 700], "tbl", "tl,bl"],
      ["w0|m", [276, 400, 308, 700], "tb", ""],
    ]],
    ["north by 10: a strip only", [300, 390, 700, 700], [["m|n~", [300, 390, 700, 408], "trl", "tl,tr"]]],
    ["north-west: the corner tiled too", [270, 390, 700, 700], [
      ["w~|n~", [270, 390, 284, 408], "tl", "tl"],
      ["w~|m", [270, 400, 284, 700], "bl", "bl"],
      ["w0|n~", [276, 390, 308, 408], "t", ""],
      ["w0|m", [276, 400, 308, 700], "b", ""],
      ["m|n~", [300, 390, 700, 408], "tr", "tr"],
    ]],
    ["north-east: the north strip steps on east past the box's old edge", [300, 390, 750, 700], [
      ["m|n~", [300, 390, 700, 408], "tl", "tl"],
      ["e0|n~", [692, 390, 724, 408], "t", ""],
      ["e1|n~", [716, 390, 748, 408], "t", ""],
      ["e~|n~", [740, 390, 750, 408], "tr", "tr"],
    ]],
  ])("%s", (_, [l, t, r, b], pieces) => expect(shape(l, t, r, b)).toEqual(pieces));

  // Whatever the grip, the box and its pieces cover the new frame and nothing outside it, and only the strips along
  // the edges that moved differ from one pixel of movement to the next.
  it.each<[string, [number, number, number, number]]>([
    ["nw", [213.5, 277, 700, 700]],
    ["sw", [251, 400, 700, 781]],
    ["ne", [300, 330.25, 812, 700]],
    ["w", [100, 400, 700, 700]],
    ["n, the west moved in", [340, 200, 700, 700]],
  ])("%s: covers the frame exactly, and a step further moves only the strips at its edges", (_, [l, t, r, b]) => {
    const { box, pieces } = grown(l, t, r, b);
    const rects = [box, ...pieces.map((p) => p.rect)];
    const inside = (x: number, y: number) => rects.some((q) => x >= q.left && x < q.right && y >= q.top && y < q.bottom);
    for (let y = t - 2; y < b + 2; y += 1)
      for (let x = l - 2; x < r + 2; x += 1) {
        const within = x >= l && x < r && y >= t && y < b;
        if (inside(x + 0.25, y + 0.25) !== within) throw new Error(`(${x}, ${y}) ${within ? "uncovered" : "covered"}`);
      }
    const west = l < start.left, north = t < start.top, east = r > start.right, south = b > start.bottom;
    const next = grown(l - (west ? 1 : 0), t - (north ? 1 : 0), r + (east ? 1 : 0), b + (south ? 1 : 0)).pieces;
    const before = new Map(pieces.map((p) => [p.key, p.rect]));
    const moved = next.filter((p) => JSON.stringify(before.get(p.key)) !== JSON.stringify(p.rect));
    for (const p of moved) {
      const thin = Math.min(p.rect.right - p.rect.left, p.rect.bottom - p.rect.top);
      expect(thin, p.key).toBeLessThanOrEqual(REACH_STEP + REACH_UNDER + 1);
    }
    expect(moved.length).toBeLessThan(next.length);
  });
});

describe("saving an answer", () => {
  it.each([
    ["/d/sales.csv", "sales-answer.csv"],
    ["C:\\d\\data.tar.gz", "data.tar-answer.csv"],
    ["report", "report-answer.csv"],
    [".hidden", ".hidden-answer.csv"],
    ["", "query-answer.csv"],
  ])("names the answer of %j %j", (file, name) => expect(answerFileName(file)).toBe(name));
});
