import { describe, expect, it } from "vitest";
import {
  chunkNote,
  countNoun,
  durationText,
  fileName,
  ruleSentence,
  ruleTag,
  ruleTitle,
  sampleNote,
  savedFilesText,
  shortPath,
  staleTabText,
  tabFolderHints,
  tabTooltip,
} from "../../src/wording";
import { renameProblem } from "../../src/components/RenameBar";
import { shownOfTotal } from "../../src/components/PreviewConfirm";

describe("counts, durations and paths", () => {
  it("words counts with grouping and agreement", () => {
    expect([countNoun(1, "line"), countNoun(2, "line"), countNoun(12345, "entry", "entries")]).toEqual([
      "1 line", "2 lines", "12,345 entries",
    ]);
  });

  it.each([
    [950, "950 ms"],
    [999.6, "1000 ms"],
    [9500, "9.5 s"],
    [10000, "10 s"],
    [42000, "42 s"],
    [60000, "1 min"],
    [125000, "2 min 5 s"],
  ])("durationText(%d)", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });

  it("shortens paths and finds file names on either separator", () => {
    expect(shortPath("/home/ann/work/q3/data.csv")).toBe("…/q3/data.csv");
    expect(shortPath("C:\\Users\\ann\\data.csv", 3)).toBe("…/Users/ann/data.csv");
    expect(shortPath("q3/data.csv")).toBe("q3/data.csv");
    expect(fileName("/a/b/c.csv")).toBe("c.csv");
    expect(fileName("C:\\x\\y.tsv")).toBe("y.tsv");
    expect(fileName("plain")).toBe("plain");
  });

  it("names the folder of tabs that share a name, and words their tooltips", () => {
    const tabs = [
      { name: "data.csv", path: "/home/a/data.csv" },
      { name: "data.csv", path: "/home/b/data.csv" },
      { name: "other.csv", path: "/home/b/other.csv" },
      { name: "data.csv" },
    ];
    expect(tabFolderHints(tabs)).toEqual(["a", "b", "", ""]);
    expect(tabFolderHints([tabs[0]!])).toEqual([""]);
    expect(tabTooltip(tabs[0]!)).toBe("…/a/data.csv. Drag to reorder");
    expect(tabTooltip({ name: "new", stale: true })).toBe(`new\n\n${staleTabText("new")}`);
  });

  it("words export prompts", () => {
    expect(chunkNote(2500000, 1000000)).toBe(
      "This view has 2,500,000 rows, so you get 3 files. Each takes the name you choose, ending _part1, _part2 and so on.",
    );
    expect(chunkNote(10, 10)).toBe("This view has 10 rows, so you get one file, with the name you choose.");
    expect(chunkNote(0, 10)).toBe("This view has no rows to export.");
    expect(chunkNote(10, null)).toBeNull();
    expect(savedFilesText([])).toBe("Nothing was exported.");
    expect(savedFilesText(["/x/a.csv"])).toBe("Saved a.csv");
    expect(savedFilesText(["/x/a_part1.csv", "/x/a_part2.csv", "/x/a_part3.csv"])).toBe(
      "Saved 3 files, a_part1.csv through a_part3.csv",
    );
    expect(sampleNote(100, 500)).toBe("This view has 100 rows, so you get all of them.");
    expect(sampleNote(1000, 50)).toBe("This view has 1,000 rows, so you get 50 of them.");
    expect(sampleNote(1000, 0)).toBeNull();
    expect(shownOfTotal(100, 12345)).toBe("Showing 100 of 12,345");
    expect(shownOfTotal(5, 5)).toBeNull();
  });
});

describe("colour rule wording", () => {
  it.each([
    [{ kind: "eq", value: "a".repeat(20), tone: "red" }, `= ${"a".repeat(13)}…`],
    [{ kind: "eq", value: "b".repeat(14), tone: "red" }, `= ${"b".repeat(14)}`],
    [{ kind: "gt", value: "1000", tone: "good", row: true }, "row > 1000"],
    [{ kind: "has", value: "late", tone: "blue" }, "has late"],
    [{ kind: "lt", value: "0", tone: "blue" }, "< 0"],
  ])("ruleTag %j", (rule, tag) => {
    expect(ruleTag(rule)).toBe(tag);
  });

  it("titles and sentences", () => {
    expect(ruleTitle({ kind: "gt", value: "1000", tone: "good", row: true })).toBe(
      "Colours rows green when the value is more than 1000",
    );
    expect(ruleTitle({ kind: "has", value: "late", tone: "teal" })).toBe("Colours cells teal when the value contains late");
    expect(["gt", "lt", "eq", "has"].map((kind) => ruleSentence({ kind, value: "5", tone: "red" }))).toEqual([
      "is above 5", "is below 5", 'is "5"', 'contains "5"',
    ]);
  });
});

describe("renameProblem", () => {
  const names = ["Region", "Sales", "id"];
  it.each([
    ["  ", "A column needs a name."],
    [" Region ", null],
    ["Sales", 'There is already a column called "Sales".'],
    // The engine binds names without regard to case: "SALES" beside "Sales" would read "Sales".
    ["SALES", 'There is already a column called "Sales".'],
    ["REGION", null],
    ["Area", null],
  ])("%j", (typed, problem) => {
    expect(renameProblem(typed, "Region", names)).toBe(problem);
  });
});
