// @vitest-environment happy-dom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { FolderCleanupDialog } from "../../src/combine/FolderCleanupDialog";
import { JoinPanel } from "../../src/combine/JoinPanel";
import { MatchNamesDialog } from "../../src/combine/MatchNamesDialog";
import { remount, root, until } from "./page";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;
let done: number;
let closed: number;

beforeEach(() => {
  handlers = {};
  sent = [];
  done = 0;
  closed = 0;
  Object.defineProperty(window, "__zarnu", {
    configurable: true,
    value: {
      invoke(name: string, args: Record<string, unknown>) {
        sent.push([name, args]);
        const h = handlers[name];
        try {
          return Promise.resolve(h ? h(args) : null);
        } catch (e) {
          return Promise.reject(e);
        }
      },
    },
  });
});

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = <T extends HTMLElement = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const calls = (name: string) => sent.filter(([n]) => n === name).map(([, a]) => a);
const message = () => q(".notice-headline")?.textContent ?? null;
async function show(node: React.ReactNode) {
  await act(async () => root.render(node));
  await flush();
}
function selectIn(container: Element, value: string) {
  const s = container.querySelector("select")!;
  s.value = value;
  s.dispatchEvent(new Event("change", { bubbles: true }));
}
async function choose(labelSel: string, label: string, value: string) {
  const field = all(labelSel).find((l) => l.textContent?.startsWith(label));
  if (!field) throw new Error(`no field ${label}`);
  await act(async () => selectIn(field, value));
  await flush();
}
const button = (text: string) => all<HTMLButtonElement>("button").find((b) => b.textContent === text)!;
async function press(text: string) {
  await act(async () => button(text).click());
  await flush();
}

// A promise the test answers when it likes.
function held<T>() {
  let answer!: (v: T) => void;
  const promise = new Promise<T>((r) => (answer = r));
  return { promise, answer };
}

const TARGETS = [
  { index: 0, name: "orders.csv", columns: ["OrderID", "CustomerID", "amount"] },
  { index: 1, name: "customers.csv", columns: ["customer_id", "name"] },
];
const CHECK = {
  left_rows: 10,
  right_rows: 4,
  left_matched: 12,
  right_matched: 4,
  left_unmatched: 0,
  right_unmatched: 0,
  result_rows: 12,
  columns: ["OrderID", "CustomerID", "amount", "name"],
  preview_rows: [
    ["1", "7", "5", "Ann"],
    ["2", "8", "", "Bo"],
  ],
};

function join(over: Partial<Parameters<typeof JoinPanel>[0]> = {}) {
  return (
    <JoinPanel
      currentName="orders.csv"
      headers={["OrderID", "CustomerID", "amount"]}
      activeIndex={0}
      onDone={() => void done++}
      onClose={() => void closed++}
      {...over}
    />
  );
}

