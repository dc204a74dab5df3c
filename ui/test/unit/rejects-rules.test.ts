import { describe, expect, it } from "vitest";
import {
  addPreview,
  badgeOf,
  bulkTitle,
  copyText,
  extraColumnsNote,
  lineProblem,
  lineShown,
  rejectsHeadline,
  rejectsSummary,
  splitLine,
  valueGap,
  type RejectLine,
} from "../../src/rejects/rules";

const short = "This line has fewer values than there are columns.";
const long = "This line has more values than there are columns.";
const quote = "A quotation mark on this line is never closed.";
const line = (n: number, why: string, text: string): RejectLine => ({ line: n, column: "", kind: "", text, why });

describe("unreadable lines", () => {
  it.each([
    ["", [""]],
    ["a,b,c", ["a", "b", "c"]],
    ['"x, y",z', ["x, y", "z"]],
    ['"say ""hi""",2', ['say "hi"', "2"]],
    ['1,"open, never closed', ["1", "open, never closed"]],
    ["a,,", ["a", "", ""]],
  ])("splits %s into %j", (text, values) => {
    expect(splitLine(text)).toEqual(values);
  });

  it.each([
    [short, "short"],
    [long, "long"],
    [quote, "other"],
  ])("classes %s as %s", (why, kind) => {
    expect(lineProblem(why)).toBe(kind);
  });

  it.each([
    [short, "a,b", 5, 3],
    [short, "a,b,c,d,e", 5, 1],
    [long, "1,2,3,4,5,6,7,8", 5, 3],
    [long, "1,2", 5, 1],
    [quote, '"a,b', 5, 0],
  ])("gap of %s over %s in %i columns is %i", (why, text, cols, gap) => {
    expect(valueGap(why, text, cols)).toBe(gap);
  });

  it("words the counts with agreement", () => {
    expect(rejectsHeadline(1, "a.csv")).toBe("1 line of a.csv could not be read into the sheet");
    expect(rejectsHeadline(1200, "a.csv")).toBe("1,200 lines of a.csv could not be read into the sheet");
    expect(rejectsSummary([line(1, short, ""), line(2, long, ""), line(3, long, ""), line(4, quote, "")])).toBe(
      "1 line has fewer values than there are columns, 2 lines have more, 1 could not be read at all.",
    );
    expect(rejectsSummary([line(1, short, ""), line(2, short, "")])).toBe("2 lines have fewer values than there are columns.");
    expect(extraColumnsNote(0)).toBe("");
    expect(extraColumnsNote(1)).toBe("Keeping them adds 1 column to the sheet.");
    expect(extraColumnsNote(3)).toBe("Keeping them adds 3 columns to the sheet.");
    expect(bulkTitle(1, true, "all")).toBe("Add the 1 line you ticked");
    expect(bulkTitle(3, false, "all")).toBe("Add all 3 lines back");
    expect(bulkTitle(2, false, "short")).toBe("Add the 2 lines with missing values back");
  });

  it("badges each kind with its count and tooltip", () => {
    expect(badgeOf(line(1, short, "a,b"), "a,b", 3)).toEqual({
      className: "rj-code rj-code-short",
      text: "1 missing",
      title: "1 fewer value than there are columns",
    });
    expect(badgeOf(line(1, long, "a,b,c,d,e"), "a,b,c,d,e", 3).title).toBe("2 more values than there are columns");
    expect(badgeOf(line(1, quote, '"a'), '"a', 3)).toMatchObject({ text: "Broken quote", title: quote });
  });

  it("filters by group and by number, text or reason; copies with the heading", () => {
    const a = line(1204, short, "Ann,HR");
    expect(lineShown(a, "short", "")).toBe(true);
    expect(lineShown(a, "long", "")).toBe(false);
    expect(lineShown(a, "all", " 120 ")).toBe(true);
    expect(lineShown(a, "all", "hr")).toBe(true);
    expect(lineShown(a, "all", "FEWER")).toBe(true);
    expect(lineShown(a, "all", "zzz")).toBe(false);
    expect(copyText([a])).toBe(`Line\tIssue\tData\n1204\t${short}\tAnn,HR`);
  });

  it("previews keep-extra lines with as many extra columns as the largest surplus", () => {
    const cols = ["a", "b", "c", "d", "e", "f"];
    const p = addPreview([line(5, long, "1,2,3,4,5,6,7"), line(9, long, "1,2,3,4,5,6,7,8,9")], cols, true);
    expect(p.columns).toEqual(["Line", ...cols, "Extra 1", "Extra 2", "Extra 3"]);
    expect(p.rows[0]).toEqual(["5", "1", "2", "3", "4", "5", "6", "7", "", ""]);
    const blanks = addPreview([line(2, short, "x,y"), line(3, long, "1,2,3,4,5,6,7")], cols, false);
    expect(blanks.columns).toEqual(["Line", ...cols]);
    expect(blanks.rows).toEqual([
      ["2", "x", "y", "", "", "", ""],
      ["3", "1", "2", "3", "4", "5", "6"],
    ]);
  });
});
