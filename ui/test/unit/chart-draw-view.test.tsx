// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { cellAt, ChartView, mergedCells, PIECE_BUDGET, sceneMarkup, scenePieces, type ChartSelection } from "../../src/charts/ChartView";
import { polar } from "../../src/charts/primitives";
import { RENDERERS } from "../../src/charts/renderers";
import type { ChartData, Scene, SceneMark } from "../../src/charts/scene";
import { afterPaintTurn } from "../../src/later";
import { host, root, until } from "./page";

const split: ChartData = {
  rows: ["North", "<b>South</b>"], cols: ["A", "B"], cells: [[2, 3], [4, null]], rowTotals: [5, 4], colTotals: [6, 3], grand: 9,
};
const scene = RENDERERS["grouped-column"](split, 900, 420);

function show(s: Scene, selection?: ChartSelection, onPick?: (row: string | null, col: string | null) => void) {
  act(() => root.render(<ChartView scene={s} selection={selection} onPick={onPick} />));
}
const parts = () => [...host.querySelectorAll<SVGElement>(".cpick")];
// Each label: a text of its own, or a piece of a text holding a run of labels.
const labels = () => [...host.querySelectorAll("svg.chart-svg text, svg.chart-svg tspan")].filter((t) => !t.querySelector("tspan"));
const hover = (el: Element) => act(() => { el.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })); });