describe("JoinPanel", () => {
  it("pairs the keys, checks after the pause and shows the cards, the warning and the preview", async () => {
    handlers = { join_targets: () => TARGETS, join_check: () => CHECK };
    await show(join());
    const keys = all<HTMLSelectElement>(".join-card select").map((s) => s.value);
    expect(keys).toEqual(["0", "CustomerID", "1", "customer_id"]);
    await until(() => calls("join_check").length === 1 && q(".join-stat-value")?.textContent !== "…", "the check");
    expect(calls("join_check")).toEqual([{ other: 1, leftKey: "CustomerID", rightKey: "customer_id", kind: "inner", left: 0 }]);
    expect(all(".join-stat").map((c) => c.textContent)).toEqual([
      "12matching rows",
      "0only in orders.csv",
      "0only in customers.csv",
      "12rows in the result",
    ]);
    expect(message()).toBe("The key repeats on the other side, so rows multiply: 10 became 12");
    expect(q(".dp-label")?.textContent).toBe("How the result looksShowing first 2 of 12 rows");
    expect(all(".panel-preview-table td").map((c) => c.textContent)).toEqual(["1", "7", "5", "Ann", "2", "8", "∅", "Bo"]);
    expect(button("Join").disabled).toBe(false);
  });

  it("drops a check answered after a newer one was asked", async () => {
    const first = held<unknown>();
    let n = 0;
    handlers = { join_targets: () => TARGETS, join_check: () => (++n === 1 ? first.promise : { ...CHECK, result_rows: 3, left_matched: 3 }) };
    await show(join());
    await until(() => calls("join_check").length === 1, "the first check");
    await choose(".join-kind", "How to combine", "left");
    await until(() => calls("join_check").length === 2 && q(".join-stat-value")?.textContent === "3", "the second check");
    first.answer(CHECK);
    await flush();
    expect(q(".join-stat-value")?.textContent).toBe("3");
    expect(calls("join_check")[1]!.kind).toBe("left");
  });

  it("checks an append without keys and says the columns line up by name", async () => {
    handlers = { join_targets: () => TARGETS, join_check: () => ({ ...CHECK, result_rows: 14 }) };
    await show(join());
    await choose(".join-kind", "How to combine", "append");
    const keySelects = all<HTMLSelectElement>(".join-field select").filter((_, i) => i === 1 || i === 3);
    expect(keySelects.every((s) => s.disabled)).toBe(true);
    expect(all(".join-field > span").filter((s) => s.textContent === "Columns line up by name")).toHaveLength(2);
    await until(() => calls("join_check").some((a) => a.kind === "append"), "the append check");
    await until(() => button("Append")?.disabled === false, "the Append button");
  });

  it("shows only the notice with one file open, and a disabled button", async () => {
    handlers = { join_targets: () => [TARGETS[0]] };
    await show(join());
    expect(all(".notice-headline").map((n) => n.textContent)).toEqual([
      "Open a second file in another tab first to join or compare with this sheet.",
    ]);
    expect(q(".join-card")).toBeNull();
    expect(button("Join").disabled).toBe(true);
  });

  it("makes the result, tells the root and closes; a failure shows and clears busy", async () => {
    handlers = { join_targets: () => TARGETS, join_check: () => CHECK, join_apply: () => 2 };
    await show(join());
    await until(() => button("Join")?.disabled === false, "the Join button");
    await press("Join");
    expect(calls("join_apply")).toEqual([{ other: 1, leftKey: "CustomerID", rightKey: "customer_id", kind: "inner", left: 0, firstRows: 256 }]);
    expect([done, closed]).toEqual([1, 1]);

    handlers.join_apply = () => {
      throw "The disk is full.";
    };
    remount();
    await show(join());
    await until(() => button("Join")?.disabled === false, "the Join button");
    await press("Join");
    expect(message()).toBe("The disk is full.");
    expect(button("Join").disabled).toBe(false);
    expect([done, closed]).toEqual([1, 1]);
  });

  it("cancels a running check when closed or stopped, never with all, and lets a result being made finish", async () => {
    const check = held<unknown>();
    handlers = { join_targets: () => TARGETS, join_check: () => check.promise };
    await show(join());
    await until(() => calls("join_check").length === 1, "the check");
    await press("Stop");
    expect(calls("cancel")).toEqual([{ what: "join" }]);
    expect(message()).toBe("Check cancelled");

    await choose(".join-kind", "How to combine", "left");
    await until(() => calls("join_check").length === 2, "the second check");
    await act(async () => q<HTMLButtonElement>(".close-x")!.click());
    expect(calls("cancel")).toEqual([{ what: "join" }, { what: "join" }]);
    expect(closed).toBe(1);

    const made = held<unknown>();
    handlers = { join_targets: () => TARGETS, join_check: () => CHECK, join_apply: () => made.promise };
    remount();
    await show(join());
    await until(() => button("Join")?.disabled === false, "the Join button");
    await press("Join");
    expect(button("Joining").disabled).toBe(true);
    await act(async () => q<HTMLButtonElement>(".close-x")!.click());
    expect(calls("cancel")).toHaveLength(2);
    made.answer(3);
    await flush();
    expect(done).toBe(1);
  });
});

const PREVIEW = {
  rows: 100,
  exact: 80,
  tidy: 10,
  close: 4,
  none: 6,
  samples: [
    ["Acme Inc", "ACME, Inc.", "same after tidying"],
    ["Globex", "Globex Corp", "close, check"],
  ],
};

