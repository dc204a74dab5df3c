import { describe, expect, it } from "vitest";
import { countText } from "../../src/commands/format";
import {
  JOIN_KINDS,
  actionButton,
  checkable,
  guessJoinKeys,
  joinFileList,
  joinMessage,
  joinSummary,
  joinWarning,
  previewCaption,
  previewPlaceholder,
  startFiles,
  statCards,
  type CompareStats,
  type JoinKind,
  type JoinResult,
} from "../../src/combine/join";
import { matchMessage, matchSentence, rightKeyFor } from "../../src/combine/match";
import {
  CHECK_KINDS,
  chooseMapping,
  fieldsToMap,
  fileColumn,
  fileNote,
  folderCheckLine,
  folderShown,
  looksRight,
  needsMapping,
  replacementLine,
  runFileNote,
  runLine,
  stackLine,
  stepsLine,
  withInputs,
  type FileCheck,
  type Pair,
} from "../../src/combine/folder";

const result = (over: Partial<JoinResult> = {}): JoinResult => ({
  left_rows: 10,
  right_rows: 8,
  left_matched: 7,
  right_matched: 6,
  left_unmatched: 3,
  right_unmatched: 2,
  result_rows: 7,
  columns: ["id", "a", "b"],
  preview_rows: [],
  ...over,
});
const stats = (over: Partial<CompareStats> = {}): CompareStats => ({
  added: 0,
  removed: 0,
  changed: 0,
  unchanged: 5,
  left_dupe_keys: 0,
  right_dupe_keys: 0,
  left_null_keys: 0,
  right_null_keys: 0,
  fields: ["amount"],
  ...over,
});

describe("guessJoinKeys", () => {
  it.each([
    ["an equal name wins over an earlier normalised pair", ["Customer ID", "id"], ["customer_id", "id"], ["id", "id"]],
    ["the normalised names pair next", ["CustomerID", "name"], ["customer_id", "total"], ["CustomerID", "customer_id"]],
    ["names ending in id pair when nothing else does", ["Id", "name"], ["total", "order_id"], ["Id", "order_id"]],
    ["the first columns are the last resort", ["name", "city"], ["total", "when"], ["name", "total"]],
    ["an id on one side only falls to the first columns", ["name", "row_id"], ["total", "when"], ["name", "total"]],
  ])("%s", (_, left, right, pair) => {
    expect(guessJoinKeys(left, right)).toEqual({ left: pair[0], right: pair[1] });
  });
  it("guesses nothing while a side has no columns", () => {
    expect(guessJoinKeys([], ["a"])).toBeNull();
    expect(guessJoinKeys(["a"], [])).toBeNull();
  });
});

describe("joinWarning", () => {
  const many = "The key repeats on the other side, so rows multiply:";
  it.each<[JoinKind, Partial<JoinResult>, string | null]>([
    ["inner", { result_rows: 12 }, `${many} 10 became 12`],
    ["left", { result_rows: 12, left_unmatched: 0 }, `${many} 10 became 12`],
    ["left", { result_rows: 10 }, null],
    ["right", { result_rows: 9 }, `${many} 8 became 9`],
    ["right", { result_rows: 8 }, null],
    ["full", { result_rows: 13 }, `${many} 10 became 13`],
    ["full", { result_rows: 12 }, null],
    ["inner", { result_rows: 7, left_unmatched: 3 }, "3 rows of this file will be dropped"],
    ["inner", { result_rows: 7, left_unmatched: 1 }, "1 row of this file will be dropped"],
    ["inner", { result_rows: 10, left_unmatched: 0 }, null],
    ["left", { result_rows: 7, left_unmatched: 3 }, null],
    ["inner", { result_rows: 0 }, null],
    ["append", { result_rows: 50 }, null],
  ])("%s with %o", (kind, over, text) => {
    expect(joinWarning(result(over), kind)).toBe(text);
  });
  it("says nothing without a result", () => {
    for (const k of JOIN_KINDS) expect(joinWarning(null, k.id)).toBeNull();
  });
  it("gives the compare advice with its agreement, and nothing without compare stats", () => {
    const advice = (over: Partial<CompareStats>) => joinWarning(result({ compare: stats(over) }), "compare");
    expect(advice({})).toBeNull();
    expect(joinWarning(result(), "compare")).toBeNull();
    expect(advice({ left_dupe_keys: 1 })).toBe(
      "1 key repeats, so those rows are paired every way they can be. Pick a key that does not repeat if that is not what you want.",
    );
    expect(advice({ left_dupe_keys: 1, right_dupe_keys: 2, left_null_keys: 1, fields: [] })).toBe(
      "3 keys repeat, so those rows are paired every way they can be. Pick a key that does not repeat if that is not what you want. " +
        "1 row has no key, so nothing can be matched to them. These two files share no columns besides the key, so nothing can be compared.",
    );
    expect(advice({ left_null_keys: 2, right_null_keys: 2 })).toBe("4 rows have no key, so nothing can be matched to them.");
  });
});

