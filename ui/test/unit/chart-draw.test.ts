import { describe, expect, it } from "vitest";
import { sankey, squarify, treemap } from "../../src/charts/areas";
import { chartDescription } from "../../src/charts/describe";
import { chartFontLooks } from "../../src/charts/fonts";
import { CHART_COLOURS, chartScale, luminance, round2, textWidth } from "../../src/charts/primitives";
import { ONE_COLUMN_RENDERERS, RENDERERS, TWO_COLUMN_RENDERERS, type ChartKindId } from "../../src/charts/renderers";
import { matrixFromPivot, matrixFromSeries, type Cell, type ChartData, type Scene, type SceneMark } from "../../src/charts/scene";

const SMALL = [480, 300] as const;
const LARGE = [1920, 1080] as const;
const SIZES = [SMALL, LARGE];

function seriesOf(values: Cell[], labels = values.map((_, i) => `g${i}`)): ChartData {
  return matrixFromSeries(labels, values, "amount");
}
function grid(rows: number, cols: number, cell: (r: number, c: number) => Cell = (r, c) => r + c + 1): ChartData {
  const cells = Array.from({ length: rows }, (_, r) => Array.from({ length: cols }, (_, c) => cell(r, c)));
  return {
    rows: Array.from({ length: rows }, (_, r) => `r${r}`), cols: Array.from({ length: cols }, (_, c) => `c${c}`), cells,
    rowTotals: cells.map((row) => row.reduce<number>((a, v) => a + (v ?? 0), 0)), colTotals: [], grand: null,
  };
}
const draw = (kind: ChartKindId, data: ChartData, [w, h]: readonly [number, number] = LARGE) => RENDERERS[kind](data, w, h);
const of = <K extends SceneMark["kind"]>(s: Scene, kind: K) => s.marks.filter((m): m is Extract<SceneMark, { kind: K }> => m.kind === kind);
const texts = (s: Scene) => of(s, "text").map((m) => m.text);
const keyed = (s: Scene) => s.marks.filter((m) => m.key !== undefined);
const tips = (s: Scene) => s.marks.flatMap((m) => (m.tip ? [m.tip] : []));
const ONE = Object.keys(ONE_COLUMN_RENDERERS) as ChartKindId[];
const TWO = Object.keys(TWO_COLUMN_RENDERERS) as ChartKindId[];

describe("chart data", () => {
  it("makes a series one column named after its measure, or rows, with its sum as the total", () => {
    const m = matrixFromSeries(["a", "b"], [2, null, 5].slice(0, 2));
    expect(m).toMatchObject({ rows: ["a", "b"], cols: ["rows"], cells: [[2], [null]], rowTotals: [2, null], grand: 2 });
    expect(matrixFromSeries(["a"], [3], "price").cols).toEqual(["price"]);
  });
  it("takes a pivot reply as it stands", () => {
    const m = matrixFromPivot({ rows: ["x"], cols: ["p", "q"], cells: [[1, 2]], row_totals: [3], col_totals: [1, 2], grand: 3 });
    expect(m).toMatchObject({ rows: ["x"], cols: ["p", "q"], cells: [[1, 2]], rowTotals: [3], colTotals: [1, 2], grand: 3 });
  });
});

describe("empty charts", () => {
  const blanks: Array<[string, ChartData]> = [
    ["no rows", grid(0, 2)],
    ["no columns", { ...grid(3, 0), cols: [] }],
    ["every cell empty", grid(3, 2, () => null)],
  ];
  it.each(blanks)("says there is nothing to plot with %s", (_, data) => {
    for (const kind of [...ONE, ...TWO].filter((k) => k !== "box")) {
      const s = draw(kind, data);
      expect({ kind, empty: s.empty, marks: s.marks.length, keys: s.keys.length }).toEqual({ kind, empty: "Nothing to plot", marks: 0, keys: 0 });
    }
  });
  it("has the kinds' own words when only their own data is missing", () => {
    expect(draw("box", seriesOf([1, 2])).empty).toBe("No spread to show");
    expect(draw("sankey", grid(3, 3, () => -1)).empty).toBe("No flows to draw");
    for (const kind of ["pie", "donut", "pareto"] as const) expect(draw(kind, seriesOf([0, -3, null])).empty, kind).toBe("Nothing to plot");
    expect(draw("waterfall", seriesOf([0, 0])).empty).toBe("Nothing to plot");
    expect(draw("treemap", grid(2, 2, () => -2)).empty).toBe("Nothing to plot");
  });
});

