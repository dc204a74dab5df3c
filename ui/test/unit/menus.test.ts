import { describe, expect, it } from "vitest";
import { MenuCommands, fullLabel, groupOf } from "../../src/menus/commands";
import { CTRL_GLYPHS, MAC_GLYPHS, keyGlyphsFor } from "../../src/menus/glyphs";
import { buildMenus, type Menu, type MenuItem } from "../../src/menus/menus";
import { NO_FILE, recorder, state, status } from "./menus-fixture";

const plain = (items: MenuItem[]) => items.filter((i) => i.kind !== "sep") as Exclude<MenuItem, { kind: "sep" }>[];
const find = (menus: Menu[], title: string) => menus.find((m) => m.title === title)!;
const enabled = (m: Menu) => plain(m.items).filter((i) => !i.disabled).map((i) => i.label);
const item = (m: Menu, label: string) => plain(m.items).find((i) => i.label === label)! as Extract<MenuItem, { kind: "item" }>;

describe("vocabulary", () => {
  it("holds 62 distinct ids; labels name the cursor's column where they have two forms", () => {
    expect(new Set(MenuCommands.map((c) => c.id)).size).toBe(62);
    expect([fullLabel("asc", "Amount"), fullLabel("asc"), fullLabel("asc", null)]).toEqual([
      "Sort Amount ascending",
      "Sort ascending",
      "Sort ascending",
    ]);
    expect([fullLabel("sum", "Amount"), fullLabel("chart")]).toEqual(["Chart Amount", "Chart a column"]);
    expect(fullLabel("open", "Amount")).toBe("Open…");
    expect([groupOf("rejects"), groupOf("matchfile"), groupOf("delrows"), groupOf("palette")]).toEqual([
      "File",
      "Data",
      "Edit",
      "View",
    ]);
  });

  it("writes Ctrl words except on a Mac", () => {
    expect(keyGlyphsFor("Linux x86_64")).toBe(CTRL_GLYPHS);
    expect(keyGlyphsFor("MacIntel")).toBe(MAC_GLYPHS);
    expect(CTRL_GLYPHS).toEqual({ cmd: "Ctrl+", shiftCmd: "Ctrl+Shift+", optCmd: "Ctrl+Alt+", enter: "Enter", shiftEnter: "Shift+Enter" });
  });
});

