// Draws a long list in parts, so that hundreds of groups never hold the window at once: the first screenful in
// the same drawing as the reply that brings the list, then the rest in chunks one task after another, each chunk
// sized so that the page's own work for it (its render and the style, layout and paint that follow) stays short.
import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

// More than the tallest dialog shows at once.
export const FIRST_SLICE = 12;
const LEAST_SLICE = 4;
const MOST_SLICE = 250;
// The work one chunk may cost the page, well inside the 100 ms a task may hold the window.
const CHUNK_BUDGET_MS = 40;

export function useGradual(total: number, resetKey: unknown): number {
  const [drawn, setDrawn] = useState({ key: resetKey, shown: Math.min(total, FIRST_SLICE) });
  // A new list starts at its first screenful in this very drawing, not one drawing later.
  let shown = drawn.shown;
  if (drawn.key !== resetKey) {
    shown = Math.min(total, FIRST_SLICE);
    setDrawn({ key: resetKey, shown });
  }
  const slice = useRef(FIRST_SLICE);
  // When the chunk before began: the time to the next one holds its render and whatever the page drew for it.
  const began = useRef(0);
  const keyOfSlice = useRef(resetKey);
  useEffect(() => {
    if (keyOfSlice.current !== resetKey) {
      keyOfSlice.current = resetKey;
      began.current = 0;
      slice.current = FIRST_SLICE;
    }
    if (shown >= total) {
      began.current = 0;
      return;
    }
    const timer = setTimeout(() => {
      const now = performance.now();
      if (began.current > 0) {
        const cost = now - began.current;
        // In proportion to the budget, at most doubling: a chunk that drew fast may have been the cheap kind.
        slice.current = Math.max(
          LEAST_SLICE,
          Math.min(MOST_SLICE, 2 * slice.current, Math.floor((slice.current * CHUNK_BUDGET_MS) / Math.max(cost, 1))),
        );
      }
      began.current = now;
      // Drawn now, in this task, so that the next chunk's timer measures it.
      flushSync(() => setDrawn((d) => (d.key === resetKey ? { ...d, shown: Math.min(total, d.shown + slice.current) } : d)));
    }, 0);
    return () => clearTimeout(timer);
  }, [shown, total, resetKey]);
  return Math.min(shown, total);
}

// Tells each element once it comes within a screen of being seen in its scroll box, through one observer per box:
// a part too costly to draw for hundreds of items at once (a table of rows) waits until it may be looked at.
// Where the page has no IntersectionObserver, at once.
const watching = new WeakMap<Element | Document, { observer: IntersectionObserver; seen: Map<Element, () => void> }>();

export function whenNearView(el: Element, box: Element | null, seen: () => void): () => void {
  if (typeof IntersectionObserver === "undefined") {
    seen();
    return () => {};
  }
  const key = box ?? document;
  let w = watching.get(key);
  if (!w) {
    const calls = new Map<Element, () => void>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const e of entries) {
          if (!e.isIntersecting) continue;
          const call = calls.get(e.target);
          calls.delete(e.target);
          observer.unobserve(e.target);
          call?.();
        }
      },
      { root: box, rootMargin: "100% 0px" },
    );
    w = { observer, seen: calls };
    watching.set(key, w);
  }
  const { observer, seen: calls } = w;
  calls.set(el, seen);
  observer.observe(el);
  return () => {
    calls.delete(el);
    observer.unobserve(el);
  };
}
