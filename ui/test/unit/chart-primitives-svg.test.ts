// @vitest-environment happy-dom
// Written scenes are read back by programs other than the writer: xmllint must accept the file, the DOM parser
// must find the attributes, and rsvg-convert must draw it at its size.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { CHART_FONT, sceneToSvg, type ChartScene } from "../../src/charts/primitives";

const dir = mkdtempSync(join(tmpdir(), "zarnu-svg-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function xmllint(svg: string): { ok: boolean; err: string } {
  const r = spawnSync("xmllint", ["--noout", "-"], { input: svg, encoding: "utf8" });
  return { ok: r.status === 0, err: r.stderr };
}
const parse = (svg: string) => new DOMParser().parseFromString(svg, "image/svg+xml");
const attrsOf = (el: Element) => Object.fromEntries([...el.attributes].map((a) => [a.name, a.value]));

const SCENE: ChartScene = {
  width: 320.456,
  height: 200,
  marks: [
    { kind: "rect", x: 10.126, y: 20, w: -5, h: 30.004, fill: "#2c6bed" },
    { kind: "rect", x: 1, y: 2, w: 3, h: 4, fill: "#fff", rx: 2.5, stroke: "#000" },
    { kind: "path", d: "M 0 0 L 10 10 Z" },
    { kind: "path", d: "M 1 1", fill: "#eee", stroke: "#111", strokeWidth: 2, opacity: 0.5 },
    { kind: "circle", cx: 5.555, cy: 6, r: 3.333, fill: "#abc" },
    { kind: "line", x1: 0, y1: 1, x2: 2, y2: 3.14159, stroke: "#d6d6d3", dash: "4 2" },
    { kind: "text", x: 12, y: 14, text: `Tom & "Jerry's" <b>`, size: 11, fill: "#1f2328", anchor: "end", weight: 600 },
    { kind: "text", x: 0, y: 0, text: "a\u0001b\u000bc\ud800d\tz", size: 10, fill: "#000" },
  ],
};

describe("the SVG writer", () => {
  const svg = sceneToSvg(SCENE);

  it("writes a well-formed file with the paper first and nothing between marks", () => {
    expect(xmllint(svg)).toEqual({ ok: true, err: "" });
    expect(svg.startsWith('<svg xmlns="http://www.w3.org/2000/svg" width="320.46" height="200" viewBox="0 0 320.46 200">')).toBe(true);
    expect(svg).toContain('<rect x="0" y="0" width="320.46" height="200" fill="#ffffff"/><rect x="10.13"');
    expect(svg).not.toMatch(/>\s+</);
    expect(svg.endsWith("</svg>")).toBe(true);
  });

  it("writes every mark with its attributes, rounded to two decimals", () => {
    const doc = parse(svg);
    const els = [...doc.documentElement.children];
    expect(els.map((e) => e.tagName.toLowerCase())).toEqual(["rect", "rect", "rect", "path", "path", "circle", "line", "text", "text"]);
    expect(attrsOf(els[1]!)).toEqual({ x: "10.13", y: "20", width: "0", height: "30", fill: "#2c6bed" });
    expect(attrsOf(els[2]!)).toEqual({ x: "1", y: "2", width: "3", height: "4", fill: "#fff", rx: "2.5", stroke: "#000", "stroke-width": "1" });
    expect(attrsOf(els[3]!)).toEqual({ d: "M 0 0 L 10 10 Z", fill: "none" });
    expect(attrsOf(els[4]!)).toEqual({ d: "M 1 1", fill: "#eee", stroke: "#111", "stroke-width": "2", opacity: "0.5" });
    expect(attrsOf(els[5]!)).toEqual({ cx: "5.56", cy: "6", r: "3.33", fill: "#abc" });
    expect(attrsOf(els[6]!)).toEqual({ x1: "0", y1: "1", x2: "2", y2: "3.14", stroke: "#d6d6d3", "stroke-width": "1", "stroke-dasharray": "4 2" });
    expect(attrsOf(els[7]!)).toEqual({
      x: "12", y: "14", "font-family": CHART_FONT, "font-size": "11", fill: "#1f2328", "text-anchor": "end", "font-weight": "600",
    });
    expect(els[8]!.getAttribute("text-anchor")).toBe("start");
    expect(els[8]!.getAttribute("font-weight")).toBe("400");
  });

  it("escapes the five entities and replaces characters XML cannot hold", () => {
    expect(svg).toContain(">Tom &amp; &quot;Jerry&apos;s&quot; &lt;b&gt;</text>");
    const out = execFileSync("xmllint", ["--xpath", "string(//*[local-name()='text'][2])", "-"], { input: svg, encoding: "utf8" });
    expect(out.replace(/\n$/, "")).toBe("a\ufffdb\ufffdc\ufffdd\tz");
    expect(parse(svg).documentElement.children[7]!.textContent).toBe(`Tom & "Jerry's" <b>`);
  });

  it("keeps a paired surrogate as it is", () => {
    const one = sceneToSvg({ width: 10, height: 10, marks: [{ kind: "text", x: 0, y: 0, text: "😀", size: 9, fill: "#000" }] });
    expect(one).toContain(">😀</text>");
    expect(xmllint(one).ok).toBe(true);
  });

  it("draws at the scene's size", () => {
    const file = join(dir, "scene.svg");
    const png = join(dir, "scene.png");
    writeFileSync(file, sceneToSvg({ ...SCENE, width: 900, height: 420 }));
    execFileSync("rsvg-convert", ["-o", png, file]);
    const head = readFileSync(png);
    expect(head.subarray(1, 4).toString()).toBe("PNG");
    expect([head.readUInt32BE(16), head.readUInt32BE(20)]).toEqual([900, 420]);
  });
});