describe("limits and trimming notes", () => {
  const oneLimits: Array<[ChartKindId, number]> = [
    ["bar", 26], ["lollipop", 26], ["column", 60], ["histogram", 60], ["line", 60], ["area", 60], ["pie", 16], ["donut", 16],
    ["pareto", 20], ["waterfall", 16],
  ];
  it.each(oneLimits)("%s draws at most %i groups and says how many more there are", (kind, limit) => {
    for (const size of SIZES) {
      const s = draw(kind, seriesOf(Array.from({ length: limit + 19 }, (_, i) => i + 1)), size);
      expect(s.keys).toHaveLength(limit);
      expect(s.note).toBe("Showing the largest groups. 19 more are not drawn.");
      expect(draw(kind, seriesOf(Array.from({ length: limit }, (_, i) => i + 1)), size).note).toBeUndefined();
    }
  });

  // Keys per drawn grid of r rows and c columns.
  const twoLimits: Array<[ChartKindId, number, number, (r: number, c: number) => number]> = [
    ["stacked-bar", 24, 12, (r, c) => r * c], ["grouped-bar", 24, 12, (r, c) => r * c], ["full-bar", 24, 12, (r, c) => r * c],
    ["stacked-column", 30, 12, (r, c) => r * c], ["grouped-column", 30, 12, (r, c) => r * c], ["full-column", 30, 12, (r, c) => r * c],
    ["heatmap", 40, 24, (r, c) => r * c], ["treemap", 24, 10, (r, c) => r * c], ["sunburst", 18, 10, (r, c) => r + r * c],
    ["sankey", 14, 14, (r, c) => r * c],
  ];
  it.each(twoLimits)("%s draws at most %i rows and %i columns, naming each hidden part only when there is one", (kind, rows, cols, keys) => {
    for (const size of SIZES) {
      const both = draw(kind, grid(rows + 5, cols + 2), size);
      expect(both.keys).toHaveLength(keys(rows, cols));
      expect(both.note).toBe("Showing the busiest groups. 5 more rows and 2 more columns are not drawn.");
      expect(draw(kind, grid(rows + 1, cols), size).note).toBe("Showing the busiest groups. 1 more rows are not drawn.");
      expect(draw(kind, grid(rows, cols + 3), size).note).toBe("Showing the busiest groups. 3 more columns are not drawn.");
      expect(draw(kind, grid(rows, cols), size).note).toBeUndefined();
    }
  });

  it("keeps every part of every kind inside the chart at both sizes", () => {
    const inside = (s: Scene, [w, h]: readonly [number, number]) =>
      [...of(s, "rect"), ...of(s, "circle").map((c) => ({ x: c.cx - c.r, y: c.cy - c.r, w: 2 * c.r, h: 2 * c.r }))].filter(
        (b) => b.x < -0.01 || b.y < -0.01 || b.x + b.w > w + 0.01 || b.y + b.h > h + 0.01,
      );
    for (const size of SIZES) {
      for (const kind of ONE) expect(inside(draw(kind, { ...seriesOf([5, 40, 12, 33, 7]), box: { min: 1, q1: 5, median: 9, q3: 20, max: 40 } }, size), size), kind).toEqual([]);
      for (const kind of TWO) expect(inside(draw(kind, grid(9, 4), size), size), kind).toEqual([]);
    }
  });
});

