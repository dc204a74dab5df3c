// The resizable column at the right of the grid that holds one docked panel; its width is kept per kind.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { trackPointer } from "./pointer";

export const RAIL_MIN = 200;
const GRID_KEEPS = 320;

// The shown width: the wanted one clamped between the minimum and what leaves the grid its room; the minimum wins.
export function railWidth(wanted: number, room: number): number {
  return Math.round(Math.max(RAIL_MIN, Math.min(wanted, Math.max(RAIL_MIN, room - GRID_KEEPS))));
}

function storageKey(kind: string): string {
  return `zarnu.rail.${kind}`;
}

function positive(text: string | null): number | null {
  if (text === null || text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function storedRailWidth(kind: string, fallback: number, storage: Pick<Storage, "getItem"> | undefined): number {
  try {
    const own = positive(storage?.getItem(storageKey(kind)) ?? null);
    if (own !== null) return own;
    if (kind === "timeline") return positive(storage?.getItem("zarnu.rail.history") ?? null) ?? fallback;
  } catch {
    // unreadable storage gives the fallback
  }
  return fallback;
}

function store(kind: string, width: number): void {
  try {
    localStorage.setItem(storageKey(kind), String(width));
  } catch {
    // a failed write keeps the width for this run
  }
}

function localStore(): Storage | undefined {
  try {
    return localStorage;
  } catch {
    return undefined;
  }
}

export function Rail({ kind, fallback, children }: { kind: string; fallback: number; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [wanted, setWanted] = useState(() => storedRailWidth(kind, fallback, localStore()));
  const [room, setRoom] = useState(0);
  const [dragging, setDragging] = useState(false);
  // The room is the rail and the grid beside it; with no grid there (the empty screen) the whole row it sits in.
  const measure = useCallback(() => {
    const el = ref.current;
    const own = el?.offsetWidth ?? 0;
    const grid = el?.parentElement?.querySelector<HTMLElement>(".grid");
    const r = grid ? own + grid.offsetWidth || window.innerWidth : el?.parentElement?.offsetWidth || window.innerWidth;
    setRoom(r);
    return r;
  }, []);
  useEffect(() => {
    setWanted(storedRailWidth(kind, fallback, localStore()));
  }, [kind, fallback]);
  useEffect(() => {
    measure();
    window.addEventListener("resize", measure);
    // The grid coming or going beside the rail changes the room as much as a window resize does.
    const parent = ref.current?.parentElement;
    const observer = parent && typeof ResizeObserver !== "undefined" ? new ResizeObserver(() => measure()) : null;
    if (parent && observer) {
      observer.observe(parent);
      for (const child of parent.children) observer.observe(child);
    }
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [measure]);
  const width = railWidth(wanted, room || window.innerWidth);
  const label = `Drag to resize the ${kind} panel, or double-click to reset it`;
  const set = (w: number, r: number) => {
    const shown = railWidth(w, r);
    setWanted(shown);
    store(kind, shown);
  };
  return (
    <div ref={ref} className={dragging ? "rail dragging" : "rail"} style={{ width }}>
      <div
        className="rail-grip"
        role="separator"
        aria-orientation="vertical"
        aria-valuenow={width}
        aria-valuemin={RAIL_MIN}
        aria-label={label}
        title={label}
        tabIndex={0}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          const r = measure();
          const startX = e.clientX;
          const start = width;
          let last = start;
          setDragging(true);
          trackPointer(
            (m) => {
              last = railWidth(start + startX - m.clientX, r);
              setWanted(last);
            },
            () => {
              setDragging(false);
              store(kind, last);
            },
          );
        }}
        onKeyDown={(e) => {
          const step = e.shiftKey ? 64 : 16;
          if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
          e.preventDefault();
          set(width + (e.key === "ArrowLeft" ? step : -step), measure());
        }}
        onDoubleClick={() => set(fallback, measure())}
      />
      <div className="rail-panel">{children}</div>
    </div>
  );
}
