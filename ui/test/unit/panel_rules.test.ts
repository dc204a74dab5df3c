import { describe, expect, it } from "vitest";
import { dateBlocker, dateCountText, readingNote, shownReading, type DatePlan } from "../../src/dates/rules";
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
import { updateProgressText } from "../../src/settings/progress";
import { sqlName, suggestQueries } from "../../src/sql/suggest";

const plan = (over: DatePlan = {}): DatePlan => ({ reading: "dmy", filled: 10, unreadable: 0, changes: 4, says: "", ...over });

describe("date panel sentences", () => {
  it.each([
    ["the panel's error first", plan(), "Date analysis cancelled", false, "Date analysis cancelled"],
    ["no plan yet", null, null, false, "Still reading your column."],
    ["the plan's error", plan({ error: "That pattern has no date in it.", must_choose: true }), null, false, "That pattern has no date in it."],
    ["an ambiguous column", plan({ must_choose: true }), null, false, "Pick how these dates should be read first."],
    ["an ambiguous column once chosen", plan({ must_choose: true }), null, true, null],
    ["nothing readable", plan({ filled: 5, unreadable: 5 }), null, false, "No cell in this column can be read as a date."],
    ["already in the format", plan({ changes: 0 }), null, false, "Every date here is already in that format."],
    ["ready", plan(), null, false, null],
  ])("blocker: %s", (_n, p, error, chose, text) => {
    expect(dateBlocker(p, error, chose)).toBe(text);
  });

  it.each([
    [null, false, ""],
    [plan({ error: "bad" }), false, ""],
    [plan(), true, "Counting…"],
    [plan({ filled: 0 }), false, ""],
    [plan({ changes: 0 }), false, "Nothing would change. This column is already in that format."],
    [plan({ changes: 1 }), false, "Will change 1 cell."],
    [plan({ changes: 12345 }), false, "Will change 12,345 cells."],
  ])("count text of %j busy %s", (p, busy, text) => {
    expect(dateCountText(p, busy)).toBe(text);
  });

  it.each([
    ["Reading your column as day/month/year, because 31/01/2024 has no 31st month", "31/01/2024 has no 31st month"],
    ["Reading your column as day/month/year, because some day is over 12, because of x", "Some day is over 12, because of x"],
    ["Reading your column as ISO dates", ""],
    ["Most cells hold two-digit years.", "Most cells hold two-digit years."],
  ])("reading note of %s", (says, note) => {
    expect(readingNote(plan({ says }), null)).toBe(note);
  });

  it("reading note before a plan and with errors; the shown reading", () => {
    expect(readingNote(null, null)).toBe("Reading your column…");
    expect(readingNote(plan({ error: "No such column." }), null)).toBe("No such column.");
    expect(shownReading(null, plan({ must_choose: true }), "mdy")).toBe("");
    expect(shownReading("mdy", plan({ must_choose: true }))).toBe("mdy");
    expect(shownReading(null, plan({ reading: null }), "mdy")).toBe("mdy");
    expect(shownReading(null, plan({ reading: "mdy" }), "dmy")).toBe("mdy");
  });
});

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

describe("SQL console suggestions", () => {
  it("gives the six for department, salary and hire_date", () => {
    const s = suggestQueries(["department", "salary", "hire_date"]);
    expect(s.map((q) => q.title)).toEqual([
      "Preview first 20 rows",
      "Count rows by department",
      "Average salary by department",
      "Latest records by hire_date",
      "Distinct values of department",
      "Count every row",
    ]);
    expect(s[2]!.sql).toBe(
      'SELECT department, round(avg(CAST(salary AS DOUBLE)), 2) AS avg_salary, count(*) AS count FROM "view" WHERE salary IS NOT NULL GROUP BY 1 ORDER BY avg_salary DESC LIMIT 20',
    );
    expect(s[3]!.sql).toBe('SELECT * FROM "view" WHERE hire_date IS NOT NULL ORDER BY hire_date DESC LIMIT 20');
  });

  it("leaves id columns out of the groups and falls back to the first column", () => {
    const s = suggestQueries(["id", "customer_id"]);
    expect(s[1]!.sql).toBe('SELECT id, count(*) AS count FROM "view" GROUP BY 1 ORDER BY count DESC LIMIT 20');
    expect(s.map((q) => q.title)).toEqual([
      "Preview first 20 rows",
      "Count rows by id",
      "Group by id and customer_id",
      "Sort by id",
      "Distinct values of id",
      "Count every row",
    ]);
  });

  it("quotes a measure with a space, in the column and in its alias", () => {
    const s = suggestQueries(["Product", "Unit Price"]);
    expect(s[2]!.sql).toContain('CAST("Unit Price" AS DOUBLE)), 2) AS "avg_Unit Price"');
    expect(s[2]!.sql).toContain('ORDER BY "avg_Unit Price" DESC');
    expect(s[3]!.title).toBe("Top records by Unit Price");
  });

  it("cuts an odd list and offers the previews without columns", () => {
    expect(suggestQueries(["name"]).map((q) => q.title)).toEqual([
      "Preview first 20 rows",
      "Count rows by name",
      "Sort by name",
      "Distinct values of name",
    ]);
    expect(suggestQueries([]).map((q) => q.tag)).toEqual(["Preview", "Preview"]);
  });

  it.each([
    ["salary", "salary"],
    ["_x1", "_x1"],
    ["1st", '"1st"'],
    ['say "hi"', '"say ""hi"""'],
    ["Unit Price", '"Unit Price"'],
  ])("writes %s as %s", (name, sql) => {
    expect(sqlName(name)).toBe(sql);
  });
});

describe("update progress", () => {
  it.each([
    [{ running: true, installing: true, done: 5, total: 10 }, "Replacing the app. It restarts by itself when this finishes."],
    [{ running: true, done: 30_000_000, total: 120_000_000 }, "Downloading 25%, 30 MB of 120 MB. You can keep working while it runs."],
    [{ running: true, done: 130_000_000, total: 120_000_000 }, "Downloading 100%, 130 MB of 120 MB. You can keep working while it runs."],
    [{ running: true, done: 2_600_000, total: 0 }, "Downloading, 3 MB so far."],
  ])("%j reads %s", (p, text) => {
    expect(updateProgressText(p)).toBe(text);
  });
});
