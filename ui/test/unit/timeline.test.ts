import { describe, expect, it } from "vitest";
import type { StepNode } from "../../src/commands/status";
import {
  MAX_RAILS,
  currentPath,
  foldRows,
  foldSummary,
  folded,
  layoutSteps,
  railCells,
  stepsOnPath,
} from "../../src/timeline/layout";
import { footerButtons, nameToSend, stepMenu } from "../../src/timeline/rules";

const origin: StepNode = { id: 0, parent: null, label: "Opened a.csv", kind: "origin", target: "", name: null };
function step(id: number, parent: number, kind = "filter", target = "", name: string | null = null): StepNode {
  return { id, parent, label: `step ${id}`, kind, target, name };
}
function chain(n: number, kind = "filter"): StepNode[] {
  return [origin, ...Array.from({ length: n }, (_, i) => step(i + 1, i, kind, `c${i + 1}`))];
}
const ids = (rows: { node: StepNode }[]) => rows.map((r) => r.node.id);

describe("timeline layout", () => {
  it("draws a straight history with no rails", () => {
    const rows = layoutSteps(chain(10));
    expect(ids(rows)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(rows.every((r) => r.rails.length === 0 && !r.branchStart && r.last)).toBe(true);
  });

  it("shows three undone steps as a branch beside the step recorded after going back", () => {
    const nodes = [...chain(10), step(11, 7, "sort")];
    const rows = layoutSteps(nodes);
    expect(ids(rows)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
    const by = new Map(rows.map((r) => [r.node.id, r]));
    expect(by.get(8)).toMatchObject({ rails: [true], branchStart: true, last: false });
    expect(by.get(9)).toMatchObject({ rails: [true], branchStart: false, last: false });
    expect(by.get(11)).toMatchObject({ rails: [false], branchStart: true, last: true });
    expect([8, 9, 10, 11].map((id) => railCells(by.get(id)!))).toEqual([["elbow-down"], ["rail"], ["rail"], ["elbow"]]);
    const path = currentPath(nodes, 11);
    expect([8, 9, 10].some((id) => path.has(id))).toBe(false);
    expect(stepsOnPath(path)).toBe(8);
  });

  it("lists children in the status's order, depth first", () => {
    const nodes = [origin, step(1, 0), step(2, 0), step(3, 1), step(4, 1), step(5, 2)];
    const rows = layoutSteps(nodes);
    expect(ids(rows)).toEqual([0, 1, 3, 4, 2, 5]);
    expect(rows.map((r) => r.rails)).toEqual([[], [true], [true, true], [true, false], [false], [false]]);
  });

  it("draws at most eight rail levels, with no elbow past them", () => {
    // Each level branches into a leaf and the next level.
    const nodes: StepNode[] = [origin];
    let parent = 0;
    for (let d = 1; d <= 10; d++) {
      nodes.push(step(100 + d, parent));
      nodes.push(step(d, parent));
      parent = d;
    }
    const rows = layoutSteps(nodes);
    const deepest = rows.find((r) => r.node.id === 10)!;
    expect(deepest.rails).toHaveLength(10);
    expect(railCells(deepest)).toHaveLength(MAX_RAILS);
    expect(railCells(deepest)).not.toContain("elbow");
    const eighth = rows.find((r) => r.node.id === 8)!;
    expect(railCells(eighth)).toEqual([...Array(7).fill("space"), "elbow"]);
    const leaf = rows.find((r) => r.node.id === 103)!;
    expect(railCells(leaf)).toEqual(["space", "space", "elbow-down"]);
  });

  it("lists nothing without a root, and survives a cycle", () => {
    expect(layoutSteps([step(1, 2), step(2, 1)])).toEqual([]);
    expect(ids(layoutSteps([origin, step(1, 0), { ...step(0, 1), parent: 1 }]))).toEqual([0, 1]);
  });

  it("walks a very long history without running out of stack", () => {
    expect(layoutSteps(chain(50000))).toHaveLength(50001);
  });
});

describe("timeline folds", () => {
  it("folds five masks into one line headed by the last", () => {
    const nodes = [origin, ..."abcde".split("").map((c, i) => step(i + 1, i, "mask", c))];
    const groups = foldRows(layoutSteps(nodes));
    expect(groups).toHaveLength(2);
    expect(folded(groups[1]!)).toBe(true);
    expect(groups[1]!.head.node.id).toBe(5);
    expect(groups[1]!.summary).toBe("Masked 5 columns: a, b and 3 more");
  });

  it.each([
    ["two masks", [["mask"], ["mask"]], [1, 1, 1]],
    ["a named step inside a run", [["mask"], ["mask"], ["mask", "kept"], ["mask"], ["mask"]], [1, 1, 1, 1, 1, 1]],
    ["a run broken by another kind", [["edit"], ["edit"], ["edit"], ["sort"], ["edit"], ["edit"]], [1, 3, 1, 1, 1]],
    ["a kind that never folds", [["filter"], ["filter"], ["filter"]], [1, 1, 1, 1]],
  ])("%s", (_, kinds, sizes) => {
    const nodes: StepNode[] = [origin];
    (kinds as string[][]).forEach(([kind, name], i) => nodes.push(step(i + 1, i, kind, `c${i}`, name ?? null)));
    expect(foldRows(layoutSteps(nodes)).map((g) => g.members.length)).toEqual(sizes);
  });

  it("never folds steps inside a branch", () => {
    const nodes = [origin, step(1, 0, "sort"), step(2, 0, "mask", "a"), step(3, 2, "mask", "b")];
    nodes.push(step(4, 3, "mask", "c"), step(5, 4, "mask", "d"));
    const groups = foldRows(layoutSteps(nodes));
    expect(groups.every((g) => g.members.length === 1)).toBe(true);
  });

  it.each([
    ["mask", ["a", "b", "c"], "Masked 3 columns: a, b, c"],
    ["unmask", ["a", "b", "c", "d"], "Unmasked 4 columns: a, b and 2 more"],
    ["drop", ["x", "", "y"], "Dropped 3 columns: x, y"],
    ["edit", ["amount", "amount", "amount", "note"], "Edited 4 cells in amount, note"],
    ["fill", ["amount", "amount", "amount"], "Filled cells in amount"],
    ["filter", ["a", "b", "c"], "3 steps"],
  ])("summarises %s steps over %j", (kind, targets, text) => {
    expect(foldSummary(kind, targets.map((t, i) => step(i + 1, i, kind, t)))).toBe(text);
  });
});

describe("timeline footer and menus", () => {
  it.each([
    [0, 1, true, "There are no steps to save yet", "Apply from other tab", true, "Open the other files"],
    [0, 3, true, "There are no steps to save yet", "Apply from other tab", false, "This tab has no steps yet."],
    [2, 1, false, "Save these steps as a recipe file", "Apply to other tabs", true, "Open the other files"],
    [2, 2, false, "Save these steps as a recipe file", "Apply to other tabs", false, "Apply these steps to as many"],
  ])("with %i steps and %i tabs", (steps, tabs, saveOff, saveTitle, apply, applyOff, applyTitle) => {
    const b = footerButtons(steps, tabs);
    const seen = [b.save.disabled, b.save.title, b.apply.label, b.apply.disabled];
    expect(seen).toEqual([saveOff, saveTitle, apply, applyOff]);
    expect(b.apply.title.startsWith(applyTitle)).toBe(true);
  });

  it("offers the origin only a jump, and other steps the whole menu", () => {
    const act = { jump: () => {}, startNaming: () => {}, remove: () => {}, saveRecipe: () => {} };
    expect(stepMenu(origin, act).map((i) => i.label)).toEqual(["Jump to this step"]);
    expect(stepMenu(step(3, 2), act).map((i) => i.label)).toEqual([
      "Save recipe up to this step",
      "Jump to this step",
      "Rename step",
      "Delete this step",
    ]);
    const { saveRecipe: _, ...withoutRecipes } = act;
    expect(stepMenu(step(3, 2), withoutRecipes).map((i) => i.label)).not.toContain("Save recipe up to this step");
  });

  it.each([
    ["  Before totals ", null, "Before totals"],
    ["   ", "Before totals", null],
    ["", null, undefined],
    ["Before totals", "Before totals", undefined],
    [" Before totals", "Before totals", undefined],
    ["Other", "Before totals", "Other"],
  ])("naming with %j over %j sends %j", (text, current, sent) => {
    expect(nameToSend(text, current)).toBe(sent);
  });
});