describe("ChartView", () => {
  it("shows the empty text alone", () => {
    show(RENDERERS.bar({ ...split, rows: [] }, 900, 420));
    expect(host.querySelector(".chart-empty")?.textContent).toBe("Nothing to plot");
    expect(host.querySelector("svg")).toBeNull();
  });

  it("draws marks as elements with titles and labels as text, described for a screen reader", () => {
    show(scene);
    const svg = host.querySelector("svg.chart-svg")!;
    expect(svg.getAttribute("role")).toBe("img");
    expect(svg.getAttribute("viewBox")).toBe("0 0 900 420");
    expect(svg.getAttribute("aria-label")).toBe("Chart with 3 parts. North, A: 2; North, B: 3; <b>South</b>, A: 4");
    expect([...svg.querySelectorAll("title")].map((t) => t.textContent)).toEqual(["North · A · 2", "North · B · 3", "<b>South</b> · A · 4"]);
    // A label holding markup is shown as those characters, never as an element.
    expect(svg.querySelector("b")).toBeNull();
    expect(labels().map((t) => t.textContent)).toEqual(expect.arrayContaining(["North", "<b>South</b>"]));
    expect([...host.querySelectorAll(".scene-legend button")].map((b) => b.textContent)).toEqual(["A", "B"]);
  });

  it("marks parts clickable only with a pick handler and dims those outside the selection", () => {
    show(scene);
    expect(parts().map((p) => p.getAttribute("class"))).toEqual(["cpick", "cpick", "cpick"]);
    const pick = vi.fn();
    show(scene, { row: "North", col: null }, pick);
    expect(parts().map((p) => p.getAttribute("class"))).toEqual(["cpick on", "cpick on", "cpick on dim"]);
    show(scene, { row: "North", col: "B" }, pick);
    expect(parts().map((p) => p.getAttribute("class"))).toEqual(["cpick on dim", "cpick on", "cpick on dim"]);
    act(() => parts()[2]!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(pick).toHaveBeenCalledWith("<b>South</b>", "A");
  });

  it("shows a hover pill and clears it when the scene changes", () => {
    show(RENDERERS.bar({ ...split, rows: ["", "x"], cells: [[null], [4]] }, 900, 420));
    hover(parts()[0]!);
    expect(host.querySelector(".chart-pill")?.textContent).toBe("(blank)—");
    hover(parts()[1]!);
    expect([...host.querySelectorAll(".chart-pill > *")].map((e) => e.textContent)).toEqual(["x", "4"]);
    show(scene);
    expect(host.querySelector(".chart-pill")).toBeNull();
    hover(parts()[1]!);
    expect([...host.querySelectorAll(".chart-pill > *")].map((e) => e.textContent)).toEqual(["North", "B", "3"]);
  });

  it("puts the pill on the page in the pointer's own task", () => {
    show(RENDERERS.bar({ ...split, rows: ["", "x"], cells: [[null], [4]] }, 900, 420));
    // Outside act, as in the window: an update left to React's scheduler would not be on the page yet.
    const env = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    env.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      parts()[1]!.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
      expect([...host.querySelectorAll(".chart-pill > *")].map((e) => e.textContent)).toEqual(["x", "4"]);
    } finally {
      env.IS_REACT_ACT_ENVIRONMENT = true;
    }
  });

  it("finds the part under the pointer by its number, and dims a selection in place", () => {
    const pick = vi.fn();
    const heat = RENDERERS.heatmap(split, 900, 420);
    show(heat, {}, pick);
    const before = parts();
    expect(before.map((p) => p.querySelector("title")?.textContent)).toEqual(["North · A · 2", "North · B · 3", "<b>South</b> · A · 4"]);
    // A label or the empty cell is no part: the pointer over it clears the pill and a click on it picks nothing.
    const label = labels().find((t) => t.textContent === "North")!;
    const emptyCell = [...host.querySelectorAll("rect")].find((r) => r.querySelector("title")?.textContent === "<b>South</b> · B · no rows")!;
    hover(before[1]!);
    expect(host.querySelector(".chart-pill b")?.textContent).toBe("3");
    hover(label);
    expect(host.querySelector(".chart-pill")).toBeNull();
    act(() => label.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    act(() => emptyCell.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(pick).not.toHaveBeenCalled();
    act(() => before[1]!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(pick).toHaveBeenCalledWith("North", "B");
    show(heat, { row: "North", col: "B" }, pick);
    expect(parts()).toEqual(before);
    expect(before.map((p) => p.classList.contains("dim"))).toEqual([true, false, true]);
    show(heat, {}, pick);
    expect(before.map((p) => p.getAttribute("class"))).toEqual(["cpick on", "cpick on", "cpick on"]);
  });

  it("draws a heatmap's many cells as a path per colour, finding the cell under the pointer by its place", () => {
    const rows = Array.from({ length: 40 }, (_, r) => `r${r}`);
    const cols = Array.from({ length: 24 }, (_, c) => `c${c}`);
    const cells = rows.map((_, r) => cols.map((_, c) => (r % 4) * 10 + (c % 3)));
    const big = RENDERERS.heatmap({ rows, cols, cells, rowTotals: [], colTotals: [], grand: null }, 900, 420);
    const pick = vi.fn();
    show(big, {}, pick);
    const svg = host.querySelector<SVGSVGElement>("svg.chart-svg")!;
    const paths = [...svg.querySelectorAll("path.cpick.merged")];
    // Twelve values, twelve colours; no cell is an element of its own.
    expect([paths.length, svg.querySelectorAll("rect.cpick").length]).toEqual([12, 0]);
    const cell = big.marks.find((m) => m.kind === "rect" && m.tip === "r5 · c7 · 11")! as Extract<SceneMark, { kind: "rect" }>;
    svg.getBoundingClientRect = () => ({ left: 10, top: 20, width: 1800, height: 840, right: 1810, bottom: 860, x: 10, y: 20, toJSON: () => ({}) });
    const at = { clientX: 10 + (cell.x + cell.w / 2) * 2, clientY: 20 + (cell.y + cell.h / 2) * 2, bubbles: true };
    const under = paths.find((p) => p.getAttribute("fill") === cell.fill)!;
    act(() => { under.dispatchEvent(new MouseEvent("mousemove", at)); });
    expect([...host.querySelectorAll(".chart-pill > *")].map((e) => e.textContent)).toEqual(["r5", "c7", "11"]);
    expect(under.querySelector("title")?.textContent).toBe("r5 · c7 · 11");
    // The hover look is the pointer's cell's alone, drawn over the paths at its place.
    const look = [...host.querySelectorAll(".chart-hover rect")].map((r) => [r.getAttribute("x"), r.getAttribute("width"), r.getAttribute("fill")]);
    expect(look).toEqual([[String(cell.x), String(cell.w), null], [String(cell.x), String(cell.w), cell.fill]]);
    act(() => under.dispatchEvent(new MouseEvent("click", at)));
    expect(pick).toHaveBeenCalledWith("r5", "c7");
    // A pick dims every other row's cells: each colour splits into the row's path and a dimmed one.
    show(big, { row: "r5" }, pick);
    const dimmedSquares = [...svg.querySelectorAll("path.merged.dim")].reduce((n, p) => n + (p.getAttribute("d")!.match(/M/g) ?? []).length, 0);
    const brightSquares = [...svg.querySelectorAll("path.merged:not(.dim)")].reduce((n, p) => n + (p.getAttribute("d")!.match(/M/g) ?? []).length, 0);
    expect([brightSquares, dimmedSquares]).toEqual([24, 39 * 24]);
    // The bars of a large split too, one path per series colour (ten, taken in turn); a small chart keeps an element per part.
    show(RENDERERS["stacked-column"]({ rows: rows.slice(0, 30), cols: cols.slice(0, 12), cells, rowTotals: [], colTotals: [], grand: null }, 900, 420));
    expect([svg.querySelectorAll("path.merged").length, svg.querySelectorAll("rect.cpick").length]).toEqual([10, 0]);
    show(scene);
    expect([svg.querySelectorAll("path.merged").length, svg.querySelectorAll("rect.cpick").length]).toEqual([0, 3]);
  });

  it("draws a large treemap's parts as a path per look with their outline, hovered over their group's ground", () => {
    const rows = Array.from({ length: 24 }, (_, r) => `r${r}`);
    const cols = Array.from({ length: 10 }, (_, c) => `c${c}`);
    const cells = rows.map((_, r) => cols.map((_, c) => 5 + ((r * 7 + c * 3) % 11)));
    const big = RENDERERS.treemap({ rows, cols, cells, rowTotals: [], colTotals: [], grand: null }, 900, 420);
    show(big, {}, vi.fn());
    const svg = host.querySelector<SVGSVGElement>("svg.chart-svg")!;
    const paths = [...svg.querySelectorAll("path.cpick.merged")];
    expect(svg.querySelectorAll("rect.cpick").length).toBe(0);
    expect(paths.every((p) => p.getAttribute("stroke") === "#ffffff" && p.getAttribute("stroke-width") === "1")).toBe(true);
    // Every part is in exactly one path, and the grounds are all drawn before the first path.
    expect(paths.reduce((n, p) => n + (p.getAttribute("d")!.match(/M/g) ?? []).length, 0)).toBe(240);
    const order = [...svg.children].map((e) => (e.matches("path.merged") ? "part" : e.tagName === "rect" ? "ground" : "label"));
    expect(order.lastIndexOf("ground")).toBeLessThan(order.indexOf("part"));
    // The labels, name and total with two spaces included, are one text.
    expect(svg.querySelectorAll(":scope > text").length).toBe(1);
    const cell = big.marks.find((m) => m.kind === "rect" && m.tip === "r5 · c7 · 6")! as Extract<SceneMark, { kind: "rect" }>;
    svg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 900, height: 420, right: 900, bottom: 420, x: 0, y: 0, toJSON: () => ({}) });
    const under = paths.find((p) => p.getAttribute("fill") === cell.fill)!;
    act(() => { under.dispatchEvent(new MouseEvent("mousemove", { clientX: cell.x + cell.w / 2, clientY: cell.y + cell.h / 2, bubbles: true })); });
    expect([...host.querySelectorAll(".chart-pill > *")].map((e) => e.textContent)).toEqual(["r5", "c7", "6"]);
    const look = [...host.querySelectorAll(".chart-hover rect")].map((r) => [r.getAttribute("fill"), r.getAttribute("stroke")]);
    expect(look).toEqual([[cell.under, null], [cell.fill, "#ffffff"]]);
  });

  it("draws a large split's ring pieces and ribbons as paths per look, each part found by its place", () => {
    const table = (n: number, m: number): ChartData => {
      const rows = Array.from({ length: n }, (_, r) => `r${r}`);
      const cols = Array.from({ length: m }, (_, c) => `c${c}`);
      return { rows, cols, cells: rows.map((_, r) => cols.map((_, c) => 5 + ((r * 7 + c * 3) % 11))), rowTotals: [], colTotals: [], grand: null };
    };
    const subpaths = (ps: Element[]) => ps.reduce((n, p) => n + (p.getAttribute("d")!.match(/M/g) ?? []).length, 0);
    const pointAt = (x: number, y: number) => ({ clientX: x, clientY: y, bubbles: true });
    const pill = () => [...host.querySelectorAll(".chart-pill > *")].map((e) => e.textContent);
    const pick = vi.fn();

    // The sunburst: every ring piece in exactly one path with its outline, found by its angle and radius.
    const sun = RENDERERS.sunburst(table(18, 10), 900, 420);
    show(sun, {}, pick);
    const svg = host.querySelector<SVGSVGElement>("svg.chart-svg")!;
    svg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 900, height: 420, right: 900, bottom: 420, x: 0, y: 0, toJSON: () => ({}) });
    let paths = [...svg.querySelectorAll("path.cpick.merged")];
    expect(svg.querySelectorAll("path.cpick:not(.merged)").length).toBe(0);
    expect(subpaths(paths)).toBe(sun.keys.length);
    expect(paths.every((p) => p.getAttribute("stroke") === "#ffffff" && p.getAttribute("stroke-width") === "1")).toBe(true);
    const partOf = (s: Scene, row: string, col: string | null) => s.marks.find((m) => m.key !== undefined && s.keys[m.key]!.row === row && s.keys[m.key]!.col === col)!;
    const shownFor = (s: Scene, m: SceneMark) => { const k = s.keys[m.key!]!; return [k.row, ...(k.col === null ? [] : [k.col]), String(k.value)]; };
    for (const [row, col] of [["r5", "c7"], ["r2", null]] as const) {
      const arc = partOf(sun, row, col);
      const tipText = arc.tip;
      const shown = shownFor(sun, arc);
      const p = arc.place as Extract<NonNullable<SceneMark["place"]>, { kind: "arc" }>;
      const at = polar(p.cx, p.cy, (p.inner + p.outer) / 2, (p.start + p.end) / 2);
      const under = paths.find((e) => e.getAttribute("fill") === (arc as { fill: string }).fill)!;
      act(() => { under.dispatchEvent(new MouseEvent("mousemove", pointAt(at.x, at.y))); });
      expect(pill()).toEqual(shown);
      expect(under.querySelector("title")?.textContent).toBe(tipText);
      expect([...host.querySelectorAll(".chart-hover path")].map((e) => e.getAttribute("d"))).toEqual([(arc as { d: string }).d, (arc as { d: string }).d]);
      act(() => under.dispatchEvent(new MouseEvent("click", pointAt(at.x, at.y))));
    }
    expect(pick.mock.calls).toEqual([["r5", "c7"], ["r2", null]]);
    // The hole in the middle is no part.
    act(() => { paths[0]!.dispatchEvent(new MouseEvent("mousemove", pointAt(450, 210))); });
    expect(host.querySelector(".chart-pill")).toBeNull();

    // The sankey: one path per source, so that two sources of one colour, whose ribbons cross, stay apart, in order.
    const flows = RENDERERS.sankey(table(14, 14), 900, 420);
    show(flows, {}, pick);
    paths = [...svg.querySelectorAll("path.cpick.merged")];
    expect([paths.length, new Set(paths.map((p) => p.getAttribute("fill"))).size, subpaths(paths)]).toEqual([14, 10, 196]);
    expect(paths.every((p) => p.getAttribute("fill-opacity") === "0.42" && p.classList.contains("fill-fade"))).toBe(true);
    const cells = mergedCells(flows)!;
    const ribbon = partOf(flows, "r3", "c9");
    const rp = ribbon.place as Extract<NonNullable<SceneMark["place"]>, { kind: "ribbon" }>;
    const mid = (rp.x0 + rp.x1) / 2;
    // By its source, where no other source's ribbon lies over it.
    act(() => { paths[3]!.dispatchEvent(new MouseEvent("mousemove", pointAt(rp.x0 + 0.5, (rp.top0 + rp.bottom0) / 2))); });
    expect(pill()).toEqual(shownFor(flows, ribbon));
    // Hovered, it is drawn once more over itself, to the fill a single ribbon shows hovered.
    expect([...host.querySelectorAll(".chart-hover path")].map((e) => e.getAttribute("fill-opacity"))).toEqual(["0.69"]);
    // Where ribbons cross, the one drawn last is the one found.
    let crossing: number | null = null;
    for (let y = 0; y < 420 && crossing === null; y++) {
      const here = cells.filter((c) => cellAt([c], mid, y));
      if (new Set(here.map((c) => c.place!.kind === "ribbon" && c.place!.layer)).size > 1) {
        crossing = y;
        expect(cellAt(cells, mid, y)).toBe(here.at(-1));
      }
    }
    expect(crossing).not.toBeNull();
    // A pick dims the other sources' ribbons in paths of their own.
    show(flows, { row: "r3" }, pick);
    expect([subpaths([...svg.querySelectorAll("path.merged:not(.dim)")]), subpaths([...svg.querySelectorAll("path.merged.dim")])]).toEqual([14, 182]);
  });

  it("lets legend entries pick by their axis and dims them under another selection", () => {
    const pick = vi.fn();
    const pie = RENDERERS.pie({ ...split, cells: [[2], [6]] }, 900, 420);
    show(pie, { row: "North" }, pick);
    const [north, south] = [...host.querySelectorAll<HTMLButtonElement>(".scene-legend button")];
    expect(south!.textContent).toBe("<b>South</b>75.0%");
    expect([north!.className, south!.className]).toEqual(["", "dim"]);
    act(() => south!.click());
    expect(pick).toHaveBeenLastCalledWith("<b>South</b>", null);
    show(scene, {}, pick);
    act(() => host.querySelector<HTMLButtonElement>(".scene-legend button")!.click());
    expect(pick).toHaveBeenLastCalledWith(null, "A");
    show(RENDERERS.waterfall({ ...split, cells: [[2], [-1]] }, 900, 420), {}, pick);
    expect([...host.querySelectorAll<HTMLButtonElement>(".scene-legend button")].every((b) => b.disabled)).toBe(true);
  });

  it("draws a run of labels as the pieces of one text, each in its own place and look, and odd labels on their own", () => {
    const text = (x: number, t: string, over: Partial<Extract<SceneMark, { kind: "text" }>> = {}): SceneMark => ({ kind: "text", x, y: 20.004, text: t, size: 12.65, fill: "#1f2328", ...over });
    const marks: SceneMark[] = [
      text(10, "North"), text(50, "m29 · 1.2k…", { anchor: "end", weight: 700, size: 10.35, fill: "#ffffff" }), text(90, "a < b"),
      { kind: "rect", x: 0, y: 0, w: 5, h: 5, fill: "#2c6bed" },
      text(10, "two  spaces"), text(20, " edge"), text(30, "שלום"), text(40, "tab\there"),
      text(50, "alone"),
    ];
    show({ width: 900, height: 420, marks, keys: [] });
    const svg = host.querySelector("svg.chart-svg")!;
    const runs = [...svg.querySelectorAll("text")].filter((t) => t.querySelector("tspan"));
    expect(runs).toHaveLength(1);
    expect(runs[0]!.getAttribute("font-family")).toMatch(/sans-serif$/);
    const pieces = [...runs[0]!.querySelectorAll("tspan")];
    expect(pieces.map((p) => [p.textContent, ...["x", "y", "font-size", "fill", "text-anchor", "font-weight"].map((a) => p.getAttribute(a))])).toEqual([
      ["North", "10", "20", "12.65", "#1f2328", "start", "400"],
      ["m29 · 1.2k…", "50", "20", "10.35", "#ffffff", "end", "700"],
      ["a < b", "90", "20", "12.65", "#1f2328", "start", "400"],
    ]);
    // The rect keeps its place between the run and the labels after it, which stay texts of their own.
    expect([...svg.children].map((c) => c.tagName.toLowerCase())).toEqual(["text", "rect", "text", "text", "text", "text", "text"]);
    expect(labels().map((t) => t.textContent)).toEqual(["North", "m29 · 1.2k…", "a < b", "two  spaces", " edge", "שלום", "tab\there", "alone"]);
  });

  it("draws a scene's first drawing a piece a turn, cut between elements, into the same elements as at once", async () => {
    const rows = Array.from({ length: 120 }, (_, i) => `r${i}`);
    const big = RENDERERS.bar({ ...split, rows, cells: rows.map((_, i) => [i + 1]), rowTotals: rows.map((_, i) => i + 1) }, 900, 420);
    const sel = { row: "r7", col: null };
    const pieces = scenePieces(big, true, null, sel, PIECE_BUDGET);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.join("")).toBe(sceneMarkup(big, true, null, sel));
    // Each piece is whole elements: parsed alone, the pieces hold as many top-level elements as the whole.
    const count = (html: string) => {
      const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
      svg.innerHTML = html;
      return svg.children.length;
    };
    expect(pieces.map(count).reduce((a, b) => a + b, 0)).toBe(count(pieces.join("")));

    const pick = vi.fn();
    act(() => root.render(<ChartView scene={big} selection={sel} onPick={pick} />));
    const whole = host.querySelector("svg.chart-svg")!.innerHTML;
    act(() => root.render(<></>));
    act(() => root.render(<ChartView scene={big} gradual selection={sel} onPick={pick} />));
    const svg = () => host.querySelector("svg.chart-svg")!;
    expect(svg().children.length).toBe(count(pieces[0]!));
    // A pick made while it draws dims the pieces that come after it too.
    // The last part's row, which a later piece holds.
    const sel2 = { row: big.keys.at(-1)!.row, col: null };
    act(() => root.render(<ChartView scene={big} gradual selection={sel2} onPick={pick} />));
    await until(() => svg().children.length === count(whole), "every piece");
    const drawn = svg().innerHTML;
    expect(svg().querySelectorAll(".cpick:not(.dim)")).toHaveLength(1);
    act(() => root.render(<></>));
    act(() => root.render(<ChartView scene={big} selection={sel2} onPick={pick} />));
    expect(svg().innerHTML).toBe(drawn);
    // Drawn once, the same scene asked gradually again is drawn at once.
    act(() => root.render(<ChartView scene={big} gradual selection={sel2} onPick={pick} />));
    expect(svg().innerHTML).toBe(drawn);
  });

  it("shows the note under the chart", () => {
    show(RENDERERS.line({ ...split, rows: ["a", "b", "c"], cells: [[980], [1000], [1010]] }, 900, 420));
    expect(host.querySelector(".chart-note")?.textContent).toBe("The scale starts at 960, not zero, because these values differ by under 25%.");
    expect(host.querySelector("svg")!.getAttribute("aria-label")).toMatch(/; c: 1,010\. The scale starts at 960/);
  });
});