describe("geometry by scale", () => {
  it("draws labels only in the looks the panel looks up ahead, at the card's, the panel's and the export's sizes", () => {
    for (const size of [[320, 180], SMALL, LARGE] as const) {
      const looks = new Set(chartFontLooks(chartScale(size[0], size[1])).map((l) => `${l.size}/${l.weight}`));
      const drawn = [
        ...ONE.map((kind) => draw(kind, { ...seriesOf([5, 40, 12, 33, 7, -3]), box: { min: 1, q1: 5, median: 9, q3: 20, max: 40 } }, size)),
        ...TWO.map((kind) => draw(kind, grid(9, 4), size)),
      ];
      const unknown = drawn.flatMap((s) => of(s, "text").map((t) => `${round2(t.size)}/${t.weight ?? 400}`)).filter((l) => !looks.has(l));
      expect(unknown, `${size}`).toEqual([]);
    }
  });
  const radii = (d: string) => [...d.matchAll(/A ([\d.]+) /g)].map((m) => Number(m[1]));
  it.each(SIZES)("sizes rings and margins in multiples of the scale at %i by %i", (w, h) => {
    const f = chartScale(w, h);
    const half = Math.min(w, h) / 2;
    const donut = of(draw("donut", seriesOf([1, 2]), [w, h]), "path")[0]!;
    expect(radii(donut.d)).toEqual([half - 8 * f, (half - 8 * f) * 0.58].map((r) => Math.round(r * 100) / 100));
    const sun = of(draw("sunburst", grid(2, 2), [w, h]), "path");
    const outer = half - 10 * f;
    const hole = outer * 0.32;
    const ring = hole + (outer - hole) * 0.52;
    expect(radii(sun[0]!.d)).toEqual([ring, hole].map((r) => Math.round(r * 100) / 100));
    expect(radii(sun[1]!.d)).toEqual([outer, ring].map((r) => Math.round(r * 100) / 100));
    // The plot of vertical columns: left margin from the top tick label, 12f on the right, 12f over, 30f under.
    const cols = draw("grouped-column", grid(3, 2), [w, h]);
    const ticks = of(cols, "line").filter((l) => l.dash === "3 3");
    const left = Math.max(52 * f, textWidth("5", 9 * f) + 14 * f);
    expect(ticks.map((t) => [t.x1, t.x2])).toEqual(ticks.map(() => [left, w - 12 * f]));
    expect(Math.min(...ticks.map((t) => t.y1))).toBeCloseTo(12 * f, 6);
    expect(Math.max(...ticks.map((t) => t.y1))).toBeCloseTo(h - 30 * f, 6);
  });
});

describe("negative values", () => {
  const split: ChartData = { ...grid(3, 2), cells: [[4, 2], [3, -2], [5, 1]] };
  it.each(["stacked-column", "stacked-bar", "full-column", "full-bar"] as const)("draws %s side by side and says why", (kind) => {
    const s = draw(kind, split);
    expect(s.note).toBe("These values include negatives, which cannot stack. Showing them side by side instead.");
    const [a, b] = keyed(s).slice(0, 2) as Array<Extract<SceneMark, { kind: "rect" }>>;
    // Side by side: the two columns of a row no longer start from the same edge.
    expect(kind.endsWith("column") ? a!.x !== b!.x : a!.y !== b!.y).toBe(true);
    const negative = keyed(s)[3] as Extract<SceneMark, { kind: "rect" }>;
    expect(kind.endsWith("column") ? negative.h : negative.w).toBe(0);
  });
  it("stacks positive values without a note, and grouped bars never carry it", () => {
    expect(draw("stacked-column", grid(3, 2)).note).toBeUndefined();
    expect(draw("grouped-column", split).note).toBeUndefined();
  });
  it("draws pie slices only for positive values", () => {
    const s = draw("pie", seriesOf([5, 0, -3]));
    expect(of(s, "path")).toHaveLength(1);
    expect(s.keys).toEqual([{ row: "g0", col: null, value: 5 }]);
    expect(tips(s)).toEqual(["g0 · 5 · 100.0%"]);
  });
  it.each([
    ["treemap", "Negative values cannot be drawn as an area, so they are left out."],
    ["sunburst", "Negative values cannot be drawn as an area, so they are left out."],
    ["sankey", "Negative values cannot be drawn as a flow, so they are left out."],
  ] as const)("leaves negatives out of %s and says so", (kind, note) => {
    const s = draw(kind, split);
    expect(s.note).toBe(note);
    expect(s.keys.some((k) => k.value !== null && k.value < 0)).toBe(false);
  });
});

