// The window's key handler: resolves each press and carries the command out, keeping the press's default
// when there is nothing to do.
import { useEffect, useRef } from "react";
import { resolveShortcut, runShortcut } from "./shortcuts";
import type { MenuActions, MenuState } from "./types";

export function useShortcuts(state: MenuState, actions: MenuActions): void {
  // The latest state and actions, so the listener is registered once and never sees stale ones.
  const latest = useRef({ state, actions });
  latest.current = { state, actions };
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const word = resolveShortcut(e);
      if (!word) return;
      // Undo and redo in a text box are the box's own, not steps of the file.
      if ((word === "undo" || word === "redo") && inTextBox(e.target)) return;
      if (runShortcut(word, latest.current.state, latest.current.actions)) e.preventDefault();
    };
    window.addEventListener("keydown", down);
    return () => window.removeEventListener("keydown", down);
  }, []);
}

function inTextBox(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  if (tag === "TEXTAREA" || target.isContentEditable) return true;
  if (tag !== "INPUT") return false;
  const type = (target as HTMLInputElement).type;
  return !["checkbox", "radio", "button", "submit", "reset", "range", "color", "file"].includes(type);
}