describe("joinSummary", () => {
  it.each<[JoinKind, Partial<JoinResult>, string]>([
    ["inner", {}, "7 matched rows · 3 unmatched here, 2 unmatched there"],
    ["inner", { result_rows: 1, left_unmatched: 0, right_unmatched: 0 }, "1 matched row"],
    ["left", { right_unmatched: 0 }, "7 rows, 7 with a match · 3 unmatched here"],
    ["right", { left_unmatched: 0 }, "7 rows, 6 with a match · 2 unmatched there"],
    ["full", { result_rows: 12 }, "12 rows, 7 matching · 3 unmatched here, 2 unmatched there"],
    ["append", { result_rows: 18 }, "18 rows, 10 plus 8"],
    ["append", { result_rows: 1, left_rows: 1, right_rows: 0 }, "1 row, 1 plus 0"],
    ["append", { result_rows: 0, left_rows: 0, right_rows: 0 }, "0 rows, 0 plus 0"],
    ["inner", { result_rows: 0 }, "Nothing matches on those columns. Check you picked the right pair"],
    ["full", { result_rows: 2_500_000, left_matched: 1_000_000 }, `${countText(2_500_000)} rows, ${countText(1_000_000)} matching · 3 unmatched here, 2 unmatched there`],
  ])("%s with %o", (kind, over, text) => {
    expect(joinSummary(result(over), kind)).toBe(text);
  });
  it("reads Checking… until there is a result, and for a compare without its stats", () => {
    for (const k of JOIN_KINDS) expect(joinSummary(null, k.id)).toBe("Checking…");
    expect(joinSummary(result(), "compare")).toBe("Checking…");
  });
  it("words a compare by what changed, or says every row matches", () => {
    const c = (over: Partial<CompareStats>) => joinSummary(result({ compare: stats(over) }), "compare");
    expect(c({ changed: 2, added: 1, removed: 3, unchanged: 4 })).toBe("2 changed, 1 only in the other file, 3 only in this one, 4 the same");
    expect(c({ added: 1, unchanged: 0 })).toBe("1 only in the other file");
    expect(c({})).toBe("The two files match on every row. 5 rows are the same.");
    expect(c({ unchanged: 1 })).toBe("The two files match on every row. 1 row is the same.");
  });
});