describe("value scales", () => {
  const close = seriesOf([980, 1000, 1010]);
  it.each(["line", "lollipop", "area"] as const)("zooms %s when the values differ by under a quarter, and says so", (kind) => {
    const s = draw(kind, close);
    expect(s.note).toBe("The scale starts at 960, not zero, because these values differ by under 25%.");
    expect(texts(s)).toContain("960");
    expect(texts(s)).not.toContain("0");
  });
  it.each(["bar", "column", "histogram"] as const)("starts %s at zero", (kind) => {
    const s = draw(kind, close);
    expect(s.note).toBeUndefined();
    expect(texts(s)).toContain("0");
  });
  it("keeps to at most 12 dashed ticks in the grid colour with faint labels", () => {
    for (const kind of [...ONE, ...TWO]) {
      const s = draw(kind, kind === "sankey" || TWO.includes(kind) ? grid(5, 3) : seriesOf([1, 2, 3, 70]));
      const ticks = of(s, "line").filter((l) => l.dash === "3 3" && l.stroke === CHART_COLOURS.grid);
      expect(ticks.length, kind).toBeLessThanOrEqual(12);
    }
    const s = draw("column", seriesOf([3, 97]));
    const ticks = of(s, "line").filter((l) => l.dash === "3 3");
    expect(ticks.map((t) => t.stroke)).toEqual(Array(ticks.length).fill(CHART_COLOURS.grid));
    expect(of(s, "text").filter((t) => t.fill === CHART_COLOURS.faint).map((t) => t.text)).toEqual(["0", "25", "50", "75", "100"]);
    expect(of(draw("full-column", grid(2, 2)), "text").filter((t) => t.fill === CHART_COLOURS.faint).map((t) => t.text)).toEqual(["0%", "25%", "50%", "75%", "100%"]);
  });
  it("labels every k-th band under a crowded axis, k the bands a seven-letter word needs", () => {
    for (const [w, h] of SIZES) {
      const s = RENDERERS.column(seriesOf(Array.from({ length: 60 }, (_, i) => i + 1)), w, h);
      const f = chartScale(w, h);
      const axis = s.marks.filter((m) => m.kind === "text" && /^g\d+$/.test(m.text)).map((m) => (m as { text: string }).text);
      const left = Math.max(44 * f, textWidth("60", 10 * f) + 14 * f);
      const k = Math.max(1, Math.ceil(textWidth("MMMMMMM", 10 * f) / ((w - left - 12 * f) / 60)));
      expect(k).toBeGreaterThan(1);
      expect(axis).toEqual(Array.from({ length: Math.ceil(60 / k) }, (_, i) => `g${i * k}`));
    }
  });
});

