import { describe, expect, it } from "vitest";
import {
  CHART_KINDS,
  chartCandidates,
  chartHeadline,
  chartKind,
  groupScore,
  isTimeLike,
  measureFit,
  measureScore,
  pickBoard,
  splitFit,
  summarySeries,
  type BoardEntry,
  type Candidate,
  type ColumnFacts,
  type Family,
  type SummaryReply,
} from "../../src/charts/catalogue";
import { CHART_COLOURS } from "../../src/charts/primitives";
import { RENDERERS } from "../../src/charts/renderers";
import { matrixFromSeries, type ChartData } from "../../src/charts/scene";
import { chartThumbnail, SAMPLE_MATRIX, SAMPLE_SERIES, thumbnailMarks } from "../../src/charts/thumbnail";

const facts = (col: string, distinct: number, numeric = false, measurable?: boolean): ColumnFacts => ({
  col, distinct, numeric, ...(measurable !== undefined ? { measurable } : {}),
});
const EXAMPLE = [facts("order_date", 24), facts("region", 6), facts("product", 12), facts("amount", 500, true, true)];

function cand(family: Family, over: Partial<Candidate> = {}): Candidate {
  return { family, kind: "bar", col: "region", agg: "sum", measure: "amount", split: "", byLabel: false, id: "", title: "", why: "", ...over };
}
const series = (pairs: Array<[string, number]>) => matrixFromSeries(pairs.map((p) => p[0]), pairs.map((p) => p[1]), "amount");
const headline = (c: Candidate, d: ChartData) => {
  const h = chartHeadline(c, d);
  return h && { score: Number(h.score.toFixed(4)), title: h.title, why: h.why };
};

describe("the chart catalogue", () => {
  it("holds eleven one-column and ten two-column kinds, found by id over both", () => {
    expect(CHART_KINDS.filter((k) => k.dims === 1).map((k) => k.label)).toEqual([
      "Bars", "Dots", "Columns", "Spread", "Line", "Area", "Pie", "Donut", "Quartiles", "Pareto", "Waterfall",
    ]);
    expect(CHART_KINDS.filter((k) => k.dims === 2).map((k) => k.id)).toEqual([
      "stacked-column", "stacked-bar", "grouped-column", "grouped-bar", "full-column", "full-bar", "heatmap", "treemap", "sunburst", "sankey",
    ]);
    expect(chartKind("sankey")?.render).toBe(RENDERERS.sankey);
    expect(chartKind("nope")).toBeUndefined();
  });

  it.each([
    [undefined, { ok: true }],
    [facts("a", 1), { ok: false, why: "only one value, nothing to split" }],
    [facts("a", 2), { ok: true }],
    [facts("a", 25), { ok: true }],
    [facts("a", 1200), { ok: false, why: "1,200 different values, too many to tell apart by colour" }],
  ])("split fit of %o", (f, fit) => {
    expect(splitFit(f)).toEqual(fit);
  });

  it("lets a column be measured when it holds numbers, or when only counting", () => {
    const text = facts("name", 10);
    expect(measureFit(text, "avg")).toEqual({ ok: false, why: "holds no numbers" });
    expect(measureFit(text, "count").ok && measureFit(text, "distinct").ok && measureFit(undefined, "sum").ok).toBe(true);
    expect(measureFit(facts("n", 3, true), "sum").ok).toBe(true);
    expect(measureFit(facts("n", 3, true, false), "sum").ok).toBe(false);
  });

  it.each([
    ["order_date", true], ["Date", true], ["created_at", true], ["fiscal year", true], ["week_no", true],
    ["update", false], ["dateline", false], ["daytime", false], ["region", false],
  ])("time-like %s: %s", (col, yes) => {
    expect(isTimeLike(facts(col, 10))).toBe(yes);
  });
  it("never takes a numeric column as time-like", () => {
    expect(isTimeLike(facts("year", 10, true))).toBe(false);
  });

  it.each([
    [1, 0], [2, 30], [3, 97], [8, 92], [9, 71], [25, 55], [26, 37.4], [200, 20], [201, 0],
  ])("group score of %d values is %d", (n, score) => {
    expect(groupScore(facts("g", n))).toBeCloseTo(score);
  });
  it("scores no numeric column as a group, and measures money words above others", () => {
    expect(groupScore(facts("n", 5, true))).toBe(0);
    expect(measureScore(facts("Total_Sales", 100, true))).toBe(102);
    expect(measureScore(facts("weight", 5000, true))).toBe(70);
    expect(measureScore(facts("amount", 5000, false))).toBe(0);
  });
});

