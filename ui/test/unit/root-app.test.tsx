// @vitest-environment happy-dom
import { Profiler, act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppRoot, POLL_MS } from "../../src/AppRoot";
import type { Shell } from "../../src/shell";
import { root } from "./page";

const base = {
  file: "a.csv", headers: ["x", "y"], ingest: "done", read_pct: 100, read_eta: "", scan_pct: 100, scan_error: null,
  rejected: 0, rogue: [], cancellable: [], total_rows: 3, view_rows: 3, query_mode: true, current: 1, nodes: [],
  view_state: "ready", masked: [], marks: [], paints: [], filters: [], sort: null, export: "",
  tabs: [{ id: 1, name: "a.csv", path: "/d/a.csv", stale: false, rows: 3, active: true, steps: 0, current: 1 }],
  last_what: "load", last_ms: 950, doing_what: "", source_warning: null,
};

let pending: Array<(v: unknown) => void>;
let statusCalls: number;
let replies: unknown[];
let sent: Array<[string, Record<string, unknown>]>;

beforeEach(() => {
  vi.useFakeTimers();
  pending = [];
  statusCalls = 0;
  replies = [];
  sent = [];
  const shell: Shell = {
    invoke(name, args) {
      if (name !== "status" && name !== "settings_get" && name !== "fetch_rows") sent.push([name, args]);
      if (name !== "status") return Promise.resolve(name === "fetch_rows" ? { rows: [] } : null);
      statusCalls++;
      return new Promise((resolve) => pending.push(resolve));
    },
  };
  Object.defineProperty(window, "__zarnu", { value: shell, configurable: true });
});
afterEach(() => {
  vi.useRealTimers();
  Object.defineProperty(document, "hidden", { value: false, configurable: true });
});

