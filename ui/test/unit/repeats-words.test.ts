import { describe, expect, it } from "vitest";
import {
  exactBasis,
  exactMessage,
  groupLines,
  mergeCells,
  mergeMap,
  nearHeading,
  nearNotes,
  nearRids,
  closeGroups,
  removeLabel,
  sampleSql,
  similarMessage,
  startChoices,
  type NearFound,
  type NearGroup,
  type SimilarGroup,
} from "../../src/repeats/words";

const COLS = ["name", "city", "born"];

describe("exact mode wording", () => {
  it.each([
    [[], "whole rows"],
    [["city", "name", "born"], "whole rows"],
    [["city"], "1 column"],
    [["born", "name"], "2 columns"],
  ])("basis of %j", (picks, basis) => expect(exactBasis(picks, COLS)).toBe(basis));

  it.each([
    [null, null, { text: "Counting…", tone: "info" }],
    [null, 0, { text: "No repeats found by whole rows", tone: "warn" }],
    [null, 1, { text: "Will remove 1 row, matching on whole rows", tone: "info" }],
    [null, 12345, { text: "Will remove 12,345 rows, matching on whole rows", tone: "info" }],
    ["Counting cancelled", 0, { text: "Counting cancelled", tone: "bad" }],
  ])("message with error %j and count %j", (error, count, line) =>
    expect(exactMessage(error, count, "whole rows")).toEqual(line),
  );

  it("quotes every name of the sample query, doubling inner quotes", () => {
    expect(sampleSql(["name", 'say "hi"', "a b"])).toBe(
      'SELECT * EXCLUDE (__rn) FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY "name", "say ""hi""", "a b" ' +
        'ORDER BY "name", "say ""hi""", "a b") AS __rn FROM view) WHERE __rn > 1 LIMIT 20',
    );
  });
});

const row = (rid: number, pos: number, ...values: string[]) => ({ rid, pos, values });
const group = (close: boolean, remove: number[], hidden = 0): NearGroup => ({
  close,
  kept: row(100 + remove.length, 0, "Ann"),
  others: remove.slice(0, remove.length - hidden).map((r) => row(r, r, "ann")),
  hidden,
  remove,
});

describe("near mode wording and removal", () => {
  const found: NearFound = {
    groups: [group(false, [3, 4]), group(true, [7]), group(false, [9, 10, 11, 12], 3)],
    total_groups: 1204,
    total_rows: 1,
  };

  it("words the heading, the notes and each group with agreement", () => {
    expect(nearHeading({ groups: [], total_groups: 0, total_rows: 0 })).toBe("No near repeats found in those columns.");
    expect(nearHeading(found)).toBe("1,204 groups of rows that repeat, 1 row in all would go.");
    expect(nearHeading({ ...found, total_groups: 1, total_rows: 2 })).toBe("1 group of rows that repeat, 2 rows in all would go.");
    expect(nearNotes(found)).toEqual([
      { text: "Showing the first 3 of 1,204 groups. Remove these, then look again for the rest.", tone: "warn" },
      { text: "Groups marked “Check” hold a close spelling, so they start unticked. Look at them first.", tone: "info" },
    ]);
    expect(nearNotes({ groups: [group(false, [1])], total_groups: 1, total_rows: 1 })).toEqual([]);
    expect(groupLines(found.groups[1]!, true)).toEqual({
      box: "Remove 1 row from this group",
      title: "2 rows alike",
      fate: "1 row will go",
      more: null,
    });
    expect(groupLines(found.groups[2]!, false)).toMatchObject({ title: "5 rows alike", fate: "left alone", more: "and 3 more rows" });
    expect(groupLines(group(false, [1, 2], 1), true).more).toBe("and 1 more row");
  });

  it("takes the remove ids of the ticked groups in group order, close groups starting unticked", () => {
    const unticked = closeGroups(found);
    expect([...unticked]).toEqual([1]);
    expect(nearRids(found, unticked)).toEqual([3, 4, 9, 10, 11, 12]);
    expect(nearRids(found, new Set())).toEqual([3, 4, 7, 9, 10, 11, 12]);
    expect(nearRids(found, new Set([0, 1, 2]))).toEqual([]);
    expect([removeLabel(0), removeLabel(1), removeLabel(1500)]).toEqual(["Remove", "Remove 1 row", "Remove 1,500 rows"]);
  });
});

const v = (value: string, count: number) => ({ value, count });
const GROUPS: SimilarGroup[] = [
  { values: [v("Acme Inc", 5), v("ACME, INC.", 2), v("acme inc", 1)], rows: 8, close: false },
  { values: [v("Globex", 4), v("Globx", 1)], rows: 5, close: true },
  { values: [v("Initech", 3), v("INITECH", 1000)], rows: 1003, close: false },
];

describe("merge map", () => {
  it("maps every other value of the ticked groups to the kept one, in order, leaving close groups out", () => {
    const start = startChoices(GROUPS);
    expect(start).toEqual([
      { ticked: true, keep: "Acme Inc" },
      { ticked: false, keep: "Globex" },
      { ticked: true, keep: "Initech" },
    ]);
    expect(mergeMap(GROUPS, start)).toEqual([
      ["ACME, INC.", "Acme Inc"],
      ["acme inc", "Acme Inc"],
      ["INITECH", "Initech"],
    ]);
    expect(mergeCells(GROUPS, start)).toBe(1003);
    expect(similarMessage(null, GROUPS, start)).toEqual({ text: "Found 3 groups. Merging 2 will change 1,003 cells.", tone: "info" });
  });

  it("moves the kept value: the first maps to the second, the second drops out", () => {
    const choices = [
      { ticked: true, keep: "ACME, INC." },
      { ticked: true, keep: "Globx" },
      { ticked: false, keep: "Initech" },
    ];
    expect(mergeMap(GROUPS, choices)).toEqual([
      ["Acme Inc", "ACME, INC."],
      ["acme inc", "ACME, INC."],
      ["Globex", "Globx"],
    ]);
    expect(mergeCells(GROUPS, choices)).toBe(10);
  });

  it.each([
    ["an error", "Search cancelled", GROUPS, { text: "Search cancelled", tone: "bad" }],
    ["looking", null, null, { text: "Looking for similar spellings…", tone: "info" }],
    ["no groups", null, [], { text: "No similar spellings found in this column.", tone: "warn" }],
    ["none ticked", null, GROUPS.slice(0, 1), { text: "Found 1 group. Tick the ones to merge.", tone: "info" }],
  ])("message with %s", (_, error, groups, line) =>
    expect(similarMessage(error, groups, (groups ?? []).map((g) => ({ ticked: false, keep: g.values[0]!.value })))).toEqual(line),
  );

  it("words one ticked group changing one cell in the singular", () => {
    const one = [{ values: [v("a", 1), v("A", 1)], rows: 2, close: false }];
    expect(similarMessage(null, one, startChoices(one)).text).toBe("Found 1 group. Merging 1 will change 1 cell.");
  });
});
