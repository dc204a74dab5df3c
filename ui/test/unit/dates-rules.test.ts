import { describe, expect, it } from "vitest";
import { dateBlocker, dateCountText, readingNote, shownReading, type DatePlan } from "../../src/dates/rules";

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