describe("the label fonts looked up ahead", () => {
  it("looks up each look one family of the list a task, then the list whole, and each look once", async () => {
    const { CHART_FAMILIES, chartFontLooks, warmChartFonts } = await import("../../src/charts/fonts");
    const { CHART_FONT } = await import("../../src/charts/primitives");
    const seen: Array<{ family: string; look: string; task: number }> = [];
    let task = 0;
    const tick = setInterval(() => task++, 0);
    const proto = Object.getPrototypeOf(document.createElementNS("http://www.w3.org/2000/svg", "text")) as { getComputedTextLength: (() => number) | undefined };
    const before = proto.getComputedTextLength;
    proto.getComputedTextLength = function (this: SVGElement) {
      seen.push({ family: this.getAttribute("font-family")!, look: `${this.getAttribute("font-size")}/${this.getAttribute("font-weight")}`, task });
      return 0;
    };
    try {
      const f = 1.37;
      const looks = chartFontLooks(f).map((l) => `${l.size}/${l.weight}`);
      warmChartFonts(f);
      warmChartFonts(f);
      const all = looks.length * CHART_FAMILIES.length;
      await vi.waitFor(() => expect(seen.length).toBeGreaterThanOrEqual(all), { timeout: 30000, interval: 20 });
      expect(seen).toHaveLength(all);
      expect(CHART_FAMILIES.at(-1)).toBe(CHART_FONT);
      expect(CHART_FAMILIES.length).toBeGreaterThan(2);
      expect(seen.map((s) => [s.look, s.family])).toEqual(looks.flatMap((l) => CHART_FAMILIES.map((family) => [l, family])));
      // No two in one task.
      expect(new Set(seen.map((s) => s.task)).size).toBe(all);
    } finally {
      clearInterval(tick);
      proto.getComputedTextLength = before;
    }
  });
});

describe("work split across frames", () => {
  it("runs after the next frame, behind a message already sent, and not at all once called off", async () => {
    const order: string[] = [];
    requestAnimationFrame(() => order.push("frame"));
    const other = new MessageChannel();
    other.port1.onmessage = () => order.push("message");
    other.port2.postMessage(0);
    afterPaintTurn(() => order.push("turn"));
    afterPaintTurn(() => order.push("called off"))();
    await until(() => order.includes("turn"), "the turn");
    // A later turn runs after where the called-off one would have.
    await new Promise((r) => afterPaintTurn(() => r(undefined)));
    expect(order).toHaveLength(3);
    expect(order.at(-1)).toBe("turn");
    expect(order).toEqual(expect.arrayContaining(["message", "frame"]));
    other.port1.close();
  });
});
