// The context menu: moved inside the window, keyboard-driven, with a submenu of the ten tones for swatch entries.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { TONES, type Tone } from "../tones";
import { useEscape } from "./escape";

export type MenuItem =
  | { separator: true }
  | { label: string; swatch: true; disabled?: boolean; pick: (tone: Tone | null) => void }
  | { label: string; hint?: string; disabled?: boolean; run: () => void };

// Where a box opened at `at` goes so that it stays inside the window.
export function placeInside(at: number, size: number, room: number): number {
  return at + size > room ? Math.max(0, room - size - 4) : at;
}

// The submenu beside an entry: to the left when it would pass the right edge, up by what it would pass below.
export function placeSubmenu(
  entry: { left: number; right: number; top: number },
  size: { width: number; height: number },
  room: { width: number; height: number },
): { left: number; top: number } {
  const left = entry.right + size.width > room.width ? entry.left - size.width : entry.right;
  const over = entry.top + size.height - room.height;
  return { left, top: over > 0 ? entry.top - over - 4 : entry.top };
}

// The next enabled index from `from` in direction `step`, wrapping round.
export function nextEnabled(enabled: readonly boolean[], from: number, step: 1 | -1): number {
  const n = enabled.length;
  for (let i = 1; i <= n; i++) {
    const j = (((from + step * i) % n) + n) % n;
    if (enabled[j]) return j;
  }
  return from;
}

function focusables(root: HTMLElement | null): HTMLButtonElement[] {
  return root ? [...root.querySelectorAll<HTMLButtonElement>(":scope > .menu-item")] : [];
}

function moveFocus(root: HTMLElement | null, e: React.KeyboardEvent): boolean {
  const items = focusables(root);
  const enabled = items.map((b) => !b.disabled);
  const at = items.indexOf(document.activeElement as HTMLButtonElement);
  let to = -1;
  if (e.key === "ArrowDown") to = nextEnabled(enabled, at < 0 ? -1 : at, 1);
  else if (e.key === "ArrowUp") to = nextEnabled(enabled, at < 0 ? 0 : at, -1);
  else if (e.key === "Home") to = nextEnabled(enabled, -1, 1);
  else if (e.key === "End") to = nextEnabled(enabled, 0, -1);
  else return false;
  e.preventDefault();
  items[to]?.focus();
  return true;
}

function Swatches({ at, onPick }: { at: { left: number; right: number; top: number }; onPick: (t: Tone | null) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPos(placeSubmenu(at, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
    focusables(el)[0]?.focus();
  }, [at]);
  return (
    <div
      ref={ref}
      className="menu ctx-menu ctx-sub"
      role="menu"
      style={{ position: "fixed", left: pos?.left ?? at.right, top: pos?.top ?? at.top, visibility: pos ? "visible" : "hidden" }}
      onKeyDown={(e) => {
        moveFocus(ref.current, e);
      }}
    >
      {TONES.map((t) => (
        <button key={t.name} type="button" role="menuitem" className="menu-item" onClick={() => onPick(t.name)}>
          <span className={`swatch hl-${t.name}`} aria-hidden="true" />
          {t.label}
        </button>
      ))}
      <button type="button" role="menuitem" className="menu-item" onClick={() => onPick(null)}>
        No colour
      </button>
    </div>
  );
}

export function ContextMenu({ x, y, items, onClose }: { x: number; y: number; items: readonly MenuItem[]; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });
  const [sub, setSub] = useState<{ index: number; at: { left: number; right: number; top: number } } | null>(null);
  useEscape(onClose);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPos({ left: placeInside(x, el.offsetWidth, window.innerWidth), top: placeInside(y, el.offsetHeight, window.innerHeight) });
  }, [x, y]);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    focusables(ref.current).find((b) => !b.disabled)?.focus();
    const outside = (e: PointerEvent) => {
      if (ref.current && !ref.current.parentElement?.contains(e.target as Node)) onClose();
    };
    window.addEventListener("pointerdown", outside, true);
    return () => {
      window.removeEventListener("pointerdown", outside, true);
      if (before && before.isConnected) before.focus();
    };
    // Opening once per menu; onClose may change identity between draws.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const openSub = (index: number, el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    setSub({ index, at: { left: r.left, right: r.right, top: r.top } });
  };
  return (
    <div className="ctx-layer">
      <div
        ref={ref}
        className="menu ctx-menu"
        role="menu"
        style={{ position: "fixed", left: pos.left, top: pos.top }}
        onKeyDown={(e) => {
          if (e.key === "Tab") {
            e.preventDefault();
            onClose();
          } else moveFocus(ref.current, e);
        }}
      >
        {items.map((item, i) => {
          if ("separator" in item) return <div key={`s${i}`} className="menu-sep" role="separator" />;
          if ("swatch" in item)
            return (
              <button
                key={item.label}
                type="button"
                role="menuitem"
                aria-haspopup="menu"
                className="menu-item"
                disabled={item.disabled}
                onPointerEnter={(e) => !item.disabled && openSub(i, e.currentTarget)}
                onClick={(e) => openSub(i, e.currentTarget)}
                onKeyDown={(e) => {
                  if (e.key === "ArrowRight") {
                    e.preventDefault();
                    openSub(i, e.currentTarget);
                  }
                }}
              >
                <span>{item.label}</span>
                <span className="menu-hint">▸</span>
              </button>
            );
          return (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              className="menu-item"
              disabled={item.disabled}
              onPointerEnter={() => setSub(null)}
              onClick={() => {
                onClose();
                item.run();
              }}
            >
              <span>{item.label}</span>
              {item.hint && <span className="menu-hint">{item.hint}</span>}
            </button>
          );
        })}
      </div>
      {sub && (
        <Swatches
          at={sub.at}
          onPick={(tone) => {
            const item = items[sub.index];
            onClose();
            if (item && "swatch" in item) item.pick(tone);
          }}
        />
      )}
    </div>
  );
}
