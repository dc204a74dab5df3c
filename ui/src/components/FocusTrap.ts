// Makes every modal window of the page a dialog for the keyboard and assistive technology: marked, focused on
// opening, Tab kept inside the topmost one, and the focus given back when it closes.
const MODALS = ".modal, .sql-overlay-modal, .pal";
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

export class FocusTrap {
  private known = new Map<Element, Element | null>();
  private queued = false;
  private observer: MutationObserver | null = null;

  constructor(private readonly doc: Document = document) {}

  start(): () => void {
    this.observer = new MutationObserver(() => this.queue());
    this.observer.observe(this.doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["class", "style", "hidden"] });
    this.doc.addEventListener("keydown", this.onKey, true);
    this.scan();
    return () => {
      this.observer?.disconnect();
      this.doc.removeEventListener("keydown", this.onKey, true);
    };
  }

  private queue(): void {
    if (this.queued) return;
    this.queued = true;
    queueMicrotask(() => {
      this.queued = false;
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
