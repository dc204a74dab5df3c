import { describe, expect, it } from "vitest";
import {
  applyTabsReport,
  defaultRecipeName,
  exportFilters,
  exportGuardText,
  exportGuardTitle,
  exportSavedTo,
  newFileColumns,
  newFileName,
  recipeFileName,
  saveAsTarget,
  stepLabel,
  stepPath,
  workFilesText,
} from "../../src/flows/words";

describe("export guard wording", () => {
  // Named by what the grid shows: the underlying names differ after renames.
  const email = { col: "mail_raw", shown: "Email", kind: "email", label: "Email address" };
  const phone = { col: "tel", shown: "Phone", kind: "partial mask", label: "Keeps the last 4 digits" };
  const card = { col: "Phone", shown: "Card", kind: "partial mask", label: "Keeps the first 6" };

  it("lists open columns first, then partial masks, each in its own paragraph", () => {
    expect(exportGuardText([phone, email, card])).toBe(
      "One column still holds personal data:\n\n    Email · email address\n\n" +
        "Exporting now writes those values out exactly as they are.\n\n" +
        "2 columns are partially masked:\n\n    Phone · keeps the last 4 digits\n    Card · keeps the first 6\n\n" +
        "A partial mask is not anonymity. What it keeps goes out with the file, and can often be matched back to a person.",
    );
    expect(exportGuardTitle([phone, email])).toBe("This file still has personal data in it");
  });

  it("gives only the partial-mask paragraph and the gentler title when every column is partially masked", () => {
    const text = exportGuardText([phone]);
    expect(text.startsWith("One column is partially masked:\n\n    Phone · keeps the last 4 digits\n\n")).toBe(true);
    expect(text).not.toContain("still hold");
    expect(exportGuardTitle([phone, card])).toBe("Check what these masks keep");
  });

  it("counts several open columns in the heading", () => {
    expect(exportGuardText([email, { ...email, shown: "Mail 2" }])).toMatch(/^2 columns still hold personal data:/);
  });
});

describe("step labels", () => {
  const cases: Array<[Record<string, unknown>, string, string]> = [
    [{ type: "filter", col: "Region", kind: "one_of", value: "North\u0001South\u0001East\u0001West" }, "Kept rows where Region is one of North, South and 2 more", "filter"],
    [{ type: "filter", col: "Name", kind: "contains", value: "an" }, 'Kept rows where Name contains "an"', "filter"],
    [{ type: "sort", col: "Amount", desc: true }, "Sorted by Amount, highest first", "sort"],
    [{ type: "sort", col: "Amount", desc: false }, "Sorted by Amount, lowest first", "sort"],
    [{ type: "edit", rid: 4, col: "Name", value: "x" }, "Edited Name in row 5", "edit"],
    [{ type: "drop_column", col: "Notes" }, "Dropped Notes", "drop"],
    [{ type: "add_column", name: "Total", expr: "a+b", to: 2 }, "Added a column called Total at position 3", "add"],
    [{ type: "add_column", name: "Total", expr: "a+b" }, "Added a column called Total", "add"],
    [{ type: "fill", col: "City", cells: [[1, "x"]] }, "Filled 1 cell in City", "fill"],
    [{ type: "fill", col: "City", cells: [[1, "x"], [2, "y"]] }, "Filled 2 cells in City", "fill"],
    [{ type: "mask", col: "Email", mode: "hash" }, "Masked Email, hash", "mask"],
    [{ type: "unmask", col: "Email" }, "Unmasked Email", "unmask"],
    [{ type: "replace", col: "City", find: "NY", with: "New York" }, 'Replaced "NY" with "New York" in City', "replace"],
    [{ type: "replace", col: null, find: "n/a", with: "" }, 'Replaced "n/a" with "" in every column', "replace"],
    [{ type: "clean", col: "Name", how: "trim" }, "Cleaned Name (trim)", "clean"],
    [{ type: "standardize", col: "City", map: [["NYC", "New York"], ["N.Y.", "New York"]] }, "Merged 2 spellings into 1 value in City", "replace"],
    [{ type: "standardize", col: "City", map: [["ldn", "London"]] }, "Merged 1 spelling into 1 value in City", "replace"],
    [{ type: "date_format", col: "When", to: "%d/%m/%Y", reading: "" }, "Formatted When as %d/%m/%Y", "date_format"],
    [{ type: "dedupe", cols: [] }, "Removed duplicate rows", "dedupe"],
    [{ type: "dedupe", cols: ["Name", "Email"] }, "Removed rows repeating Name, Email", "dedupe"],
    [{ type: "highlight", col: "Amount", kind: "gt", value: "100", tone: "red", row: true }, "Coloured the rows red where Amount is above 100", "colour"],
    [{ type: "highlight", col: "Name", kind: "has", value: "Ltd", tone: "blue" }, 'Coloured the cells blue where Name contains "Ltd"', "colour"],
    [{ type: "unhighlight", col: "Amount", kind: "lt", value: "5" }, "Took the colour off Amount where it is below 5", "colour"],
    [{ type: "unhighlight", col: "Amount" }, "Took the colour off Amount", "colour"],
    [{ type: "unhighlight", col: null }, "Took off every colour", "colour"],
    [{ type: "dedupe_near", cols: ["Name", "City"], rids: [3] }, "Removed 1 row that nearly repeat Name, City", "dedupe"],
    [{ type: "delete_rows", rids: [1, 2, 3] }, "Deleted 3 rows", "delete"],
    [{ type: "rename_column", col: "a", to: "b" }, "Renamed a to b", "rename_column"],
    [{ type: "split", col: "Name", sep: " ", into: ["First", "Last"] }, "Split Name into First and Last", "split"],
    [{ type: "fill_down", col: "Region", ranges: [], rows: 1, value: "", mode: "" }, "Filled Region down 1 row", "fill"],
    [{ type: "paste", cells: [[0, "a", "1"], [0, "b", "2"]] }, "Pasted 2 cells", "paste"],
    [{ type: "move_column", col: "Total", to: 0 }, "Moved Total to position 1", "move_column"],
    [{ type: "move_rows", rids: [4, 5], before: null }, "Moved 2 rows", "move_rows"],
    [{ type: "paint", rids: [1], cols: [], tone: "red" }, "Operation", "default"],
  ];
  it.each(cases)("%j", (op, label, kind) => {
    expect(stepLabel(op)).toEqual({ label, kind });
  });
});

