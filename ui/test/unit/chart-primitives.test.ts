import { describe, expect, it } from "vitest";
import {
  arcPath,
  areaPath,
  bands,
  chartNumber,
  chartScale,
  fitText,
  heatColour,
  luminance,
  measurePhrase,
  mixColour,
  niceStep,
  pickChartKind,
  pointsText,
  polar,
  rangeFraction,
  rangeText,
  ribbonPath,
  shares,
  shorten,
  stackStarts,
  textWidth,
  valueRange,
  type ValueRange,
} from "../../src/charts/primitives";

describe("chart numbers", () => {
  it.each([
    [9999, "9,999"],
    [10000, "10k"],
    [12400, "12.4k"],
    [-12400, "-12.4k"],
    [12345, "12.35k"],
    [999000, "999k"],
    [1e6, "1M"],
    [2.5e6, "2.5M"],
    [1e9, "1B"],
    [1.5e9, "1.5B"],
    [1e12, "1T"],
    [3.456e13, "34.56T"],
    [0.125, "0.13"],
    [1234.5, "1,234.5"],
    [-0.001, "0"],
    [0, "0"],
    [NaN, "—"],
    [Infinity, "—"],
  ])("writes %s as %s", (v, text) => expect(chartNumber(v)).toBe(text));

  it("joins a range with a spaced dash", () => expect(rangeText(0, 12400)).toBe("0 – 12.4k"));
});

describe("nice steps", () => {
  it.each([
    [37, 4, 10],
    [0.8, 4, 0.2],
    [8, 4, 2],
    // Quotients a rounding error from a candidate stay on it.
    [0.6, 3, 0.2],
    [0.3, 3, 0.1],
    [0.07, 7, 0.01],
    [2.0000000001, 1, 2],
    [1000, 1, 1000],
    [0.001, 1, 0.001],
    [9, 4, 2.5],
    [2.1, 1, 2.5],
    [30, 4, 10],
    [0, 4, 1],
    [-5, 4, 1],
    [NaN, 4, 1],
    [10, 0, 1],
  ])("niceStep(%s, %s) is %s", (span, count, step) => expect(niceStep(span, count)).toBe(step));
});

describe("value ranges", () => {
  it.each<[string, Array<number | null>, ValueRange]>([
    ["no values", [], { low: 0, high: 1, zoomed: false }],
    ["only values that are not numbers", [NaN, null], { low: 0, high: 1, zoomed: false }],
    ["a negative", [-5, 20], { low: -10, high: 20, zoomed: false }],
    ["all negative", [-7, -3], { low: -7, high: 0, zoomed: false }],
    ["negative decimals", [-0.6, 0.2], { low: -0.6, high: 0.2, zoomed: false }],
    ["all zero", [0, 0], { low: 0, high: 1, zoomed: false }],
    ["values that differ widely", [10, 40], { low: 0, high: 40, zoomed: false }],
    ["values close together", [95, 97, 100], { low: 92, high: 102, zoomed: true }],
    ["one value", [50], { low: 49, high: 51, zoomed: true }],
    ["small decimals close together", [0.95, 0.97, 1], { low: 0.92, high: 1.02, zoomed: true }],
  ])("over %s", (_, values, range) => expect(valueRange(values)).toEqual(range));

  it("places values along a range and clamps them", () => {
    expect(rangeFraction(97, { low: 92, high: 102 })).toBe(0.5);
    expect(rangeFraction(200, { low: 0, high: 100 })).toBe(1);
    expect(rangeFraction(-1, { low: 0, high: 100 })).toBe(0);
    expect(rangeFraction(5, { low: 3, high: 3 })).toBe(0);
  });

  it("shares out positive values and gives zeros when nothing is positive", () => {
    expect(shares([1, 3, -2])).toEqual([0.25, 0.75, 0]);
    expect(shares([0, -1])).toEqual([0, 0]);
  });

  it("stacks values, counting nulls and negatives as nothing", () => {
    expect(stackStarts([2, null, -1, 3])).toEqual({ starts: [0, 2, 2, 2], total: 5 });
  });
});

describe("bands", () => {
  it("centres each band in its step", () => {
    const b = bands(100, 4);
    expect(b.step).toBe(25);
    expect(b.width).toBeCloseTo(19.5);
    expect(b.positions.map((p) => Math.round(p * 100) / 100)).toEqual([2.75, 27.75, 52.75, 77.75]);
  });
  it("takes the whole length for one band and none for zero", () => {
    expect(bands(50, 1, 0.2)).toEqual({ step: 50, width: 40, positions: [5] });
    expect(bands(50, 0)).toEqual({ step: 50, width: 39, positions: [] });
  });
  it("never makes a band thinner than one unit", () => expect(bands(10, 100).width).toBe(1));
});

