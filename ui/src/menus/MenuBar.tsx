// The top strip: the brand, the eight menus, the open document and the toolbar switch. A pure view of the
// menus the root builds; it keeps only which menu and submenu are open and where focus goes next.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { BRAND_MARK } from "./brand";
import type { Menu, MenuItem } from "./menus";

export interface MenuBarProps {
  menus: Menu[];
  centre?: ReactNode;
  right?: ReactNode;
}

const ITEM = "[data-mi]:not([disabled])";

function itemsOf(list: Element | null): HTMLElement[] {
  return list ? [...list.querySelectorAll<HTMLElement>(`:scope > ${ITEM}`)] : [];
}

export function MenuBar({ menus, centre, right }: MenuBarProps) {
  const [open, setOpen] = useState<number | null>(null);
  const [sub, setSub] = useState<number | null>(null);
  const [focusTo, setFocusTo] = useState<"menu" | "sub" | null>(null);
  const last = useRef(0);
  const bar = useRef<HTMLDivElement>(null);
  const titles = useRef<Array<HTMLButtonElement | null>>([]);
  const list = useRef<HTMLDivElement>(null);
  const subList = useRef<HTMLDivElement>(null);
  const wasOpen = useRef(false);

  const close = () => {
    setOpen(null);
    setSub(null);
    setFocusTo(null);
  };
  const openMenu = (i: number, focus: "menu" | null) => {
    setOpen(i);
    setSub(null);
    setFocusTo(focus);
    last.current = i;
  };

  // Focus goes where the last key asked, once the list it names is drawn.
  useLayoutEffect(() => {
    if (focusTo === null) return;
    const target = itemsOf(focusTo === "sub" ? subList.current : list.current)[0];
    target?.focus();
    setFocusTo(null);
  }, [focusTo, open, sub]);

  // The submenu sits beside the item that opened it.
  useLayoutEffect(() => {
    const parent = list.current?.querySelector<HTMLElement>(`[data-sub="${sub}"]`);
    if (subList.current && parent) subList.current.style.top = `${parent.offsetTop - 4}px`;
  }, [open, sub]);

  // A press outside the bar closes the open menu.
  useEffect(() => {
    if (open === null) return;
    const down = (e: MouseEvent) => {
      if (!bar.current?.contains(e.target as Node)) close();
    };
    window.addEventListener("mousedown", down, true);
    return () => window.removeEventListener("mousedown", down, true);
  }, [open]);

  // Once the menus close, focus that would fall to the page returns to the last title.
  useEffect(() => {
    if (open !== null) {
      wasOpen.current = true;
      return;
    }
    if (!wasOpen.current) return;
    wasOpen.current = false;
    const id = setTimeout(() => {
      const on = document.activeElement;
      if (on === document.body || on === null) titles.current[last.current]?.focus();
    });
    return () => clearTimeout(id);
  }, [open]);

  const runMenu = (m: Menu) => {
    close();
    m.run?.();
  };

  // Moves to the next or previous title; an open menu follows the focus.
  const cross = (from: number, dir: 1 | -1, keepOpen: boolean) => {
    const n = menus.length;
    const to = (from + dir + n) % n;
    titles.current[to]?.focus();
    last.current = to;
    if (!keepOpen) return;
    if (menus[to]!.run) {
      setOpen(null);
      setSub(null);
    } else openMenu(to, "menu");
  };

  const titleKey = (e: KeyboardEvent, i: number) => {
    const m = menus[i]!;
    if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      if (m.run) runMenu(m);
      else openMenu(i, "menu");
    } else if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
      e.preventDefault();
      cross(i, e.key === "ArrowRight" ? 1 : -1, open !== null);
    } else if (e.key === "Escape" && open !== null) {
      e.preventDefault();
      e.stopPropagation();
      if (sub !== null) setSub(null);
      else close();
    }
  };

  const listKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (open === null) return;
    const target = e.target as HTMLElement;
    const inSub = !!subList.current?.contains(target);
    const items = itemsOf(inSub ? subList.current : list.current);
    const at = items.indexOf(target);
    const move = (i: number) => items[(i + items.length) % items.length]?.focus();
    switch (e.key) {
      case "Tab":
        close();
        return;
      case "ArrowDown":
        move(at + 1);
        break;
      case "ArrowUp":
        move(at < 0 ? -1 : at - 1);
        break;
      case "Home":
        move(0);
        break;
      case "End":
        move(-1);
        break;
      case "ArrowRight": {
        const s = target.dataset.sub;
        if (!inSub && s !== undefined) {
          setSub(Number(s));
          setFocusTo("sub");
        } else cross(open, 1, true);
        break;
      }
      case "ArrowLeft":
        if (inSub) {
          list.current?.querySelector<HTMLElement>(`[data-sub="${sub}"]`)?.focus();
          setSub(null);
        } else cross(open, -1, true);
        break;
      case "Escape":
        e.stopPropagation();
        titles.current[open]?.focus();
        if (sub !== null) setSub(null);
        else close();
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  const runItem = (item: Extract<MenuItem, { kind: "item" }>) => {
    if (item.disabled) return;
    close();
    item.run();
  };

  const drawItem = (item: MenuItem, i: number, nested: boolean): ReactNode => {
    // Submenus go one level deep: anything deeper shows as a separator.
    if (item.kind === "sep" || (nested && item.kind === "sub")) {
      return <div className="menu-sep" role="separator" key={i} />;
    }
    if (item.kind === "sub") {
      return (
        <button
          key={i}
          type="button"
          className={`menu-item menu-parent${sub === i ? " hi" : ""}`}
          role="menuitem"
          aria-haspopup="menu"
          aria-expanded={sub === i}
          data-mi=""
          data-sub={i}
          disabled={item.disabled}
          onMouseEnter={() => !item.disabled && setSub(i)}
          onClick={() => setSub(sub === i ? null : i)}
        >
          <span>{item.label}</span>
          <span className="menu-caret" aria-hidden="true">
            ›
          </span>
        </button>
      );
    }
    const check = item.checked !== undefined;
    return (
      <button
        key={i}
        type="button"
        className={`menu-item${check ? " menu-check" : ""}`}
        role={check ? "menuitemcheckbox" : "menuitem"}
        aria-checked={check ? item.checked : undefined}
        data-mi=""
        disabled={item.disabled}
        onMouseEnter={() => !nested && setSub(null)}
        onClick={() => runItem(item)}
      >
        <span>
          {check && (
            <span className="menu-tick" aria-hidden="true">
              {item.checked ? "✓" : ""}
            </span>
          )}
          {item.label}
        </span>
        {item.hint && <span className="menu-hint">{item.hint}</span>}
      </button>
    );
  };

  const openSub = open !== null && sub !== null ? menus[open]?.items[sub] : undefined;
  return (
    <div className="menubar" ref={bar}>
      <div className="brand" title="Zarnu">
        <img className="brand-mark" src={BRAND_MARK} alt="" width={20} height={20} />
        <b>Zarnu</b>
      </div>
      <div className="mb-menus" role="menubar">
        {menus.map((m, i) => (
          <div className="mb-menu" key={m.title}>
            <button
              type="button"
              ref={(el) => {
                titles.current[i] = el;
              }}
              className={`mb-title${open === i ? " open" : ""}`}
              role="menuitem"
              aria-haspopup={m.run ? undefined : "menu"}
              aria-expanded={m.run ? undefined : open === i}
              onMouseDown={(e) => {
                e.preventDefault();
                if (m.run) runMenu(m);
                else if (open === i) close();
                else openMenu(i, null);
              }}
              onMouseEnter={() => {
                if (open === null || open === i || m.run) return;
                // Focus on an item of the menu being left would fall to the page: it moves to this title.
                if (bar.current?.contains(document.activeElement)) titles.current[i]?.focus();
                openMenu(i, null);
              }}
              onKeyDown={(e) => titleKey(e, i)}
            >
              {m.title}
            </button>
            {open === i && !m.run && (
              <div className="menu" role="menu" aria-label={m.title} ref={list} onKeyDown={listKey}>
                {m.items.map((item, k) => drawItem(item, k, false))}
                {openSub?.kind === "sub" && (
                  <div
                    className="menu menu-sub"
                    role="menu"
                    aria-label={openSub.label}
                    ref={subList}
                    data-at={sub}
                  >
                    {openSub.items.map((item, k) => drawItem(item, k, true))}
                  </div>
                )}
              </div>
            )}
          </div>
        ))}
      </div>
      <div className="mb-centre">{centre}</div>
      <div className="mb-right">{right}</div>
    </div>
  );
}
