// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  FIRST_STEPS_DONE_KEY,
  FIRST_STEPS_HIDDEN_KEY,
  firstStepsNote,
  hideSteps,
  readStepsHidden,
  readTried,
  shownButton,
  toggleHidden,
  TOOLBAR_BUTTONS,
  writeTried,
  type KeyStore,
} from "../../src/startup/catalogue";
import { drawTips, bringingBackText, TIPS } from "../../src/startup/tips";
import { Autosave, autosaveSignature, IdleRest, idleDelay, WarmUp } from "../../src/startup/timers";
import { holeRect, placeTourCard, tourSteps, TOUR_STEPS } from "../../src/startup/tour";
import type { Status } from "../../src/commands/status";

function memoryStore(init: Record<string, string> = {}): KeyStore & { data: Record<string, string> } {
  const data = { ...init };
  return { data, getItem: (k) => (k in data ? data[k]! : null), setItem: (k, v) => void (data[k] = v) };
}

describe("toolbar catalogue", () => {
  it("lists the twelve buttons in toolbar order with Open and Search always shown", () => {
    expect(TOOLBAR_BUTTONS.map((b) => b.id)).toEqual([
      "open", "filter", "ask", "summarize", "pivot", "join", "sql", "redact", "timeline", "notes", "export", "search",
    ]);
    expect(TOOLBAR_BUTTONS.filter((b) => b.always).map((b) => b.id)).toEqual(["open", "search"]);
  });

  it.each([
    [[], "timeline", ["timeline"]],
    [["timeline"], "timeline", []],
    [["sql", "notes"], "pivot", ["sql", "notes", "pivot"]],
    [["sql"], "open", ["sql"]],
    [[], "search", []],
  ])("toggling in %j the id %s gives %j", (hidden, id, after) => {
    expect(toggleHidden(hidden, id)).toEqual(after);
  });

  it.each([
    ["timeline", ["timeline"], false],
    ["open", ["open"], true],
    ["compliance", ["redact"], false],
    ["compliance", [], true],
    ["unknown", ["unknown"], true],
  ])("%s with hidden %j shown: %s", (id, hidden, shown) => {
    expect(shownButton(id, hidden)).toBe(shown);
  });
});

describe("first steps storage", () => {
  it.each([
    ["[\"chart\",\"ask\"]", ["ask", "chart"]],
    ["[\"ask\",\"bogus\",3,null]", ["ask"]],
    ["not json", []],
    ["{\"ask\":true}", []],
  ])("reads %s as %j", (text, tried) => {
    expect(readTried(memoryStore({ [FIRST_STEPS_DONE_KEY]: text }))).toEqual(tried);
  });

  it("survives a store that throws, and keeps the hidden flag", () => {
    const broken: KeyStore = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(readTried(broken)).toEqual([]);
    expect(readStepsHidden(broken)).toBe(false);
    expect(() => writeTried(["ask"], broken)).not.toThrow();
    const s = memoryStore();
    hideSteps(s);
    expect(s.data[FIRST_STEPS_HIDDEN_KEY]).toBe("1");
    expect(readStepsHidden(s)).toBe(true);
  });

  it("counts what was tried", () => {
    expect(firstStepsNote([])).toBe("4 things worth trying");
    expect(firstStepsNote(["ask"])).toBe("1 of 4 tried");
  });
});

describe("placeTourCard", () => {
  const W = 1200;
  const H = 800;
  it.each([
    ["no target, centred", null, W, H, 220, { top: 290, left: 430 }],
    ["no target in a tiny window", null, 300, 200, 220, { top: 16, left: 16 }],
    ["below a target near the top", { left: 100, top: 50, width: 80, height: 30 }, W, H, 220, { top: 94, left: 100 }],
    ["above a target near the bottom", { left: 100, top: 700, width: 80, height: 30 }, W, H, 220, { top: 466, left: 100 }],
    ["right of a tall target", { left: 100, top: 100, width: 200, height: 600 }, W, H, 220, { top: 100, left: 314 }],
    ["left when the right is too narrow", { left: 700, top: 100, width: 400, height: 600 }, W, H, 220, { top: 100, left: 346 }],
    ["below in a 900 px window, clamped", { left: 800, top: 40, width: 60, height: 30 }, 900, H, 220, { top: 84, left: 544 }],
    ["below, clamped at the left margin", { left: 2, top: 40, width: 60, height: 30 }, W, H, 220, { top: 84, left: 16 }],
    ["beside, top clamped to the window", { left: 0, top: 10, width: 100, height: 790 }, W, H, 300, { top: 16, left: 114 }],
  ])("%s", (_name, hole, w, h, cardHeight, place) => {
    expect(placeTourCard(hole, w, h, cardHeight)).toEqual(place);
  });

  it("grows the highlight by 6 px on every side", () => {
    expect(holeRect({ left: 10, top: 20, width: 30, height: 40 })).toEqual({ left: 4, top: 14, width: 42, height: 52 });
  });
});

