// @vitest-environment happy-dom
// The menus as the root hosts them: what their items send, through which of the root's paths, and what a
// command without a body in this version says instead.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AppRoot, POLL_MS } from "../../src/AppRoot";
import { NOT_YET, available } from "../../src/commands/call";
import { rootSelection } from "../../src/root/GridHost";
import { closeSheetTool, openSheetTool } from "../../src/sheet/sheet";
import type { Shell } from "../../src/shell";
import { remount, root } from "./page";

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

let sent: Array<[string, Record<string, unknown>]>;
let reply: unknown;

beforeEach(() => {
  sent = [];
  reply = base;
  localStorage.clear();
  const shell: Shell = {
    invoke(name, args) {
      if (!["status", "settings_get", "fetch_rows"].includes(name)) sent.push([name, args]);
      if (name === "status") return Promise.resolve(reply);
      return Promise.resolve(name === "fetch_rows" ? { rows: [] } : null);
    },
  };
  Object.defineProperty(window, "__zarnu", { value: shell, configurable: true });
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

  it("opens the ask box from Data › Ask about this file…, warming the assistant and asking nothing yet", async () => {
    await start();
    await choose("Data", "Ask about this file…");
    expect(document.querySelector('[role="dialog"][aria-label="Ask about this file"]')).toBeTruthy();
    expect(notice()).not.toContain(NOT_YET);
    expect(sent.map(([n]) => n)).toContain("warm_assistant");
    expect(sent.map(([n]) => n)).not.toContain("ask");
  });

  it("opens the sheet's reshape tools from the Clean menu, one at a time, the split on the cursor's column", async () => {
    await start();
    await choose("Clean", "Group and total rows…");
    expect(document.querySelector(".reshape-dialog .modal-title")?.textContent).toBe("Group and total");
    await choose("Clean", "Combine debit and credit into one amount…");
    expect(document.querySelector(".reshape-dialog")).toBeNull();
    expect(document.querySelector(".money-dialog")).toBeTruthy();
    await choose("Clean", "Split x…");
    expect(document.querySelector(".money-dialog")).toBeNull();
    expect(document.querySelector<HTMLSelectElement>(".modal-layer .splitpanel select")?.value).toBe("x");
    expect(notice()).not.toContain(NOT_YET);
  });

  it("opens the duplicate tools from the one entry: similar spellings on the cursor's column, duplicates on near repeats", async () => {
    await start();
    await choose("Clean", "Merge similar spellings in x…");
    expect(document.querySelector<HTMLSelectElement>(".similar-dialog select")?.value).toBe("x");
    expect(sent).toContainEqual(["similar_values", { col: "x" }]);
    act(() => openSheetTool("dedupe", { col: "y", near: true }));
    await settle();
    expect(document.querySelector(".similar-dialog")).toBeNull();
    expect(document.querySelector(".dedupe-mode [aria-pressed=true]")?.textContent).toBe("Near repeats");
    await choose("Clean", "Remove duplicate rows…");
    expect(document.querySelector(".dedupe-mode [aria-pressed=true]")?.textContent).toBe("Exact repeats");
    act(() => closeSheetTool());
  });

  it("opens the masking dialog, which scans, and the compliance dialog from the Privacy menu", async () => {
    await start();
    await choose("Privacy", "Mask personal data…");
    expect(document.querySelector(".mask-dialog")).toBeTruthy();
    expect(sent.map(([n]) => n)).toContain("scan_pii");
    act(() => document.querySelector<HTMLElement>(".mask-dialog .close-x")!.click());
    await choose("Privacy", "Bates numbers and certificate…");
    expect(document.querySelector(".mask-dialog")).toBeNull();
    expect(document.querySelector(".compliance-dialog")).toBeTruthy();
    expect(notice()).not.toContain(NOT_YET);
  });

  it("masks one column after another, none for a locked one, and hands a refusal back to the dialog", async () => {
    const order: string[] = [];
    const column = (col: string, kind: string, locked = false) => ({
      col, kind, label: "", mode: "full", samples: [], masked: locked ? "full" : null, locked,
    });
    Object.defineProperty(window, "__zarnu", {
      configurable: true,
      value: {
        invoke(name: string, args: Record<string, unknown>) {
          if (name === "status") {
            order.push("status");
            return Promise.resolve(reply);
          }
          if (name === "scan_pii") return Promise.resolve({ columns: [column("x", "email"), column("w", "ssn", true), column("y", "phone"), column("z", "iban")], modes: [] });
          if (name === "apply_op") {
            const col = (args.op as { col: string }).col;
            order.push(`mask ${col}`);
            return col === "y" ? Promise.reject("the column y cannot be masked that way") : Promise.resolve(2);
          }
          return Promise.resolve(name === "fetch_rows" ? { rows: [] } : null);
        },
      } satisfies Shell,
    });
    await start();
    await choose("Privacy", "Mask personal data…");
    order.length = 0;
    act(() => byText(".mask-dialog .dlg-foot button", "Mask 4 columns")!.click());
    await settle();
    expect(order.filter((o) => o.startsWith("mask"))).toEqual(["mask x", "mask y"]);
    expect(order.indexOf("status")).toBeGreaterThan(order.indexOf("mask y"));
    expect(document.querySelector(".mask-dialog .notice.bad")!.textContent).toContain("The column y cannot be masked that way.");
    // Not in the root's notice.
    expect([...document.querySelectorAll(".notice")].filter((n) => !n.closest(".modal")).map((n) => n.textContent)).toEqual([]);
  });

  it("opens the notes in the rail, imports only when this version can, clears through the root's dialog", async () => {
    localStorage.setItem("zarnu.notes", "call Dana");
    await start();
    await choose("View", "Notes");
    const area = () => document.querySelector<HTMLTextAreaElement>(".rail .notes-text");
    expect(area()!.value).toBe("call Dana");
    act(() => byText(".notes-actions button", "Import")!.click());
    await settle();
    if (available("load_notes")) expect(sent.map(([n]) => n)).toContain("pick_open");
    else {
      expect(document.querySelector(".notes-error")!.textContent).toContain(NOT_YET);
      expect(sent.map(([n]) => n)).not.toContain("pick_open");
    }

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

  it("leaves a key the page already handled, and undo in a text box, to their own handlers", async () => {
    await start();
    const press = (target: EventTarget, handled: boolean) => {
      const e = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true });
      if (handled) e.preventDefault();
      act(() => void target.dispatchEvent(e));
    };
    press(document.body, true);
    await settle();
    expect(sent.map(([n]) => n)).not.toContain("jump");
    // In a text box Ctrl+Z is the box's own undo.
    press(document.querySelector(".fbar-input")!, false);
    await settle();
    expect(sent.map(([n]) => n)).not.toContain("jump");
    press(document.body, false);
    await settle();
    expect(sent).toContainEqual(["jump", { id: 0 }]);
  });
});