describe("the join panel's files, message and button", () => {
  const A = { index: 0, name: "a.csv", columns: ["id"] };
  const B = { index: 1, name: "b.csv", columns: ["id"] };
  it("puts the current file first when the list lacks it, and leaves an empty list empty", () => {
    expect(joinFileList([B], { name: "this file", index: 2, columns: ["x"] })).toEqual([
      { index: 2, name: "this file", columns: ["x"] },
      B,
    ]);
    expect(joinFileList([A, B], { name: "a.csv", index: -1, columns: [] })).toEqual([A, B]);
    expect(joinFileList([A, B], { name: "renamed", index: 1, columns: [] })).toEqual([A, B]);
    expect(joinFileList([], { name: "x", index: 0, columns: [] })).toEqual([]);
  });
  it("starts on the active tab and the first other file", () => {
    expect(startFiles([A, B], 1)).toEqual({ first: 1, second: 0 });
    expect(startFiles([A, B], 5)).toEqual({ first: 0, second: 1 });
    expect(startFiles([A], 0)).toEqual({ first: 0, second: 0 });
    expect(startFiles([], 0)).toEqual({ first: null, second: null });
  });
  it("checks only two different files, with keys unless appending", () => {
    expect(checkable(0, 1, "id", "id", "inner")).toBe(true);
    expect(checkable(0, 0, "id", "id", "inner")).toBe(false);
    expect(checkable(0, null, "id", "id", "inner")).toBe(false);
    expect(checkable(0, 1, "", "id", "compare")).toBe(false);
    expect(checkable(0, 1, "", "", "append")).toBe(true);
  });
  it("shows the error first, then the same file, the warning and the empty result", () => {
    expect(joinMessage("Broken", true, result({ result_rows: 12 }), "inner")).toEqual({ text: "Broken", tone: "bad" });
    expect(joinMessage(null, true, null, "inner")).toEqual({ text: "Pick two different files to combine.", tone: "warn" });
    expect(joinMessage(null, false, result(), "inner")?.text).toBe("3 rows of this file will be dropped");
    expect(joinMessage(null, false, result({ result_rows: 0 }), "append")?.text).toBe("Both files are empty, so there is nothing to append.");
    expect(joinMessage(null, false, result({ result_rows: 0 }), "left")?.text).toBe(
      "Nothing matches on those columns. Check you picked the right pair.",
    );
    expect(joinMessage(null, false, result({ left_unmatched: 0, result_rows: 10 }), "inner")).toBeNull();
    expect(joinMessage(null, false, null, "inner")).toBeNull();
  });
  it("labels the stat cards by kind, with … until known", () => {
    expect(statCards(null, "inner", "a.csv", "b.csv")).toEqual([
      { value: null, label: "matching rows" },
      { value: null, label: "only in a.csv" },
      { value: null, label: "only in b.csv" },
      { value: null, label: "rows in the result" },
    ]);
    expect(statCards(result({ result_rows: 18 }), "append", "a.csv", "other").map((c) => [c.value, c.label])).toEqual([
      [3, "columns"],
      [10, "from a.csv"],
      [8, "from other"],
      [18, "rows in the result"],
    ]);
    const compared = result({ compare: stats({ changed: 2, removed: 3, added: 4, unchanged: 5 }) });
    expect(statCards(compared, "compare", "a.csv", "b.csv").map((c) => [c.value, c.label])).toEqual([
      [2, "changed"],
      [3, "only in a.csv"],
      [4, "only in b.csv"],
      [5, "the same"],
    ]);
  });
  it("names and enables the action button", () => {
    expect(actionButton("left", false, result(), 2, false)).toEqual({ text: "Join", disabled: false });
    expect(actionButton("left", true, result(), 2, false)).toEqual({ text: "Joining", disabled: true });
    expect(actionButton("append", false, result(), 2, false).text).toBe("Append");
    expect(actionButton("compare", true, result(), 2, false).text).toBe("Comparing");
    expect(actionButton("inner", false, null, 2, false).disabled).toBe(true);
    expect(actionButton("inner", false, result({ result_rows: 0 }), 2, false).disabled).toBe(true);
    expect(actionButton("inner", false, result(), 1, false).disabled).toBe(true);
    expect(actionButton("inner", false, result(), 2, true).disabled).toBe(true);
  });
  it("words the preview's caption and placeholder", () => {
    expect(previewCaption(5, 5)).toBe("Showing all 5 rows");
    expect(previewCaption(50, 1200)).toBe(`Showing first 50 of ${countText(1200)} rows`);
    expect(previewPlaceholder(true, null, null, "inner")).toBe("Select two different files above");
    expect(previewPlaceholder(false, null, null, "inner")).toBe("Calculating match counts…");
    expect(previewPlaceholder(false, result({ result_rows: 0 }), null, "append")).toBe("Both files are empty");
    expect(previewPlaceholder(false, result({ result_rows: 0 }), null, "inner")).toBe("Nothing matches on those columns");
    expect(previewPlaceholder(false, null, "Check cancelled", "inner")).toBe("No preview rows available");
  });
});

