import { describe, expect, it } from "vitest";
import { NOT_YET } from "../../src/commands/call";
import * as flows from "../../src/flows/flows";
import type { FlowServices, Question, SheetAnswer } from "../../src/flows/flows";
import type { RecipeChoice, RecipeInput } from "../../src/flows/ticks";
import type { Status } from "../../src/commands/status";

type Reply = unknown | ((...params: unknown[]) => unknown);

// A root whose commands answer from a table and whose dialogs answer from the test; everything is logged in order.
function fake(
  replies: Record<string, Reply>,
  opts: {
    status?: Partial<Status>;
    notYet?: string[];
    sheet?: SheetAnswer;
    ask?: (q: Question) => { action: string | null; remember: boolean };
    recipe?: (input: RecipeInput) => RecipeChoice | null;
  } = {},
) {
  const log: string[] = [];
  const calls: Array<[string, unknown[]]> = [];
  let busy = "";
  const questions: Question[] = [];
  const recipeInputs: RecipeInput[] = [];
  const stored: Array<[string, unknown]> = [];
  const svc: FlowServices = {
    call: async (name, ...params) => {
      calls.push([name, params]);
      log.push(params.length && typeof params[0] === "string" ? `${name} ${params[0]}` : name);
      const r = replies[name];
      const v = typeof r === "function" ? (r as (...p: unknown[]) => unknown)(...params) : r;
      if (v instanceof Error) throw v.message;
      return v === undefined ? null : v;
    },
    available: (name) => !(opts.notYet ?? []).includes(name),
    status: () => ({ nodes: [], current: 0, tabs: [], file: "", view_rows: 10, export: "", ...opts.status }) as Status,
    refresh: async () => void log.push("refresh"),
    showError: (e) => void log.push(`error: ${String(e)}`),
    showErrorLines: (lines) => void log.push(`lines: ${lines.join("|")}`),
    showAdvice: (t) => void log.push(`advice: ${t}`),
    flash: (t) => void log.push(`flash: ${t}`),
    setBusy: (t) => {
      busy = t;
      log.push(`busy: ${t}`);
    },
    clearNotice: () => {},
    ask: async (q) => {
      questions.push(q);
      return opts.ask ? opts.ask(q) : { action: null, remember: false };
    },
    pickSheet: async (path, sheets) => {
      log.push(`picker ${path} ${sheets.join(",")}`);
      return opts.sheet === undefined ? null : opts.sheet;
    },
    newFileDialog: async () => ({ name: "Budget", headers: ["Name", "Email"] }),
    recipeDialog: async (input) => {
      recipeInputs.push(input);
      return opts.recipe ? opts.recipe(input) : null;
    },
    widths: () => ({ a: 120 }),
    storeWidths: (file, w) => void stored.push([file, w]),
    markSaved: () => void log.push("saved mark"),
    exportStarted: (dest) => void log.push(`export started ${dest}`),
  };
  return { svc, log, calls, questions, recipeInputs, stored, busy: () => busy };
}

const without = (log: string[], prefix: string) => log.filter((l) => !l.startsWith(prefix));

