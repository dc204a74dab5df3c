// The chart labels' looks (size and weight at a chart's scale), looked up by the web view ahead of their first
// drawing. The first text of a new size or weight makes the engine resolve the chart's font list family by family
// (about 10 ms a look on this platform), which otherwise lands in the frame of a chart's first drawing.
import { CHART_FONT, round2 } from "./primitives";

// Every label size the renderers use, before their scale, and the weights they draw in.
export const LABEL_SIZES: readonly number[] = [9, 10, 11, 13];
export const LABEL_WEIGHTS: readonly number[] = [400, 700];

export interface FontLook {
  size: number;
  weight: number;
}

// The looks of a chart drawn at scale `f`, sizes written as the chart's markup writes them.
export function chartFontLooks(f: number): FontLook[] {
  return LABEL_SIZES.flatMap((s) => LABEL_WEIGHTS.map((weight) => ({ size: round2(s * f), weight })));
}

const SVG = "http://www.w3.org/2000/svg";
// Letters, digits and the signs the labels use, so that their glyphs are read too.
const SAMPLE = "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ .,:%()·…–—";
// The list's families one at a time, then the list whole: the engine keeps each family's answer at a size and weight,
// found or not, so a look costs a few short tasks in place of one as long as all of them (20-40 ms on a busy
// machine), and the whole list then costs almost nothing.
export const CHART_FAMILIES: readonly string[] = [...CHART_FONT.split(",").map((f) => f.trim()), CHART_FONT];
const warmed = new Set<string>();
const waiting: Array<FontLook & { family: string }> = [];
let scheduled = false;

// One hidden, contained box kept on the page: a text added in it is laid out on its own, where adding and
// removing an element of the page's body would lay the whole window out again.
let box: SVGSVGElement | null = null;

function lookUp(look: FontLook & { family: string }) {
  if (typeof document === "undefined" || !document.body) return;
  if (!box || !box.isConnected) {
    const holder = document.createElement("div");
    holder.setAttribute("aria-hidden", "true");
    holder.className = "chart-font-warm";
    box = holder.appendChild(document.createElementNS(SVG, "svg"));
    paintOnce(holder.appendChild(document.createElementNS(SVG, "svg")));
    document.body.appendChild(holder);
  }
  const text = document.createElementNS(SVG, "text");
  text.setAttribute("font-family", look.family);
  text.setAttribute("font-size", String(look.size));
  text.setAttribute("font-weight", String(look.weight));
  text.textContent = SAMPLE;
  // One text at a time: the engine keeps what it found, and the box lays out only the newest.
  box.replaceChildren(text);
  // Measuring the text makes the engine find its font now.
  text.getComputedTextLength?.();
}

// The first chart text the engine paints makes it load the font's faces for drawing (40-50 ms here, in the frame of
// the first card or chart): a digit in each weight, all but transparent and under the window's own top bar, is
// painted once in the box ahead of that and taken away after two frames.
function paintOnce(svg: SVGSVGElement) {
  svg.setAttribute("class", "chart-font-paint");
  for (const weight of LABEL_WEIGHTS) {
    const text = document.createElementNS(SVG, "text");
    text.setAttribute("x", "1");
    text.setAttribute("y", "12");
    text.setAttribute("font-family", CHART_FONT);
    text.setAttribute("font-size", "12");
    text.setAttribute("font-weight", String(weight));
    text.setAttribute("fill-opacity", "0.004");
    text.textContent = "0";
    svg.appendChild(text);
  }
  if (typeof requestAnimationFrame !== "undefined") requestAnimationFrame(() => requestAnimationFrame(() => svg.replaceChildren()));
}

// Looks up the fonts of charts at scale `f`, one family of a look a task so that no task grows long; each look once.
export function warmChartFonts(f: number): void {
  for (const look of chartFontLooks(f)) {
    const key = `${look.size}/${look.weight}`;
    if (warmed.has(key)) continue;
    warmed.add(key);
    for (const family of CHART_FAMILIES) waiting.push({ ...look, family });
  }
  if (waiting.length && !scheduled) later(next);
}

// Measuring lays out whatever else on the page waits for its layout, and a task run straight after a long frame
// makes one long stretch with it: each look waits for two frames in a row that came quickly (the page at rest),
// and goes in the task just after them, when the page has just been laid out.
const QUIET_FRAME_MS = 25;

function later(run: () => void) {
  scheduled = true;
  if (typeof requestAnimationFrame === "undefined") {
    setTimeout(run, 0);
    return;
  }
  requestAnimationFrame((first) =>
    requestAnimationFrame((second) => (second - first < QUIET_FRAME_MS ? setTimeout(run, 0) : later(run))),
  );
}

// One family a task: a lookup the engine has not cached costs 3-8 ms at rest and 20-40 ms on a busy machine, and
// two in one task beside the gallery's pictures made the gallery's longest stretch longer.
function next() {
  scheduled = false;
  const look = waiting.shift();
  if (!look) return;
  lookUp(look);
  if (waiting.length) later(next);
}
