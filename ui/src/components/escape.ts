// One Escape key for every overlay: only the most recently opened one hears it.
import { useEffect, useRef } from "react";

type Handler = () => void;
const escapeStack: Array<{ current: Handler }> = [];

function onKey(e: KeyboardEvent): void {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  const top = escapeStack.at(-1);
  if (!top) return;
  e.preventDefault();
  top.current();
}

export function pushEscape(handler: { current: Handler }): () => void {
  if (escapeStack.length === 0) window.addEventListener("keydown", onKey);
  escapeStack.push(handler);
  return () => {
    const i = escapeStack.lastIndexOf(handler);
    if (i >= 0) escapeStack.splice(i, 1);
    if (escapeStack.length === 0) window.removeEventListener("keydown", onKey);
  };
}

export function escapeDepth(): number {
  return escapeStack.length;
}

// While active, `handler` is the top of the stack; its latest version is the one called.
export function useEscape(handler: Handler, active = true): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => (active ? pushEscape(ref) : undefined), [active]);
}
