import { describe, expect, it } from "vitest";
import {
  captionText,
  cellShade,
  exportName,
  limitNote,
  pivotArgs,
  pivotFilters,
  pivotHint,
  shadeRange,
  startChoice,
  workingText,
  type PivotResult,
} from "../../src/pivot/rules";

function table(cells: Array<Array<number | null>>, over: Partial<PivotResult> = {}): PivotResult {
  return {
    rows: cells.map((_, i) => `r${i}`),
    cols: (cells[0] ?? []).map((_, j) => `c${j}`),
    cells,
    row_totals: [],
    col_totals: [],
    grand: null,
    more_rows: false,
    more_cols: false,
    ...over,
  };
}

describe("the empty-table hint", () => {
  const empty = table([[null, null], [null, null]]);
  it.each([
    ["sum without a column", table([[1]]), "sum", "", "Pick the column to take the total of."],
    ["distinct without a column", null, "distinct", "", "Pick the column to take the number of different values in."],
    ["a count of nothing", empty, "count", "", "No rows fall into any of these groups."],
    [
      "an average of a text column",
      empty,
      "avg",
      "notes",
      'Every cell is empty because "notes" holds no numbers to take the average of. Pick a numeric column, or switch to "Number of rows".',
    ],
    [
      "a spread of a text column",
      empty,
      "stddev",
      "notes",
      'Every cell is empty because "notes" holds no numbers to take the spread of. Pick a numeric column, or switch to "Number of rows".',
    ],
    [
      "different values of an empty column",
      empty,
      "distinct",
      "gone",
      'Every cell is empty because "gone" has no values. Pick another column, or switch to "Number of rows".',
    ],
    ["one filled cell", table([[null, 3]]), "avg", "amount", null],
    ["no rows", table([]), "count", "", null],
    ["no result yet", null, "count", "", null],
  ])("for %s", (_, result, agg, measure, hint) => expect(pivotHint(result, agg, measure)).toBe(hint));
});

describe("the limit note", () => {
  const cells = [[1, 2], [3, 4]];
  it.each([
    [{}, null],
    [{ more_rows: true }, "Showing the busiest 2 rows. The totals still cover everything."],
    [{ more_cols: true }, "Showing the busiest 2 columns. The totals still cover everything."],
    [{ more_rows: true, more_cols: true }, "Showing the busiest 2 rows and 2 columns. The totals still cover everything."],
  ])("for %o", (over, note) => expect(limitNote(table(cells, over))).toBe(note));

  it("groups digits and agrees with one", () => {
    const wide = table([Array.from({ length: 1 }, () => 1)], { rows: Array.from({ length: 1200 }, String), more_rows: true, more_cols: true });
    expect(limitNote(wide)).toBe("Showing the busiest 1,200 rows and 1 column. The totals still cover everything.");
  });
});

describe("texts", () => {
  it.each([
    [1, 1, "1 row × 1 column"],
    [2, 1, "2 rows × 1 column"],
    [1, 40, "1 row × 40 columns"],
    [1500, 0, "1,500 rows × 0 columns"],
  ])("captions %s by %s", (r, c, text) => expect(captionText(r, c)).toBe(text));

  it("says what it adds up", () => {
    expect(workingText("region", "quarter")).toBe("Adding up region against quarter…");
    expect(workingText("", "")).toBe("Adding up the rows…");
  });
});

describe("shading", () => {
  const result = table([[10, null], [20, 30]]);
  const range = shadeRange(result);
  it("runs from the lowest cell to the highest", () => {
    expect(range).toEqual({ low: 10, high: 30 });
    expect(cellShade(30, range)).toBe("color-mix(in srgb, var(--accent) 26.0%, transparent)");
    expect(cellShade(10, range)).toBe("color-mix(in srgb, var(--accent) 0.0%, transparent)");
    expect(cellShade(20, range)).toBe("color-mix(in srgb, var(--accent) 13.0%, transparent)");
    expect(cellShade(11, range)).toBe("color-mix(in srgb, var(--accent) 1.3%, transparent)");
  });
  it("leaves empty cells bare and gives a flat table no shade", () => {
    expect(cellShade(null, range)).toBeNull();
    const flat = shadeRange(table([[5, 5]]));
    expect(cellShade(5, flat)).toBe("color-mix(in srgb, var(--accent) 0.0%, transparent)");
    expect(shadeRange(table([[null]]))).toEqual({ low: 0, high: 0 });
  });
});

describe("what it asks and exports", () => {
  it("sends no measure for a count", () => {
    expect(pivotArgs("a", "b", "count", "amount")).toEqual(["a", "b", null, "count"]);
    expect(pivotArgs("a", "b", "sum", "amount")).toEqual(["a", "b", "amount", "sum"]);
    expect(pivotArgs("a", "b", "sum", "")).toEqual(["a", "b", null, "sum"]);
  });

  it("offers the chosen format first, then the three text ones", () => {
    expect(pivotFilters("xlsx").map((f) => f.name)).toEqual(["Excel", "CSV", "TSV", "JSON"]);
    expect(pivotFilters("json")).toEqual([
      { name: "JSON", extensions: ["json"] },
      { name: "CSV", extensions: ["csv"] },
      { name: "TSV", extensions: ["tsv"] },
      { name: "JSON", extensions: ["json"] },
    ]);
  });

  it.each([
    ["region", "quarter", "csv", "region-by-quarter.csv"],
    ["in/out", "a\\b", "tsv", "in_out-by-a_b.tsv"],
    ["../..", "x", "json", ".._..-by-x.json"],
    ["tab\there", "line\nbreak", "xlsx", "tab_here-by-line_break.xlsx"],
  ] as const)("names %s by %s a file", (r, c, f, name) => expect(exportName(r, c, f)).toBe(name));

  it("keeps the name within 200 bytes without splitting a character", () => {
    const name = exportName("é".repeat(150), "b", "csv");
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(200);
    expect(name).toBe("é".repeat(98) + ".csv");
    expect(exportName("x".repeat(300), "y", "xlsx")).toBe("x".repeat(195) + ".xlsx");
  });
});

describe("the starting columns", () => {
  const headers = ["region", "quarter", "amount"];
  it.each([
    ["amount", { row_col: "region", col_col: "quarter", measure: "amount" }, { rowCol: "amount", colCol: "quarter", measureCol: "amount" }],
    [null, { row_col: "region", col_col: "quarter", measure: null }, { rowCol: "region", colCol: "quarter", measureCol: "" }],
    [null, null, { rowCol: "region", colCol: "quarter", measureCol: "" }],
    [null, { row_col: null, col_col: null }, { rowCol: "region", colCol: "quarter", measureCol: "" }],
  ])("from %s and %o", (handed, s, choice) => expect(startChoice(handed, s, headers)).toEqual(choice));
  it("falls back to the one column there is", () =>
    expect(startChoice(null, null, ["only"])).toEqual({ rowCol: "only", colCol: "only", measureCol: "" }));
});