describe("the grid in the root", () => {
  const key = (target: Element, init: KeyboardEventInit) => {
    const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => void target.dispatchEvent(e));
    return e;
  };

  it("keeps its own keys, its selection reaches the menus' row items, other keys go to the shortcuts", async () => {
    await start();
    const body = document.querySelector(".grid .body")!;
    // Select all is the grid's: the menus see the three rows it selects.
    expect(key(body, { key: "a", ctrlKey: true }).defaultPrevented).toBe(true);
    await settle();
    await choose("Edit", "Delete 3 selected rows");
    // Deleting asks first while the setting is on (its default).
    expect(sent.map(([n]) => n)).not.toContain("delete_rows_at");
    expect(document.body.textContent).toContain("Delete 3 rows?");
    const yes = [...document.querySelectorAll<HTMLButtonElement>(".modal button")].find((b) => b.textContent === "Delete")!;
    act(() => yes.click());
    await settle();
    expect(sent).toContainEqual(["delete_rows_at", { start: 0, count: 3 }]);
    // The delete refreshes to the first row: select all again.
    key(body, { key: "a", ctrlKey: true });
    await settle();
    await choose("Edit", "Insert row below");
    // Select all leaves the cursor on the last row: the new row goes under it.
    expect(sent).toContainEqual(["insert_row", { at: 2, below: true }]);
    // Undo is not the grid's: it reaches the window's handler and steps back.
    key(body, { key: "z", ctrlKey: true });
    await settle();
    expect(sent).toContainEqual(["jump", { id: 0 }]);
  });

  it("sends a paste as rows of cells at the cursor, or says it is not available", async () => {
    await start();
    const paste = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    paste.clipboardData = { getData: () => "1\t2\n3\t4\n" };
    act(() => void window.dispatchEvent(paste));
    await settle();
    if (available("paste_at")) {
      expect(sent).toContainEqual(["paste_at", { start: 0, col: 0, block: [["1", "2"], ["3", "4"]] }]);
    } else {
      expect(notice()).toContain(NOT_YET);
      expect(sent.map(([n]) => n)).not.toContain("paste_at");
    }
  });
});