describe("chartCandidates", () => {
  it("proposes the example's trend, groups, spread and pairs in order", () => {
    expect(chartCandidates(EXAMPLE).map((c) => c.id)).toEqual([
      "line:order_date::amount:sum",
      "donut:region::amount:sum",
      "pareto:region::amount:sum",
      "column:region::amount:avg",
      "bar:product::amount:sum",
      "pareto:product::amount:sum",
      "column:product::amount:avg",
      "histogram:amount:::count",
      "heatmap:region:product:amount:sum",
      "treemap:region:product:amount:sum",
    ]);
    const [trend, donut, , avg, , , , hist, heat] = chartCandidates(EXAMPLE);
    expect([trend!.title, donut!.title, avg!.title, hist!.title, heat!.title]).toEqual([
      "Total amount by order_date", "Total amount by region", "Average amount by region", "Rows by amount", "region against product",
    ]);
    expect(trend!.byLabel && trend!.family === "trend").toBe(true);
  });

  it("keeps a product of 40 values as a group but pairs it with nothing", () => {
    const wide = EXAMPLE.map((f) => (f.col === "product" ? facts("product", 40) : f));
    expect(groupScore(wide[2]!)).toBe(36);
    const ids = chartCandidates(wide).map((c) => c.id);
    expect(ids).toContain("bar:product::amount:sum");
    expect(ids.filter((id) => id.split(":")[2] !== "")).toEqual([]);
  });

  it("counts rows without a measure, gives two values no pareto, and pairs small columns every way", () => {
    const cs = chartCandidates([facts("flag", 2), facts("size", 4), facts("colour", 3)]);
    expect(cs.map((c) => c.id)).toEqual([
      "donut:colour:::count",
      "donut:size:::count",
      "donut:flag:::count",
      "sankey:colour:size::count",
      "heatmap:colour:size::count",
      "treemap:colour:size::count",
      "grouped-column:colour:size::count",
      "sankey:colour:flag::count",
      "heatmap:colour:flag::count",
      "treemap:colour:flag::count",
      "grouped-column:colour:flag::count",
      "sankey:size:flag::count",
      "heatmap:size:flag::count",
      "treemap:size:flag::count",
      "grouped-column:size:flag::count",
    ]);
    expect(cs[0]!.title).toBe("Rows by colour");
  });
});