describe("tour steps", () => {
  const page = (html: string) => {
    const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
    return doc.body;
  };
  const fullPage = `
    <div class="toolbar"><button class="tb">Open</button><button class="tb">Filter</button><button class="tb">Tumo</button>
    <button class="tb">Chart</button><button class="tb">Redact</button><button class="tb">Timeline</button>
    <button class="tb tb-search">Search</button></div>
    <div class="grid"></div><span class="menu-title">File</span><span class="menu-title">Clean</span>`;

  it("keeps all eleven when every part is on the page", () => {
    expect(tourSteps(page(fullPage)).map((s) => s.title)).toEqual(TOUR_STEPS.map((s) => s.title));
    expect(TOUR_STEPS).toHaveLength(11);
  });

  it("drops only the step of a hidden button", () => {
    const titles = tourSteps(page(fullPage.replace('<button class="tb">Redact</button>', ""))).map((s) => s.title);
    expect(titles).not.toContain("Redact");
    expect(titles).toHaveLength(10);
  });

  it("without a toolbar or timeline keeps the welcome, the grid and the menus", () => {
    const titles = tourSteps(page(`<div class="grid"></div><span class="menu-title">File</span><span class="menu-title">Clean</span>`)).map(
      (s) => s.title,
    );
    expect(titles).toEqual(["Welcome to Zarnu", "Your data", "Clean your data", "Your original stays safe"]);
  });

  it("reads a button's label without its icon or shortcut keys", () => {
    const body = page(
      `<div class="toolbar"><button class="tb"><svg><text>z</text></svg>Tumo</button><button class="tb">Search<span class="tb-keys">Ctrl+K</span></button></div>`,
    );
    expect(TOUR_STEPS.find((s) => s.title === "Tumo")!.target!(body)).not.toBeNull();
  });

  it("finds the timeline panel before its button", () => {
    const step = TOUR_STEPS.find((s) => s.title === "Timeline")!;
    const body = page(`<div class="toolbar"><button class="tb">Timeline</button></div><aside class="timeline"></aside>`);
    expect(step.target!(body)?.tagName).toBe("ASIDE");
  });
});

describe("tips", () => {
  it("draws three different tips, even from a random source that repeats", () => {
    const drawn = drawTips(3, () => 0.5);
    expect(new Set(drawn.map((t) => t.title)).size).toBe(3);
    expect(drawTips(3, () => 0.999999).every((t) => TIPS.includes(t))).toBe(true);
    expect(TIPS).toHaveLength(37);
  });

  it("names one file or counts several", () => {
    expect(bringingBackText(["a.csv"])).toMatch(/^Bringing back a\.csv\. A file you have opened before/);
    expect(bringingBackText(["a.csv", "b.csv"])).toMatch(/^Bringing back 2 files\. /);
  });
});

function status(over: Partial<Status> = {}): Status {
  return {
    file: "staff.csv",
    ingest: "done",
    current: 3,
    tabs: [
      { id: 1, name: "a", path: null, stale: false, rows: 10, active: false, steps: 1, current: 0 },
      { id: 2, name: "b", path: null, stale: false, rows: 20, active: true, steps: 1, current: 0 },
    ],
    nodes: [
      { id: 0, parent: null, label: "", kind: "origin" },
      { id: 1, parent: 0, label: "", kind: "sort", name: "cut" },
      { id: 2, parent: 1, label: "", kind: "sort", name: null },
      { id: 3, parent: 2, label: "", kind: "sort", name: "final" },
    ],
    ...over,
  } as Status;
}

