// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../../src/AppRoot";
import { clearWorkingCopies } from "../../src/settings/clearCopies";
import type { Shell } from "../../src/shell";
import { root } from "./page";

const empty = {
  file: "", headers: [], ingest: "", read_pct: 0, read_eta: "", scan_pct: 0, scan_error: null, rejected: 0, rogue: [],
  cancellable: [], total_rows: 0, view_rows: 0, query_mode: false, current: 0, nodes: [], view_state: "ready",
  masked: [], marks: [], paints: [], filters: [], sort: null, export: "",
  tabs: [{ id: 1, name: "", path: null, stale: false, rows: 0, active: true, steps: 0, current: 0 }],
  last_what: "", last_ms: 0, doing_what: "", source_warning: null,
};
const loaded = {
  ...empty, file: "/d/a.csv", headers: ["x", "y"], ingest: "done", read_pct: 100, scan_pct: 100, total_rows: 3,
  view_rows: 3, query_mode: true, current: 1,
  tabs: [{ id: 1, name: "a.csv", path: "/d/a.csv", stale: false, rows: 3, active: true, steps: 0, current: 1 }],
};

let sent: Array<{ name: string; args: Record<string, unknown>; at: number }>;
let status: unknown;
let settings: Record<string, unknown>;
let release: (() => void) | null;
let restoreReply: unknown;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  sent = [];
  status = empty;
  settings = { reopen_last_files: true };
  release = null;
  restoreReply = { tabs: [{ file: "/d/a.csv", widths: [["x", 120]], warning: null }], active: 0 };
  const shell: Shell = {
    invoke(name, args) {
      if (name !== "status" && name !== "fetch_rows") sent.push({ name, args, at: Date.now() });
      switch (name) {
        case "status":
          return Promise.resolve(status);
        case "settings_get":
          return Promise.resolve(settings);
        case "peek_workspace":
          return Promise.resolve({ files: ["a.csv"] });
        case "restore_workspace":
          // Held until the test lets it finish, as a slow reopen would be.
          return new Promise((ok) => {
            release = () => {
              status = loaded;
              ok(restoreReply);
            };
          });
        case "first_launch":
          return Promise.resolve(false);
        case "fetch_rows":
          return Promise.resolve({ rows: [] });
        default:
          return Promise.resolve(null);
      }
    },
  };
  Object.defineProperty(window, "__zarnu", { value: shell, configurable: true });
});
afterEach(() => {
  vi.useRealTimers();
});

async function tick(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
// The settings and the machine's size (read once for the idle delay) are asked at any time.
const names = () => sent.map((c) => c.name).filter((n) => n !== "settings_get" && n !== "hardware_info");
const text = () => document.body.textContent ?? "";

describe("start-up in the root", () => {
  it("shows the names while the files come back, then the file with its widths, and saves only after that", async () => {
    act(() => root.render(<AppRoot />));
    await tick(50);
    expect(text()).toContain("Picking up where you left off");
    expect(text()).toContain("Bringing back a.csv.");
    // However long the reopening takes, nothing is saved over the workspace it reads.
    await tick(5000);
    expect(names()).toEqual(["peek_workspace", "restore_workspace"]);

    await act(async () => release!());
    await tick(800);
    expect(text()).not.toContain("Picking up where you left off");
    expect(text()).toContain("Back where you left off");
    expect(JSON.parse(localStorage.getItem("zarnu.layout")!)["/d/a.csv"].widths).toEqual({ x: 120 });

    // One save, about a second after the state settles, with the file's widths.
    await tick(3000);
    const saves = sent.filter((c) => c.name === "save_workspace");
    expect(saves).toHaveLength(1);
    expect(saves[0]!.args).toEqual({ widths: [["x", 120]] });
  });

  it("shows a restored tab's warning in place of the welcome back", async () => {
    restoreReply = { tabs: [{ file: "/d/a.csv", widths: [], warning: "a.csv changed since you last had it open." }], active: 0 };
    act(() => root.render(<AppRoot />));
    await tick(50);
    await act(async () => release!());
    await tick(800);
    expect(text()).toContain("a.csv changed since you last had it open.");
    expect(text()).not.toContain("Back where you left off");
  });

  it("neither peeks at nor restores the workspace when reopening is turned off", async () => {
    settings = { reopen_last_files: false };
    act(() => root.render(<AppRoot />));
    await tick(3000);
    expect(names()).not.toContain("peek_workspace");
    expect(names()).not.toContain("restore_workspace");
    expect(names()).toContain("first_launch");
    expect(text()).toContain("Open any spreadsheet, at any size.");
  });
});

describe("clearing the working copies", () => {
  it.each([
    [{ dir: "/w/s1", files: 0, size: "0 bytes" }, ["There are no working copies to clear right now."], []],
    [
      { dir: "/w/s1", files: 3, size: "12 MB" },
      ["There is 12 MB of it right now.", "except the files you have open", "The copies are kept in:\n/w/s1"],
      ["Clear now"],
    ],
  ])("asks first with what they take (%o)", async (info, says, actions) => {
    const asked: Array<{ title: string; body: string; actions: Array<{ label: string }> }> = [];
    await clearWorkingCopies({
      confirm: (c) => asked.push(c),
      showAdvice: () => undefined,
      showError: () => undefined,
      call: (name) => (name === "work_files_info" ? Promise.resolve(info) : Promise.reject(new Error("no"))),
    });
    expect(asked[0]!.title).toBe("Clear working copies");
    for (const s of says) expect(asked[0]!.body).toContain(s);
    expect(asked[0]!.actions.map((a) => a.label)).toEqual(actions);
  });

  it("clears on Clear now, says what was cleared and tells the settings; a failure of either call is shown", async () => {
    const said: string[] = [];
    const errors: unknown[] = [];
    let cleared = 0;
    let run: (() => void) | undefined;
    const calls: string[] = [];
    await clearWorkingCopies({
      confirm: (c) => (run = (c.actions[0] as { run: () => void }).run),
      showAdvice: (t) => said.push(t),
      showError: (e) => errors.push(e),
      cleared: () => cleared++,
      call: (name) => {
        calls.push(name);
        return Promise.resolve(name === "work_files_info" ? { dir: "/w", files: 2, size: "1 KB" } : "Cleared 1 KB of working copies.");
      },
    });
    expect(calls).toEqual(["work_files_info"]);
    run!();
    await vi.waitFor(() => expect(said).toEqual(["Cleared 1 KB of working copies."]));
    expect(calls).toEqual(["work_files_info", "wipe_work_files"]);
    expect(cleared).toBe(1);

    let confirmed = false;
    await clearWorkingCopies({
      confirm: () => (confirmed = true),
      showAdvice: () => undefined,
      showError: (e) => errors.push(e),
      call: () => Promise.reject("the working folder cannot be read"),
    });
    expect(confirmed).toBe(false);
    expect(errors).toEqual(["the working folder cannot be read"]);
  });
});