describe("chartHeadline", () => {
  it.each<[string, Candidate, ChartData, ReturnType<typeof headline>]>([
    ["share: one region leads", cand("share"), series([["North", 42], ["South", 20], ["East", 20], ["West", 18]]),
      { score: 0.2267, title: "region North makes up 42% of total amount", why: "42, 2.1 times South, the next largest of 4." }],
    ["share: even", cand("share"), series([["A", 25], ["B", 25], ["C", 25], ["D", 25]]),
      { score: 0, title: "Total amount is split evenly across region", why: "The largest, A, has 25%, close to an even share of 25%." }],
    ["share: just under the threshold", cand("rank", { agg: "count", measure: "" }), series([["A", 55], ["B", 45]]),
      { score: 0.1, title: "Rows is split evenly across region", why: "The largest, A, has 55%, close to an even share of 50%." }],
    ["share: a blank label and a ratio from ten", cand("share"), series([["", 95], ["B", 5], ["C", 0]]),
      { score: 0.925, title: "region (blank) makes up 95% of total amount", why: "95, 19 times B, the next largest of 3." }],
    ["share: a negative point", cand("share"), series([["A", 5], ["B", -1]]), null],
    ["compare: three times", cand("compare", { agg: "avg" }), series([["North", 30], ["South", 20], ["West", 10]]),
      { score: 0.9, title: "region North averages 3.0 times West", why: "Average amount is 30 for North and 10 for West." }],
    ["compare: about the same", cand("compare", { agg: "avg" }), series([["A", 11], ["B", 10]]),
      { score: 0, title: "Average amount is about the same for every region", why: "From 10 for B to 11 for A." }],
    ["compare: a zero smallest", cand("compare", { agg: "avg" }), series([["A", 11], ["B", 0]]), null],
    ["pareto: two of five", cand("pareto"), series([["A", 50], ["B", 30], ["C", 10], ["D", 5], ["E", 5]]),
      { score: 0.5, title: "2 of 5 region values make up 80% of total amount", why: "Led by A, B." }],
    ["pareto: spread out", cand("pareto"), series([["A", 20], ["B", 20], ["C", 20], ["D", 20], ["E", 20]]),
      { score: 0, title: "Total amount is spread across most region values", why: "It takes 4 of 5 to reach 80%." }],
    ["pareto: four points", cand("pareto"), series([["A", 20], ["B", 20], ["C", 20], ["D", 20]]), null],
    ["trend: steady", cand("trend", { col: "month" }), series([["1", 10], ["2", 10], ["3", 10]]),
      { score: 0, title: "Total amount holds steady over month", why: "About 10 at the start and 10 at the end." }],
    ["trend: rose", cand("trend", { col: "month" }), series([["1", 10], ["2", 15], ["3", 20]]),
      { score: 1, title: "Total amount rose 100% over month", why: "From about 10 at the start to 20 at the end. Highest on 3." }],
    ["trend: fell", cand("trend", { col: "month", agg: "count", measure: "" }), series([["1", 20], ["2", 15], ["3", 10]]),
      { score: 0.5, title: "Rows fell 50% over month", why: "From about 20 at the start to 10 at the end. Highest on 1." }],
    ["trend: peaks", cand("trend", { col: "month" }), series([["1", 10], ["2", 40], ["3", 10]]),
      { score: 0.3333, title: "Total amount peaks on 2", why: "40, 2.0 times the typical month." }],
    ["trend: two points", cand("trend"), series([["1", 10], ["2", 40]]), null],
    ["spread: a run with rows above it", cand("spread", { col: "amount", agg: "count", measure: "" }),
      series([["0 – 10", 5], ["10 – 20", 80], ["20 – 30", 10], ["30 – 40", 3], ["40 – 50", 2]]),
      { score: 0.6, title: "Most amount values sit between 10 and 20", why: "80% of rows are in that range, and 15 run higher, up to 50." }],
    ["spread: all in the last bin", cand("spread", { col: "amount", agg: "count", measure: "" }),
      series([["0 – 10", 0], ["10 – 20", 0], ["20 – 30", 100]]),
      { score: 0.4667, title: "Most amount values sit between 20 and 30", why: "80% of rows are in that range." }],
    ["spread: no rows", cand("spread"), series([["0 – 10", 0], ["10 – 20", 0], ["20 – 30", 0]]), null],
  ])("%s", (_, c, d, expected) => {
    expect(headline(c, d)).toEqual(expected);
  });

  const matrix = (cells: number[][]): ChartData => {
    const rowTotals = cells.map((r) => r.reduce((a, b) => a + b, 0));
    const colTotals = cells[0]!.map((_, k) => cells.reduce((a, r) => a + r[k]!, 0));
    return { rows: ["A", "B"], cols: ["X", "Y"], cells, rowTotals, colTotals, grand: rowTotals.reduce((a, b) => a + b, 0) };
  };
  it.each<[string, number[][], ReturnType<typeof headline>]>([
    ["a pairing that stands out", [[10, 0], [0, 10]],
      { score: 0.6667, title: "region A with product X stands out", why: "10 total amount, 2.0 times what the region and product totals would predict." }],
    ["an even mix", [[5, 5], [5, 5]],
      { score: 0, title: "Every region has a similar mix of product", why: "No pairing is more than 1.0 times what the totals would predict." }],
  ])("mix: %s", (_, cells, expected) => {
    expect(headline(cand("matrix", { kind: "heatmap", split: "product" }), matrix(cells))).toEqual(expected);
  });
  it("mix: nothing without two rows and two columns or a positive total", () => {
    const c = cand("matrix", { split: "product" });
    expect(chartHeadline(c, { ...matrix([[1, 2], [3, 4]]), grand: 0 })).toBeNull();
    expect(chartHeadline(c, { rows: ["A"], cols: ["X", "Y"], cells: [[1, 2]], rowTotals: [3], colTotals: [1, 2], grand: 3 })).toBeNull();
  });
});

describe("summarySeries", () => {
  const reply = (over: Partial<SummaryReply>) => ({ groups: [], bins: [], ...over }) as unknown as SummaryReply;
  it("labels bins by their range and counts them, groups by key with their value or count", () => {
    expect(summarySeries(reply({ bins: [{ lo: 0, hi: 10, count: 3 }, { lo: 10, hi: 20000, count: 1 }] }), "")).toMatchObject({
      rows: ["0 – 10", "10 – 20k"], cells: [[3], [1]], cols: ["rows"],
    });
    const groups = [{ key: "b", count: 2, value: 7 }, { key: "a", count: 4, value: null }];
    expect(summarySeries(reply({ groups }), "amount")).toMatchObject({ rows: ["b", "a"], cells: [[7], [4]], cols: ["amount"] });
    expect(summarySeries(reply({ groups }), "amount", true).rows).toEqual(["a", "b"]);
  });
});