describe("MatchNamesDialog", () => {
  const dialog = () => (
    <MatchNamesDialog headers={["company", "city"]} activeIndex={0} onDone={() => void done++} onClose={() => void closed++} />
  );
  const targets = [
    { index: 0, name: "here.csv", columns: ["company", "city"] },
    { index: 1, name: "there.csv", columns: ["firm", "company"] },
    { index: 2, name: "third.csv", columns: ["name"] },
  ];

  it("previews the other file, lists the inexact names and makes the new tab", async () => {
    handlers = { join_targets: () => targets, match_preview: () => PREVIEW, match_apply: () => 3 };
    await show(dialog());
    expect(all(".match-field select").map((s) => (s as HTMLSelectElement).value)).toEqual(["1", "company", "firm"]);
    expect(all(".match-field option").slice(0, 2).map((o) => o.textContent)).toEqual(["there.csv", "third.csv"]);
    expect(message()).toBe("Matching the names…");
    await until(() => message() !== "Matching the names…", "the preview");
    expect(calls("match_preview")).toEqual([{ other: 1, leftKey: "company", rightKey: "firm", left: 0 }]);
    expect(message()).toBe("90 of 100 rows match, 4 are close spellings to check, 6 have no match.");
    expect(all(".panel-preview-table th").map((c) => c.textContent)).toEqual(["In this file", "Matched to", "How"]);
    expect(all(".panel-preview-table tbody tr")).toHaveLength(2);

    await choose(".match-field", "Match against", "2");
    expect(all(".match-field select").map((s) => (s as HTMLSelectElement).value)).toEqual(["2", "company", "name"]);
    await until(() => calls("match_preview").length === 2 && message()?.startsWith("90") === true, "the second preview");
    await press("Make new tab");
    expect(calls("match_apply")).toEqual([{ other: 2, leftKey: "company", rightKey: "name", left: 0, firstRows: 256 }]);
    expect([done, closed]).toEqual([1, 1]);
  });

  it("with only this file open shows no fields, the advice and a disabled button", async () => {
    handlers = { join_targets: () => [targets[0]] };
    await show(dialog());
    expect(q(".match-field")).toBeNull();
    expect(message()).toBe("Open the other file in a second tab first, then come back.");
    expect(button("Make new tab").disabled).toBe(true);
  });

  it("cancels a preview still running when closed", async () => {
    const p = held<unknown>();
    handlers = { join_targets: () => targets, match_preview: () => p.promise };
    await show(dialog());
    await until(() => calls("match_preview").length === 1, "the preview");
    await press("Cancel");
    expect(calls("cancel")).toEqual([{ what: "join" }]);
    expect(closed).toBe(1);
  });
});

const RECIPE = { version: 1, name: null, ops: [{ type: "rename_column", col: "amt", to: "amount" }, { type: "filter" }] };
const schema = (mapped: boolean) => [
  { name: "a.csv", headers: ["id", "amount"], renames: [], missing: [], extra: [], problems: [], ok: true, replaces: false },
  { name: "b.csv", headers: ["id", "amount"], renames: [], missing: [], extra: [], problems: [], ok: true, replaces: true },
  mapped
    ? { name: "c.csv", headers: ["id", "Amount_"], renames: [["Amount_", "amount"]], missing: [], extra: [], problems: [], ok: true, replaces: false }
    : { name: "c.csv", headers: ["id", "Amount_"], renames: [], missing: ["amount"], extra: ["Amount_"], problems: [], ok: false, replaces: false },
];