describe("keys, tooltips and legends", () => {
  const split: ChartData = { ...grid(2, 2), rows: ["North", ""], cols: ["A", ""], cells: [[1, 3], [2, null]] };
  it("keys every present cell and writes its tooltip with (blank) for an empty label", () => {
    const s = draw("grouped-column", split);
    expect(s.keys).toEqual([{ row: "North", col: "A", value: 1 }, { row: "North", col: "", value: 3 }, { row: "", col: "A", value: 2 }]);
    expect(tips(s)).toEqual(["North · A · 1", "North · (blank) · 3", "(blank) · A · 2"]);
    expect(tips(draw("full-bar", split))).toEqual(["North · A · 25.0%", "North · (blank) · 75.0%", "(blank) · A · 100.0%"]);
    expect(tips(draw("line", seriesOf([4, null], ["", "b"])))).toEqual(["(blank) · 4", "b · 0"]);
  });
  it("gives each kind the legend its axis picks", () => {
    const legend = (kind: ChartKindId, data: ChartData) => draw(kind, data).legend?.map((e) => [e.label, e.value, e.picks]);
    expect(legend("stacked-bar", split)).toEqual([["A", undefined, "col"], ["", undefined, "col"]]);
    expect(legend("stacked-bar", grid(3, 1))).toBeUndefined();
    expect(legend("pie", seriesOf([1, 3]))).toEqual([["g0", "25.0%", "row"], ["g1", "75.0%", "row"]]);
    expect(legend("sunburst", grid(2, 1, (r) => r + 1))).toEqual([["r0", "33.3%", "row"], ["r1", "66.7%", "row"]]);
    expect(legend("treemap", grid(14, 2))?.map(([l, , p]) => [l, p])).toEqual(Array.from({ length: 12 }, (_, i) => [`r${i}`, "row"]));
    expect(legend("treemap", grid(5, 1))).toBeUndefined();
    expect(legend("heatmap", { ...grid(1, 2), cells: [[2, 9]] })).toEqual([["low 2", undefined, undefined], ["high 9", undefined, undefined]]);
    expect(legend("waterfall", seriesOf([1, -1]))).toEqual([["up", undefined, undefined], ["down", undefined, undefined], ["total", undefined, undefined]]);
  });
  it("marks an empty heatmap cell white with no rows, and writes values only where they fit", () => {
    const s = draw("heatmap", { ...grid(2, 2), cells: [[1, null], [50, 100]] });
    const empty = of(s, "rect").find((r) => r.tip === "r0 · c1 · no rows")!;
    expect(empty).toMatchObject({ fill: CHART_COLOURS.paper, stroke: CHART_COLOURS.grid });
    expect(empty.key).toBeUndefined();
    const values = of(s, "text").filter((t) => ["1", "50", "100"].includes(t.text));
    expect(values.map((t) => [t.text, t.fill])).toEqual([["1", CHART_COLOURS.muted], ["50", CHART_COLOURS.muted], ["100", CHART_COLOURS.paper]]);
    expect(of(draw("heatmap", grid(40, 24), SMALL), "text").some((t) => /^\d+$/.test(t.text))).toBe(false);
  });
});

describe("heatmap labels", () => {
  // Row labels by their baseline, column labels by their centre.
  const labels = (s: Scene) => {
    const t = of(s, "text");
    return { rows: t.filter((m) => m.anchor === "end"), cols: t.filter((m) => m.anchor === "middle") };
  };
  it("names every row and column where the cells have room, and every k-th whole label where they would overlap", () => {
    const data = grid(40, 24, (r, c) => r * 100 + c);
    data.cols = data.cols.map((c) => `m${c}`);
    const large = labels(draw("heatmap", data, LARGE));
    expect(large.rows.map((m) => m.text)).toEqual(data.rows);
    expect(large.cols.map((m) => m.text)).toEqual(data.cols);
    const small = labels(draw("heatmap", data, SMALL));
    const size = small.rows[0]!.size;
    const gaps = (ms: Array<{ x: number; y: number }>, at: "x" | "y") => ms.slice(1).map((m, i) => m[at] - ms[i]![at]);
    expect(small.rows.length).toBeLessThan(40);
    expect(Math.min(...gaps(small.rows, "y"))).toBeGreaterThanOrEqual(size - 0.01);
    expect(small.rows.every((m) => data.rows.includes(m.text))).toBe(true);
    expect(small.cols.every((m) => data.cols.includes(m.text))).toBe(true);
    expect(small.cols.length).toBeGreaterThanOrEqual(6);
    expect(Math.min(...gaps(small.cols, "x"))).toBeGreaterThanOrEqual(Math.max(...small.cols.map((m) => textWidth(m.text, size))));
  });
});

