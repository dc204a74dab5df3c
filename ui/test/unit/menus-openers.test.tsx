// @vitest-environment happy-dom
// What the root opens from the menus on its own account (the assistant's find and search across files), each on
// the text it is given.
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import type { Status } from "../../src/commands/status";
import { RootMenus, type MenuOpeners } from "../../src/menus/RootMenus";
import { RootContext, type RootServices } from "../../src/services";
import { root, until } from "./page";

const status = {
  file: "a.csv", headers: ["x", "y"], ingest: "done", view_rows: 3, total_rows: 3, query_mode: true, current: 0,
  nodes: [{ id: 0, parent: null, label: "Loaded", kind: "load" }], view_state: "ready", filters: [], sort: null,
  masked: [], marks: [], paints: [], rogue: [], cancellable: [],
  tabs: [{ id: 1, name: "a.csv", path: "/d/a.csv", stale: false, rows: 3, active: true, steps: 0, current: 0 }],
} as unknown as Status;

let sent: Array<[string, Record<string, unknown>]>;
beforeEach(() => {
  sent = [];
  Object.defineProperty(window, "__zarnu", {
    configurable: true,
    value: {
      invoke(name: string, args: Record<string, unknown>) {
        sent.push([name, args]);
        if (name === "search_files") return Promise.resolve({ files: [], skipped: [] });
        return Promise.resolve(null);
      },
    },
  });
});

function show() {
  const openers: { current: MenuOpeners | null } = { current: null };
  const services = { recordOp: async () => {}, refresh: async () => {}, showError: () => {}, showAdvice: () => {}, focusCell: () => {} };
  act(() =>
    root.render(
      <RootContext.Provider value={services as unknown as RootServices}>
        <RootMenus
          status={status}
          cursor={{ row: 0, col: 0 }}
          rows={null}
          cellText={null}
          shown={{ toolbar: true, fbar: true, quality: false, timeline: true, notes: false, ask: false, summary: false }}
          flows={{}}
          openers={openers}
        />
      </RootContext.Provider>,
    ),
  );
  return openers;
}
const input = (sel: string) => document.querySelector<HTMLInputElement>(sel);
function type(el: HTMLInputElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the menus' openers", () => {
  it("opens the find bar on the given text, which it looks for at once", async () => {
    const openers = show();
    act(() => openers.current!.find("North"));
    await until(() => input(".find-q")?.value === "North", "the seeded find bar");
    await until(() => sent.some(([n]) => n === "find_cell"), "the seeded search");
    await act(async () => {});
  });

  it("opens the search across files on the given text, and a later opening from the menu keeps what was typed", async () => {
    const openers = show();
    act(() => openers.current!.xsearch("North"));
    const box = () => input("input[aria-label='Search across all open files']");
    await until(() => box()?.value === "North", "the seeded search window");
    await until(() => sent.some(([n, a]) => n === "search_files" && a.needle === "North"), "the search");
    type(box()!, "South");
    act(() => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    await until(() => document.querySelector(".xsearch-back")?.hasAttribute("hidden") === true, "the window hidden");
    act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "F", code: "KeyF", ctrlKey: true, shiftKey: true, bubbles: true })));
    await until(() => document.querySelector(".xsearch-back")?.hasAttribute("hidden") === false, "the window shown again");
    expect(box()!.value).toBe("South");
    act(() => openers.current!.xsearch("East"));
    await until(() => box()?.value === "East", "a new seed");
  });
});
