// @vitest-environment happy-dom
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { chartImagePng, chartImageSvg, type RasterEnv } from "../../src/charts/image";
import { RENDERERS, type ChartKindId } from "../../src/charts/renderers";
import type { ChartData, Renderer, Scene } from "../../src/charts/scene";

const data: ChartData = {
  rows: ["North", "South"], cols: ["A"], cells: [[3], [5]], rowTotals: [3, 5], colTotals: [8], grand: 8,
};

function parse(svg: string): Document {
  const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
  expect(doc.querySelector("parsererror")).toBeNull();
  return doc;
}
const textsOf = (doc: Document) => [...doc.querySelectorAll("text")].map((t) => ({
  text: t.textContent, size: Number(t.getAttribute("font-size")), x: Number(t.getAttribute("x")), y: Number(t.getAttribute("y")),
  fill: t.getAttribute("fill"), inGroup: t.parentElement?.tagName.toLowerCase() === "g",
}));

// A renderer that remembers the sizes it was asked for and gives a legend of n entries.
function legendOf(n: number, label = (i: number) => `entry ${i}`): { render: Renderer; sizes: Array<[number, number]> } {
  const sizes: Array<[number, number]> = [];
  const render: Renderer = (_d, w, h) => {
    sizes.push([w, h]);
    return {
      width: w, height: h, keys: [], note: "Some note.",
      marks: [{ kind: "rect", x: 0, y: 0, w, h, fill: "#2c6bed" }],
      legend: Array.from({ length: n }, (_, i) => ({ label: label(i), colour: "#3aa76d", ...(i === 1 ? { value: "12%" } : {}) })),
    } satisfies Scene;
  };
  return { render, sizes };
}

describe("chartImageSvg", () => {
  it.each([
    [1920, 1080, 1],
    [960, 540, 0.5],
  ])("lays out a %i by %i picture by its scale", (w, h, r) => {
    const doc = parse(chartImageSvg(RENDERERS.bar, data, { title: "Sales", subtitle: "Total amount by region", width: w, height: h }));
    const svg = doc.documentElement;
    expect([svg.getAttribute("width"), svg.getAttribute("viewBox")]).toEqual([String(w), `0 0 ${w} ${h}`]);
    expect(svg.querySelector("rect")!.getAttribute("fill")).toBe("#ffffff");
    expect(svg.querySelector("g")!.getAttribute("transform")).toBe(`translate(${96 * r} ${150 * r})`);
    const [title, subtitle] = textsOf(doc);
    expect(title).toMatchObject({ text: "Sales", size: 46 * r, y: 74 * r, x: 96 * r, inGroup: false });
    expect(subtitle).toMatchObject({ text: "Total amount by region", size: 25 * r, y: 114 * r, inGroup: false });
  });

  it("builds the chart again without the legend's rows and lays the legend out five to a row", () => {
    const { render, sizes } = legendOf(7);
    const doc = parse(chartImageSvg(render, data, { title: "T" }));
    expect(sizes).toEqual([[1736, 838], [1736, 838 - (2 * 36 + 22)]]);
    const legend = textsOf(doc).filter((t) => t.text?.startsWith("entry"));
    expect(legend.map((t) => t.text)).toEqual(["entry 0", "entry 1  12%", "entry 2", "entry 3", "entry 4", "entry 5", "entry 6"]);
    const top = 150 + 838 - 94;
    expect(legend.map((t) => [t.x - 30, t.y])).toEqual([
      ...[0, 1, 2, 3, 4].map((c) => [96 + c * 347.2, top + 30]),
      [96, top + 66], [96 + 347.2, top + 66],
    ].map(([x, y]) => [Math.round(x! * 100) / 100, y]));
    expect(legend.every((t) => t.size === 22)).toBe(true);
    const foot = textsOf(doc).find((t) => t.text === "Some note.")!;
    expect(foot).toMatchObject({ size: 20, y: 1080 - 34, fill: "#697080" });
  });

  it.each([
    [1920, 1080, 25],
    [1920, 540, 57],
  ])("cuts legend text at %i by %i to %i characters, and writes (blank) for an empty label", (w, h, chars) => {
    const { render } = legendOf(2, (i) => (i === 0 ? "x".repeat(80) : ""));
    const texts = textsOf(parse(chartImageSvg(render, data, { title: "T", width: w, height: h }))).map((t) => t.text);
    expect(texts).toContain("x".repeat(chars - 1) + "…");
    expect(texts).toContain("(blank)  12%");
  });

  it("exports an empty chart as its titles and its empty text", () => {
    const doc = parse(chartImageSvg(RENDERERS.pie, { ...data, cells: [[0], [-1]] }, { title: "Empty", subtitle: "Sub" }));
    expect(textsOf(doc).map((t) => t.text)).toEqual(["Empty", "Sub", "Nothing to plot"]);
    expect(doc.querySelector("g")!.children).toHaveLength(0);
  });
});