describe("menus built from the root's state", () => {
  it("with no file open keeps only the items that need none", () => {
    const menus = buildMenus(NO_FILE, recorder().actions, CTRL_GLYPHS);
    expect(menus.map((m) => m.title)).toEqual(["File", "Edit", "Data", "Clean", "Privacy", "View", "Settings", "Help"]);
    expect(enabled(find(menus, "File"))).toEqual(["New file…", "Open…", "Open session…"]);
    expect(enabled(find(menus, "Edit"))).toEqual([]);
    expect(enabled(find(menus, "Data"))).toEqual([]);
    expect(enabled(find(menus, "Clean"))).toEqual([]);
    expect(enabled(find(menus, "Privacy"))).toEqual(["Clear working copies…"]);
    expect(enabled(find(menus, "View"))).toHaveLength(6);
    expect(enabled(find(menus, "Help"))).toEqual(["Take the tour", "Help…"]);
    expect(find(menus, "Settings")).toMatchObject({ items: [] });
    expect(find(menus, "Settings").run).toBeTypeOf("function");
  });

  it("a file still loading shows Close and nothing that queries it", () => {
    const menus = buildMenus(state({ status: status({ query_mode: false }) }), recorder().actions, CTRL_GLYPHS);
    expect(enabled(find(menus, "File"))).toEqual(["New file…", "Open…", "Open session…", "Close"]);
  });

  it("labels and enables the column items from the cursor, and applies their operations", () => {
    const { calls, actions } = recorder();
    const on = buildMenus(state({ cursor: { row: 4, col: 1 }, cellText: "12.50" }), actions, CTRL_GLYPHS);
    const data = find(on, "Data");
    expect(plain(data.items)[0]).toMatchObject({ label: "Sort Amount ascending", disabled: false });
    expect(item(data, "Chart Amount")).toMatchObject({ disabled: false, hint: "Ctrl+U" });
    item(data, "Sort Amount descending").run();
    item(data, "Filter to the selected value").run();
    item(data, "Delete column Amount").run();
    item(find(on, "Clean"), "Clean currency formatting in Amount").run();
    item(find(on, "Privacy"), "Mask column Amount").run();
    expect(calls).toEqual([
      ["op", { type: "sort", col: "Amount", desc: true }],
      ["op", { type: "filter", col: "Amount", kind: "equals", value: "12.50" }],
      ["op", { type: "drop_column", col: "Amount" }],
      ["op", { type: "clean", col: "Amount", how: "currency" }],
      ["op", { type: "mask", col: "Amount", mode: "full" }],
    ]);

    const off = find(buildMenus(state(), actions, CTRL_GLYPHS), "Data");
    expect(plain(off.items)[0]).toMatchObject({ label: "Sort ascending", disabled: true });
    expect(item(off, "Chart a column").disabled).toBe(true);
    // An empty cell gives nothing to filter to.
    const blank = find(buildMenus(state({ cursor: { row: 0, col: 1 }, cellText: "" }), actions, CTRL_GLYPHS), "Data");
    expect(item(blank, "Filter to the selected value").disabled).toBe(true);
  });

  it.each([
    [{ first: 3, last: 7 }, "Delete 5 selected rows", false],
    [{ first: 2, last: 2 }, "Delete 1 selected row", false],
    [null, "Delete selected rows", true],
  ])("a selection of %j reads %s", (selection, label, disabled) => {
    const edit = find(buildMenus(state({ selection }), recorder().actions, CTRL_GLYPHS), "Edit");
    expect(item(edit, label).disabled).toBe(disabled);
    expect(item(edit, "Insert row above").disabled).toBe(disabled);
    expect(item(edit, "Add a row at the end").disabled).toBe(false);
  });

  it("Undo goes to the parent and Redo to the last child in list order, even with no file open", () => {
    const nodes = [
      { id: 0, parent: null, label: "Opened", kind: "origin" },
      { id: 1, parent: 0, label: "Sorted", kind: "sort" },
      { id: 2, parent: 1, label: "Filtered", kind: "filter" },
      { id: 3, parent: 0, label: "", kind: "" },
      { id: 4, parent: 1, label: "Trimmed", kind: "clean" },
    ];
    const { calls, actions } = recorder();
    for (const query_mode of [true, false]) {
      const edit = find(buildMenus(state({ status: status({ nodes, current: 1, query_mode }) }), actions, CTRL_GLYPHS), "Edit");
      item(edit, "Undo").run();
      item(edit, "Redo").run();
    }
    expect(calls).toEqual([["jump", 0], ["jump", 4], ["jump", 0], ["jump", 4]]);
    const leaf = find(buildMenus(state({ status: status({ nodes, current: 4 }) }), actions, CTRL_GLYPHS), "Edit");
    expect([item(leaf, "Undo").disabled, item(leaf, "Redo").disabled]).toEqual([false, true]);
    const origin = find(buildMenus(state({ status: status({ nodes: nodes.slice(0, 1) }) }), actions, CTRL_GLYPHS), "Edit");
    expect([item(origin, "Undo").disabled, item(origin, "Redo").disabled]).toEqual([true, true]);
  });

  it("enables the filter and colour removers only when there is something to remove", () => {
    const { actions } = recorder();
    const bare = find(buildMenus(state(), actions, CTRL_GLYPHS), "Data");
    expect([item(bare, "Clear all filters").disabled, item(bare, "Remove all colours").disabled]).toEqual([true, true]);
    const busy = find(
      buildMenus(state({ status: status({ filters: [{ col: "Dept" }], paints: [{}] }) }), actions, CTRL_GLYPHS),
      "Data",
    );
    expect([item(busy, "Clear all filters").disabled, item(busy, "Remove all colours").disabled]).toEqual([false, false]);
  });

  it("runs a connected flow, and an unconnected one says it is not available", () => {
    const { calls, actions } = recorder(["find"]);
    const menus = buildMenus(state({ cursor: { row: 0, col: 2 } }), actions, CTRL_GLYPHS);
    item(find(menus, "Edit"), "Find…").run();
    item(find(menus, "Data"), "Pivot table…").run();
    const exp = plain(find(menus, "File").items).find((i) => i.label === "Export")!;
    expect(exp).toMatchObject({ kind: "sub", disabled: false });
    const sub = plain((exp as Extract<MenuItem, { kind: "sub" }>).items).map((i) => [i.label, "hint" in i ? i.hint : undefined]);
    expect(sub).toEqual([
      ["CSV…", "Ctrl+E"],
      ["Excel…", undefined],
      ["TSV…", undefined],
      ["Parquet…", undefined],
      ["JSON…", undefined],
      ["CSV in chunks…", undefined],
      ["One file per Dept…", undefined],
      ["A sample of the rows…", undefined],
    ]);
    expect(calls).toEqual([
      ["flow", "find"],
      ["not yet", "Pivot table…"],
    ]);
  });

  it("marks the View toggles and the ask box from what is shown, with Ctrl hints", () => {
    const s = state();
    s.shown = { ...s.shown, timeline: true, notes: true, ask: true };
    const menus = buildMenus(s, recorder().actions, CTRL_GLYPHS);
    const view = plain(find(menus, "View").items).map((i) => [i.label, "hint" in i ? i.hint : undefined, "checked" in i ? i.checked : undefined]);
    expect(view).toEqual([
      ["Toolbar", "Ctrl+Alt+T", true],
      ["Formula bar", undefined, false],
      ["Column quality bars", undefined, false],
      ["Timeline", "Ctrl+B", true],
      ["Notes", undefined, true],
      ["Command palette…", "Ctrl+K", undefined],
    ]);
    expect(item(find(menus, "Data"), "Ask about this file…")).toMatchObject({ checked: true, hint: "Ctrl+J" });
    expect(item(find(menus, "File"), "Open session…").hint).toBe("Ctrl+Shift+O");
  });
});
