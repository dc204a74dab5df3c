// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { MenuItem } from "../../src/components/ContextMenu";
import type { StepNode } from "../../src/commands/status";
import { TimelinePanel, type RecipeActions } from "../../src/timeline/TimelinePanel";
import { host, root } from "./page";

function step(id: number, parent: number | null, kind: string, target = "", name: string | null = null): StepNode {
  return { id, parent, label: id === 0 ? "Opened a.csv" : `${kind} ${target}`.trim(), kind, target, name };
}
// The origin, a sort, five masks, then a branch: going back to the sort and recording a filter.
const NODES: StepNode[] = [
  step(0, null, "origin"),
  step(1, 0, "sort", "amount"),
  ..."abcde".split("").map((c, i) => step(i + 2, i + 1, "mask", c)),
  step(7, 6, "filter", "region", "Before the split"),
];

let events: string[];
let menu: readonly MenuItem[] | null;

beforeEach(() => {
  events = [];
  menu = null;
  localStorage.clear();
});

const recipes: RecipeActions = {
  onSaveRecipe: (upTo) => events.push(`save ${upTo ?? "all"}`),
  onImportRecipe: () => events.push("import"),
  onApplyToTabs: () => events.push("apply"),
};
function draw(nodes: StepNode[], current: number, tabCount = 2, withRecipes = true) {
  act(() =>
    root.render(
      <TimelinePanel
        nodes={nodes}
        current={current}
        tabCount={tabCount}
        onJump={(id) => events.push(`jump ${id}`)}
        onRename={(id, name) => events.push(`rename ${id} ${JSON.stringify(name)}`)}
        onDelete={(id) => events.push(`delete ${id}`)}
        onClose={() => events.push("close")}
        openContextMenu={(_x, _y, items) => (menu = items)}
        {...(withRecipes ? { recipes } : {})}
      />,
    ),
  );
}
const rows = () => [...host.querySelectorAll<HTMLElement>(".tl-list > li")];
const row = (id: number) => host.querySelector<HTMLElement>(`.tl-list > li[data-step="${id}"]`)!;
function fire(el: Element, event: Event) {
  act(() => {
    el.dispatchEvent(event);
  });
}
function type(input: HTMLInputElement, text: string, key: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  fire(input, new KeyboardEvent("keydown", { key, bubbles: true }));
}

describe("the timeline panel", () => {
  it("folds the masks into one line that jumps to the last of them and opens to show them", () => {
    draw(NODES, 6);
    expect(rows().map((r) => r.querySelector(".tl-text")!.textContent)).toEqual([
      "Opened a.csv",
      "sort amount",
      "Masked 5 columns: a, b and 3 more",
      "Before the splitfilter region",
    ]);
    const fold = row(6);
    expect(fold.classList.contains("active")).toBe(true);
    expect(fold.title).toBe("5 steps from one action\n\nClick to return to this point");
    expect(row(7).className.split(" ")).toEqual(expect.arrayContaining(["ahead", "named"]));
    expect(row(7).querySelector(".tl-star")).not.toBeNull();
    act(() => fold.querySelector<HTMLElement>(".tl-text")!.click());
    expect(events).toEqual(["jump 6"]);
    act(() => fold.querySelector<HTMLButtonElement>(".tl-twist")!.click());
    expect(fold.classList.contains("active")).toBe(false);
    expect(host.querySelectorAll(".tl-step.sub")).toHaveLength(5);
    expect(host.querySelector(".tl-step.sub.active")!.getAttribute("data-step")).toBe("6");
    expect(fold.querySelector(".tl-twist")!.getAttribute("aria-label")).toBe("Collapse");
  });

  it("draws a faded branch with elbows after going back and recording", () => {
    const nodes = [...NODES.slice(0, 3), step(3, 1, "sort", "date")];
    draw(nodes, 3);
    expect(row(2).className).toContain("ahead");
    expect(row(3).className).toContain("active");
    expect([2, 3].map((id) => [...row(id).querySelectorAll(".tl-rail")].map((r) => r.className))).toEqual([
      ["tl-rail elbow-down"],
      ["tl-rail elbow"],
    ]);
    expect(row(1).querySelectorAll(".tl-rail")).toHaveLength(0);
  });

  it.each([
    ["blanks clear the name", "   ", "Enter", ['rename 7 null']],
    ["the same name sends nothing", "Before the split", "Enter", []],
    ["a new name is trimmed", "  Checked ", "Enter", ['rename 7 "Checked"']],
    ["Escape gives up", "Other", "Escape", []],
  ])("naming by double-click: %s", (_, text, key, sent) => {
    draw(NODES, 7);
    fire(row(7), new MouseEvent("dblclick", { bubbles: true }));
    const input = row(7).querySelector<HTMLInputElement>("input")!;
    expect(input.placeholder).toBe("Name this point");
    type(input, text, key);
    expect(events).toEqual(sent);
    expect(row(7).querySelector("input")).toBeNull();
  });

  it("never names the origin, and offers it only a jump", () => {
    draw(NODES, 7);
    fire(row(0), new MouseEvent("dblclick", { bubbles: true }));
    expect(row(0).querySelector("input")).toBeNull();
    fire(row(0), new MouseEvent("contextmenu", { bubbles: true }));
    expect(menu!.map((m) => ("label" in m ? m.label : "-"))).toEqual(["Jump to this step"]);
    fire(row(6), new MouseEvent("contextmenu", { bubbles: true }));
    const items = menu!.filter((m): m is { label: string; run: () => void } => "run" in m);
    expect(items.map((m) => m.label)).toEqual([
      "Save recipe up to this step",
      "Jump to this step",
      "Rename step",
      "Delete this step",
    ]);
    items[0]!.run();
    items[3]!.run();
    expect(events).toEqual(["save 6", "delete 6"]);
  });

  it("hides the recipe buttons when asked and remembers it; without recipe actions there is no footer", () => {
    draw(NODES.slice(0, 1), 0, 1);
    const buttons = () => [...host.querySelectorAll<HTMLButtonElement>(".tl-foot-buttons button")];
    expect(buttons().map((b) => [b.textContent, b.disabled])).toEqual([
      ["Save", true],
      ["Import", false],
      ["Apply from other tab", true],
    ]);
    act(() => host.querySelector<HTMLButtonElement>(".tl-recipes")!.click());
    expect(buttons()).toHaveLength(0);
    expect(localStorage.getItem("zarnu.timeline.recipes")).toBe("0");
    expect(host.querySelector(".tl-recipes")!.getAttribute("title")).toBe("Show the recipe buttons");
    draw(NODES, 7, 2, false);
    expect(host.querySelector(".tl-foot")).toBeNull();
    expect(host.querySelector(".info-tip")).toBeNull();
  });
});
