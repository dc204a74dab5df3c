// Draws a long list a slice per frame, so that hundreds of groups never hold the window at once: the slice grows
// while a slice's whole cost stays short and shrinks in proportion when it ran long.
import { useEffect, useRef, useState } from "react";

const FIRST_SLICE = 20;
const MOST_SLICE = 250;
const FRAME_BUDGET_MS = 50;

export function useGradual(total: number, resetKey: unknown): number {
  const [shown, setShown] = useState(Math.min(total, FIRST_SLICE));
  const slice = useRef(FIRST_SLICE);
  // When the last slice was asked for, at the start of its frame.
  const asked = useRef(0);
  useEffect(() => {
    slice.current = FIRST_SLICE;
    asked.current = 0;
    setShown(Math.min(total, FIRST_SLICE));
  }, [total, resetKey]);
  useEffect(() => {
    if (shown >= total) {
      asked.current = 0;
      return;
    }
    const frame = requestAnimationFrame(() => {
      const now = performance.now();
      // From one slice's frame to the next: its render, and the style, layout and paint the page did for it,
      // which a measure of the render alone leaves out.
      if (asked.current > 0) {
        const cost = now - asked.current;
        slice.current =
          cost > FRAME_BUDGET_MS
            ? Math.max(5, Math.floor((slice.current * FRAME_BUDGET_MS) / cost))
            : Math.min(MOST_SLICE, slice.current * 2);
      }
      asked.current = now;
      setShown((s) => Math.min(total, s + slice.current));
    });
    return () => cancelAnimationFrame(frame);
  }, [shown, total]);
  return Math.min(shown, total);
}
