// The tab actions bound to the root's services, for the tab bar, the File menu and the shortcuts.
import { useMemo, useRef, type RefObject } from "react";
import { run } from "../commands/call";
import type { Choice } from "../components/ChoiceDialog";
import type { Status } from "../commands/status";
import { closeMany, closeTab, moveTab, requestClose, saveThenClose, switchTab, type TabDeps } from "./actions";
import { savedMarks } from "./rules";

export const SAVE_NOT_YET =
  "Saving changes into the file is not available in this version of Zarnu yet, so the tab stays open.";

export interface TabRoot {
  statusRef: RefObject<Status | null>;
  runInTurn(calls: ReadonlyArray<() => Promise<unknown>>): Promise<void>;
  confirm(choice: { title: string; body: string; actions: Choice[] }): void;
  showAdvice(text: string): void;
  closePanels(): void;
  // Saves the active tab in place and says whether it worked; none until saving in place exists.
  saveInPlace?: () => Promise<boolean>;
}

// The sheet takes the keys again when what held them (a closed tab's button, a closed dialog) went away.
function settleFocus(): void {
  requestAnimationFrame(() => {
    const active = document.activeElement;
    if (active && active !== document.body) return;
    document.querySelector<HTMLElement>('.grid [role="grid"]')?.focus();
  });
}

export function useTabActions(root: TabRoot) {
  // The latest services, read when an action runs, so the actions themselves never change.
  const latest = useRef(root);
  latest.current = root;
  return useMemo(() => {
    const deps: TabDeps = {
      tabs: () => latest.current.statusRef.current?.tabs ?? [],
      call: run,
      inTurn: (calls) => latest.current.runInTurn(calls),
      closePanels: () => latest.current.closePanels(),
      confirm: (c) => latest.current.confirm(c),
      marks: savedMarks,
      saveAndClose: (id) => {
        const save = latest.current.saveInPlace;
        if (save) void saveThenClose(id, deps, save);
        else latest.current.showAdvice(SAVE_NOT_YET);
      },
      settleFocus,
    };
    return {
      switchTab: (i: number) => switchTab(i, deps),
      closeTab: (i: number) => closeTab(i, deps),
      requestClose: (i: number) => requestClose(i, deps),
      closeMany: (list: readonly number[]) => closeMany(list, deps),
      moveTab: (from: number, to: number) => moveTab(from, to, deps),
    };
  }, []);
}