describe("the match dialog's wording", () => {
  const p = { rows: 100, exact: 90, tidy: 5, close: 0, none: 5, samples: [] };
  it("leaves the close clause out unless some are close", () => {
    expect(matchSentence(p)).toBe("95 of 100 rows match, 5 have no match.");
    expect(matchSentence({ ...p, tidy: 2, close: 3 })).toBe("92 of 100 rows match, 3 are close spellings to check, 5 have no match.");
    expect(matchSentence({ ...p, rows: 0 })).toBe("This file has no rows to match.");
    expect(matchSentence({ rows: 12000, exact: 12000, tidy: 0, close: 0, none: 0, samples: [] })).toBe(
      `${countText(12000)} of ${countText(12000)} rows match, 0 have no match.`,
    );
  });
  it("puts the error, then the missing target, then the wait", () => {
    expect(matchMessage("Broken", false, null)).toEqual({ text: "Broken", tone: "bad" });
    expect(matchMessage(null, false, p)).toEqual({ text: "Open the other file in a second tab first, then come back.", tone: "warn" });
    expect(matchMessage(null, true, null)).toEqual({ text: "Matching the names…", tone: "info" });
    expect(matchMessage(null, true, p).tone).toBe("info");
  });
  it("keeps the other key while that file has it, else takes its first column", () => {
    const t = { index: 1, name: "b", columns: ["name", "city"] };
    expect(rightKeyFor(t, "city")).toBe("city");
    expect(rightKeyFor(t, "company")).toBe("name");
    expect(rightKeyFor(null, "city")).toBe("");
  });
});

const file = (over: Partial<FileCheck> = {}): FileCheck => ({
  name: "a.csv",
  headers: ["Customer ID", "amount"],
  renames: [],
  missing: [],
  extra: [],
  problems: [],
  ok: true,
  replaces: false,
  ...over,
});

describe("the folder window's mapping", () => {
  it("lists the kinds of check in order, with values only for one_of and matches", () => {
    expect(CHECK_KINDS.map((k) => [k.id, k.label, k.placeholder ?? null])).toEqual([
      ["not_blank", "is never empty", null],
      ["number", "is a number", null],
      ["date", "is a date", null],
      ["unique", "is never repeated", null],
      ["one_of", "is one of", "Open, Closed, Pending"],
      ["matches", "looks like", "^[A-Z]{2}[0-9]+$"],
    ]);
  });
  it("maps a file that is not ok or has renames: its missing columns, then its rename targets", () => {
    expect(needsMapping(file())).toBe(false);
    expect(needsMapping(file({ ok: false }))).toBe(true);
    expect(needsMapping(file({ renames: [["cust", "Customer ID"]] }))).toBe(true);
    expect(fieldsToMap(file({ missing: ["amount", "date"], renames: [["dt", "date"], ["cid", "Customer ID"]] }))).toEqual([
      "amount",
      "date",
      "Customer ID",
    ]);
  });
  it("replaces every pair sharing either side with the new choice", () => {
    const pairs: Pair[] = [
      ["cust", "Customer ID"],
      ["amt", "amount"],
      ["when", "date"],
    ];
    expect(chooseMapping(pairs, "Customer ID", "customer_id")).toEqual([
      ["amt", "amount"],
      ["when", "date"],
      ["customer_id", "Customer ID"],
    ]);
    expect(chooseMapping(pairs, "date", "amt")).toEqual([
      ["cust", "Customer ID"],
      ["amt", "date"],
    ]);
    expect(chooseMapping(pairs, "amount", "")).toEqual([
      ["cust", "Customer ID"],
      ["when", "date"],
    ]);
  });
  it("marks the first normalised match that is not already a rename source", () => {
    expect(looksRight(file({ headers: ["id", "customer_id", "CustomerID"] }), "Customer ID")).toBe("customer_id");
    expect(
      looksRight(file({ headers: ["customer_id", "CUSTOMER ID"], renames: [["customer_id", "Customer ID"]] }), "Customer ID"),
    ).toBe("CUSTOMER ID");
    expect(looksRight(file({ headers: ["client"] }), "Customer ID")).toBeNull();
  });
  it("checks a renamed column under its name in the files", () => {
    const recipe = {
      ops: [
        { type: "rename_column", col: "amt", to: "amount" },
        { type: "filter", col: "amount", kind: "gt", value: "1" },
        { type: "rename_column", col: "amount", to: "total" },
      ],
    };
    expect(fileColumn(recipe, "total")).toBe("amt");
    expect(fileColumn(recipe, "region")).toBe("region");
    expect(fileColumn({ ops: [{ type: "rename_column", col: "a", to: "b" }, { type: "rename_column", col: "c", to: "a" }] }, "a")).toBe("c");
    expect(fileColumn(null, "x")).toBe("x");
  });
  it("sends the recipe with the mapping as its inputs", () => {
    expect(withInputs({ version: 1, name: null, ops: [{ type: "sort" }] }, [["a", "b"]])).toEqual({
      version: 1,
      name: null,
      ops: [{ type: "sort" }],
      inputs: [["a", "b"]],
    });
  });
});

