// @vitest-environment happy-dom
// The menus as the root hosts them: what their items send, through which of the root's paths, and what a
// command without a body in this version says instead.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AppRoot } from "../../src/AppRoot";
import { NOT_YET } from "../../src/commands/call";
import type { Shell } from "../../src/shell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const base = {
  file: "a.csv", headers: ["x", "y"], ingest: "done", read_pct: 100, read_eta: "", scan_pct: 100, scan_error: null,
  rejected: 0, rogue: [], cancellable: [], total_rows: 3, view_rows: 3, query_mode: true, current: 1,
  nodes: [
    { id: 0, parent: null, label: "Loaded", kind: "load" },
    { id: 1, parent: 0, label: "Sorted by y", kind: "sort" },
  ],
  view_state: "ready", masked: [], marks: [], paints: [], filters: [], sort: null, export: "",
  tabs: [{ id: 1, name: "a.csv", path: "/d/a.csv", stale: false, rows: 3, active: true, steps: 1, current: 1 }],
  last_what: "load", last_ms: 950, doing_what: "", source_warning: null,
};

let host: HTMLDivElement;
let root: Root;
let sent: Array<[string, Record<string, unknown>]>;

beforeEach(() => {
  sent = [];
  localStorage.clear();
  const shell: Shell = {
    invoke(name, args) {
      if (!["status", "settings_get", "fetch_rows"].includes(name)) sent.push([name, args]);
      if (name === "status") return Promise.resolve(base);
      return Promise.resolve(name === "fetch_rows" ? { rows: [] } : null);
    },
  };
  Object.defineProperty(window, "__zarnu", { value: shell, configurable: true });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => {});
}
async function start() {
  act(() => root.render(<AppRoot />));
  await settle();
}
const byText = (selector: string, text: string) =>
  [...document.querySelectorAll<HTMLElement>(selector)].find((e) => e.textContent?.includes(text));
async function choose(menu: string, item: string) {
  const title = byText(".mb-title", menu)!;
  act(() => void title.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
  const entry = byText(".menu-item", item);
  expect(entry, `${menu} › ${item}`).toBeTruthy();
  act(() => entry!.click());
  await settle();
}
const notice = () => document.querySelector(".notice")?.textContent ?? "";

describe("the menus in the root", () => {
  it("records a sort on the cursor's column and undoes through the step tree", async () => {
    await start();
    // A new file puts the cursor on its first cell, so the Data menu names column x.
    expect(document.querySelector("[data-cursor]")!.getAttribute("data-cursor")).toBe("0,0");
    await choose("Data", "Sort x descending");
    expect(sent).toContainEqual(["apply_op", { op: { type: "sort", col: "x", desc: true } }]);
    await choose("Edit", "Undo");
    expect(sent).toContainEqual(["jump", { id: 0 }]);
  });

  it.each([
    ["Data", "Pivot table…", "pivot"],
    ["Privacy", "Mask personal data…", "scan_pii"],
    ["File", "Save session…", "save_session"],
  ])("%s › %s says it is not available and sends nothing", async (menu, item, command) => {
    await start();
    await choose(menu, item);
    expect(notice()).toContain(NOT_YET);
    expect(sent.map(([n]) => n)).not.toContain(command);
  });

  it("opens the notes in the rail, says a missing import is not available, clears through the root's dialog", async () => {
    localStorage.setItem("zarnu.notes", "call Dana");
    await start();
    await choose("View", "Notes");
    const area = () => document.querySelector<HTMLTextAreaElement>(".rail .notes-text");
    expect(area()!.value).toBe("call Dana");
    act(() => byText(".notes-actions button", "Import")!.click());
    await settle();
    expect(document.querySelector(".notes-error")!.textContent).toContain(NOT_YET);
    expect(sent.map(([n]) => n)).not.toContain("pick_open");

    act(() => byText(".notes-actions button", "Clear")!.click());
    const dialog = document.querySelector(".choice-dialog");
    expect(dialog!.textContent).toContain("clearing them loses the text");
    expect(localStorage.getItem("zarnu.notes")).toBe("call Dana");
    act(() => byText(".choice-dialog button", "Clear notes")!.click());
    await settle();
    expect(document.querySelector(".choice-dialog")).toBeNull();
    expect(area()!.value).toBe("");
    expect(localStorage.getItem("zarnu.notes")).toBeNull();
  });

  it("leaves a key the page already handled to whoever handled it", async () => {
    await start();
    const press = (target: EventTarget, handled: boolean) => {
      const e = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true });
      if (handled) e.preventDefault();
      act(() => void target.dispatchEvent(e));
    };
    press(document.body, true);
    await settle();
    expect(sent.map(([n]) => n)).not.toContain("jump");
    press(document.body, false);
    await settle();
    expect(sent).toContainEqual(["jump", { id: 0 }]);
  });
});
