// Draws a long list of tall items only where it can be seen: the items within the first screen in the same drawing
// as the reply that brings the list, then every item that comes within a screen of its scroll box's view, each once
// drawn kept. An item not drawn yet is held by a space, one for each run of them, as tall as the run will be (each
// item's height is known before it is drawn): the list keeps its length, so its scroll bar is right and the items
// further down are reached by scrolling. One scroll listener and the known heights tell which items come near, not
// an observer on each. The keyboard reaches every item too: the focus moving to an item brings the next ones near at
// once, before another key, and the last item is always drawn, so that the focus coming back from below the list
// lands on it.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";

// A run of items, drawn or held by one space.
export interface Run {
  from: number;
  count: number;
  drawn: boolean;
}

// The items in order, as runs of drawn ones and runs held.
export function listRuns(count: number, drawn: ReadonlySet<number>): Run[] {
  const runs: Run[] = [];
  for (let i = 0; i < count; i++) {
    const on = drawn.has(i);
    const last = runs.at(-1);
    if (last && last.drawn === on) last.count++;
    else runs.push({ from: i, count: 1, drawn: on });
  }
  return runs;
}

// A run's height in rem: its items' and the gaps between them.
export const runRem = (run: Run, itemRem: (i: number) => number, gapRem: number): number => {
  let rem = (run.count - 1) * gapRem;
  for (let i = run.from; i < run.from + run.count; i++) rem += itemRem(i);
  return rem;
};

const remPx = () => parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;

// The items within the first screen of a list whose top is the top of its scroll box's content or below it, and the
// last.
function firstScreen(count: number, itemRem: (i: number) => number, gapRem: number): Set<number> {
  const screen = window.innerHeight / remPx();
  const drawn = new Set<number>(count > 0 ? [count - 1] : []);
  for (let i = 0, top = 0; i < count && top < screen; i++) {
    drawn.add(i);
    top += itemRem(i) + gapRem;
  }
  return drawn;
}

// Which items to draw. `list` is the element whose children are the items and the spaces (`.nd-far`, with
// `data-from` and `data-groups`, the first item held and how many), inside the scroll box `.dlg-box`.
export function useNearby(
  count: number,
  resetKey: unknown,
  itemRem: (i: number) => number,
  gapRem: number,
  list: RefObject<HTMLElement | null>,
): ReadonlySet<number> {
  const [drawn, setDrawn] = useState<{ key: unknown; items: ReadonlySet<number> }>(() => ({
    key: resetKey,
    items: firstScreen(count, itemRem, gapRem),
  }));
  let items = drawn.items;
  if (drawn.key !== resetKey) {
    items = firstScreen(count, itemRem, gapRem);
    setDrawn({ key: resetKey, items });
  }
  const sizes = useRef({ itemRem, gapRem });
  sizes.current = { itemRem, gapRem };

  // Draws, before the page paints again, every held item within a screen of the view; a drawn item a little taller
  // or shorter than its space moves the rest, so this looks again until nothing near is held.
  const fill = useCallback(() => {
    const el = list.current;
    const box = el?.closest(".dlg-box");
    if (!el || !box) return;
    for (let round = 0; round < 4; round++) {
      const view = box.getBoundingClientRect();
      // A page that lays nothing out has nothing in view.
      if (view.height === 0) return;
      const lo = view.top - view.height;
      const hi = view.bottom + view.height;
      const px = remPx();
      const { itemRem, gapRem } = sizes.current;
      const near: number[] = [];
      for (const far of el.querySelectorAll<HTMLElement>(":scope > .nd-far")) {
        const r = far.getBoundingClientRect();
        if (r.bottom < lo || r.top > hi) continue;
        const from = Number(far.dataset.from);
        const end = from + Number(far.dataset.groups);
        for (let i = from, top = r.top; i < end && top <= hi; i++) {
          const h = itemRem(i) * px;
          if (top + h >= lo) near.push(i);
          top += h + gapRem * px;
        }
      }
      if (near.length === 0) return;
      flushSync(() =>
        setDrawn((d) => (d.key === resetKey ? { key: d.key, items: new Set([...d.items, ...near]) } : d)),
      );
    }
  }, [list, resetKey]);

  useEffect(() => {
    const el = list.current;
    const box = el?.closest(".dlg-box");
    // Once the list's first screen is painted, the next screen too.
    fill();
    box?.addEventListener("scroll", fill, { passive: true });
    // The focus scrolls its item into view as it moves: the page's scroll event comes with the next frame, and a
    // quick second key would find the next item not drawn yet.
    el?.addEventListener("focusin", fill);
    window.addEventListener("resize", fill);
    return () => {
      box?.removeEventListener("scroll", fill);
      el?.removeEventListener("focusin", fill);
      window.removeEventListener("resize", fill);
    };
  }, [fill, list, count]);
  return items;
}