describe("treemap", () => {
  it("lays squarified strips by the worst ratio", () => {
    const tiles = squarify([6, 6, 4, 3, 2, 2, 1], { x: 0, y: 0, w: 6, h: 4 }).map((b) => [b.x, b.y, b.w, b.h].map((v) => +v.toFixed(3)));
    expect(tiles.slice(0, 4)).toEqual([[0, 0, 3, 2], [0, 2, 3, 2], [3, 0, 1.714, 2.333], [4.714, 0, 1.286, 2.333]]);
  });
  it("keeps tiles inside their rectangle with areas in proportion to their values", () => {
    const values = [50, 31, 17, 9, 9, 4, 2, 1, 0.5];
    const box = { x: 10, y: 20, w: 300, h: 170 };
    const tiles = squarify(values, box);
    const total = values.reduce((a, b) => a + b);
    tiles.forEach((t, i) => {
      expect(t.x).toBeGreaterThanOrEqual(box.x - 1e-6);
      expect(t.y).toBeGreaterThanOrEqual(box.y - 1e-6);
      expect(t.x + t.w).toBeLessThanOrEqual(box.x + box.w + 1e-6);
      expect(t.y + t.h).toBeLessThanOrEqual(box.y + box.h + 1e-6);
      expect(t.w * t.h).toBeCloseTo((values[i]! / total) * box.w * box.h, 6);
    });
  });
  it("puts text only on tiles big enough, in ink that reads on the tile", () => {
    for (const [w, h] of SIZES) {
      const s = treemap(seriesOf([400, 200, 90, 3, 2, 1]), w, h);
      const f = chartScale(w, h);
      const rects = of(s, "rect");
      for (const t of of(s, "text")) {
        const tile = rects.find((r) => t.x >= r.x && t.x <= r.x + r.w && t.y >= r.y && t.y <= r.y + r.h)!;
        expect(tile.w >= 34 * f && tile.h >= 16 * f, t.text).toBe(true);
        expect(t.fill).toBe(luminance(tile.fill) > 0.62 ? CHART_COLOURS.label : CHART_COLOURS.paper);
      }
      expect(texts(s)).toContain("g0");
      expect(texts(s)).toContain(`400 · ${((400 / 696) * 100).toFixed(1)}%`);
      expect(texts(s)).not.toContain("g5");
    }
  });
  it("draws several columns as frames holding lighter parts", () => {
    const s = treemap({ ...grid(2, 3), cells: [[30, 20, 10], [15, null, -4]] }, 900, 420);
    expect(s.keys).toEqual([
      { row: "r0", col: "c0", value: 30 }, { row: "r0", col: "c1", value: 20 }, { row: "r0", col: "c2", value: 10 },
      { row: "r1", col: "c0", value: 15 },
    ]);
    expect(texts(s)).toContain("r0  60");
    const parts = keyed(s).slice(0, 3).map((m) => (m as { fill: string }).fill);
    expect(parts.map(luminance)).toEqual([...parts.map(luminance)].sort((a, b) => a - b));
  });
  it("draws every group's ground before the parts, each part inside its own group's, which it names as under it", () => {
    const big = treemap(grid(24, 10, (r, c) => 5 + ((r * 7 + c * 3) % 11)), 900, 420);
    const rects = of(big, "rect") as Array<Extract<SceneMark, { kind: "rect" }>>;
    const grounds = rects.filter((m) => m.key === undefined);
    const parts = rects.filter((m) => m.key !== undefined);
    expect([grounds.length, parts.length]).toEqual([24, 240]);
    expect(rects.slice(0, 24)).toEqual(grounds);
    const inside = (p: (typeof rects)[number], g: (typeof rects)[number]) =>
      p.x >= g.x - 1e-6 && p.y >= g.y - 1e-6 && p.x + p.w <= g.x + g.w + 1e-6 && p.y + p.h <= g.y + g.h + 1e-6;
    // Grounds do not overlap, so no ground drawn before a part's own covers it where it was drawn after them.
    for (const p of parts) {
      const own = grounds.filter((g) => inside(p, g));
      expect(own.map((g) => g.fill), big.keys[p.key!]!.row).toEqual([p.under]);
    }
  });
});