describe("opening files", () => {
  const sheets = (path: unknown) => (path === "/d/book.xlsx" ? ["S1", "S2", "S3", "S4"] : path === "/d/one.xlsx" ? ["Only"] : []);

  it("opens the files in order, stopping at the sheet picker and going on with the rest", async () => {
    for (const [answer, opened] of [
      [{ sheet: "S3" }, ["open_sheet /d/book.xlsx"]],
      [{ all: true }, Array(4).fill("open_sheet /d/book.xlsx")],
      [null, []],
    ] as const) {
      const f = fake(
        { pick_open: ["/d/a.csv", "/d/book.xlsx", "/d/c.csv"], workbook_sheets: sheets },
        { sheet: answer as SheetAnswer },
      );
      await flows.openFilesFlow(f.svc);
      expect(without(without(f.log, "busy"), "fetch_rows")).toEqual([
        "pick_open",
        "workbook_sheets /d/a.csv",
        "open_file /d/a.csv",
        "refresh",
        "workbook_sheets /d/book.xlsx",
        "picker /d/book.xlsx S1,S2,S3,S4",
        ...opened.flatMap((o) => [o, "refresh"]),
        "workbook_sheets /d/c.csv",
        "open_file /d/c.csv",
        "refresh",
      ]);
      expect(f.busy()).toBe("");
    }
    const f = fake({ pick_open: ["/d/book.xlsx"], workbook_sheets: sheets }, { sheet: { all: true } });
    await flows.openFilesFlow(f.svc);
    expect(f.calls.filter(([n]) => n === "open_sheet").map(([, p]) => p[1])).toEqual(["S1", "S2", "S3", "S4"]);
  });

  it("sends the open filters and opens a one-sheet workbook without asking", async () => {
    const f = fake({ pick_open: "/d/one.xlsx", workbook_sheets: sheets });
    await flows.openFilesFlow(f.svc);
    const options = f.calls[0]![1][0] as { multiple: boolean; filters: Array<{ name: string }> };
    expect(options.multiple).toBe(true);
    expect(options.filters.map((x) => x.name)[0]).toBe("All Supported Files");
    expect(f.calls.find(([n]) => n === "open_sheet")![1]).toEqual(["/d/one.xlsx", "Only"]);
    expect(f.log.some((l) => l.startsWith("picker"))).toBe(false);
    expect(f.calls.at(-1)).toEqual(["fetch_rows", [0, 1]]);
  });

  it("skips a file it cannot read, clears the busy text after a failed open, and does nothing when cancelled", async () => {
    const f = fake({
      pick_open: ["/d/bad.xlsx", "/d/locked.csv", "/d/c.csv"],
      workbook_sheets: (p: unknown) => (p === "/d/bad.xlsx" ? new Error("That workbook is damaged.") : []),
      open_file: (p: unknown) => (p === "/d/locked.csv" ? new Error("The file is locked.") : 1),
    });
    await flows.openFilesFlow(f.svc);
    expect(f.log).toContain("error: That workbook is damaged.");
    expect(f.log.slice(f.log.indexOf("open_file /d/locked.csv"))).toEqual(
      expect.arrayContaining(["busy: ", "error: The file is locked.", "open_file /d/c.csv"]),
    );
    expect(f.calls.some(([n, p]) => n === "open_file" && p[0] === "/d/bad.xlsx")).toBe(false);
    expect(f.busy()).toBe("");

    const cancelled = fake({ pick_open: null });
    await flows.openFilesFlow(cancelled.svc);
    expect(cancelled.log).toEqual(["pick_open"]);
  });
});

describe("new file", () => {
  it("proposes the name with .csv and creates the file with the dialog's columns", async () => {
    const f = fake({ pick_save: "/d/Budget.csv" });
    await flows.newFileFlow(f.svc);
    expect(f.calls[0]).toEqual(["pick_save", [{ defaultPath: "Budget.csv", filters: [{ name: "CSV", extensions: ["csv"] }] }]]);
    expect(f.calls[1]).toEqual(["new_file", ["/d/Budget.csv", ["Name", "Email"]]]);
    expect(f.busy()).toBe("");
  });
});