describe("the combining tools from the menus", () => {
  it("open the match dialog as a tool of the sheet and the folder window as the root's", async () => {
    await start();
    await choose("Data", "Match names against another file…");
    expect(document.querySelector(".match-dialog .modal-title")?.textContent).toBe("Match names against another file");
    expect(sent.map(([n]) => n)).toContain("join_targets");
    act(() => (document.querySelector<HTMLButtonElement>(".match-dialog .close-x")!).click());
    await settle();
    expect(document.querySelector(".match-dialog")).toBeNull();
    await choose("File", "Apply these steps to a folder…");
    expect(document.querySelector(".batch-dialog .modal-title")?.textContent).toBe("Run this cleanup on a whole folder");
    expect(sent.map(([n]) => n)).toContain("get_recipe");
    act(() => (document.querySelector<HTMLButtonElement>(".batch-dialog .close-x")!).click());
    await settle();
    expect(document.querySelector(".batch-dialog")).toBeNull();
  });
});

describe("where the keys go when a file first shows", () => {
  it("to the grid when nothing holds them, and nowhere else while a box has them", async () => {
    await start();
    expect(document.activeElement?.className).toBe("body");
    remount();
    reply = { ...base, file: "", headers: [], view_rows: 0, query_mode: false, tabs: [] };
    await start();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true })));
    await settle();
    const box = document.querySelector<HTMLInputElement>(".pal-input")!;
    box.focus();
    // The file shows at the next poll: the cursor goes to its first cell, the keys stay in the palette.
    reply = base;
    await act(async () => {
      await new Promise((r) => setTimeout(r, POLL_MS + 100));
    });
    await settle();
    expect(document.querySelector("[data-cursor]")!.getAttribute("data-cursor")).toBe("0,0");
    expect(document.activeElement).toBe(box);
  });
});

describe("the grid's report in the root's terms", () => {
  const report = (r0: number, r1: number, c0: number, c1: number) => ({
    cursor: { row: r0, col: c0 }, rect: { r0, r1, c0, c1 }, rid: 7, text: "t", stats: null, partial: false,
  });
  it.each([
    ["one cell", report(4, 4, 1, 1), 10, { ref: "B5", col: "y", cells: 1, rows: { first: 4, last: 4 } }],
    ["a whole column", report(0, 9, 1, 1), 10, { ref: "B1", cells: 10, wholeColumn: true }],
    ["every row of two columns", report(0, 9, 0, 1), 10, { ref: "A1", cells: 20, wholeColumn: false }],
    ["a column that stops short of the end", report(0, 8, 0, 0), 10, { wholeColumn: false }],
  ])("%s", (_, r, rowCount, expected) => {
    expect(rootSelection(r, ["x", "y"], rowCount)).toMatchObject({ ...expected, at: r.cursor, rowId: 7 });
  });
});