describe("the folder window's lines", () => {
  it("words the folder check and the replacements with their agreement", () => {
    expect(folderCheckLine([])).toBe("There are no files Zarnu can read in that folder.");
    expect(folderCheckLine([file(), file(), file()])).toBe("All 3 files match this cleanup.");
    expect(folderCheckLine([file()])).toBe("All 1 file match this cleanup.");
    expect(folderCheckLine([file(), file(), file({ ok: false })])).toBe(
      "2 of 3 files match this cleanup. The rest are held back until you say which column to use.",
    );
    expect(replacementLine([file({ replaces: true }), file({ replaces: true, ok: false })])).toBe(
      "1 file already in the results folder will be replaced.",
    );
    expect(replacementLine([file({ replaces: true }), file({ replaces: true })])).toBe("2 files already in the results folder will be replaced.");
    expect(replacementLine([file()])).toBeNull();
  });
  it("notes each file: problems, missing columns, renames, or ready", () => {
    expect(fileNote(file({ ok: false, problems: ["Cannot read it.", "Too wide."], missing: ["x"] }))).toEqual({
      text: "Cannot read it. Too wide.",
      dot: "bad",
    });
    expect(fileNote(file({ ok: false, missing: ["amount", "date"] }))).toEqual({ text: "No column for amount, date", dot: "warn" });
    expect(fileNote(file({ renames: [["cid", "Customer ID"], ["amt", "amount"]] }))).toEqual({
      text: "cid used as Customer ID, amt used as amount",
      dot: "good",
    });
    expect(fileNote(file())).toEqual({ text: "Ready", dot: "good" });
  });
  it("words the steps by mode and count", () => {
    expect(stepsLine("one", 3)).toBe("The rows are combined just as they are. The steps you did here are not applied to them.");
    expect(stepsLine("each", 0)).toBe("You have not changed this file yet, so the others will just be copied across.");
    expect(stepsLine("each", 1)).toBe("Each file gets the same 1 step you did here.");
    expect(stepsLine("each", 2)).toBe("Each file gets the same 2 steps you did here.");
  });
  it("words the run's result and each file", () => {
    const f = { name: "a.csv", rows: 4, written: "/o/a.csv", problems: [], failed: null };
    expect(runLine({ files: [], done: 0, flagged: 0, failed: 0 })).toBe("There were no files to work on in that folder.");
    expect(runLine({ files: [f, f, f], done: 1, flagged: 1, failed: 1 })).toBe(
      "1 of 3 finished cleanly, 1 had something to look at, 1 was not saved.",
    );
    expect(runLine({ files: [f, f, f], done: 1, flagged: 0, failed: 2 })).toBe("1 of 3 finished cleanly, 2 were not saved.");
    expect(runLine({ files: [f, f], done: 2, flagged: 0, failed: 0 })).toBe("2 of 2 finished cleanly.");
    expect(runFileNote({ ...f, failed: "It could not be written." })).toEqual({ text: "It could not be written.", dot: "bad" });
    expect(runFileNote(f)).toEqual({ text: "4 rows saved", dot: "good" });
    const problems = [
      { col: "amount", what: "amount is not a number", rows: 2 },
      { col: "id", what: "id is empty", rows: 1 },
    ];
    expect(runFileNote({ ...f, problems })).toEqual({ text: "2 rows where amount is not a number, 1 rows where id is empty", dot: "warn" });
  });
  it("words the combined result", () => {
    expect(stackLine({ rows: 9, files: 3, columns: ["a", "b", "source"], written: "/o/c.csv" })).toBe("9 rows from 3 files, 3 columns.");
    expect(stackLine({ rows: 1, files: 1, columns: ["a"], written: "/o/c.csv" })).toBe("1 row from 1 file, 1 column.");
  });
  it("shows a folder as its name with its parent cut to two folders", () => {
    expect(folderShown(null)).toBeNull();
    expect(folderShown("/home/ann/data/sales/2024")).toEqual({ name: "2024", parent: "…/data/sales", title: "/home/ann/data/sales/2024" });
    expect(folderShown("/home/ann/in")).toEqual({ name: "in", parent: "/home/ann", title: "/home/ann/in" });
    expect(folderShown("/in")).toEqual({ name: "in", parent: "/", title: "/in" });
  });
});