describe("pickBoard", () => {
  const entry = (kind: Candidate["kind"], col: string, family: Family, values: number[], split = ""): BoardEntry => ({
    ...cand(family, { kind, col, split }),
    data: series(values.map((v, i) => [`v${i}`, v])),
  });
  const strong = [90, 5, 5];
  const even = [25, 25, 25, 25];

  it("takes strong headlines first and even ones only in the second pass", () => {
    const board = pickBoard([entry("donut", "a", "share", even), entry("bar", "b", "share", strong)]);
    expect(board.map((b) => [b.kind, b.score])).toEqual([["bar", expect.closeTo(0.85)], ["donut", 0]]);
    expect(board[1]!.title).toBe("Total amount is split evenly across a");
  });

  it("keeps one of each kind, the higher-scored", () => {
    const board = pickBoard([entry("donut", "a", "share", [60, 40]), entry("donut", "b", "share", strong)]);
    expect(board.map((b) => b.col)).toEqual(["b"]);
  });

  it("takes a pair of columns at most twice and at most six cards", () => {
    const same = pickBoard([entry("donut", "a", "share", strong), entry("bar", "a", "share", [80, 20]), entry("pie", "a", "share", [70, 30])]);
    expect(same.map((b) => b.kind)).toEqual(["donut", "bar"]);
    const kinds = ["bar", "lollipop", "column", "line", "area", "pie", "donut", "waterfall"] as const;
    const many = pickBoard(kinds.map((k, i) => entry(k, `c${i}`, "share", strong)));
    expect(many.map((b) => b.kind)).toEqual(kinds.slice(0, 6));
  });

  it("leaves out entries with no headline and entries whose title is already there", () => {
    const board = pickBoard([entry("bar", "a", "share", [5]), entry("donut", "a", "share", strong), entry("pie", "a", "share", strong)]);
    expect(board.map((b) => b.kind)).toEqual(["donut"]);
  });
});

describe("chartThumbnail", () => {
  it("keeps no text or grid lines, thickens strokes and dots and darkens the soft fill", () => {
    const marks = thumbnailMarks([
      { kind: "text", x: 0, y: 0, text: "t", size: 10, fill: "#000" },
      { kind: "line", x1: 0, y1: 0, x2: 1, y2: 1, stroke: CHART_COLOURS.grid },
      { kind: "line", x1: 0, y1: 0, x2: 1, y2: 1, stroke: CHART_COLOURS.axis },
      { kind: "line", x1: 0, y1: 0, x2: 1, y2: 1, stroke: CHART_COLOURS.accent, strokeWidth: 2 },
      { kind: "path", d: "M0 0", stroke: CHART_COLOURS.accent },
      { kind: "path", d: "M0 0", fill: CHART_COLOURS.accentSoft },
      { kind: "circle", cx: 0, cy: 0, r: 2, fill: CHART_COLOURS.accent },
      { kind: "rect", x: 0, y: 0, w: 1, h: 1, fill: CHART_COLOURS.accentSoft },
    ]);
    expect(marks).toEqual([
      { kind: "line", x1: 0, y1: 0, x2: 1, y2: 1, stroke: CHART_COLOURS.accent, strokeWidth: 18 },
      { kind: "path", d: "M0 0", stroke: CHART_COLOURS.accent, strokeWidth: 9 },
      { kind: "path", d: "M0 0", fill: CHART_COLOURS.accentLine },
      { kind: "circle", cx: 0, cy: 0, r: 7, fill: CHART_COLOURS.accent },
      { kind: "rect", x: 0, y: 0, w: 1, h: 1, fill: CHART_COLOURS.accentLine },
    ]);
  });

  it("draws every kind from the sample data once, as a hidden picture", () => {
    expect(SAMPLE_MATRIX.grand).toBe(325);
    expect(SAMPLE_SERIES.box).toEqual({ min: 4, q1: 28, median: 46, q3: 72, max: 96 });
    for (const k of CHART_KINDS) {
      const svg = chartThumbnail(k.id);
      expect(chartThumbnail(k.id)).toBe(svg);
      const props = svg.props as { viewBox: string; preserveAspectRatio: string; "aria-hidden": string; dangerouslySetInnerHTML: { __html: string } };
      expect([props.viewBox, props.preserveAspectRatio, props["aria-hidden"]]).toEqual(["0 0 900 420", "xMidYMid meet", "true"]);
      const marks = props.dangerouslySetInnerHTML.__html;
      expect(marks).toMatch(/^<(rect|path|circle|line) /);
      expect(marks).not.toContain("<text");
    }
  });
});
