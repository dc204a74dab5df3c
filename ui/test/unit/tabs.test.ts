import { describe, expect, it } from "vitest";
import type { Choice } from "../../src/components/ChoiceDialog";
import type { TabStatus } from "../../src/commands/status";
import { closeMany, moveTab, requestClose, saveThenClose, switchTab, type TabDeps } from "../../src/tabs/actions";
import {
  SavedMarks,
  closeManyWording,
  closeOneWording,
  dropIndex,
  dropSide,
  tabMenu,
  unsaved,
} from "../../src/tabs/rules";

function tab(id: number, steps = 0, current = steps, active = false): TabStatus {
  return { id, name: `t${id}.csv`, path: `/d/t${id}.csv`, stale: false, rows: 1, active, steps, current };
}

describe("unsaved changes", () => {
  it.each([
    ["no steps, never saved", 0, 0, undefined, false],
    ["steps, never saved", 2, 2, undefined, true],
    ["saved at the current step", 2, 2, 2, false],
    ["saved at another step", 3, 3, 2, true],
    ["saved, then jumped back to the origin", 3, 0, 3, true],
  ])("%s", (_, steps, current, mark, expected) => {
    const marks = new SavedMarks();
    if (mark !== undefined) marks.mark(7, mark);
    expect(unsaved({ id: 7, steps, current }, marks)).toBe(expected);
  });
});

describe("close wordings", () => {
  it("agrees with one change and with several", () => {
    expect(closeOneWording("a.csv", 1)).toEqual({
      title: "Save changes before closing?",
      body:
        "a.csv has 1 change that is not saved.\n\nSave writes them into the file and keeps a copy of the original " +
        "beside it the first time. If you close without saving, this change is lost.",
    });
    expect(closeOneWording("a.csv", 1234).body).toMatch(
      /^a\.csv has 1,234 changes that are not saved\.\n\n.* If you close without saving, these changes are lost\.$/s,
    );
  });

  it.each([
    [3, 1, "Close 3 tabs?", "One of them has changes that are not saved."],
    [4, 2, "Close 4 tabs?", "2 of them have changes that are not saved."],
    [1, 1, "Close 1 tab?", "One of them has changes that are not saved."],
  ])("closing %i tabs with %i unsaved", (count, unsavedCount, title, first) => {
    const w = closeManyWording(count, unsavedCount);
    expect(w.title).toBe(title);
    expect(w.body).toBe(`${first}\n\nClosing loses those changes. Your original files stay as they are.`);
  });
});

describe("tab menu and drops", () => {
  it.each([
    [0, 1, ["Close", "Close 0 other tabs", "Close 0 tabs to the right"], [false, true, true], [[0], [], []]],
    [0, 2, ["Close", "Close 1 other tab", "Close 1 tab to the right"], [false, false, false], [[0], [1], [1]]],
    [1, 4, ["Close", "Close 3 other tabs", "Close 2 tabs to the right"], [false, false, false],
      [[1], [0, 2, 3], [2, 3]]],
    [3, 4, ["Close", "Close 3 other tabs", "Close 0 tabs to the right"], [false, false, true], [[3], [0, 1, 2], []]],
  ])("tab %i of %i", (index, count, labels, disabled, closes) => {
    const menu = tabMenu(index, count);
    expect(menu.map((e) => e.label)).toEqual(labels);
    expect(menu.map((e) => e.disabled)).toEqual(disabled);
    expect(menu.map((e) => e.closes)).toEqual(closes);
  });

  it("finds the tab under the pointer and the side of its drop mark", () => {
    const rights = [100, 220, 300];
    expect([0, 99, 100, 150, 299, 300, 900].map((x) => dropIndex(rights, x))).toEqual([0, 0, 1, 1, 2, 2, 2]);
    expect([dropSide(0, 2), dropSide(2, 0), dropSide(1, 1)]).toEqual(["after", "before", null]);
  });
});

