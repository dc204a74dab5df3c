// The large shadow as a picture, blurred once. The window paints in software, and a box's blurred shadow is blurred
// again, over its whole area, every time the box or anything under it is painted: a large box's frame cost twice
// its drawing. The page instead blurs the shadow of one small rounded box on a canvas (the same engine's blur) and
// the boxes wear that picture in nine slices as their border image: the corners as they are, the straight middles
// stretched along the sides. Where the canvas cannot make it, the boxes keep their blurred shadow.

// The shadow the tokens give, in pixels.
export type ShadowShape = { color: string; dx: number; dy: number; blur: number; radius: number };

// The picture and how it lies round its box: `slice` pixels of it on every side (`scale` picture pixels to one CSS
// pixel), laid out from the box's edges by `outset` (top, right, bottom, left).
export type ShadowPicture = { url: string; slice: number; scale: number; outset: [number, number, number, number] };

export type CanvasMaker = (width: number, height: number) => HTMLCanvasElement | null;

// One shadow, "rgba(20, 30, 50, 0.28) 0px 20px 52px 0px" as the engine writes it (the colour first or last), or
// null for anything else: more than one, inset, or spread, which the picture does not draw.
export function parseShadow(text: string): Omit<ShadowShape, "radius"> | null {
  const color = /(rgba?|hsla?)\([^)]*\)|#[0-9a-f]{3,8}\b/i.exec(text);
  if (!color) return null;
  const rest = text.replace(color[0], " ").trim();
  if (rest.includes(",") || /inset/i.test(rest)) return null;
  const lengths = rest.split(/\s+/).map((s) => (/^-?\d*\.?\d+(px)?$/.test(s) ? Number.parseFloat(s) : Number.NaN));
  if (lengths.length < 3 || lengths.length > 4 || lengths.some((n) => !Number.isFinite(n))) return null;
  const [dx, dy, blur, spread = 0] = lengths as [number, number, number, number?];
  if (spread !== 0 || blur <= 0) return null;
  return { color: color[0], dx, dy, blur };
}

// Draws the picture: the shadow of a rounded box just long enough that the middle of every side is straight, with
// the blur's reach round it and the box's own place left clear, as a box's shadow is never painted under the box.
// The blur's deviation is half its radius, for CSS as for the canvas; the picture ends two and a half deviations
// out (under half a level of the colour left) and a side counts as straight two deviations past its corner.
export function drawShadowPicture(shape: ShadowShape, makeCanvas: CanvasMaker, scale = 1): ShadowPicture | null {
  const sigma = shape.blur / 2;
  const margin = Math.ceil(2.5 * sigma);
  const straight = Math.max(Math.ceil(2 * sigma), Math.ceil(Math.abs(shape.dx)), Math.ceil(Math.abs(shape.dy)));
  if (Math.abs(shape.dx) > margin || Math.abs(shape.dy) > margin) return null;
  const slice = margin + Math.ceil(shape.radius) + straight;
  const side = 2 * slice + 1;
  const box = side - 2 * margin;
  try {
    const canvas = makeCanvas(side * scale, side * scale);
    const g = canvas?.getContext("2d");
    if (!canvas || !g || typeof g.roundRect !== "function") return null;
    g.scale(scale, scale);
    // Only the shadow lands on the canvas: the box itself is drawn off to the left. Shadows ignore the scale.
    const away = side * 2;
    g.shadowColor = shape.color;
    g.shadowBlur = shape.blur * scale;
    g.shadowOffsetX = away * scale;
    g.beginPath();
    g.roundRect(margin - away, margin, box, box, shape.radius);
    g.fill();
    g.shadowColor = "transparent";
    g.globalCompositeOperation = "destination-out";
    g.beginPath();
    g.roundRect(margin - shape.dx, margin - shape.dy, box, box, shape.radius);
    g.fill();
    const url = canvas.toDataURL("image/png");
    if (!url.startsWith("data:image/png")) return null;
    return { url, slice, scale, outset: [margin - shape.dy, margin + shape.dx, margin + shape.dy, margin - shape.dx] };
  } catch {
    return null;
  }
}

// The picture as a border image: its slices one to one on the box's sides, laid out from the box by the outset.
export function borderImageOf(p: ShadowPicture): string {
  return `url("${p.url}") ${p.slice * p.scale} / ${p.slice}px / ${p.outset.map((n) => `${n}px`).join(" ")} stretch`;
}

// The tokens the boxes wear: `--shadow-lg-box` their box shadow, `--shadow-lg-slices` their border image.
export const SHADOW_BOX = "--shadow-lg-box";
export const SHADOW_SLICES = "--shadow-lg-slices";

// Makes the large shadow's picture once and hands it to the stylesheet on the document
// element, the blurred shadow then none. False (nothing changed) where the canvas cannot make it.
export function applyShadowPicture(
  root: HTMLElement,
  makeCanvas: CanvasMaker = (w, h) => {
    const c = root.ownerDocument.createElement("canvas");
    c.width = w;
    c.height = h;
    return c;
  },
): boolean {
  if (root.style.getPropertyValue(SHADOW_SLICES)) return true;
  const probe = root.ownerDocument.createElement("div");
  probe.style.cssText = "position: absolute; visibility: hidden; box-shadow: var(--shadow-lg); border-radius: var(--radius-overlay);";
  (root.ownerDocument.body ?? root).append(probe);
  let shape: ShadowShape | null = null;
  try {
    const style = getComputedStyle(probe);
    const parsed = parseShadow(style.boxShadow);
    const radius = Number.parseFloat(style.borderTopLeftRadius);
    if (parsed && Number.isFinite(radius)) shape = { ...parsed, radius };
  } finally {
    probe.remove();
  }
  if (!shape) return false;
  const scale = Math.max(1, Math.round(root.ownerDocument.defaultView?.devicePixelRatio ?? 1));
  const picture = drawShadowPicture(shape, makeCanvas, scale);
  if (!picture) return false;
  root.style.setProperty(SHADOW_SLICES, borderImageOf(picture));
  root.style.setProperty(SHADOW_BOX, "none");
  return true;
}
