import { describe, expect, it } from "vitest";
import { HELP_TOPICS, searchHelp } from "../../src/menus/help";
import {
  appendNotes,
  countSentence,
  foundMessage,
  markFirst,
  matchCount,
  pageText,
  replaceOp,
  useFuzzy,
} from "../../src/menus/wording";

describe("help search", () => {
  it("finds vlookup in a code body, under Formulas", () => {
    const hits = searchHelp("vlookup")!;
    expect(hits.map((h) => [h.topic.label, h.entry.title])).toEqual([["Formulas", "Look up another file"]]);
  });

  it("trims the query and ignores case; an empty query searches nothing", () => {
    expect(searchHelp("  VLookup  ")).toEqual(searchHelp("vlookup"));
    expect(searchHelp("   ")).toBeNull();
    // The place counts too: every entry reached from the Privacy menu.
    expect(searchHelp("privacy ›")!.map((h) => h.entry.title)).toEqual([
      "Hide personal data",
      "Mask personal data",
      "Bates numbers and certificates",
      "Privacy scan and record of changes",
    ]);
    expect(searchHelp("no such words")).toEqual([]);
  });

  it("keeps its topics in order", () => {
    expect(HELP_TOPICS.map((t) => t.id)).toEqual(["start", "clean", "analyse", "tumo", "privacy", "save", "formulas", "faq"]);
  });
});

describe("find, search and notes wording", () => {
  it.each([
    ["", 5, "Type what to look for", "info"],
    ["a", null, "Counting…", "info"],
    ["a", 0, "Nothing matches, so nothing will change", "warn"],
    ["a", 1, "Will change 1 cell", "info"],
    ["a", 12345, "Will change 12,345 cells", "info"],
  ])("query %j with count %j reads %s", (q, n, text, tone) => {
    expect(countSentence(q, n)).toEqual({ text, tone });
  });

  it.each([
    [null, false, "No matches"],
    [{ wrapped: false }, true, ""],
    [{ wrapped: true }, true, "Wrapped to end"],
    [{ wrapped: true }, false, "Wrapped to start"],
  ])("a search finding %j (backward %s) says %j", (found, backward, text) => {
    expect(foundMessage(found, backward)).toBe(text);
  });

  it("builds the replace operation, null for every column", () => {
    expect(replaceOp({ col: "", query: "a", replacement: "b", matchCase: true, whole: false })).toEqual({
      type: "replace",
      col: null,
      find: "a",
      with: "b",
      case: true,
      whole: false,
    });
  });

  it("pages 25 matches as 1 to 10, 11 to 20, 21 to 25 and counts with a cap", () => {
    expect([0, 10, 20].map((s) => pageText(s, 25, false))).toEqual(["1 to 10 of 25", "11 to 20 of 25", "21 to 25 of 25"]);
    expect(pageText(0, 200, true)).toBe("1 to 10 of 200+");
    expect([matchCount(1, false), matchCount(3, false), matchCount(200, true)]).toEqual(["1 match", "3 matches", "200+ matches"]);
    expect([useFuzzy("spel", true), useFuzzy(" spell ", true), useFuzzy("spell", false)]).toEqual([false, true, false]);
  });

  it("marks the first occurrence with or without case", () => {
    expect(markFirst("Sales and sales", "sales", false)).toEqual(["", "Sales", " and sales"]);
    expect(markFirst("Sales and sales", "sales", true)).toEqual(["Sales and ", "sales", ""]);
    expect(markFirst("abc", "x", false)).toBeNull();
  });

  it.each([
    ["first\n\n\n  ", "  second\n", "first\n\nsecond"],
    ["first", "second", "first\n\nsecond"],
    ["", "  second ", "second"],
    ["  \n", "second", "second"],
    ["first\n", " \n ", "first\n"],
  ])("notes %j with a file %j become %j", (notes, file, out) => {
    expect(appendNotes(notes, file)).toBe(out);
  });
});
