// Makes every modal window of the page a dialog for the keyboard and assistive technology: marked, focused on
// opening, Tab kept inside the topmost one, and the focus given back when it closes.
import { afterPaintTurn } from "../later";

const MODAL_CLASSES = ["modal", "sql-overlay-modal", "pal"];
const MODALS = MODAL_CLASSES.map((c) => `.${c}`).join(", ");
const FOCUSABLE =
  "a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), " +
  "textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

function visible(el: Element): boolean {
  return (el as HTMLElement).getClientRects().length > 0;
}

function focusablesIn(modal: Element): HTMLElement[] {
  return [...modal.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => visible(el) && !(el.tabIndex === -1 && el.hasAttribute("tabindex")),
  );
}

function titleOf(modal: Element): string | null {
  if (modal.classList.contains("pal")) {
    const input = modal.querySelector("input");
    return input?.getAttribute("aria-label") ?? null;
  }
  const t = modal.querySelector(".modal-title") ?? modal.querySelector(".sum-title b, .panel-title b");
  const text = t?.textContent?.trim();
  return text ? text : null;
}

// Whether a change can open, close, show or hide a modal: one added or removed with its box, or a change of look on
// a modal or on an element holding one. Changes inside a modal (a chart drawn, a list grown) cannot.
const wasModal = (classes: string | null) => !!classes && classes.split(/\s+/).some((c) => MODAL_CLASSES.includes(c));

function touchesModal(r: MutationRecord): boolean {
  const holds = (n: Node) => n instanceof Element && (n.matches(MODALS) || n.querySelector(MODALS) !== null);
  if (r.type === "attributes") return holds(r.target) || (r.attributeName === "class" && wasModal(r.oldValue));
  for (const n of r.addedNodes) if (holds(n)) return true;
  for (const n of r.removedNodes) if (holds(n)) return true;
  return false;
}

export class FocusTrap {
  private known = new Map<Element, Element | null>();
  private cancel: (() => void) | null = null;
  private observer: MutationObserver | null = null;

  constructor(private readonly doc: Document = document) {}

  start(): () => void {
    this.observer = new MutationObserver((records) => records.some(touchesModal) && this.queue());
    this.observer.observe(this.doc.body, { childList: true, subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ["class", "style", "hidden"] });
    this.doc.addEventListener("keydown", this.onKey, true);
    this.scan();
    return () => {
      this.observer?.disconnect();
      this.cancel?.();
      this.doc.removeEventListener("keydown", this.onKey, true);
    };
  }

  // Which modals show is known from their boxes, and focusing lays the page out: done once the frame that shows a
  // new modal is painted, that frame is not held up by a layout of the whole window in the task that opened it.
  private queue(): void {
    if (this.cancel) return;
    this.cancel = afterPaintTurn(() => {
      this.cancel = null;
      this.scan();
    });
  }

  private visibleModals(): Element[] {
    return [...this.doc.querySelectorAll(MODALS)].filter(visible);
  }

  scan(): void {
    const open = this.visibleModals();
    for (const modal of open) {
      if (this.known.has(modal)) continue;
      const active = this.doc.activeElement;
      this.known.set(modal, active);
      modal.setAttribute("role", "dialog");
      modal.setAttribute("aria-modal", "true");
      const label = titleOf(modal);
      if (label) modal.setAttribute("aria-label", label);
      if (active && modal.contains(active)) continue;
      const all = focusablesIn(modal);
      const first = all.find((el) => !el.classList.contains("close-x")) ?? all[0];
      if (first) first.focus();
      else {
        if (!modal.hasAttribute("tabindex")) modal.setAttribute("tabindex", "-1");
        (modal as HTMLElement).focus();
      }
    }
    for (const [modal, before] of [...this.known]) {
      if (open.includes(modal)) continue;
      this.known.delete(modal);
      const active = this.doc.activeElement;
      if ((!active || active === this.doc.body) && before && before.isConnected) (before as HTMLElement).focus();
    }
  }

  private onKey = (e: KeyboardEvent): void => {
    // A key pressed before a new modal has taken the focus: it takes it now, and the key is not for what lies under it
    // (a cell of the grid, say). Escape still reaches the window's handlers.
    if (this.cancel) {
      this.cancel();
      this.cancel = null;
      this.scan();
      const shown = this.visibleModals().at(-1);
      if (shown && e.key !== "Escape" && e.target instanceof Node && !shown.contains(e.target)) {
        e.preventDefault();
        e.stopPropagation();
        return;
      }
    }
    if (e.key !== "Tab") return;
    const top = this.visibleModals().at(-1);
    if (!top) return;
    const all = focusablesIn(top);
    if (all.length === 0) {
      e.preventDefault();
      return;
    }
    const active = this.doc.activeElement;
    const first = all[0]!;
    const last = all.at(-1)!;
    if (!active || !top.contains(active)) {
      e.preventDefault();
      first.focus();
    } else if (e.shiftKey && active === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && active === last) {
      e.preventDefault();
      first.focus();
    }
  };
}