describe("sankey", () => {
  const flows: ChartData = { ...grid(2, 3), rows: ["web", "shop"], cols: ["new", "old", "lost"], cells: [[10, 5, null], [5, 20, -3]] };
  const ribbon = (d: string) => d.match(/-?[\d.]+/g)!.map(Number);
  it("sizes nodes by their totals and lets the flows fill each node on both sides", () => {
    for (const [w, h] of SIZES) {
      const s = sankey(flows, w, h);
      expect(texts(s)).toEqual(expect.arrayContaining(["web  15", "shop  25", "new  15", "old  25"]));
      expect(texts(s).some((t) => t.startsWith("lost"))).toBe(false);
      const bars = of(s, "rect");
      const paths = of(s, "path");
      expect(paths.map((p) => p.tip)).toEqual(["web to new · 10", "web to old · 5", "shop to new · 5", "shop to old · 20"]);
      const sourceSums = [0, 0];
      const targetSums = [0, 0];
      paths.forEach((p, i) => {
        const n = ribbon(p.d);
        // M x0 t0 C m t0 m t1 x1 t1 L x1 b1 C m b1 m b0 x0 b0 Z
        sourceSums[i < 2 ? 0 : 1]! += n[15]! - n[1]!;
        targetSums[i % 2]! += n[9]! - n[7]!;
      });
      const [web, shop, neu, old] = bars;
      expect(sourceSums[0]).toBeCloseTo(web!.h, 1);
      expect(sourceSums[1]).toBeCloseTo(shop!.h, 1);
      expect(targetSums[0]).toBeCloseTo(neu!.h, 1);
      expect(targetSums[1]).toBeCloseTo(old!.h, 1);
      expect(shop!.h / web!.h).toBeCloseTo(25 / 15, 6);
      expect(paths.every((p) => p.fillOpacity === 0.42 && p.stroke === undefined)).toBe(true);
      expect([neu!.fill, old!.fill]).toEqual([CHART_COLOURS.muted, CHART_COLOURS.muted]);
    }
  });
});

