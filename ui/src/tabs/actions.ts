// Switching, moving and closing tabs. Every call goes through the root's queue, so it waits for operations sent
// before it, and ends with a refresh; a tab is found again by its id when a confirmation comes back later.
import type { Choice } from "../components/ChoiceDialog";
import type { TabStatus } from "../commands/status";
import { closeManyWording, closeOneWording, unsaved, type SavedMarks } from "./rules";

export interface TabDeps {
  // The tabs as the last status lists them.
  tabs(): readonly TabStatus[];
  call(name: string, ...args: unknown[]): Promise<unknown>;
  // The calls one after another, the first failure shown and the rest skipped, then a refresh.
  inTurn(calls: ReadonlyArray<() => Promise<unknown>>): Promise<void>;
  // The summary panel and any rail but the skipped lines close when the tab changes.
  closePanels(): void;
  confirm(choice: { title: string; body: string; actions: Choice[] }): void;
  marks: SavedMarks;
  // The confirmation's "Save and close" (see saveThenClose).
  saveAndClose(id: number): void;
  // After a switch or a close: the keyboard focus goes back to the sheet when what held it went away.
  settleFocus(): void;
}

export async function switchTab(index: number, deps: TabDeps): Promise<void> {
  await deps.inTurn([() => deps.call("switch_tab", index).then(() => deps.closePanels())]);
  deps.settleFocus();
}

export async function closeTab(index: number, deps: TabDeps): Promise<void> {
  await deps.inTurn([() => deps.call("close_tab", index).then(() => deps.closePanels())]);
  deps.settleFocus();
}

export function moveTab(from: number, to: number, deps: TabDeps): Promise<void> {
  if (from === to) return Promise.resolve();
  return deps.inTurn([() => deps.call("move_tab", from, to)]);
}

function indexOf(deps: TabDeps, id: number): number {
  return deps.tabs().findIndex((t) => t.id === id);
}

// Switches to the tab when it is not active, saves it, and closes it only when the save succeeded. `save` saves
// the active tab in place and shows its own failure.
export async function saveThenClose(id: number, deps: TabDeps, save: () => Promise<boolean>): Promise<void> {
  const at = indexOf(deps, id);
  if (at < 0) return;
  // The switch's own success decides, not a status that may not have caught up with it yet.
  let active = deps.tabs()[at]!.active;
  if (!active) {
    await deps.inTurn([
      () =>
        deps.call("switch_tab", at).then(() => {
          active = true;
          deps.closePanels();
        }),
    ]);
  }
  if (!active) return;
  if (!(await save())) return;
  const now = indexOf(deps, id);
  if (now >= 0) await closeTab(now, deps);
}

export function requestClose(index: number, deps: TabDeps): Promise<void> {
  const tab = deps.tabs()[index];
  if (!tab) return Promise.resolve();
  if (!unsaved(tab, deps.marks)) return closeTab(index, deps);
  const { title, body } = closeOneWording(tab.name, tab.steps);
  deps.confirm({
    title,
    body,
    actions: [
      {
        label: "Close without saving",
        danger: true,
        run: () => {
          const at = indexOf(deps, tab.id);
          if (at >= 0) void closeTab(at, deps);
        },
      },
      { label: "Save and close", accent: true, run: () => deps.saveAndClose(tab.id) },
    ],
  });
  return Promise.resolve();
}

// Closes from the highest index down so the indexes still to close stay valid; asks once when any has unsaved
// changes.
export function closeMany(indexes: readonly number[], deps: TabDeps): Promise<void> {
  const tabs = deps.tabs();
  const chosen = [...new Set(indexes)].filter((i) => tabs[i] !== undefined);
  if (chosen.length === 0) return Promise.resolve();
  const ids = chosen.map((i) => tabs[i]!.id);
  const closeAll = () => {
    const now = deps.tabs();
    const at = ids.map((id) => now.findIndex((t) => t.id === id)).filter((i) => i >= 0);
    at.sort((a, b) => b - a);
    return deps
      .inTurn(at.map((i) => () => deps.call("close_tab", i)).concat([async () => deps.closePanels()]))
      .then(() => deps.settleFocus());
  };
  const count = chosen.filter((i) => unsaved(tabs[i]!, deps.marks)).length;
  if (count === 0) return closeAll();
  const { title, body } = closeManyWording(chosen.length, count);
  deps.confirm({ title, body, actions: [{ label: "Close without saving", danger: true, run: () => void closeAll() }] });
  return Promise.resolve();
}