describe("step path", () => {
  const nodes = [
    { id: 0, parent: null },
    { id: 1, parent: 0 },
    { id: 2, parent: 1 },
    { id: 3, parent: 0 },
    { id: 4, parent: 2 },
  ];
  it("runs from the first step to the given one along its own branch, without the origin", () => {
    expect(stepPath(nodes, 4).map((n) => n.id)).toEqual([1, 2, 4]);
    expect(stepPath(nodes, 3).map((n) => n.id)).toEqual([3]);
    expect(stepPath(nodes, 0)).toEqual([]);
    expect(stepPath(nodes, 99)).toEqual([]);
  });
});

describe("default names", () => {
  it.each([
    ["/data/report.final.csv", "report_recipe"],
    ["C:\\files\\Sales 2024.xlsx", "Sales 2024_recipe"],
    ["/data/.csv", "recipe"],
    ["", "recipe"],
  ])("recipe name of %s is %s", (path, name) => {
    expect(defaultRecipeName(path)).toBe(name);
  });

  it.each([
    ["Monthly Clean-up!", "monthly_clean-up_.json"],
    ["report_recipe", "report_recipe.json"],
    ["Été  2024", "_t_2024.json"],
    [null, "recipe.json"],
  ])("recipe file of %s is %s", (name, file) => {
    expect(recipeFileName(name)).toBe(file);
  });

  it.each([
    ["/d/report.xlsx", "xlsx", "report (copy).xlsx"],
    ["/d/old.XLS", "xlsx", "old (copy).xlsx"],
    ["/d/data.tab", "tsv", "data (copy).tsv"],
    ["/d/notes.txt", "csv", "notes (copy).csv"],
    ["/d/big.parquet", "parquet", "big (copy).parquet"],
    ["/d/rows.json", "json", "rows (copy).json"],
    [null, "csv", "zarnu-export (copy).csv"],
  ])("Save as on %s proposes %s", (path, format, name) => {
    expect(saveAsTarget(path)).toEqual({ format, name });
  });

  it("puts the format's own filter first in the export picker", () => {
    expect(exportFilters("tsv").map((f) => f.name)).toEqual(["TSV", "CSV", "Excel workbook", "TSV", "Parquet", "JSON"]);
  });

  it.each([
    ["Budget", "Budget.csv"],
    ["BUDGET.CSV", "BUDGET.CSV"],
    ["  ", "Untitled.csv"],
    ["  plan 2025 ", "plan 2025.csv"],
  ])("new file %j is %s", (name, file) => {
    expect(newFileName(name)).toBe(file);
  });

  it("takes the template's columns, or the custom text split at commas", () => {
    expect(newFileColumns("contacts", "")).toEqual(["Name", "Email", "Phone", "Company", "Role"]);
    expect(newFileColumns("custom", ", a, , b,")).toEqual(["a", "b"]);
    expect(newFileColumns("custom", ",,, ")).toEqual(["Column 1"]);
  });
});

describe("flow reports", () => {
  it("lists every failing tab, then how many others took the steps", () => {
    expect(
      applyTabsReport(
        [
          { name: "a.csv", error: null },
          { name: "b.csv", error: "This file has no column called 'c'." },
          { name: "c.csv", error: null },
        ],
        2,
      ),
    ).toEqual({ lines: ["b.csv: This file has no column called 'c'.", "", "The other 2 tabs took the steps."] });
    expect(applyTabsReport([{ name: "a", error: "x" }, { name: "b", error: null }], 1)).toEqual({
      lines: ["a: x", "", "The other 1 tab took the steps."],
    });
    expect(applyTabsReport([{ name: "a", error: "x" }], 1)).toEqual({ lines: ["a: x"] });
    expect(applyTabsReport([{ name: "a" }, { name: "b" }], 1)).toEqual({ flash: "Applied 1 step to 2 tabs" });
  });

  it("names the size and the folder of the working copies", () => {
    expect(workFilesText({ files: 0, size: "0 bytes", dir: "/tmp/x" })).toBe("There are no working copies to clear right now.");
    const text = workFilesText({ files: 3, size: "28.3 KB", dir: "/tmp/work" });
    expect(text).toContain("There is 28.3 KB of it right now.\n\nClearing it removes every copy");
    expect(text.endsWith("\n\nThe copies are kept in:\n/tmp/work")).toBe(true);
  });

  it("reads an export as finished only once the status says it saved that file", () => {
    expect(exportSavedTo("saved 12 rows to /out/a.csv", "/out/a.csv")).toBe(true);
    expect(exportSavedTo("saved 12 rows to a.xlsx across 3 sheets", "/out/a.xlsx")).toBe(true);
    expect(exportSavedTo("writing /out/a.csv… 40%", "/out/a.csv")).toBe(false);
    expect(exportSavedTo("export failed: disk full", "/out/a.csv")).toBe(false);
    expect(exportSavedTo("saved 12 rows to /out/b.csv", "/out/a.csv")).toBe(false);
  });
});
