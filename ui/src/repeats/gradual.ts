// Draws a long list in parts, so that hundreds of groups never hold the window at once: the first screenful in
// the same drawing as the reply that brings the list, then the rest in as few chunks as keep each one short, one task
// after another. A chunk's size comes from what the drawing before cost each of its new items (its render and the
// writing of them into the page, timed from the render's start to the page written), times what the style, layout
// and paint that follow add: the frame after the reply also redraws the dialog grown to its new size, which is no
// cost of the items, so it is left out of the measure.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

// More than the tallest dialog shows at once.
export const FIRST_SLICE = 12;
const LEAST_SLICE = 4;
// The work one chunk may cost the page, well inside the 100 ms a task may hold the window.
const CHUNK_BUDGET_MS = 40;
// The page's style, layout and paint of new items against their render: items out of sight are neither laid out
// nor painted, so about as much again, with room to spare.
const PAGE_FACTOR = 3;

export function useGradual(total: number, resetKey: unknown): number {
  const [drawn, setDrawn] = useState({ key: resetKey, shown: Math.min(total, FIRST_SLICE) });
  // A new list starts at its first screenful in this very drawing, not one drawing later.
  let shown = drawn.shown;
  if (drawn.key !== resetKey) {
    shown = Math.min(total, FIRST_SLICE);
    setDrawn({ key: resetKey, shown });
  }
  // When this drawing began, how many items the page held before it, and what each new one cost.
  const renderAt = useRef(0);
  renderAt.current = performance.now();
  const before = useRef({ key: resetKey as unknown, shown: 0 });
  const perItem = useRef(0);
  useLayoutEffect(() => {
    const had = before.current.key === resetKey ? before.current.shown : 0;
    const added = Math.min(shown, total) - had;
    if (added > 0) perItem.current = (performance.now() - renderAt.current) / added;
    before.current = { key: resetKey, shown: Math.min(shown, total) };
  }, [shown, total, resetKey]);
  useEffect(() => {
    if (shown >= total) return;
    let timer = 0;
    const chunk = () => {
      timer = window.setTimeout(() => {
        const slice = Math.max(LEAST_SLICE, Math.floor(CHUNK_BUDGET_MS / Math.max(perItem.current * PAGE_FACTOR, 0.01)));
        // Drawn now, in this task, so that the next chunk is sized from it.
        flushSync(() => setDrawn((d) => (d.key === resetKey ? { ...d, shown: Math.min(total, d.shown + slice) } : d)));
      }, 0);
    };
    // The first chunk waits for the frame after the reply's: that one repaints the dialog grown to its new size,
    // and a chunk drawn just before it would hold the window for both.
    const frame = shown <= FIRST_SLICE ? requestAnimationFrame(chunk) : 0;
    if (!frame) chunk();
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [shown, total, resetKey]);
  return Math.min(shown, total);
}