// A back end of tabs in a list, answering the tab commands as the real one does.
function fakeDeps(list: TabStatus[], marks = new SavedMarks()) {
  const calls: string[] = [];
  let asked: { title: string; body: string; actions: Choice[] } | null = null;
  let failing: string | null = null;
  const saved: number[] = [];
  const deps: TabDeps = {
    tabs: () => list,
    call: async (name, ...args) => {
      calls.push(`${name} ${args.join(" ")}`);
      if (name === failing) throw new Error("That tab is no longer open.");
      const i = args[0] as number;
      if (name === "switch_tab") list = list.map((t, j) => ({ ...t, active: j === i }));
      if (name === "close_tab") list = list.filter((_, j) => j !== i);
      return null;
    },
    inTurn: async (steps) => {
      try {
        for (const s of steps) await s();
      } catch {
        calls.push("error");
      }
      calls.push("refresh");
    },
    closePanels: () => {},
    confirm: (c) => (asked = c),
    marks,
    saveAndClose: (id) => saved.push(id),
    settleFocus: () => {},
  };
  return {
    deps,
    calls,
    ids: () => list.map((t) => t.id),
    asked: () => asked,
    press: (label: string) => asked!.actions.find((a) => a.label === label)!.run(),
    fail: (name: string) => (failing = name),
    saved,
  };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("closing tabs", () => {
  it("closes a tab without steps at once, even one never saved", async () => {
    const f = fakeDeps([tab(1, 0, 0, true), tab(2)]);
    await requestClose(0, f.deps);
    expect(f.asked()).toBeNull();
    expect(f.calls).toEqual(["close_tab 0", "refresh"]);
  });

  it("asks about unsaved steps; the danger closes the tab it asked about even after the list moved", async () => {
    const f = fakeDeps([tab(1), tab(2, 3, 3), tab(3)]);
    await requestClose(1, f.deps);
    expect(f.asked()!.title).toBe("Save changes before closing?");
    expect(f.asked()!.body.startsWith("t2.csv has 3 changes that are not saved.")).toBe(true);
    expect(f.asked()!.actions.map((a) => [a.label, !!a.danger, !!a.accent])).toEqual([
      ["Close without saving", true, false],
      ["Save and close", false, true],
    ]);
    await f.deps.call("close_tab", 0);
    f.press("Close without saving");
    await settle();
    expect(f.ids()).toEqual([3]);
    f.press("Save and close");
    expect(f.saved).toEqual([2]);
  });

  it("does not ask for a tab saved at its current step", async () => {
    const marks = new SavedMarks();
    marks.mark(2, 3);
    const f = fakeDeps([tab(1), tab(2, 3, 3)], marks);
    await requestClose(1, f.deps);
    expect(f.asked()).toBeNull();
    expect(f.ids()).toEqual([1]);
  });

  it("closes several from the highest index down, asking once when one of them is unsaved", async () => {
    const f = fakeDeps([tab(1, 0, 0, true), tab(2), tab(3, 2, 2), tab(4)]);
    await closeMany([1, 2, 3], f.deps);
    expect(f.asked()!.title).toBe("Close 3 tabs?");
    expect(f.asked()!.body.startsWith("One of them has changes")).toBe(true);
    expect(f.asked()!.actions.map((a) => a.label)).toEqual(["Close without saving"]);
    expect(f.calls).toEqual([]);
    f.press("Close without saving");
    await settle();
    expect(f.calls).toEqual(["close_tab 3", "close_tab 2", "close_tab 1", "refresh"]);
    expect(f.ids()).toEqual([1]);
  });

  it("closes several without asking when none is unsaved, and stops at the first failure", async () => {
    const f = fakeDeps([tab(1), tab(2), tab(3)]);
    f.fail("close_tab");
    await closeMany([0, 2], f.deps);
    expect(f.asked()).toBeNull();
    expect(f.calls).toEqual(["close_tab 2", "error", "refresh"]);
  });
});

describe("switching, moving and saving before closing", () => {
  it("switches, and moves only to another place", async () => {
    const f = fakeDeps([tab(1, 0, 0, true), tab(2)]);
    await switchTab(1, f.deps);
    await moveTab(1, 1, f.deps);
    await moveTab(0, 1, f.deps);
    expect(f.calls).toEqual(["switch_tab 1", "refresh", "move_tab 0 1", "refresh"]);
  });

  it.each([
    ["a saved inactive tab", true, null, ["switch_tab 1", "refresh", "save", "close_tab 1", "refresh"], [1]],
    ["a failed save", false, null, ["switch_tab 1", "refresh", "save"], [1, 2]],
    ["a failed switch", true, "switch_tab", ["switch_tab 1", "error", "refresh"], [1, 2]],
  ])("save and close of %s", async (_, saves, failing, calls, left) => {
    const f = fakeDeps([tab(1, 0, 0, true), tab(2, 2, 2)]);
    if (failing) f.fail(failing);
    await saveThenClose(2, f.deps, async () => {
      f.calls.push("save");
      return saves;
    });
    expect(f.calls).toEqual(calls);
    expect(f.ids()).toEqual(left);
  });

  it("save and close leaves the tab that was active before inactive", async () => {
    const f = fakeDeps([tab(1, 0, 0, true), tab(2, 2, 2), tab(3)]);
    await saveThenClose(2, f.deps, async () => true);
    expect(f.deps.tabs().map((t) => [t.id, t.active])).toEqual([
      [1, false],
      [3, false],
    ]);
  });
});
