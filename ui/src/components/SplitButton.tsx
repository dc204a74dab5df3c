// A main button and an arrow that opens a menu of formats, placed in the page body beside the arrow.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useEscape } from "./escape";

export interface FormatOption {
  id: string;
  name: string;
  description: string;
}

// The menu's fixed place from the arrow's rectangle once its height is known.
export function placeFormatMenu(
  button: { top: number; bottom: number; right: number },
  menuHeight: number,
  win: { width: number; height: number },
): { top: number; right: number } {
  const below = button.bottom + 4;
  const top = below + menuHeight <= win.height - 8 ? below : Math.max(8, button.top - 4 - menuHeight);
  return { top, right: Math.max(8, win.width - button.right) };
}

export function SplitButton({
  icon,
  label,
  title,
  accent = false,
  disabled = false,
  onMain,
  options,
  onPick,
}: {
  icon?: ReactNode;
  label: string;
  title: string;
  accent?: boolean;
  disabled?: boolean;
  onMain: () => void;
  options: readonly FormatOption[];
  onPick: (id: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; right: number } | null>(null);
  const arrow = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useEscape(() => setOpen(false), open);
  useLayoutEffect(() => {
    if (!open) {
      setPlace(null);
      return;
    }
    const a = arrow.current?.getBoundingClientRect();
    const m = menu.current;
    if (a && m) setPlace(placeFormatMenu(a, m.offsetHeight, { width: window.innerWidth, height: window.innerHeight }));
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!menu.current?.contains(t) && !arrow.current?.contains(t)) setOpen(false);
    };
    window.addEventListener("mousedown", outside, true);
    return () => window.removeEventListener("mousedown", outside, true);
  }, [open]);
  return (
    <span className="tb-export-group">
      <button type="button" className={accent ? "tb tb-action accent" : "tb tb-action"} title={title} disabled={disabled} onClick={onMain}>
        {icon}
        <span className="tb-label">{label}</span>
      </button>
      <button
        ref={arrow}
        type="button"
        className="tb tb-export-arrow"
        aria-label="Choose a format"
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
      >
        ▾
      </button>
      {open &&
        createPortal(
          <div
            ref={menu}
            className="tb-export-menu"
            role="menu"
            style={{ position: "fixed", top: place?.top ?? 0, right: place?.right ?? 8, visibility: place ? "visible" : "hidden" }}
          >
            {options.map((o) => (
              <button
                key={o.id}
                type="button"
                role="menuitem"
                className="tb-export-opt"
                onClick={() => {
                  setOpen(false);
                  onPick(o.id);
                }}
              >
                <b>{o.name}</b>
                <span>{o.description}</span>
              </button>
            ))}
          </div>,
          document.body,
        )}
    </span>
  );
}
