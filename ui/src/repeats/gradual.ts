// Draws a long list in parts, so that hundreds of groups never hold the window at once: the first screenful in
// the same drawing as the reply that brings the list, then the rest in chunks, one a frame, each drawn once the
// frame before is painted and sized so that the page's own work for it (its render and the style, layout and paint
// that follow) stays short.
import { useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

// More than the tallest dialog shows at once.
export const FIRST_SLICE = 12;
const LEAST_SLICE = 4;
const MOST_SLICE = 250;
// The work one chunk may cost the page, well inside the 100 ms a task may hold the window.
const CHUNK_BUDGET_MS = 40;

// The next chunk's size from what the one before cost the page: in proportion to the budget, at most doubling (a
// chunk that drew fast may have been the cheap kind).
function nextSlice(slice: number, costMs: number): number {
  return Math.max(LEAST_SLICE, Math.min(MOST_SLICE, 2 * slice, Math.floor((slice * CHUNK_BUDGET_MS) / Math.max(costMs, 1))));
}

export function useGradual(total: number, resetKey: unknown): number {
  const [drawn, setDrawn] = useState({ key: resetKey, shown: Math.min(total, FIRST_SLICE) });
  // A new list starts at its first screenful in this very drawing, not one drawing later.
  let shown = drawn.shown;
  if (drawn.key !== resetKey) {
    shown = Math.min(total, FIRST_SLICE);
    setDrawn({ key: resetKey, shown });
  }
  const slice = useRef(FIRST_SLICE);
  // The render of the chunk before, in ms; none for the first screenful, drawn with the reply.
  const rendered = useRef<number | null>(null);
  const keyOfSlice = useRef(resetKey);
  // Asked for before the drawing is painted, so that the frame that paints it is the one measured and the next chunk
  // goes in as soon as it is painted, in time for the frame after.
  useLayoutEffect(() => {
    if (keyOfSlice.current !== resetKey) {
      keyOfSlice.current = resetKey;
      rendered.current = null;
      slice.current = FIRST_SLICE;
    }
    if (shown >= total) return;
    // A timer set in a frame's callbacks runs once that frame's style, layout and paint are done: the time to it is
    // what drawing the last chunk cost. The first screenful's frame also lays out and paints the rest of what the
    // reply brought (the dialog growing to hold the list), so the chunk after it is only twice as large.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      const painting = performance.now();
      timer = setTimeout(() => {
        slice.current =
          rendered.current === null
            ? Math.min(MOST_SLICE, 2 * slice.current)
            : nextSlice(slice.current, rendered.current + performance.now() - painting);
        const began = performance.now();
        // Drawn now, in this task, so that its render is measured here.
        flushSync(() => setDrawn((d) => (d.key === resetKey ? { ...d, shown: Math.min(total, d.shown + slice.current) } : d)));
        rendered.current = performance.now() - began;
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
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