describe("timers", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("signs the status as file, step, load, tabs and step names", () => {
    expect(autosaveSignature(status())).toBe("staff.csv|3|done|1:10,2:20*|cutfinal");
    expect(autosaveSignature(null)).toBe("");
  });

  it("saves once, a second after the last of a burst of changes, with the latest widths", async () => {
    const save = vi.fn(() => Promise.resolve());
    const a = new Autosave(save);
    a.note("", []);
    a.note("s1", [["a", 80]]);
    vi.advanceTimersByTime(600);
    a.note("s2", [["a", 80]]);
    vi.advanceTimersByTime(600);
    a.note("s2", [["a", 120]]);
    vi.advanceTimersByTime(999);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledTimes(1);
    expect(save).toHaveBeenCalledWith([["a", 120]]);
    a.note("s2", [["a", 120]]);
    vi.advanceTimersByTime(5000);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("keeps saving after a failed save", async () => {
    const save = vi.fn(() => Promise.reject(new Error("disk full")));
    const a = new Autosave(save);
    a.note("s1", []);
    await vi.advanceTimersByTimeAsync(1000);
    a.note("s2", []);
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).toHaveBeenCalledTimes(2);
  });

  it("warms a loaded file once, 1.5 s later, and drops it when the file or load changes meanwhile", () => {
    const warm = vi.fn(() => Promise.resolve());
    const w = new WarmUp(warm);
    w.note("a.csv", "reading");
    vi.advanceTimersByTime(5000);
    expect(warm).not.toHaveBeenCalled();
    w.note("a.csv", "done");
    vi.advanceTimersByTime(1499);
    expect(warm).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(warm).toHaveBeenCalledTimes(1);
    w.note("b.csv", "done");
    vi.advanceTimersByTime(1000);
    w.note("b.csv", "reading");
    vi.advanceTimersByTime(5000);
    expect(warm).toHaveBeenCalledTimes(1);
    w.note("b.csv", "done");
    w.note("a.csv", "done");
    vi.advanceTimersByTime(5000);
    expect(warm).toHaveBeenCalledTimes(1);
  });

  it.each([
    [4096, 5],
    [5999, 5],
    [6000, 15],
    [16384, 15],
    [0, 15],
  ])("rests a machine of %i MB after %i minutes", (mb, minutes) => {
    expect(idleDelay(mb)).toBe(minutes * 60_000);
  });

  function idle(answers: Array<boolean | Error>, delay = idleDelay(4096)) {
    const rest = vi.fn(() => {
      const a = answers.shift() ?? false;
      return a instanceof Error ? Promise.reject(a) : Promise.resolve(a);
    });
    const wake = vi.fn(() => Promise.resolve());
    const flags: boolean[] = [];
    const r = new IdleRest({ rest, wake }, (f) => flags.push(f), delay);
    return { r, rest, wake, flags };
  }

  it("rests after the delay in the background and wakes on return", async () => {
    const { r, rest, wake, flags } = idle([true]);
    r.update(false);
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(rest).not.toHaveBeenCalled();
    r.update(true);
    await vi.advanceTimersByTimeAsync(5 * 60_000 - 1);
    expect(rest).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(flags).toEqual([true]);
    expect(r.isRested).toBe(true);
    r.update(true);
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(rest).toHaveBeenCalledTimes(1);
    r.update(false);
    expect(wake).toHaveBeenCalledTimes(1);
    expect(flags).toEqual([true, false]);
  });

  it("returning before the delay cancels the rest; a second background state restarts it", async () => {
    const { r, rest, wake } = idle([true]);
    r.update(true);
    await vi.advanceTimersByTimeAsync(4 * 60_000);
    r.update(false);
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(rest).not.toHaveBeenCalled();
    expect(wake).not.toHaveBeenCalled();
    r.update(true);
    await vi.advanceTimersByTimeAsync(4 * 60_000);
    r.update(true);
    await vi.advanceTimersByTimeAsync(4 * 60_000);
    expect(rest).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(rest).toHaveBeenCalledTimes(1);
  });

  it("retries a refusal every minute and gives up on a failure", async () => {
    const { r, rest, flags } = idle([false, false, true]);
    r.update(true);
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(rest).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(rest).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(rest).toHaveBeenCalledTimes(3);
    expect(flags).toEqual([true]);

    const failing = idle([new Error("gone")]);
    failing.r.update(true);
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(failing.rest).toHaveBeenCalledTimes(1);
    expect(failing.r.isRested).toBe(false);
  });
});