async function answer(reply: unknown) {
  replies.push(reply);
  await act(async () => {
    pending.shift()!(reply);
  });
}
async function tick(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
const version = () => Number(document.querySelector("[data-version]")!.getAttribute("data-version"));

describe("polling the status", () => {
  it("keeps one call out however long it takes, and raises the data version only when rows may have changed", async () => {
    act(() => root.render(<AppRoot />));
    expect(statusCalls).toBe(1);
    // A slow reply: three ticks pass and no second call goes out.
    await tick(3 * POLL_MS);
    expect(statusCalls).toBe(1);
    await answer(base);
    expect(document.querySelector(".sb-file")!.textContent).toBe("a.csv");
    expect(document.querySelector(".sb-timing")!.textContent).toBe("Loaded 950 ms");
    const v0 = version();
    // The next poll starts at the first tick after the answer.
    await tick(POLL_MS);
    expect(statusCalls).toBe(2);
    await answer({ ...base });
    expect(version()).toBe(v0);
    await tick(POLL_MS);
    await answer({ ...base, view_rows: 2, total_rows: 2 });
    expect(version()).toBe(v0);
    expect(document.querySelector(".sb-rows")!.textContent).toBe("2 rows");
    for (const change of [{ current: 2 }, { view_state: "building" }, { headers: ["x"] }]) {
      const before = version();
      await tick(POLL_MS);
      await answer({ ...(replies.at(-1) as object), ...change });
      expect(version(), JSON.stringify(change)).toBe(before + 1);
      await tick(POLL_MS);
      await answer(replies.at(-1));
      expect(version()).toBe(before + 1);
    }
  });

  it("draws nothing again while polls bring the same status", async () => {
    const rows = [0, 1, 2].map((rid) => ({ rid, cells: [String(rid), "b"] }));
    const shell: Shell = {
      invoke(name) {
        if (name === "fetch_rows") return Promise.resolve({ rows });
        if (name !== "status") return Promise.resolve(null);
        return new Promise((resolve) => pending.push(resolve));
      },
    };
    Object.defineProperty(window, "__zarnu", { value: shell, configurable: true });
    let commits = 0;
    act(() =>
      root.render(
        <Profiler id="root" onRender={() => commits++}>
          <AppRoot />
        </Profiler>,
      ),
    );
    await answer(base);
    await tick(POLL_MS);
    await answer({ ...base });
    const settled = commits;
    for (let i = 0; i < 4; i++) {
      await tick(POLL_MS);
      await answer({ ...base });
    }
    expect(commits).toBe(settled);
  });

  it("makes no call while the window is hidden, and polls at the first tick once shown", async () => {
    act(() => root.render(<AppRoot />));
    await answer(base);
    Object.defineProperty(document, "hidden", { value: true, configurable: true });
    await tick(5 * POLL_MS);
    expect(statusCalls).toBe(1);
    Object.defineProperty(document, "hidden", { value: false, configurable: true });
    await tick(POLL_MS);
    expect(statusCalls).toBe(2);
  });

  it("ignores a failed poll and keeps the status it had", async () => {
    act(() => root.render(<AppRoot />));
    await answer(base);
    await tick(POLL_MS);
    await act(async () => {
      pending.shift()!(Promise.reject("Error: boom"));
    });
    expect(document.querySelector(".sb-file")!.textContent).toBe("a.csv");
    expect(document.querySelector(".notice")).toBeNull();
  });
});

describe("Stop", () => {
  const click = (title: string) =>
    act(() => {
      document.querySelector<HTMLButtonElement>(`button[title="${title}"]`)!.click();
    });

  it.each([
    [
      "the load",
      { ingest: "running", read_pct: 40, read_eta: "about 5 s left", query_mode: false, cancellable: ["read", "export"] },
      "Stop loading this file",
      [["cancel", { what: "read" }]],
      "Loading 40% · about 5 s left",
    ],
    [
      "the build, going back to the step before",
      {
        view_state: "building", doing_what: "sort", current: 3, cancellable: ["view", "read"],
        nodes: [{ id: 1, parent: null, label: "Opened", kind: "load" }, { id: 3, parent: 1, label: "Sorted", kind: "sort" }],
      },
      "Cancel sorting and return to previous order",
      [["cancel", { what: "view" }], ["jump", { id: 1 }]],
      "Sorting rows: 5%",
    ],
    ["what runs", { cancellable: ["export", "scan"] }, "Stop what is running", [["cancel", { what: "export" }], ["cancel", { what: "scan" }]], "Writing the file…"],
  ])("of %s cancels only what its button names, never everything", async (_, change, title, calls, shown) => {
    act(() => root.render(<AppRoot />));
    await answer({ ...base, ...change });
    expect(document.querySelector(".sb-progress")!.textContent).toContain(shown);
    click(title);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(sent.filter(([n]) => n === "cancel" || n === "jump")).toEqual(calls);
    // The poll after the stop, then the flash.
    await answer({ ...base, ...change, cancellable: [] });
    expect(document.querySelector(".sb-flash")!.textContent).toBe("Stopped");
    await tick(2600);
    expect(document.querySelector(".sb-flash")).toBeNull();
  });
});

describe("the formula bar", () => {
  it("records a changed text once, keeps the place, and puts the text back on Escape", async () => {
    const { RootContext } = await import("../../src/services");
    let services: { reportSelection: (r: unknown) => void } | null = null;
    function Grab() {
      return (
        <RootContext.Consumer>
          {(s) => {
            services = s as never;
            return null;
          }}
        </RootContext.Consumer>
      );
    }
    act(() => root.render(<AppRoot><Grab /></AppRoot>));
    await answer(base);
    const input = () => document.querySelector<HTMLInputElement>(".fbar-input")!;
    expect(document.querySelector(".fbar-ref")!.textContent).toBe("—");
    expect(input().disabled).toBe(true);
    act(() =>
      services!.reportSelection({ label: "B2", ref: "B2", col: "y", rowId: 7, text: "old", cells: 1, stats: null, partial: false, wholeColumn: false }),
    );
    expect(document.querySelector(".fbar-ref")!.textContent).toBe("B2");
    expect(input().value).toBe("old");
    const set = (v: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input(), v);
        input().dispatchEvent(new Event("input", { bubbles: true }));
      });
    const key = (k: string) =>
      act(() => {
        input().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
      });
    set("typo");
    key("Escape");
    expect(input().value).toBe("old");
    set("new");
    key("Enter");
    act(() => {
      input().dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(sent.filter(([n]) => n === "apply_op")).toEqual([["apply_op", { op: { type: "edit", rid: 7, col: "y", value: "new" } }]]);
    // A row that is not loaded takes no edit.
    act(() =>
      services!.reportSelection({ label: "B9", ref: "B9", col: "y", rowId: null, text: "", cells: 1, stats: null, partial: false, wholeColumn: false }),
    );
    expect(input().disabled).toBe(true);
  });
});

describe("the status bar and notices", () => {
  const items = () =>
    [...document.querySelectorAll(".statusbar > *")]
      .filter((e) => !e.classList.contains("sr-only") && !e.classList.contains("sb-spacer"))
      .map((e) => e.textContent);

  // A file shown puts the grid's cursor on its first cell, which the status bar names.
  it.each([
    ["a ready file", {}, ["a.csv", "3 rows", "2 cols", "A1", "Loaded 950 ms", "CSV · UTF-8"]],
    ["before any file", { file: "", headers: [], tabs: [], view_rows: 0, last_what: "", query_mode: false }, ["No file", "0 rows", "0 cols", "CSV · UTF-8"]],
    ["a cancelled sort", { view_state: "failed: cancelled", last_what: "sort", last_ms: 9500 }, ["a.csv", "3 rows", "2 cols", "A1", "Sorting cancelled", "Sorted 9.5 s", "CSV · UTF-8"]],
    ["a failed view", { view_state: "failed: out of memory", last_what: "mystery", last_ms: 125000 }, ["a.csv", "3 rows", "2 cols", "A1", "failed: out of memory", "Done 2 min 5 s", "CSV · UTF-8"]],
    ["a stopped read", { ingest: "failed: cancelled", query_mode: false, last_what: "" }, ["a.csv", "3 rows", "2 cols", "A1", "Reading stopped", "scanning 100%", "CSV · UTF-8"]],
    [
      "problems to look at",
      { rejected: 1, rogue: [{ col: "x", bad: 1200 }, { col: "y", bad: 34 }], export: "saved /d/out.csv", source_warning: "a.csv changed", scan_error: "too slow" },
      ["a.csv", "3 rows", "2 cols", "A1", "saved /d/out.csv", "scan stopped: too slow", "This file is stale", "1 line skipped", "1,234 to fix", "Loaded 950 ms", "CSV · UTF-8"],
    ],
  ])("%s", async (_, change, expected) => {
    act(() => root.render(<AppRoot />));
    await answer({ ...base, ...change });
    expect(items()).toEqual(expected);
  });

  it("warns of lines and values until dismissed, and again when they change", async () => {
    act(() => root.render(<AppRoot />));
    const strips = () => [...document.querySelectorAll(".notice-strip .notice-headline")].map((e) => e.textContent);
    const dismiss = (i: number) =>
      act(() => {
        document.querySelectorAll<HTMLButtonElement>('.notice-strip button[title="Dismiss"]')[i]!.click();
      });
    const poll = async (change: object) => {
      await tick(POLL_MS);
      await answer({ ...base, ...change });
    };
    await answer({ ...base, rejected: 3, rogue: [{ col: "x", bad: 1 }] });
    expect(strips()).toEqual(["1 value needs fixing", "3 lines of the file could not be read"]);
    dismiss(1);
    dismiss(0);
    await poll({ rejected: 3, rogue: [{ col: "x", bad: 1 }] });
    expect(strips()).toEqual([]);
    await poll({ rejected: 4, rogue: [{ col: "x", bad: 1 }, { col: "y", bad: 1 }] });
    expect(strips()).toEqual(["2 values need fixing", "4 lines of the file could not be read"]);
  });
});

describe("the unreadable lines", () => {
  it("the notice's See them and decide opens the panel docked, which asks for the first page", async () => {
    act(() => root.render(<AppRoot />));
    await answer({ ...base, rejected: 2 });
    const see = [...document.querySelectorAll<HTMLButtonElement>(".notice button")].find((b) => b.textContent?.trim() === "See them and decide");
    act(() => see!.click());
    await tick(0);
    expect(document.querySelector(".rail .sqlpanel")?.getAttribute("aria-label")).toBe("Lines that could not be read");
    expect(sent.filter(([n]) => n === "rejects")).toEqual([["rejects", { offset: 0, limit: 100 }]]);
    expect(document.body.textContent).toContain("Every line of this file was read into the sheet.");
  });
});

describe("the notice", () => {
  it("shows an error as one sentence, several texts one line each, and advice in the warn tone", async () => {
    const { RootContext } = await import("../../src/services");
    let services: { showError: (e: unknown) => void; showErrors: (l: string[]) => void; showAdvice: (t: string) => void } | null = null;
    function Grab() {
      return (
        <RootContext.Consumer>
          {(s) => {
            services = s as never;
            return null;
          }}
        </RootContext.Consumer>
      );
    }
    act(() => root.render(<AppRoot><Grab /></AppRoot>));
    await answer(base);
    const notice = () => {
      const n = document.querySelector(".notice-strip")!;
      return [n.className, n.getAttribute("role"), [...n.querySelectorAll(".notice-line")].map((l) => l.textContent), n.querySelector(".notice-headline")!.textContent];
    };
    act(() => services!.showError(new Error("Binder Error: no column named x\nLINE 1: ...")));
    expect(notice()).toEqual(["notice bad notice-strip", "alert", [], "The query refers to something this file does not have. No column named x."]);
    act(() => services!.showErrors(["orders.csv: no column named total", "Error: refunds.csv: cancelled"]));
    // A file name as the first word keeps its case; a lone word after a colon stays in its clause.
    expect(notice()[2]).toEqual(["orders.csv. No column named total.", "refunds.csv: cancelled."]);
    act(() => services!.showAdvice("That is not available in this version of Zarnu yet."));
    expect(notice()).toEqual(["notice warn notice-strip", "status", [], "That is not available in this version of Zarnu yet."]);
  });
});

describe("the first screen of a file", () => {
  // The faces the grid draws its text in are laid out before the grid exists, so its first layout sets none up.
  it("keeps every face of the grid's text laid out, before the file and beside the grid", async () => {
    const shell: Shell = {
      invoke(name) {
        if (name === "fetch_rows") return Promise.resolve({ rows: [{ rid: 0, cells: ["12", "plain"] }] });
        if (name !== "status") return Promise.resolve(null);
        return new Promise((resolve) => pending.push(resolve));
      },
    };
    Object.defineProperty(window, "__zarnu", { value: shell, configurable: true });
    act(() => root.render(<AppRoot />));
    await answer({ ...base, file: "", headers: [], tabs: [], view_rows: 0, query_mode: false });
    const warmup = () => document.querySelector(".type-warmup");
    expect(warmup()?.getAttribute("aria-hidden")).toBe("true");
    await tick(POLL_MS);
    await answer(base);
    await tick(0);
    const grid = document.querySelector(".grid")!;
    expect(grid.querySelector(".body .row .cell")?.textContent).toBe("12");
    expect(warmup()).not.toBeNull();
    const laidOut = new Set([...warmup()!.querySelectorAll("*")].flatMap((e) => [...e.classList]));
    const drawn = [...grid.querySelectorAll("*")]
      .filter((e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent!.trim() !== ""))
      .map((e) => e.classList[0] ?? e.tagName);
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.filter((c) => !laidOut.has(c))).toEqual([]);
  });
});