describe("saving and exporting", () => {
  const status = { file: "report.xlsx", tabs: [{ id: 1, name: "report.xlsx", path: "/d/report.xlsx", active: true }] };

  it("says not yet before any picker while the export commands are missing", async () => {
    const f = fake({}, { notYet: ["export_view", "save_in_place", "export_audit"] });
    await flows.exportViewFlow(f.svc, "csv");
    expect(await flows.saveInPlaceFlow(f.svc)).toBe(false);
    await flows.saveRecordFlow(f.svc);
    expect(f.calls).toEqual([]);
    expect(f.log).toEqual([`advice: ${NOT_YET}`, `advice: ${NOT_YET}`, `advice: ${NOT_YET}`]);
  });

  it("turns a refusal that points to Save as into advice and opens Save as with the copy's name", async () => {
    const f = fake(
      { save_in_place: new Error("This file type cannot be saved in place. Use Save as."), pick_save: null },
      { status: status as Partial<Status> },
    );
    expect(await flows.saveInPlaceFlow(f.svc)).toBe(false);
    expect(f.log[1]).toBe("advice: This file type cannot be saved in place. Use Save as.");
    expect((f.calls[1]![1][0] as { defaultPath: string }).defaultPath).toBe("report (copy).xlsx");
  });

  it("answers whether it saved, naming the kept original", async () => {
    const f = fake({ save_in_place: { file: "/d/a.csv", backup: "/d/a (original).csv" } });
    expect(await flows.saveInPlaceFlow(f.svc)).toBe(true);
    expect(f.log.slice(1)).toEqual(["saved mark", "flash: Saved. The original is kept as a (original).csv"]);
    const declined = fake({ save_in_place: null });
    expect(await flows.saveInPlaceFlow(declined.svc)).toBe(false);
  });

  it("counts the files a split export wrote from its records", async () => {
    const parts = [
      { value: "", file: "/out/blank.csv", rows: 2 },
      { value: "a/b", file: "/out/a b.csv", rows: 5 },
    ];
    const f = fake({ pick_open: "/out", export_leaks: [], export_split_by: parts });
    await flows.exportSplitByFlow(f.svc, "city");
    expect(f.calls.find(([name]) => name === "export_split_by")![1]).toEqual(["city", "/out", "csv", false]);
    expect(f.log).toContain("flash: Saved 2 files, one per city");
  });

  it("asks about partial masks with Go back, and Export anyway with the box ticked turns the check off", async () => {
    const leaks = [{ col: "Phone", shown: "Phone", kind: "partial mask", label: "Last 4 digits" }];
    const f = fake(
      { pick_save: "/out/x.csv", export_leaks: leaks, settings_get: { theme: "dark", warn_before_export: true } },
      { ask: () => ({ action: "export", remember: true }) },
    );
    await flows.exportViewFlow(f.svc, "csv");
    expect(f.questions[0]!.title).toBe("Check what these masks keep");
    expect(f.questions[0]!.actions.map((a) => a.label)).toEqual(["Go back", "Export anyway"]);
    expect(f.questions[0]!.remember).toBe("Stop checking my exports for personal data");
    expect(f.calls.find(([n]) => n === "settings_set")![1]).toEqual([{ theme: "dark", warn_before_export: false }]);
    expect(f.calls.find(([n]) => n === "export_view")![1]).toEqual(["/out/x.csv", true]);
    // The saved mark waits for the export to finish.
    expect(f.log).toContain("export started /out/x.csv");
    expect(f.log).not.toContain("saved mark");
  });

  it("backs out silently, and exports unconfirmed when nothing leaks", async () => {
    const leaks = [{ col: "Email", shown: "Email", kind: "email", label: "Email address" }];
    const back = fake({ pick_save: "/out/x.csv", export_leaks: leaks }, { ask: () => ({ action: "back", remember: false }) });
    await flows.exportViewFlow(back.svc, "csv");
    expect(back.questions[0]!.actions[0]!.label).toBe("Go back and mask");
    expect(back.calls.map(([n]) => n)).toEqual(["pick_save", "export_leaks"]);
    expect(back.log.filter((l) => l.startsWith("error"))).toEqual([]);
    const clean = fake({ pick_save: "/out/x.tsv", export_leaks: [] });
    await flows.exportViewFlow(clean.svc, "tsv");
    expect(clean.calls.at(-1)).toEqual(["export_view", ["/out/x.tsv", false]]);
  });
});

