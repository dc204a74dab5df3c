// The chart saved as a picture: a titled SVG page laid out by the scale of its size (1920 by 1080 unless
// given), and the PNG drawn from that very SVG at twice its size.
import { CHART_COLOURS, markToSvg, round2, shorten, type Mark } from "./primitives";
import type { ChartData, Renderer, Scene } from "./scene";

export interface ImageOptions {
  title: string;
  subtitle?: string | undefined;
  width?: number | undefined;
  height?: number | undefined;
}

const PER_ROW = 5;

export function chartImageSvg(render: Renderer, data: ChartData, options: ImageOptions): string {
  const width = options.width ?? 1920;
  const height = options.height ?? 1080;
  const r = Math.min(width / 1920, height / 1080);
  const [top, right, bottom, left] = [150 * r, 88 * r, 92 * r, 96 * r];
  const pw = Math.max(40, width - left - right);
  const ph = Math.max(40, height - top - bottom);
  let scene: Scene = render(data, pw, ph);
  const extra: Mark[] = [
    { kind: "text", x: left, y: 74 * r, text: options.title, size: 46 * r, fill: CHART_COLOURS.label, weight: 600 },
  ];
  if (options.subtitle) extra.push({ kind: "text", x: left, y: 114 * r, text: options.subtitle, size: 25 * r, fill: CHART_COLOURS.muted });
  if (scene.empty === undefined && scene.legend && scene.legend.length > 0) {
    const legendHeight = Math.ceil(scene.legend.length / PER_ROW) * 36 * r + 22 * r;
    scene = render(data, pw, Math.max(40, ph - legendHeight));
    const entries = scene.legend ?? [];
    const blockTop = top + Math.max(40, ph - legendHeight);
    const column = pw / PER_ROW;
    const chars = Math.max(4, Math.floor((column - 36 * r) / (22 * r * 0.55)));
    entries.forEach((e, i) => {
      const x = left + (i % PER_ROW) * column;
      const y = blockTop + 30 * r + Math.floor(i / PER_ROW) * 36 * r;
      const label = e.label === "" ? "(blank)" : e.label;
      const text = shorten(e.value !== undefined ? `${label}  ${e.value}` : label, chars);
      extra.push({ kind: "rect", x, y: y - 17 * r, w: 20 * r, h: 20 * r, rx: 4 * r, fill: e.colour });
      extra.push({ kind: "text", x: x + 30 * r, y, text, size: 22 * r, fill: CHART_COLOURS.label });
    });
  }
  if (scene.empty !== undefined) {
    extra.push({ kind: "text", x: left + pw / 2, y: top + ph / 2, text: scene.empty, size: 28 * r, fill: CHART_COLOURS.muted, anchor: "middle" });
  } else if (scene.note) {
    extra.push({ kind: "text", x: left, y: height - 34 * r, text: scene.note, size: 20 * r, fill: CHART_COLOURS.faint });
  }
  const w = round2(width);
  const h = round2(height);
  const marks = scene.empty === undefined ? scene.marks.map(markToSvg).join("") : "";
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">` +
    markToSvg({ kind: "rect", x: 0, y: 0, w: width, h: height, fill: CHART_COLOURS.paper }) +
    extra.map(markToSvg).join("") +
    `<g transform="translate(${round2(left)} ${round2(top)})">${marks}</g>` +
    "</svg>"
  );
}

// What the PNG needs of the page, so that a machine without a drawing surface fails in words.
export interface RasterEnv {
  canvas(width: number, height: number): { getContext(kind: "2d"): CanvasRenderingContext2D | null; toDataURL(type: string): string } ;
  load(url: string): Promise<CanvasImageSource>;
}

export const pageRaster: RasterEnv = {
  canvas(width, height) {
    const c = document.createElement("canvas");
    c.width = width;
    c.height = height;
    return c;
  },
  load(url) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error("the chart could not be drawn"));
      img.src = url;
    });
  },
};

export async function chartImagePng(svg: string, width = 1920, height = 1080, env: RasterEnv = pageRaster): Promise<string> {
  const canvas = env.canvas(width * 2, height * 2);
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("this machine cannot render the picture");
  let image: CanvasImageSource;
  try {
    image = await env.load(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
  } catch {
    throw new Error("the chart could not be drawn");
  }
  ctx.fillStyle = CHART_COLOURS.paper;
  ctx.fillRect(0, 0, width * 2, height * 2);
  ctx.drawImage(image, 0, 0, width * 2, height * 2);
  return canvas.toDataURL("image/png");
}
