// The guided tour's steps and where its card goes beside the part it explains.
import { TOOLBAR_BUTTONS } from "./catalogue";

export type TryAction = "chart" | "ask" | "redact" | "search";

export interface TourStep {
  title: string;
  body: string;
  target?: (doc: ParentNode) => Element | null;
  tryButton?: { label: string; action: TryAction };
  kicker?: string;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

// A button's own words, without its icon's drawing or the shortcut keys beside them.
function labelText(el: Element): string {
  let text = "";
  for (const n of el.childNodes) {
    if (n.nodeType === 3) text += n.textContent ?? "";
    else if (n instanceof Element && n.tagName.toLowerCase() !== "svg" && !n.classList.contains("tb-keys")) text += labelText(n);
  }
  return text;
}

function toolbarButtonLabelled(doc: ParentNode, label: string): Element | null {
  const toolbar = doc.querySelector(".toolbar");
  if (!toolbar) return null;
  return [...toolbar.querySelectorAll(".tb")].find((b) => labelText(b).trim() === label) ?? null;
}

function menuTitle(doc: ParentNode, text: string): Element | null {
  return [...doc.querySelectorAll(".menu-title")].find((m) => m.textContent?.trim() === text) ?? null;
}

const tourText = (id: string) => TOOLBAR_BUTTONS.find((b) => b.id === id)!;

function buttonStep(id: string, tryButton?: TourStep["tryButton"]): TourStep {
  const b = tourText(id);
  return {
    title: b.label,
    body: b.tour,
    kicker: "Toolbar",
    target: (doc) => toolbarButtonLabelled(doc, b.label),
    ...(tryButton ? { tryButton } : {}),
  };
}

export const TOUR_STEPS: readonly TourStep[] = [
  {
    title: "Welcome to Zarnu",
    body: "Open spreadsheets of any size, clean them, and hide personal data before you share them. Nothing leaves this computer: no uploads, no account, no tracking. This tour takes about two minutes.",
  },
  {
    title: "Your data",
    body: "Scroll through millions of rows as easily as a hundred. Click a column header to select it, and right-click it for everything you can do to that column.",
    target: (doc) => doc.querySelector(".grid"),
  },
  {
    title: "The toolbar",
    body: "Each button does one job. The next steps show the ones you will use most. Hide any you do not need in Settings; everything stays in the menus.",
    target: (doc) => doc.querySelector(".toolbar"),
  },
  buttonStep("filter"),
  buttonStep("summarize", { label: "Open Chart", action: "chart" }),
  buttonStep("ask", { label: "Try asking", action: "ask" }),
  buttonStep("redact", { label: "Mask personal data", action: "redact" }),
  {
    title: "Timeline",
    body: tourText("timeline").tour,
    target: (doc) => doc.querySelector(".timeline") ?? toolbarButtonLabelled(doc, "Timeline"),
  },
  {
    title: "Search",
    body: tourText("search").tour,
    kicker: "Toolbar",
    target: (doc) => doc.querySelector(".tb-search"),
    tryButton: { label: "Open Search", action: "search" },
  },
  {
    title: "Clean your data",
    body: "Trim spaces, fix dates and numbers, split columns and remove duplicates. You always see what will change before it does.",
    target: (doc) => menuTitle(doc, "Clean"),
    kicker: "Menus",
  },
  {
    title: "Your original stays safe",
    body: "Zarnu never writes over the file you opened. Use File › Save as to keep the result as a new file, or Export for other formats.",
    target: (doc) => menuTitle(doc, "File"),
    kicker: "Menus",
  },
];

// The steps of one tour, fixed when it opens: a step whose part is not on the page now is left out.
export function tourSteps(doc: ParentNode, steps: readonly TourStep[] = TOUR_STEPS): TourStep[] {
  return steps.filter((s) => !s.target || s.target(doc) !== null);
}

export const TOUR_CARD_WIDTH = 340;
export const TOUR_CARD_HEIGHT = 220;
const MARGIN = 16;
const GAP = 14;
export const HOLE_PAD = 6;

export function holeRect(r: Rect): Rect {
  return { left: r.left - HOLE_PAD, top: r.top - HOLE_PAD, width: r.width + 2 * HOLE_PAD, height: r.height + 2 * HOLE_PAD };
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

// The card's corner, from the highlighted rectangle (already grown), the window's size and the card's height:
// below, above, to the right, else to the left.
export function placeTourCard(
  hole: Rect | null,
  windowWidth: number,
  windowHeight: number,
  cardHeight = TOUR_CARD_HEIGHT,
): { left: number; top: number } {
  const W = windowWidth;
  const H = windowHeight;
  if (!hole) return { top: Math.max(MARGIN, (H - cardHeight) / 2), left: Math.max(MARGIN, (W - TOUR_CARD_WIDTH) / 2) };
  const across = clamp(hole.left, MARGIN, W - TOUR_CARD_WIDTH - MARGIN);
  const down = clamp(hole.top, MARGIN, H - cardHeight - MARGIN);
  const below = hole.top + hole.height + GAP;
  if (below + cardHeight <= H - MARGIN) return { top: below, left: across };
  const above = hole.top - GAP - cardHeight;
  if (above >= MARGIN) return { top: above, left: across };
  const right = hole.left + hole.width + GAP;
  if (right + TOUR_CARD_WIDTH <= W - MARGIN) return { top: down, left: right };
  return { top: down, left: clamp(hole.left - GAP - TOUR_CARD_WIDTH, MARGIN, W - TOUR_CARD_WIDTH - MARGIN) };
}