describe("working copies and sessions", () => {
  it("clears the working copies only on Clear now and reports what was cleared", async () => {
    const f = fake(
      { work_files_info: { files: 2, size: "1.5 MB", dir: "/tmp/w" }, wipe_work_files: "Cleared 1.5 MB." },
      { ask: () => ({ action: "clear", remember: false }) },
    );
    await flows.clearWorkingCopiesFlow(f.svc);
    expect(f.questions[0]!.title).toBe("Clear working copies");
    expect(f.questions[0]!.body).toContain("There is 1.5 MB of it right now.");
    expect(f.log.at(-1)).toBe("advice: Cleared 1.5 MB.");
    const closed = fake({ work_files_info: { files: 2, size: "1 KB", dir: "/w" } });
    await flows.clearWorkingCopiesFlow(closed.svc);
    expect(closed.calls.map(([n]) => n)).toEqual(["work_files_info"]);
  });

  it("saves the widths with the session and restores the active tab's widths", async () => {
    const save = fake({ pick_save: "/d/s.zarnu" });
    await flows.saveSessionFlow(save.svc);
    expect(save.calls[1]).toEqual(["save_session", ["/d/s.zarnu", [["a", 120]]]]);
    expect(save.log.slice(-2)).toEqual(["saved mark", "flash: Session saved"]);

    const open = fake({
      pick_open: "/d/s.zarnu",
      load_session: {
        tabs: [
          { file: "/d/a.csv", widths: [["x", 90]], warning: null },
          { file: "/d/b.csv", widths: [], warning: null },
        ],
        active: 0,
      },
    });
    await flows.openSessionFlow(open.svc);
    expect(open.stored).toEqual([["/d/a.csv", [["x", 90]]]]);
    expect(open.log.at(-1)).toBe("flash: Session restored with 2 files");
    expect(open.busy()).toBe("");

    const warned = fake({ pick_open: "/d/s.zarnu", load_session: { tabs: [{ file: "/d/a.csv", warning: "a.csv moved." }] } });
    await flows.openSessionFlow(warned.svc);
    expect(warned.log.at(-1)).toBe("advice: a.csv moved.");
  });
});

