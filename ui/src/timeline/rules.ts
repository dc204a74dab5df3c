// The timeline's footer buttons, its step menus and its row titles, worked out from what the panel knows.
import type { StepNode } from "../commands/status";

export const RECIPES_KEY = "zarnu.timeline.recipes";
export const ROW_HINT = "Click to return here · double-click to name it";
export const PANEL_INFO =
  "Save active edits as a recipe to automate tasks, or apply a saved recipe to replay edits on this sheet.";
export const RECIPES_TIP = "Save these steps as a recipe, then replay them on another file or on other open tabs.";

export interface Button {
  label: string;
  title: string;
  disabled: boolean;
}

// `steps` counts the steps on the current path besides the origin.
export function footerButtons(steps: number, tabCount: number): { save: Button; load: Button; apply: Button } {
  const save: Button =
    steps === 0
      ? { label: "Save", title: "There are no steps to save yet", disabled: true }
      : { label: "Save", title: "Save these steps as a recipe file", disabled: false };
  const load: Button = { label: "Import", title: "Open a saved recipe and replay it on this sheet", disabled: false };
  const label = steps === 0 ? "Apply from other tab" : "Apply to other tabs";
  const apply: Button =
    tabCount < 2
      ? { label, title: "Open the other files in their own tabs to apply these steps to them", disabled: true }
      : steps === 0
        ? { label, title: "This tab has no steps yet. Take them from a tab that does.", disabled: false }
        : { label, title: "Apply these steps to as many open tabs as you pick, in one go", disabled: false };
  return { save, load, apply };
}

export function recipesShown(stored: string | null): boolean {
  return stored !== "0";
}

export interface StepActions {
  jump(id: number): void;
  startNaming(id: number): void;
  remove(id: number): void;
  saveRecipe?: (upTo: number) => void;
}

export interface StepMenuItem {
  label: string;
  run: () => void;
}

// The origin can only be returned to: it cannot be renamed, removed or be the end of a recipe.
export function stepMenu(node: StepNode, act: StepActions): StepMenuItem[] {
  const origin = node.parent === null || node.parent === undefined;
  const items: StepMenuItem[] = [];
  if (!origin && act.saveRecipe) {
    const save = act.saveRecipe;
    items.push({ label: "Save recipe up to this step", run: () => save(node.id) });
  }
  items.push({ label: "Jump to this step", run: () => act.jump(node.id) });
  if (!origin) {
    items.push({ label: "Rename step", run: () => act.startNaming(node.id) });
    items.push({ label: "Delete this step", run: () => act.remove(node.id) });
  }
  return items;
}

// The name to send after naming a step, or undefined when nothing changed (a blank text clears the name).
export function nameToSend(text: string, current: string | null | undefined): string | null | undefined {
  const next = text.trim() === "" ? null : text.trim();
  const before = current === undefined || current === null || current === "" ? null : current;
  return next === before ? undefined : next;
}

export function rowTitle(label: string): string {
  return `${label}\n\n${ROW_HINT}`;
}

export function foldTitle(count: number): string {
  return `${count} steps from one action\n\nClick to return to this point`;
}
