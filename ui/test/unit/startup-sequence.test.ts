import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { COMMANDS } from "../../src/commands/call";
import { DEMO_STEPS, SAMPLE_POLLS, startOnce, startUp, type StartUpHooks } from "../../src/startup/sequence";

type Reply = unknown | ((...params: unknown[]) => unknown);
let log: string[];
let restore: Array<() => void>;

function serve(name: string) {
  const row = COMMANDS.find((c) => c.name === name) as { notYet?: boolean | undefined };
  const was = row.notYet;
  row.notYet = false;
  restore.push(() => (row.notYet = was));
}

function hooks(replies: Record<string, Reply>, widths: Record<string, boolean> = {}) {
  const stored: Array<[string, unknown]> = [];
  const h: StartUpHooks = {
    showNames: (names) => log.push(`names ${names.join(",")}`),
    refresh: () => (log.push("refresh"), Promise.resolve()),
    hasWidths: (file) => widths[file] ?? false,
    storeWidths: (file, w) => stored.push([file, w]),
    showAdvice: (t) => log.push(`advice ${t}`),
    flash: (t) => log.push(`flash ${t}`),
    openTour: () => log.push("tour"),
    sleep: () => Promise.resolve(),
    call: (name, ...params) => {
      const shown = name === "apply_op" ? `${name} ${(params[0] as { type: string }).type}` : name === "fetch_rows" ? `${name} ${params.join(",")}` : name;
      log.push(shown);
      const r = replies[name];
      try {
        const value = typeof r === "function" ? (r as (...p: unknown[]) => unknown)(...params) : r;
        return value instanceof Error ? Promise.reject(value) : Promise.resolve(value ?? null);
      } catch (e) {
        return Promise.reject(e);
      }
    },
  };
  return { h, stored };
}

beforeEach(() => {
  log = [];
  restore = [];
});
afterEach(() => restore.forEach((r) => r()));

const quiet = (l: string[]) => l.filter((x) => x !== "status");

describe("bringing the last run back", () => {
  beforeEach(() => serve("restore_workspace"));

  it("shows the names, restores, stores the widths of the tab at the active index, else the first's", async () => {
    const { h, stored } = hooks({
      settings_get: { reopen_last_files: true },
      peek_workspace: { files: ["a.csv", "b.csv"] },
      restore_workspace: { tabs: [{ file: "a.csv", widths: [["x", 90]] }, { file: "b.csv", widths: [["y", 60]] }], active: 7 },
    });
    await startUp(h);
    expect(log).toEqual([
      "settings_get", "peek_workspace", "names a.csv,b.csv", "restore_workspace", "names ", "refresh", "fetch_rows 0,1",
      "flash Back where you left off",
    ]);
    expect(stored).toEqual([["a.csv", [["x", 90]]]]);
  });

  it("keeps widths a file already has and shows a tab's warning instead of the welcome back", async () => {
    const { h, stored } = hooks(
      { restore_workspace: { tabs: [{ file: "a.csv", widths: [["x", 90]] }, { file: "b.csv", warning: "b.csv changed on disk." }], active: 1 } },
      { "b.csv": true },
    );
    await startUp(h);
    expect(stored).toEqual([]);
    expect(log.at(-1)).toBe("advice b.csv changed on disk.");
    expect(log).not.toContain("flash Back where you left off");
  });

  it("a failed peek counts as no names; a failed restore clears them and ends silently", async () => {
    const { h } = hooks({ peek_workspace: new Error("gone"), restore_workspace: new Error("broken") });
    await startUp(h);
    expect(log).toEqual(["settings_get", "peek_workspace", "names ", "restore_workspace", "names "]);
  });

  it("with no tabs goes on to the first-launch check", async () => {
    const { h } = hooks({ restore_workspace: { tabs: [] }, first_launch: false });
    await startUp(h);
    expect(log.slice(-1)).toEqual(["first_launch"]);
  });

  it("with reopening turned off neither peeks nor restores", async () => {
    const { h } = hooks({ settings_get: { reopen_last_files: false }, first_launch: false });
    await startUp(h);
    expect(log).toEqual(["settings_get", "first_launch"]);
  });
});

describe("the first launch", () => {
  it("opens the sample, waits for its load, applies the four steps skipping a failure, then the tour", async () => {
    let polls = 0;
    const { h } = hooks({
      first_launch: true,
      status: () => ({ file: polls === 0 ? "" : "sample.csv", ingest: ++polls >= 4 ? "done" : "reading" }),
      apply_op: (op: unknown) => {
        if ((op as { op: { type: string } }).op.type === "mask") throw new Error("no such column");
        return null;
      },
    });
    await startUp(h);
    expect(quiet(log)).toEqual([
      "settings_get", "peek_workspace", "names ", "restore_workspace", "names ", "first_launch", "open_sample",
      "apply_op clean", "apply_op mask", "apply_op filter", "apply_op sort", "refresh", "fetch_rows 0,1", "tour",
    ]);
    expect(polls).toBe(4);
    expect(DEMO_STEPS.map((s) => s.type)).toEqual(["clean", "mask", "filter", "sort"]);
  });

  it("gives up waiting after 150 polls and still tries the steps", async () => {
    let polls = 0;
    const { h } = hooks({ first_launch: true, status: () => (polls++, { file: "", ingest: "reading" }) });
    await startUp(h);
    expect(polls).toBe(1 + SAMPLE_POLLS);
    expect(quiet(log).slice(-7)).toEqual([
      "apply_op clean", "apply_op mask", "apply_op filter", "apply_op sort", "refresh", "fetch_rows 0,1", "tour",
    ]);
  });

  it.each([
    ["not the first launch", { first_launch: false }],
    ["a file from the command line is open", { first_launch: true, status: { file: "given.csv", ingest: "done" } }],
  ])("opens nothing when %s", async (_name, replies) => {
    const { h } = hooks(replies);
    await startUp(h);
    expect(log).not.toContain("open_sample");
    expect(log).not.toContain("tour");
  });
});

it("runs once per guard however often the showing is set up", async () => {
  const guard = { started: false };
  const { h } = hooks({ first_launch: false });
  await startOnce(guard, h);
  expect(startOnce(guard, h)).toBeNull();
  expect(log.filter((l) => l === "first_launch")).toHaveLength(1);
});

it("never throws out of start-up", async () => {
  const { h } = hooks({ first_launch: new Error("broken") });
  await expect(startUp(h)).resolves.toBeUndefined();
});