describe("recipes", () => {
  const nodes = [
    { id: 0, parent: null, label: "Opened the file", kind: "origin" },
    { id: 1, parent: 0, label: "Sorted by a, highest first", kind: "sort" },
    { id: 2, parent: 1, label: "Dropped c", kind: "drop", name: "No notes" },
    { id: 3, parent: 2, label: "Masked Email, hash", kind: "mask" },
  ];
  const status = { nodes, current: 3, file: "report.final.csv", tabs: [{ id: 5, name: "report.final.csv", path: "/d/report.final.csv", active: true }] };

  it("saves the chosen steps under the name's file name, up to the last chosen step", async () => {
    const f = fake({ pick_save: "/d/monthly_clean-up_.json" }, {
      status: status as unknown as Partial<Status>,
      recipe: () => ({ keep: [0, 1], name: "Monthly Clean-up!" }),
    });
    await flows.saveRecipeFlow(f.svc);
    expect(f.recipeInputs[0]).toEqual({
      mode: "save",
      name: "report_recipe",
      steps: [
        { id: 1, label: "Sorted by a, highest first", kind: "sort" },
        { id: 2, label: "No notes", kind: "drop" },
        { id: 3, label: "Masked Email, hash", kind: "mask" },
      ],
    });
    expect((f.calls[0]![1][0] as { defaultPath: string }).defaultPath).toBe("monthly_clean-up_.json");
    expect(f.calls[1]).toEqual(["save_recipe", ["/d/monthly_clean-up_.json", "Monthly Clean-up!", null, 2, [0, 1]]]);
    expect(f.log.at(-1)).toBe("flash: Recipe saved with 2 steps");
  });

  it("saves from the origin without the dialog, and up to a given step", async () => {
    const empty = fake({ pick_save: "/d/recipe.json" }, { status: { ...status, current: 0 } as unknown as Partial<Status> });
    await flows.saveRecipeFlow(empty.svc);
    expect(empty.recipeInputs).toEqual([]);
    expect(empty.calls[1]).toEqual(["save_recipe", ["/d/recipe.json"]]);
    expect(empty.log.at(-1)).toBe("flash: Recipe saved");
    const upTo = fake({}, { status: status as unknown as Partial<Status> });
    await flows.saveRecipeFlow(upTo.svc, 2);
    expect(upTo.recipeInputs[0]!.steps!.map((s) => s.id)).toEqual([1, 2]);
  });

  it("refuses a recipe without operations before any dialog, and replays the chosen steps", async () => {
    const none = fake({ pick_open: "/d/r.json", load_recipe: { version: 1, name: "x", ops: [] } });
    await flows.importRecipeFlow(none.svc);
    expect(none.recipeInputs).toEqual([]);
    expect(none.log.at(-1)).toBe("lines: Recipe contains no actions");

    const recipe = { version: 1, name: null, ops: [{ type: "sort", col: "a", desc: true }, { type: "drop_column", col: "c" }, { type: "paint", rids: [1] }] };
    const f = fake({ pick_open: "/d/clean.json", load_recipe: recipe }, { recipe: () => ({ keep: [0, 2], name: null }) });
    await flows.importRecipeFlow(f.svc);
    expect(f.recipeInputs[0]).toEqual({
      mode: "apply",
      name: "clean",
      steps: [
        { label: "Sorted by a, highest first", kind: "sort" },
        { label: "Dropped c", kind: "drop" },
        { label: "Operation", kind: "default" },
      ],
    });
    expect(f.calls.find(([n]) => n === "apply_recipe")![1]).toEqual([recipe, null, [0, 2]]);
    expect(f.log.slice(-2)).toEqual(["refresh", "flash: Applied 2 of 3 steps from recipe"]);
    expect(f.busy()).toBe("");
  });

  const tabs = [
    { id: 1, name: "a.csv", active: true },
    { id: 2, name: "b.csv", active: false },
    { id: 3, name: "c.csv", active: false },
    { id: 4, name: "d.csv", active: false },
  ];
  const withSteps = { ops: [{ type: "drop_column", col: "c" }] };

  it("copies steps to other tabs and lists each failing tab with the count of the others", async () => {
    const f = fake(
      {
        tab_recipe: (id: unknown) => (id === 1 ? withSteps : { ops: [] }),
        apply_recipe_tabs: [
          { id: 2, name: "b.csv", error: null },
          { id: 3, name: "c.csv", error: "this file has no column called 'c'" },
          { id: 4, name: "d.csv", error: null },
        ],
      },
      { status: { tabs } as unknown as Partial<Status>, recipe: (i) => ({ keep: [0], name: null, source: 1, targets: [2, 3, 4] }) },
    );
    await flows.applyToTabsFlow(f.svc);
    expect(f.recipeInputs[0]).toMatchObject({ mode: "tabs", source: 1 });
    expect(f.recipeInputs[0]!.tabs!.map((t) => t.steps.length)).toEqual([1, 0, 0, 0]);
    expect(f.calls.find(([n]) => n === "apply_recipe_tabs")![1]).toEqual([withSteps, [0], [2, 3, 4]]);
    expect(f.log.at(-1)).toBe("lines: c.csv: This file has no column called 'c'.||The other 2 tabs took the steps.");
    expect(f.busy()).toBe("");
  });

  it("makes a tab without steps the only target", async () => {
    const f = fake(
      { tab_recipe: (id: unknown) => (id === 2 ? withSteps : { ops: [] }) },
      { status: { tabs } as unknown as Partial<Status> },
    );
    await flows.applyToTabsFlow(f.svc);
    expect(f.recipeInputs[0]).toMatchObject({ mode: "tabs", onlyTarget: 1 });
    expect(f.recipeInputs[0]).not.toHaveProperty("source");
  });
});