describe("pareto, waterfall and quartiles", () => {
  it("sorts pareto bars from the largest and finds the k that makes up 80%", () => {
    const s = draw("pareto", seriesOf([5, 50, 0, 30, 15]));
    expect(s.keys.map((k) => k.row)).toEqual(["g1", "g3", "g4", "g0"]);
    expect(texts(s)).toContain("The top 2 of 4 make up 80% of the total");
    expect(texts(s)).toEqual(expect.arrayContaining(["0%", "25%", "50%", "75%", "100%", "80%"]));
    expect(tips(s)).toContain("g3 · 80.0% of the total so far");
    expect(tips(s)).toContain("g1 · 50 · 50.0%");
    const line80 = of(s, "line").find((l) => l.dash === "5 4")!;
    expect(line80.stroke).toBe(CHART_COLOURS.down);
    const plotTop = Math.min(...of(s, "line").filter((l) => l.dash === "3 3").map((l) => l.y1));
    const axis = of(s, "line").find((l) => l.stroke === CHART_COLOURS.axis)!;
    expect((axis.y1 - line80.y1) / (axis.y1 - plotTop)).toBeCloseTo(0.8, 6);
    expect(texts(draw("pareto", seriesOf([90, 5, 5]))).find((t) => t.startsWith("The top"))).toBe("The top 1 of 3 make up 80% of the total");
  });
  it("runs waterfall bars between running totals, joins them and ends on the total", () => {
    const s = draw("waterfall", seriesOf([10, 0, -4, 6], ["a", "none", "b", "c"]));
    expect(tips(s)).toEqual(["a · +10 · running 10", "b · -4 · running 6", "c · +6 · running 12", "Total · 12"]);
    const rects = of(s, "rect");
    expect(rects.map((r) => r.fill)).toEqual([CHART_COLOURS.up, CHART_COLOURS.down, CHART_COLOURS.up, CHART_COLOURS.accent]);
    expect(rects[3]!.key).toBeUndefined();
    const axis = of(s, "line").find((l) => l.stroke === CHART_COLOURS.axis)!;
    // The total bar stands from zero; its top is level with the last bar's top.
    expect(rects[3]!.y + rects[3]!.h).toBeCloseTo(axis.y1, 6);
    expect(rects[3]!.y).toBeCloseTo(rects[2]!.y, 6);
    const joins = of(s, "line").filter((l) => l.dash === "3 3" && l.stroke !== CHART_COLOURS.grid);
    expect(joins).toHaveLength(3);
    joins.forEach((j, i) => {
      expect(j.x1).toBeCloseTo(rects[i]!.x + rects[i]!.w, 6);
      expect(j.x2).toBeCloseTo(rects[i + 1]!.x, 6);
    });
    expect(texts(s)).toContain("Total");
    const crowded = RENDERERS.waterfall(seriesOf(Array.from({ length: 16 }, (_, i) => i + 1)), 480, 300);
    expect(texts(crowded)).toContain("Total");
  });
  it("draws the quartile box with its median and note, and nothing to click", () => {
    const s = draw("box", { ...seriesOf([1]), box: { min: 2, q1: 10, median: 14, q3: 20, max: 48 } });
    expect(s.note).toBe("The box covers the middle half, 10 to 20, and the line is the median.");
    expect(texts(s)).toEqual(["2", "median 14", "48"]);
    expect(s.keys).toEqual([]);
    const box = of(s, "rect")[0]!;
    const median = of(s, "line").find((l) => l.stroke === CHART_COLOURS.accent)!;
    expect(median.x1).toBeGreaterThan(box.x);
    expect(median.x1).toBeLessThan(box.x + box.w);
    expect(median.y2 - median.y1).toBeGreaterThan(box.h);
    const narrow = draw("box", { ...seriesOf([1]), box: { min: 0, q1: 5, median: 5, q3: 5, max: 100 } });
    expect(of(narrow, "rect")[0]!.w).toBe(2);
  });
});

describe("chartDescription", () => {
  const key = (row: string, col: string | null, value: number | null) => ({ row, col, value });
  it.each([
    ["no keys", { keys: [] }, "Chart"],
    ["no keys with a note", { keys: [], note: "The scale starts at 9." }, "Chart. The scale starts at 9."],
    ["one key", { keys: [key("a", null, 12400)] }, "Chart with 1 part. a: 12.4k"],
    ["blank and missing", { keys: [key("", "x", null), key("b", "", 3)], note: "N." }, "Chart with 2 parts. blank, x: no value; b, blank: 3. N."],
    [
      "more than ten",
      { keys: Array.from({ length: 13 }, (_, i) => key(`k${i}`, null, i)) },
      `Chart with 13 parts. ${Array.from({ length: 10 }, (_, i) => `k${i}: ${i}`).join("; ")}; and 3 more`,
    ],
  ])("describes %s", (_, scene, text) => {
    expect(chartDescription(scene)).toBe(text);
  });
});
