// The tab bar's wording and reckoning: unsaved changes, the close confirmations, the tab menu and where a drag
// drops.
import type { TabStatus } from "../commands/status";
import { countText } from "../commands/format";

// Tab id -> the step that was current when the tab was last saved. Kept for the run of the interface only.
export class SavedMarks {
  private marks = new Map<number, number>();
  mark(tab: number, step: number): void {
    this.marks.set(tab, step);
  }
  get(tab: number): number | undefined {
    return this.marks.get(tab);
  }
}

// The one set of marks of this run: the save, export and session flows record the active tab's step here.
export const savedMarks = new SavedMarks();

export function unsaved(tab: Pick<TabStatus, "id" | "steps" | "current">, marks: SavedMarks): boolean {
  return tab.steps > 0 && marks.get(tab.id) !== tab.current;
}

export interface Wording {
  title: string;
  body: string;
}

export function closeOneWording(name: string, changes: number): Wording {
  const one = changes === 1;
  return {
    title: "Save changes before closing?",
    body:
      `${name} has ${one ? "1 change" : `${countText(changes)} changes`} that ${one ? "is" : "are"} not saved.\n\n` +
      "Save writes them into the file and keeps a copy of the original beside it the first time. " +
      `If you close without saving, ${one ? "this change is" : "these changes are"} lost.`,
  };
}

export function closeManyWording(count: number, unsavedCount: number): Wording {
  return {
    title: `Close ${countText(count)} ${count === 1 ? "tab" : "tabs"}?`,
    body:
      (unsavedCount === 1 ? "One of them has" : `${countText(unsavedCount)} of them have`) +
      " changes that are not saved.\n\n" +
      "Closing loses those changes. Your original files stay as they are.",
  };
}

export interface TabMenuEntry {
  label: string;
  disabled: boolean;
  // The indexes the entry closes.
  closes: number[];
}

export function tabMenu(index: number, count: number): TabMenuEntry[] {
  const others = [...Array(count).keys()].filter((i) => i !== index);
  const right = others.filter((i) => i > index);
  return [
    { label: "Close", disabled: false, closes: [index] },
    {
      label: `Close ${countText(others.length)} other ${others.length === 1 ? "tab" : "tabs"}`,
      disabled: others.length === 0,
      closes: others,
    },
    {
      label: `Close ${countText(right.length)} ${right.length === 1 ? "tab" : "tabs"} to the right`,
      disabled: right.length === 0,
      closes: right,
    },
  ];
}

export const DRAG_START_PX = 5;

// The tab under the pointer: the first whose right edge lies right of it, else the last.
export function dropIndex(rights: readonly number[], x: number): number {
  const i = rights.findIndex((r) => r > x);
  return i >= 0 ? i : rights.length - 1;
}

// Where the drop mark shows on the tab under the pointer: after it when the dragged tab came from its left.
export function dropSide(from: number, over: number): "after" | "before" | null {
  if (from === over) return null;
  return from < over ? "after" : "before";
}
