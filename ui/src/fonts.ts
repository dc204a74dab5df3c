// The interface font's first family, where the machine lacks it. The engine looks a family up once for every size
// and weight a page draws (a few milliseconds each, most of the first layout's time) before it falls back to the
// next one, so a missing first family doubles the font work of the first frame. The last run's answer, kept in
// local storage, leaves that family out of the first frame; after the first paint the engine is asked again and a
// changed answer applies at once and is kept for the next start. Where the family is missing the engine draws the
// fallback either way, so what shows is the same.
import { storage, writeItem } from "./prefs";

export const MISSING_FONT_KEY = "zarnu.missingFont";
// Set on the document element, the stylesheet then takes the font stack without its first family.
export const WITHOUT_FIRST_FONT = "font-ui-rest";

type Width = (font: string) => number;

const PROBE = "Wilmington Mjq 0123";

// Whether `family` is missing from the machine: text set in it with a fallback measures as the fallback alone,
// for two fallbacks of different widths. Two fallbacks that measure the same tell nothing, so the family counts
// as present.
export function lacksFamily(family: string, width: Width): boolean {
  const named = `"${family.replace(/["\\]/g, "")}"`;
  const mono = width("32px monospace");
  const serif = width("32px serif");
  if (mono === serif) return false;
  return width(`32px ${named}, monospace`) === mono && width(`32px ${named}, serif`) === serif;
}

// The stylesheet's first family of the interface font, unquoted.
export function firstUiFamily(root: HTMLElement): string {
  return getComputedStyle(root).getPropertyValue("--font-ui-first").trim().replace(/^["']|["']$/g, "");
}

// Before the first frame: the first family stays out when the last run found it missing.
export function applyKnownFonts(root: HTMLElement, store: Storage | undefined = storage()): void {
  let missing: string | null = null;
  try {
    missing = store?.getItem(MISSING_FONT_KEY) ?? null;
  } catch {
    // unreadable storage: the full stack
  }
  if (missing && missing === firstUiFamily(root)) root.classList.add(WITHOUT_FIRST_FONT);
}

// After the first paint: asks the engine, applies the answer and keeps it for the next start.
export function checkFonts(root: HTMLElement, width: Width | null = canvasWidth(), store = storage()): void {
  const family = firstUiFamily(root);
  if (!family || !width) return;
  const missing = lacksFamily(family, width);
  root.classList.toggle(WITHOUT_FIRST_FONT, missing);
  writeItem(MISSING_FONT_KEY, missing ? family : null, store);
}

function canvasWidth(): Width | null {
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = document.createElement("canvas").getContext("2d");
  } catch {
    // no canvas: nothing to measure with
  }
  if (!context) return null;
  return (font) => {
    context.font = font;
    return context.measureText(PROBE).width;
  };
}