describe("exported pictures of every kind", () => {
  const AWKWARD = ['say "hi"', "R&D", "<b>x</b>", "ctl\u0001", "שלום עולם", "東京都", "a'b"];
  const awkward: ChartData = {
    rows: AWKWARD, cols: ["<c1>", "c&2", "列三"],
    cells: AWKWARD.map((_, r) => [r + 1, (r * 7) % 5 + 1, r % 2 ? 2 : 6]),
    rowTotals: [], colTotals: [], grand: null, measure: "amount",
    box: { min: 1, q1: 3, median: 4, q3: 6, max: 9 },
  };
  const one = { ...awkward, cols: ["amount"], cells: AWKWARD.map((_, r) => [r % 3 === 1 ? -(r + 1) : (r + 2) * 3]) };
  const kinds = Object.keys(RENDERERS) as ChartKindId[];
  const twoColumn = (k: ChartKindId) => /-(bar|column)$/.test(k) || ["heatmap", "treemap", "sunburst", "sankey"].includes(k);

  it("parses with xmllint and renders with rsvg-convert on white, kept as a contact sheet", () => {
    const dir = mkdtempSync(join(tmpdir(), "zarnu-charts-"));
    try {
      const pngs: string[] = [];
      for (const kind of kinds) {
        const svg = chartImageSvg(RENDERERS[kind], twoColumn(kind) ? awkward : one, { title: `${kind} "<&>" 東京`, subtitle: "שלום & \u0001" });
        expect(svg, kind).not.toMatch(/<b>|\u0001/);
        const file = join(dir, `${kind}.svg`);
        writeFileSync(file, svg);
        execFileSync("xmllint", ["--noout", file], { timeout: 120_000 });
        const png = join(dir, `${kind}.png`);
        execFileSync("rsvg-convert", ["-w", "1920", "-h", "1080", "-b", "white", "-o", png, file], { timeout: 120_000 });
        const bytes = readFileSync(png);
        expect([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], kind).toEqual([1920, 1080]);
        pngs.push(png);
      }
      const out = resolve(process.env.ZARNU_E2E_OUT ?? "../build/e2e");
      mkdirSync(out, { recursive: true });
      execFileSync("montage", [...pngs, "-tile", "7x3", "-geometry", "480x270+6+6", "-background", "#dddddd", join(out, "chart-kinds.png")], { timeout: 300_000 });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 600_000);
});

describe("chartImagePng", () => {
  it("fails in words on a machine without a drawing context", async () => {
    await expect(chartImagePng("<svg/>")).rejects.toThrow("this machine cannot render the picture");
  });

  function fakeEnv(load: RasterEnv["load"]) {
    const ctx = { fillStyle: "", fillRect: vi.fn(), drawImage: vi.fn() };
    const made: Array<[number, number]> = [];
    const env: RasterEnv = {
      canvas: (w, h) => {
        made.push([w, h]);
        return { getContext: () => ctx as unknown as CanvasRenderingContext2D, toDataURL: (type) => `data:${type};base64,AAAA` };
      },
      load,
    };
    return { ctx, made, env };
  }

  it("draws the very SVG at twice its size over white", async () => {
    const svg = chartImageSvg(RENDERERS.bar, data, { title: "T" });
    const image = {} as CanvasImageSource;
    const load = vi.fn(async (_url: string) => image);
    const { ctx, made, env } = fakeEnv(load);
    expect(await chartImagePng(svg, 1920, 1080, env)).toBe("data:image/png;base64,AAAA");
    expect(made).toEqual([[3840, 2160]]);
    const url = load.mock.calls[0]![0];
    expect(url.startsWith("data:image/svg+xml")).toBe(true);
    expect(decodeURIComponent(url.slice(url.indexOf(",") + 1))).toBe(svg);
    expect(ctx.fillStyle).toBe("#ffffff");
    expect(ctx.fillRect).toHaveBeenCalledWith(0, 0, 3840, 2160);
    expect(ctx.drawImage).toHaveBeenCalledWith(image, 0, 0, 3840, 2160);
  });

  it("says the chart could not be drawn when the picture does not load", async () => {
    const { env } = fakeEnv(async () => { throw new Error("decode"); });
    await expect(chartImagePng("<svg/>", 10, 10, env)).rejects.toThrow("the chart could not be drawn");
  });
});
