import { describe, expect, it } from "vitest";
import { canConfirm, initialTicks, tickedSteps, withSource, type RecipeInput } from "../../src/flows/ticks";

const steps = (n: number) => Array.from({ length: n }, (_, i) => ({ label: `step ${i + 1}`, kind: "sort" }));

describe("the recipe dialog's ticks", () => {
  it("ticks the first n steps in save and apply modes, never more than there are", () => {
    for (const mode of ["save", "apply"] as const) {
      const t = initialTicks({ mode, steps: steps(10), initial: 3 });
      expect(tickedSteps(t)).toEqual([0, 1, 2]);
      expect(t.steps).toHaveLength(10);
      expect(tickedSteps(initialTicks({ mode, steps: steps(2), initial: 5 }))).toEqual([0, 1]);
      expect(tickedSteps(initialTicks({ mode, steps: steps(4) }))).toEqual([0, 1, 2, 3]);
      expect(canConfirm(mode, { source: null, steps: [false, false], targets: [] })).toBe(false);
      expect(canConfirm(mode, { source: null, steps: [false, true], targets: [] })).toBe(true);
    }
  });

  const tabs = [
    { id: 10, name: "a.csv", steps: steps(2) },
    { id: 11, name: "b.csv", steps: steps(3) },
    { id: 12, name: "c.csv", steps: [] },
    { id: 13, name: "d.csv", steps: steps(1) },
  ];

  it("in tabs mode starts on the given source, else the first tab with steps, with every other tab a target", () => {
    const given = initialTicks({ mode: "tabs", tabs, source: 13 });
    expect(given).toEqual({ source: 13, steps: [true], targets: [10, 11, 12] });
    const first = initialTicks({ mode: "tabs", tabs: [tabs[2]!, tabs[1]!, tabs[0]!] });
    expect(first.source).toBe(11);
    expect(first.targets).toEqual([12, 10]);
  });

  it("re-ticks every step and makes every other tab a target when the source changes", () => {
    const input: RecipeInput = { mode: "tabs", tabs, source: 10, initial: 1 };
    expect(tickedSteps(initialTicks(input))).toEqual([0]);
    const changed = withSource(input, 11);
    expect(changed).toEqual({ source: 11, steps: [true, true, true], targets: [10, 12, 13] });
    expect(canConfirm("tabs", changed)).toBe(true);
    expect(canConfirm("tabs", { ...changed, targets: [] })).toBe(false);
  });

  it("keeps the only target when the current tab takes steps from another", () => {
    const input: RecipeInput = { mode: "tabs", tabs, onlyTarget: 12 };
    expect(initialTicks(input)).toEqual({ source: 10, steps: [true, true], targets: [12] });
    expect(withSource(input, 13).targets).toEqual([12]);
  });
});
