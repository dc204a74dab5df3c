import { describe, expect, it } from "vitest";
import { CTRL_GLYPHS } from "../../src/menus/glyphs";
import { resolveShortcut, runShortcut, shortcutList, type KeyPress } from "../../src/menus/shortcuts";
import { NO_FILE, recorder, state, status } from "./menus-fixture";

const press = (key: string, mods: string, code = `Key${key.toUpperCase()}`): KeyPress => ({
  key,
  code,
  metaKey: mods.includes("M"),
  ctrlKey: mods.includes("C"),
  altKey: mods.includes("A"),
  shiftKey: mods.includes("S"),
});

describe("resolveShortcut", () => {
  // [key, modifiers (C=Ctrl, M=Meta, A=Alt, S=Shift), word]
  const rule: Array<[string, string, string | null]> = [
    ["j", "", "ask"],
    ["j", "C", "ask"],
    ["k", "C", "palette"],
    ["p", "S", "palette"],
    ["p", "", null],
    ["f", "", "find"],
    ["f", "S", "xsearch"],
    ["F", "S", "xsearch"],
    ["r", "", "replace"],
    ["l", "", "goto"],
    ["b", "", "timeline"],
    ["u", "", "summary"],
    ["n", "", "newfile"],
    ["o", "", "open"],
    ["o", "S", "opensess"],
    ["s", "", "save"],
    ["s", "S", "saveas"],
    ["e", "", "export"],
    ["z", "", "undo"],
    ["Z", "S", "redo"],
    ["y", "", "redo"],
    ["q", "", null],
  ];
  it.each(rule.flatMap(([k, m, w]) => [[k, `C${m}`, w] as const, [k, `M${m}`, w] as const]))(
    "%s with %s gives %s",
    (key, mods, word) => {
      expect(resolveShortcut(press(key, mods))).toBe(word);
    },
  );

  it("needs Ctrl or Meta", () => {
    expect(resolveShortcut(press("f", ""))).toBeNull();
    expect(resolveShortcut(press("f", "S"))).toBeNull();
    expect(resolveShortcut(press("t", "A"))).toBeNull();
  });

  it("with Alt takes only the physical T, whatever it types", () => {
    expect(resolveShortcut(press("†", "MA", "KeyT"))).toBe("toolbar");
    expect(resolveShortcut(press("y", "CA", "KeyT"))).toBe("toolbar"); // a layout with Y on that key
    expect(resolveShortcut(press("t", "CA", "KeyY"))).toBeNull();
    expect(resolveShortcut(press("f", "CA"))).toBeNull();
  });

  it("takes h as replace only with Ctrl and without Meta", () => {
    expect(resolveShortcut(press("h", "C"))).toBe("replace");
    expect(resolveShortcut(press("h", "M"))).toBeNull();
    expect(resolveShortcut(press("h", "CM"))).toBeNull();
  });
});

describe("carrying a shortcut out", () => {
  it("leaves the file-bound keys alone with no file open, and still intercepts the others", () => {
    const { calls, actions } = recorder(["find", "replace", "palette", "open", "save"]);
    const kept = (["find", "xsearch", "goto", "export", "saveas", "save", "summary", "ask"] as const).filter(
      (w) => runShortcut(w, NO_FILE, actions),
    );
    expect(kept).toEqual([]);
    expect(runShortcut("replace", NO_FILE, actions)).toBe(true);
    expect(runShortcut("palette", NO_FILE, actions)).toBe(true);
    expect(runShortcut("open", NO_FILE, actions)).toBe(true);
    // Undo on the first step is taken and does nothing.
    expect(runShortcut("undo", NO_FILE, actions)).toBe(true);
    expect(calls).toEqual([["flow", "replace"], ["flow", "palette"], ["flow", "open"]]);
    expect(runShortcut("find", state(), actions)).toBe(true);
    expect(runShortcut("export", state(), actions)).toBe(true);
    expect(calls.slice(3)).toEqual([["flow", "find"], ["not yet", "Export as CSV…"]]);
  });

  it("moves along the steps: undo to the parent, redo to the last child", () => {
    const nodes = [
      { id: 0, parent: null, label: "Opened", kind: "origin" },
      { id: 1, parent: 0, label: "Sorted", kind: "sort" },
      { id: 2, parent: 0, label: "Filtered", kind: "filter" },
    ];
    const { calls, actions } = recorder();
    runShortcut("redo", state({ status: status({ nodes }) }), actions);
    runShortcut("undo", state({ status: status({ nodes, current: 1 }) }), actions);
    runShortcut("redo", state({ status: status({ nodes, current: 1 }) }), actions);
    expect(calls).toEqual([["jump", 2], ["jump", 0]]);
  });
});

it("lists the 17 shortcuts in help's order with the Ctrl forms", () => {
  const list = shortcutList(CTRL_GLYPHS);
  expect(list).toHaveLength(17);
  expect(list.map((s) => s.group)).toEqual([
    ...Array(6).fill("Files"),
    ...Array(6).fill("Editing"),
    ...Array(3).fill("Tools"),
    "View",
    "View",
  ]);
  expect(list[2]).toEqual({ group: "Files", label: "Open a session", keys: "Ctrl+Shift+O" });
  expect(list[16]).toEqual({ group: "View", label: "Show or hide the toolbar", keys: "Ctrl+Alt+T" });
});