describe("the pivot rail", () => {
  it("opens expanded from the toolbar with its busy text, on the view's columns, and forgets both when closed", async () => {
    const shell = (window as unknown as { __zarnu: Shell }).__zarnu;
    const held: Shell = {
      invoke(name, args) {
        if (name === "pivot") {
          sent.push([name, args]);
          return new Promise(() => undefined);
        }
        return shell.invoke(name, args);
      },
    };
    Object.defineProperty(window, "__zarnu", { value: held, configurable: true });
    act(() => root.render(<AppRoot />));
    await answer(base);
    act(() => document.querySelector<HTMLButtonElement>('[data-tb="pivot"]')!.click());
    await tick(0);
    expect(document.querySelector(".rail-expanded .pivot.expanded")).not.toBeNull();
    expect(document.querySelector(".sb-progress")?.textContent).toContain("Generating pivot table…");
    expect(sent.filter(([n]) => n === "pivot")).toEqual([["pivot", { rowCol: "x", colCol: "y", measure: null, agg: "count", unpick: [] }]]);

    act(() => document.querySelector<HTMLButtonElement>('.pivot .panel-head button[title="Close"]')!.click());
    await tick(0);
    expect(document.querySelector(".pivot")).toBeNull();
    expect(document.querySelector(".sb-progress")).toBeNull();
    expect(sent.filter(([n]) => n === "cancel")).toEqual([]);
  });
});