describe("shapes", () => {
  it("measures turns clockwise from straight up", () => {
    const p = polar(0, 0, 10, 0.25);
    expect([Math.round(p.x), Math.round(p.y)]).toEqual([10, 0]);
  });

  it("draws a wedge from the centre", () => {
    expect(arcPath(100, 100, 0, 50, 0, 0.25)).toBe("M 100 100 L 100 50 A 50 50 0 0 1 150 100 Z");
    expect(arcPath(100, 100, 0, 50, 0, 0.75)).toContain("A 50 50 0 1 1 50 100");
  });

  it("draws a ring segment out clockwise and back anticlockwise", () => {
    expect(arcPath(0, 0, 20, 40, 0, 0.5)).toBe("M 0 -40 A 40 40 0 0 1 0 40 L 0 20 A 20 20 0 0 0 0 -20 Z");
  });

  it("stops a full turn just short so the arc is drawn", () => {
    expect(arcPath(0, 0, 0, 10000, 0, 1)).toBe("M 0 0 L 0 -10000 A 10000 10000 0 1 1 -0.06 -10000 Z");
    expect(arcPath(0, 0, 0, 10000, 0.5, 2)).toBe(arcPath(0, 0, 0, 10000, 0.5, 1.5));
    expect(arcPath(0, 0, 0, 10, 0.3, 0.3)).toBe("");
    expect(arcPath(0, 0, 0, 0, 0, 0.5)).toBe("");
  });

  it("curves a ribbon through its horizontal middle", () => {
    expect(ribbonPath(0, 100, 10, 20, 30, 45)).toBe("M 0 10 C 50 10 50 30 100 30 L 100 45 C 50 45 50 20 0 20 Z");
  });

  it("closes an area on its base and rounds its points", () => {
    const pts = [{ x: 0, y: 5.555 }, { x: 10, y: 2 }];
    expect(areaPath(pts, 50)).toBe("M 0 50 L 0 5.56 L 10 2 L 10 50 Z");
    expect(areaPath([], 50)).toBe("");
    expect(pointsText(pts)).toBe("0,5.56 10,2");
  });
});

describe("colours", () => {
  it("mixes channel by channel and clamps the share", () => {
    expect(mixColour("#000000", "#ffffff", 0.5)).toBe("#808080");
    expect(mixColour("#2C6BED", "#ffffff", 0)).toBe("#2c6bed");
    expect(mixColour("#000000", "#0a0b0c", 3)).toBe("#0a0b0c");
    expect(mixColour("#ff0000", "#0000ff", -1)).toBe("#ff0000");
  });
  it("weighs luminance by the eye's sensitivity", () => {
    expect(luminance("#ffffff")).toBeCloseTo(1);
    expect(luminance("#00ff00")).toBeCloseTo(0.7152);
    expect(luminance("#000000")).toBe(0);
  });
  it("heats from the soft accent to the accent", () => {
    expect(heatColour(0)).toBe("#e6eefc");
    expect(heatColour(1)).toBe("#2c6bed");
    expect(heatColour(NaN)).toBe("#e6eefc");
  });
});

describe("text", () => {
  it("fits a long label with an ellipsis", () => {
    const label = "x".repeat(40);
    expect(textWidth(label, 12)).toBeCloseTo(264);
    expect(fitText(label, 12, 60)).toBe("x".repeat(8) + "…");
    expect(fitText("abc", 12, 60)).toBe("abc");
    expect(fitText(label, 12, 13)).toBe("");
  });
  it("counts characters, not code units", () => expect(fitText("😀😀😀😀😀", 10, 20)).toBe("😀😀…"));
  it.each([
    ["abcdef", 6, "abcdef"],
    ["abcdef", 5, "abcd…"],
    ["abcdef", 2, "a…"],
    ["abcdef", 1, "a"],
    ["abcdef", 0, ""],
  ])("shortens %s to %s characters", (text, max, out) => expect(shorten(text, max)).toBe(out));
  it("scales charts within bounds", () => {
    expect(chartScale(900, 420)).toBe(1.15);
    expect(chartScale(1800, 1000)).toBe(2);
    expect(chartScale(5000, 5000)).toBe(2.4);
  });
});

describe("measures and kinds", () => {
  it("phrases a measure, or passes an unknown one through", () => {
    expect(measurePhrase("distinct")).toBe("number of different values in");
    expect(measurePhrase("mode")).toBe("mode");
  });
  it.each([
    ["bar", "pie", ["bar", "pie"], "bar"],
    ["line", "pie", ["bar", "pie"], "pie"],
    ["line", "auto", ["bar", "pie"], "column"],
    [null, "line", ["bar"], "column"],
  ] as const)("prefers %s, then %s", (preferred, requested, allowed, kind) =>
    expect(pickChartKind<string>(preferred, requested, "column", allowed)).toBe(kind),
  );
});
