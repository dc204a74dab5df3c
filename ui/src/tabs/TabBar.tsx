// The row of open files under the menu bar: a click on a name switches, a drag of 5 px or more reorders, the small
// cross and the tab's menu close one or several.
import { useRef, useState } from "react";
import { CloseButton } from "../components/basics";
import type { MenuItem } from "../components/ContextMenu";
import { trackPointer } from "../components/pointer";
import type { TabStatus } from "../commands/status";
import { staleTabText, tabFolderHints, tabTooltip } from "../wording";
import { DRAG_START_PX, dropIndex, dropSide, tabMenu } from "./rules";

export interface TabBarProps {
  tabs: readonly TabStatus[];
  onSwitch(index: number): void;
  onClose(index: number): void;
  onCloseMany(indexes: number[]): void;
  onMove(from: number, to: number): void;
  openContextMenu(x: number, y: number, items: readonly MenuItem[]): void;
}

export function TabBar({ tabs, onSwitch, onClose, onCloseMany, onMove, openContextMenu }: TabBarProps) {
  const bar = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<{ from: number; over: number } | null>(null);
  // Set when a drag ends, so the click the release makes does not switch tabs.
  const dragged = useRef(false);
  const hints = tabFolderHints(tabs);

  const rights = () => {
    const tabsNow = bar.current?.querySelectorAll<HTMLElement>(":scope > .tab") ?? [];
    return [...tabsNow].map((el) => el.getBoundingClientRect().right);
  };

  const press = (e: React.PointerEvent, from: number) => {
    if (e.button !== 0) return;
    if ((e.target as HTMLElement).closest(".close-x")) return;
    const startX = e.clientX;
    let began = false;
    let over = from;
    dragged.current = false;
    trackPointer(
      (m) => {
        if (!began && Math.abs(m.clientX - startX) < DRAG_START_PX) return;
        began = true;
        over = dropIndex(rights(), m.clientX);
        setDrag({ from, over });
      },
      () => {
        setDrag(null);
        if (!began) return;
        dragged.current = true;
        // The release's click, if any, comes right after this; a later click is a new one.
        setTimeout(() => (dragged.current = false), 0);
        if (over !== from) onMove(from, over);
      },
    );
  };

  const menu = (e: React.MouseEvent, index: number) => {
    e.preventDefault();
    const items: MenuItem[] = tabMenu(index, tabs.length).map((entry, i) => ({
      label: entry.label,
      disabled: entry.disabled,
      run: () => (i === 0 ? onClose(index) : onCloseMany(entry.closes)),
    }));
    openContextMenu(e.clientX, e.clientY, items);
  };

  return (
    <div ref={bar} className="tabbar" role="tablist" aria-label="Open files">
      {tabs.map((t, i) => {
        const side = drag && drag.over === i ? dropSide(drag.from, i) : null;
        const cls = [
          "tab",
          t.active ? "active" : "",
          t.stale ? "stale" : "",
          drag?.from === i ? "lifting" : "",
          side ? `drop-${side}` : "",
        ].filter(Boolean);
        return (
          <div
            key={t.id}
            className={cls.join(" ")}
            role="tab"
            aria-selected={t.active}
            title={tabTooltip(t)}
            data-tab={t.id}
            // A press on the bar leaves the keys where they were (the sheet, usually).
            onMouseDown={(e) => e.preventDefault()}
            onPointerDown={(e) => press(e, i)}
            onContextMenu={(e) => menu(e, i)}
          >
            {t.stale && <span className="tab-stale" title={staleTabText(t.name)} aria-label="Changed on disk" />}
            <button
              type="button"
              className="tab-name"
              onClick={() => {
                if (dragged.current) {
                  dragged.current = false;
                  return;
                }
                if (!t.active) onSwitch(i);
              }}
            >
              {t.name}
            </button>
            {hints[i] && <span className="tab-hint">{hints[i]}</span>}
            <CloseButton small title={`Close ${t.name}`} onClick={() => onClose(i)} />
          </div>
        );
      })}
    </div>
  );
}
