// Draws a long list a slice per frame, so that hundreds of groups never hold the window at once: the slice grows
// while a frame's drawing stays short and halves when it ran long.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

const FIRST_SLICE = 20;
const FRAME_BUDGET_MS = 40;

export function useGradual(total: number, resetKey: unknown): number {
  const [shown, setShown] = useState(Math.min(total, FIRST_SLICE));
  const slice = useRef(FIRST_SLICE);
  const asked = useRef(0);
  useEffect(() => {
    slice.current = FIRST_SLICE;
    setShown(Math.min(total, FIRST_SLICE));
  }, [total, resetKey]);
  // The time from asking for the next slice to its commit is what the last slice cost.
  useLayoutEffect(() => {
    if (asked.current === 0) return;
    const cost = performance.now() - asked.current;
    asked.current = 0;
    slice.current = cost > FRAME_BUDGET_MS ? Math.max(5, slice.current >> 1) : Math.min(200, slice.current * 2);
  }, [shown]);
  useEffect(() => {
    if (shown >= total) return;
    const frame = requestAnimationFrame(() => {
      asked.current = performance.now();
      setShown((s) => Math.min(total, s + slice.current));
    });
    return () => cancelAnimationFrame(frame);
  }, [shown, total]);
  return Math.min(shown, total);
}