describe("FolderCleanupDialog", () => {
  const dialog = (filePath: string | null = null) => (
    <FolderCleanupDialog headers={["id", "amount"]} filePath={filePath} onClose={() => void closed++} />
  );
  const check = () => q(".batch-check")?.textContent ?? null;

  it("checks the folder, maps the odd column and checks again, then runs with the checks", async () => {
    let picks = ["/data/in/monthly", "/data/out"];
    handlers = {
      get_recipe: () => RECIPE,
      settings_get: () => ({ hold_back_flagged: false }),
      pick_open: () => picks.shift() ?? null,
      batch_schema: (a) => schema(((a.recipe as { inputs: unknown[] }).inputs ?? []).length > 0),
      batch_run: () => ({
        files: [
          { name: "a.csv", rows: 4, written: "/data/out/a.csv", problems: [], failed: null },
          { name: "b.csv", rows: 2, written: "/data/out/b.csv", problems: [{ col: "amount", what: "amount is not a number", rows: 1 }], failed: null },
          { name: "c.csv", rows: 0, written: null, problems: [], failed: "It could not be saved." },
        ],
        done: 1,
        flagged: 1,
        failed: 1,
      }),
    };
    await show(dialog());
    expect(q(".batch-steps")?.textContent).toBe("Each file gets the same 2 steps you did here.");
    expect(all(".batch-folder").map((f) => f.textContent)).toEqual(["No folder chosen yet", "No folder chosen yet"]);
    expect(button("Start").disabled).toBe(true);

    await press("Choose folder");
    expect(calls("pick_open")).toEqual([{ options: { directory: true } }]);
    expect(calls("batch_schema")).toEqual([{ folder: "/data/in/monthly", recipe: { ...RECIPE, inputs: [] }, outFolder: null, ext: "csv" }]);
    expect(check()).toBe("2 of 3 files match this cleanup. The rest are held back until you say which column to use.");
    expect(q(".batch-folder")?.textContent).toBe("monthly /data/in");
    expect(q(".batch-file-note")?.textContent).toBe("No column for amount");
    const options = all(".batch-map option").map((o) => o.textContent);
    expect(options).toEqual(["Choose a column", "id", "Amount_ (looks right)"]);

    await choose(".batch-map", "Use for amount", "Amount_");
    expect(calls("batch_schema")[1]!.recipe).toEqual({ ...RECIPE, inputs: [["Amount_", "amount"]] });
    expect(check()).toBe("All 3 files match this cleanup.");
    expect(q(".batch-file-note")?.textContent).toBe("Amount_ used as amount");

    await press("Save results in");
    expect(calls("pick_open")[1]).toEqual({ options: { directory: true, access: "write", defaultPath: "/data/in/" } });
    expect(calls("batch_schema")[2]!.outFolder).toBe("/data/out");
    expect(q(".batch-warn")?.textContent).toBe("1 file already in the results folder will be replaced.");

    await press("Add a check");
    await act(async () => selectIn(q(".batch-rule")!.querySelectorAll("select")[0]!.parentElement!, "amount"));
    const kind = q(".batch-rule")!.querySelectorAll("select")[1]!;
    await act(async () => {
      kind.value = "number";
      kind.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(q(".batch-rule input")).toBeNull();
    await press("Start");
    expect(calls("batch_run")).toEqual([
      {
        folder: "/data/in/monthly",
        outFolder: "/data/out",
        recipe: { ...RECIPE, inputs: [["Amount_", "amount"]] },
        // The files' own name for the renamed column.
        rules: [{ col: "amt", must: "number", value: "" }],
        ext: "csv",
        skipFlagged: false,
        includePersonal: false,
      },
    ]);
    expect(q(".batch-result-line")?.textContent).toBe("1 of 3 finished cleanly, 1 had something to look at, 1 was not saved.");
    expect(all(".batch-results .batch-file-note").map((n) => n.textContent)).toEqual([
      "4 rows saved",
      "1 rows where amount is not a number",
      "It could not be saved.",
    ]);
    expect(button("Run again").disabled).toBe(false);
    picks = [];
  });

  it("clears busy when a picker is cancelled, and drops a late folder check", async () => {
    const late = held<unknown>();
    let n = 0;
    let picks: Array<string | null> = [null, "/in", "/out"];
    handlers = {
      get_recipe: () => RECIPE,
      pick_open: () => picks.shift() ?? null,
      batch_schema: () => (++n === 1 ? late.promise : schema(true)),
    };
    await show(dialog("/home/ann/work/sales.csv"));
    await press("Choose folder");
    expect(calls("pick_open")[0]).toEqual({ options: { directory: true, defaultPath: "/home/ann/work/" } });
    expect(button("Choose folder").disabled).toBe(false);
    expect(calls("batch_schema")).toHaveLength(0);
    await press("Choose folder");
    await press("Save results in");
    await until(() => check() === "All 3 files match this cleanup.", "the second check");
    late.answer([]);
    await flush();
    expect(check()).toBe("All 3 files match this cleanup.");
    picks = [];
  });

  it("stacks the folder into the file the save picker names, and shows the back end's refusal", async () => {
    let dest: string | null = null;
    handlers = {
      get_recipe: () => ({ version: 1, ops: [] }),
      pick_open: () => "/in",
      pick_save: () => dest,
      batch_schema: () => schema(true),
      batch_stack: () => ({ rows: 9, files: 3, columns: ["id", "amount", "source"], written: "/out/combined.csv" }),
    };
    await show(dialog());
    expect(q(".batch-steps")?.textContent).toBe("You have not changed this file yet, so the others will just be copied across.");
    await press("Choose folder");
    await act(async () => all<HTMLInputElement>(".batch-mode input")[1]!.click());
    expect(q(".batch-steps")?.textContent).toBe("The rows are combined just as they are. The steps you did here are not applied to them.");
    expect(button("Start").disabled).toBe(false);
    await press("Start");
    expect(calls("pick_save")).toEqual([{ options: { defaultPath: "combined.csv" } }]);
    expect(calls("batch_stack")).toHaveLength(0);
    expect(button("Start").disabled).toBe(false);
    dest = "/out/combined.csv";
    await press("Start");
    expect(calls("batch_stack")).toEqual([{ folder: "/in", dest: "/out/combined.csv", withSource: true, includePersonal: false }]);
    expect(q(".batch-result-line")?.textContent).toBe("9 rows from 3 files, 3 columns. /out/combined.csv");

    handlers.batch_run = () => {
      throw "Choose a different folder for the results so the originals are left alone.";
    };
    await act(async () => all<HTMLInputElement>(".batch-mode input")[0]!.click());
    await press("Save results in");
    await press("Run again");
    expect(q(".batch-error")?.textContent).toBe("Choose a different folder for the results so the originals are left alone.");
    expect(button("Run again").disabled).toBe(false);
  });
});