describe("the chart panel", () => {
  it("opens expanded from the toolbar a frame after the click, and the timeline behind it leaves once the panel's first frame is painted", async () => {
    const shell = (window as unknown as { __zarnu: Shell }).__zarnu;
    // The panel's own reads stay on their way.
    const held: Shell = { invoke: (name, args) => (["summarize", "pivot_suggest"].includes(name) ? new Promise(() => undefined) : shell.invoke(name, args)) };
    Object.defineProperty(window, "__zarnu", { value: held, configurable: true });
    act(() => root.render(<AppRoot />));
    await answer(base);
    const timeline = () => document.querySelector('[aria-label="Drag to resize the timeline panel, or double-click to reset it"]');
    expect(timeline()).not.toBeNull();
    const panel = () => document.querySelector(".chart-expanded .chart-panel");
    // Whether the timeline was still there when the panel first went on the page.
    let timelineWithPanel: boolean | null = null;
    const watch = new MutationObserver(() => {
      if (timelineWithPanel === null && panel()) timelineWithPanel = timeline() !== null;
    });
    watch.observe(document.body, { childList: true, subtree: true });
    act(() => document.querySelector<HTMLButtonElement>('[data-tb="summarize"]')!.click());
    // The click's own task draws nothing of the panel: it goes on the page after a frame.
    expect(panel()).toBeNull();
    for (let i = 0; i < 100 && timeline(); i++) await tick(20);
    watch.disconnect();
    expect(timelineWithPanel).toBe(true);
    expect(timeline()).toBeNull();
    expect(panel()).not.toBeNull();
  });
});
