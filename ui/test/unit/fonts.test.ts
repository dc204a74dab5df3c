// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { applyKnownFonts, checkFonts, lacksFamily, MISSING_FONT_KEY, WITHOUT_FIRST_FONT } from "../../src/fonts";

// Widths as the engine would measure them: a family it has draws at its own width, one it lacks falls back to the
// next in the list.
function engine(installed: Record<string, number>) {
  const asked: string[] = [];
  const width = (font: string) => {
    asked.push(font);
    const families = font.replace(/^\d+px /, "").split(",").map((f) => f.trim().replace(/^"|"$/g, ""));
    const found = families.find((f) => f in installed);
    return found === undefined ? 0 : installed[found]!;
  };
  return { width, asked };
}

describe("a missing first family of the interface font", () => {
  it.each([
    ["missing", { monospace: 300, serif: 250 }, true],
    ["installed", { monospace: 300, serif: 250, Roboto: 270 }, false],
    ["installed at a fallback's width", { monospace: 300, serif: 250, Roboto: 300 }, false],
    ["told apart from nothing: the fallbacks measure alike", { monospace: 300, serif: 300 }, false],
  ])("%s", (_, installed, missing) => {
    expect(lacksFamily("Roboto", engine(installed).width)).toBe(missing);
  });

  it("names the family as one quoted string", () => {
    const e = engine({ monospace: 300, serif: 250 });
    lacksFamily('Odd "Name', e.width);
    expect(e.asked).toContain('32px "Odd Name", monospace');
  });
});

describe("the font stack before and after the first paint", () => {
  let root: HTMLElement;
  beforeEach(() => {
    document.body.replaceChildren();
    localStorage.clear();
    root = document.body.appendChild(document.createElement("div"));
    root.style.setProperty("--font-ui-first", "Roboto");
  });

  it.each([
    ["the last run found the family missing", "Roboto", true],
    ["the last run found another family missing", "Inter", false],
    ["no answer yet", null, false],
  ])("before the first frame: %s", (_, stored, without) => {
    if (stored) localStorage.setItem(MISSING_FONT_KEY, stored);
    applyKnownFonts(root);
    expect(root.classList.contains(WITHOUT_FIRST_FONT)).toBe(without);
  });

  it("keeps the engine's answer and applies a changed one at once", () => {
    checkFonts(root, engine({ monospace: 300, serif: 250 }).width);
    expect([root.classList.contains(WITHOUT_FIRST_FONT), localStorage.getItem(MISSING_FONT_KEY)]).toEqual([true, "Roboto"]);
    // Installed since: the full stack again, and no answer left for the next start.
    checkFonts(root, engine({ monospace: 300, serif: 250, Roboto: 270 }).width);
    expect([root.classList.contains(WITHOUT_FIRST_FONT), localStorage.getItem(MISSING_FONT_KEY)]).toEqual([false, null]);
  });

  it("changes nothing without a way to measure", () => {
    localStorage.setItem(MISSING_FONT_KEY, "Roboto");
    applyKnownFonts(root);
    checkFonts(root, null);
    expect([root.classList.contains(WITHOUT_FIRST_FONT), localStorage.getItem(MISSING_FONT_KEY)]).toEqual([true, "Roboto"]);
  });
});
