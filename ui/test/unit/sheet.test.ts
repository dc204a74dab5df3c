// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Op, RootServices } from "../../src/services";
import type { MenuItem } from "../../src/components/ContextMenu";
import type { Status } from "../../src/commands/status";
import {
  cellMenu,
  deleteRowsTitle,
  fillDownFlash,
  goToRow,
  headerMenu,
  insertRow,
  newColumnName,
  nextSort,
  pasteFlash,
  rowMenu,
  type SheetMenuActions,
  type SheetSnapshot,
} from "../../src/sheet/actions";
import { followStatusSort, noteSelection, sheetActions, type SheetContext } from "../../src/sheet/sheet";
import { Layout } from "../../src/prefs";
import { CTRL_GLYPHS } from "../../src/menus/glyphs";

describe("sheet wording and rules", () => {
  it("toggles the last requested sort", () => {
    expect(nextSort(null, "a")).toEqual({ col: "a", desc: false });
    expect(nextSort({ col: "a", desc: false }, "a")).toEqual({ col: "a", desc: true });
    expect(nextSort({ col: "a", desc: true }, "a")).toEqual({ col: "a", desc: false });
    expect(nextSort({ col: "a", desc: true }, "b")).toEqual({ col: "b", desc: false });
  });

  it.each([
    // pasted, start, view rows
    [3, 8, 10, "Pasted 3 rows, 1 added as new row"],
    [3, 7, 10, "Pasted 3 rows"],
    [3, 10, 10, "Pasted 3 rows, all added as new rows"],
    [1, 10, 10, "Pasted 1 row, all added as new row"],
    [4, 8, 10, "Pasted 4 rows, 2 added as new rows"],
    [2500, 0, 0, "Pasted 2,500 rows, all added as new rows"],
  ])("flashes a paste of %i rows at %i of %i", (pasted, start, rows, text) => {
    expect(pasteFlash(pasted, start, rows)).toBe(text);
  });

  it("flashes a fill down", () => {
    expect(fillDownFlash("amount", { rows: 1234, mode: "copy" })).toBe("Filled amount down 1,234 rows");
    expect(fillDownFlash("n", { rows: 1, mode: "increment" })).toBe("Filled n down 1 row, counting up");
  });

  it("names an inserted column after the first free number", () => {
    expect(newColumnName(["a"])).toBe("Column 1");
    expect(newColumnName(["Column 1", "Column 2"])).toBe("Column 3");
    expect(newColumnName(["Column 2"])).toBe("Column 1");
  });

  it("puts the cursor on the inserted row", () => {
    // Rows 10 to 12 (positions 9 to 11): below puts the cursor on row 13.
    expect(insertRow({ first: 9, last: 11 }, "below", 50)).toEqual({ at: 11, below: true, cursor: 12 });
    expect(insertRow({ first: 9, last: 11 }, "above", 50)).toEqual({ at: 9, below: false, cursor: 9 });
    expect(insertRow(null, "above", 50)).toEqual({ at: null, below: true, cursor: 50 });
    expect(insertRow({ first: 1, last: 1 }, "end", 50)).toEqual({ at: null, below: true, cursor: 50 });
  });

  it("words the delete question and reads a typed row number", () => {
    expect(deleteRowsTitle(1)).toBe("Delete 1 row?");
    expect(deleteRowsTitle(1200)).toBe("Delete 1,200 rows?");
    expect(goToRow("40", 100)).toBe(39);
    expect(goToRow("999999999999999999999", 100)).toBe(99);
    expect(goToRow("0", 100)).toBeNull();
    expect(goToRow("", 100)).toBeNull();
    expect(goToRow("5", 0)).toBeNull();
  });
});

describe("context menus", () => {
  const base: SheetSnapshot = {
    usable: true, building: false, headers: ["id", "region", "amount"], rows: 1, cells: 1, hasSelection: true,
    cellText: "West", sort: null, frozen: 0, totalsShown: false,
  };
  const ran: string[] = [];
  const acts = new Proxy({} as SheetMenuActions, {
    get: (_, name) => (...args: unknown[]) => ran.push(`${String(name)}(${args.map((a) => JSON.stringify(a)).join(",")})`),
  });
  const view = (items: MenuItem[]) =>
    items.map((i) => ("separator" in i ? "—" : `${i.label}${i.disabled ? " [off]" : ""}`));
  const find = (items: MenuItem[], label: string) => {
    const i = items.find((x) => !("separator" in x) && x.label === label);
    if (!i || "separator" in i || !("run" in i)) throw new Error(`no ${label}`);
    return i;
  };

  it("builds the row menu with its agreement and disabled rules", () => {
    expect(view(rowMenu(base, acts))).toEqual([
      "Insert row above", "Insert row below", "Delete this row", "—", "Colour this row",
    ]);
    expect(view(rowMenu({ ...base, rows: 3, building: true }, acts))).toEqual([
      "Insert row above [off]", "Insert row below [off]", "Delete these 3 rows [off]", "—", "Colour these 3 rows",
    ]);
    expect(view(rowMenu({ ...base, usable: false }, acts)).at(-1)).toBe("Colour this row [off]");
  });

  it("builds the header menu from the sort, the frozen columns and the totals", () => {
    expect(view(headerMenu(base, "region", acts))).toEqual([
      "Insert column right", "—", "Sort region ascending", "—", "Freeze columns up to region", "—",
      "Filter by value…", "—", "Chart region", "Format numbers…", "Show totals at the bottom",
      "Trim spaces in region", "Split region…", "Mask column region", "—", "Rename column region…",
      "Delete column region",
    ]);
    const sorted = view(headerMenu({ ...base, sort: { col: "region", desc: false }, frozen: 2, totalsShown: true }, "region", acts));
    expect(sorted.slice(0, 7)).toEqual([
      "Insert column right", "—", "Sort region descending", "Remove the sort on region", "—", "Unfreeze columns", "—",
    ]);
    expect(sorted).toContain("Hide the totals row");
    // Sorted descending, or another column sorted: the click sorts ascending, without the remove entry.
    expect(view(headerMenu({ ...base, sort: { col: "region", desc: true } }, "region", acts))[2]).toBe("Sort region ascending");
    expect(view(headerMenu({ ...base, sort: { col: "id", desc: false } }, "region", acts))).not.toContain("Remove the sort on id");
    const building = view(headerMenu({ ...base, building: true }, "region", acts));
    expect(building.filter((l) => l !== "—" && !l.endsWith("[off]"))).toEqual(["Show totals at the bottom"]);
    ran.length = 0;
    find(headerMenu({ ...base, frozen: 1 }, "region", acts), "Freeze columns up to region").run();
    find(headerMenu({ ...base, sort: { col: "region", desc: false } }, "region", acts), "Sort region descending").run();
    expect(ran).toEqual(['freeze(2)', 'sort("region",true)']);
  });

  it("builds the cell menu with the row and header entries after its own", () => {
    const items = view(cellMenu({ ...base, cells: 1200 }, "region", acts, CTRL_GLYPHS));
    expect(items.slice(0, 11)).toEqual([
      "Copy", "Copy with headers", "Paste", "—", 'Filter by "West"', "—", "Colour these 1,200 cells", "—",
      "Insert row above", "Insert row below", "Delete this row",
    ]);
    expect(items.slice(11, 14)).toEqual(["—", "Insert column right", "—"]);
    const empty = view(cellMenu({ ...base, cellText: "", hasSelection: false }, "region", acts, CTRL_GLYPHS));
    expect(empty[2]).toBe("Paste [off]");
    expect(empty[4]).toBe("Filter to the selected value [off]");
    ran.length = 0;
    find(cellMenu(base, "region", acts, CTRL_GLYPHS), 'Filter by "West"').run();
    expect(ran).toEqual(['filterToValue("region","West")']);
  });
});

// The actions over a fake root and a fake back end that records every call.
describe("sheet actions", () => {
  let sent: Array<[string, Record<string, unknown>]>;
  let settings: Record<string, unknown>;
  let confirms: Array<{ title: string; body: string; actions: Array<{ label: string; run: () => void; danger?: boolean }> }>;
  let refreshes: boolean[];
  let errors: unknown[];
  let advice: string[];
  let flashes: string[];
  let focus: Array<[number, number]>;
  let opened: Array<[string, boolean]>;
  let queue: Promise<unknown>;

  const status = (over: Partial<Status> = {}): Status =>
    ({
      file: "a.csv", headers: ["id", "area", "amount"], ingest: "done", view_rows: 10, query_mode: true, current: 1,
      nodes: [], view_state: "ready", masked: [], marks: [], paints: [], filters: [], sort: null,
      tabs: [{ id: 1, name: "a.csv", path: "/d/a.csv", stale: false, rows: 10, active: true, steps: 0, current: 1 }],
      ...over,
    }) as Status;

  const root = (): RootServices =>
    ({
      recordOp: (op: Op, keepPlace = false) => {
        queue = queue.then(async () => {
          try {
            await window.__zarnu!.invoke("apply_op", { op });
            refreshes.push(keepPlace);
          } catch (e) {
            errors.push(e);
          }
        });
        return queue as Promise<void>;
      },
      refresh: async (keepPlace = false) => void refreshes.push(keepPlace),
      showError: (e: unknown) => errors.push(e),
      showAdvice: (t: string) => advice.push(t),
      flash: (t: string) => flashes.push(t),
      setBusy: () => {},
      focusCell: (r: number, c: number) => focus.push([r, c]),
      confirm: (c: (typeof confirms)[number]) => confirms.push(c),
      openContextMenu: () => {},
      openRename: () => {},
      openSummary: () => {},
      openRail: () => {},
      openValues: (c: string, forced?: boolean) => opened.push([c, forced ?? false]),
      layout: new Layout(undefined),
    }) as unknown as RootServices;

  const make = (s: Status): ReturnType<typeof sheetActions> => {
    const ctx: SheetContext = {
      root: root(), status: s, fileKey: "/d/a.csv", frozen: 0, setFrozen: () => {}, totalsShown: false, setTotals: () => {},
    };
    return sheetActions(ctx);
  };
  const settle = async () => {
    for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
  };

  beforeEach(() => {
    sent = [];
    settings = { confirm_before_deleting: true };
    confirms = [];
    refreshes = [];
    errors = [];
    advice = [];
    flashes = [];
    focus = [];
    opened = [];
    queue = Promise.resolve();
    Object.defineProperty(window, "__zarnu", {
      configurable: true,
      value: {
        invoke(name: string, args: Record<string, unknown>) {
          if (name === "settings_get") return Promise.resolve(settings);
          sent.push([name, args]);
          if (name === "fetch_rows") {
            const start = args.start as number;
            return Promise.resolve({ rows: Array.from({ length: args.count as number }, (_, i) => ({ rid: 100 + start + i, cells: [] })) });
          }
          if (name === "fill_down") return Promise.resolve({ rows: 9, mode: "copy" });
          if (name === "lookup_expr") return Promise.resolve(`(lookup ${args.table} ${args.take})`);
          if (name === "apply_op" && (args.op as Op).expr === "bad") return Promise.reject("no such column: bad");
          return Promise.resolve(null);
        },
      },
    });
    noteSelection({ cursor: { row: 9, col: 1 }, rect: { r0: 9, r1: 11, c0: 1, c1: 1 }, rid: 5, text: "", stats: null, partial: false });
    followStatusSort(null);
  });
  afterEach(() => noteSelection(null));

  it("flips the sort on a second quick click, before the status catches up, and ignores clicks while building", async () => {
    const s = status();
    followStatusSort(s);
    const a = make(s);
    a.sort("area");
    // The first sort has been applied and refreshed, but the status drawn since was read before it.
    await settle();
    followStatusSort(s);
    a.sort("area");
    await settle();
    expect(sent.map(([, x]) => x.op)).toEqual([
      { type: "sort", col: "area", desc: false },
      { type: "sort", col: "area", desc: true },
    ]);
    // A status showing the request is followed at once.
    followStatusSort(status({ sort: { col: "area", desc: true } }));
    // A sort that never shows (refused) is given up after two newer statuses.
    a.sort("id");
    await settle();
    followStatusSort(status({ sort: { col: "area", desc: true } }));
    followStatusSort(status({ sort: { col: "area", desc: true } }));
    a.sort("area");
    await settle();
    expect(sent.slice(2).map(([, x]) => x.op)).toEqual([
      { type: "sort", col: "id", desc: false },
      { type: "sort", col: "area", desc: false },
    ]);
    sent.length = 2;
    // After a rename the status names the sort by its shown name: the next click still flips it.
    followStatusSort(status({ sort: { col: "region", shown: "area", desc: true } }));
    a.sort("area");
    await settle();
    expect(sent.at(-1)![1].op).toEqual({ type: "sort", col: "area", desc: false });
    make(status({ view_state: "building" })).sort("area");
    await settle();
    expect(sent).toHaveLength(3);
  });

  it("replaces the column's one-of filter found under its shown name, and clears only it", async () => {
    const s = status({
      filters: [
        { col: "amount", kind: "gt", value: "5" },
        { col: "region", shown: "area", kind: "one_of", value: "North" },
      ],
    });
    const a = make(s);
    a.applyPick("area", ["South", ""]);
    await settle();
    expect(sent).toEqual([
      ["remove_filter", { idx: 1 }],
      ["apply_op", { op: { type: "filter", col: "area", kind: "one_of", value: "South\u0001" } }],
    ]);
    sent.length = 0;
    a.clearPick("area");
    a.clearPick("id");
    await settle();
    expect(sent).toEqual([["remove_filter", { idx: 1 }]]);
    // Several columns: their filters go highest index first, then one filter per column with a value.
    const many = make(
      status({
        filters: [
          { col: "id", kind: "one_of", value: "1" },
          { col: "x", kind: "gt", value: "1" },
          { col: "region", shown: "area", kind: "one_of", value: "North" },
        ],
      }),
    );
    sent.length = 0;
    many.applyPicks([
      { col: "id", value: null },
      { col: "area", value: "South" },
    ]);
    await settle();
    expect(sent).toEqual([
      ["remove_filter", { idx: 2 }],
      ["remove_filter", { idx: 0 }],
      ["apply_op", { op: { type: "filter", col: "area", kind: "one_of", value: "South" } }],
    ]);
    // A quality bar with blank cells keeps only them; one with unreadable values does not filter.
    sent.length = 0;
    a.qualityClick("id", { blank: 3, bad: 0 });
    a.qualityClick("amount", { blank: 3, bad: 2 });
    await settle();
    expect(sent).toEqual([["apply_op", { op: { type: "filter", col: "id", kind: "one_of", value: "" } }]]);
    // ...it opens the values panel on its column, not forced.
    expect(opened).toEqual([["amount", false]]);
  });

  it("opens the formula prompt for a typed formula; Keep as text records it", async () => {
    const a = make(status());
    a.edit(7, "area", "=A1*2");
    expect(sent).toEqual([]);
    expect(confirms[0]!.title).toBe("Formulas make a column here");
    expect(confirms[0]!.body).toBe(
      'A formula works out a value for every row, so Zarnu puts it in a new column rather than in one cell. Add it as a column, or keep "=A1*2" in area as plain text.',
    );
    confirms[0]!.actions.find((x) => x.label === "Keep as text")!.run();
    a.edit(7, "area", "plain");
    await settle();
    expect(sent.map(([, x]) => x.op)).toEqual([
      { type: "edit", rid: 7, col: "area", value: "=A1*2" },
      { type: "edit", rid: 7, col: "area", value: "plain" },
    ]);
    expect(refreshes).toEqual([true, true]);
  });

  it("asks before deleting rows while the setting is on", async () => {
    const a = make(status());
    a.deleteRows();
    await settle();
    expect(sent).toEqual([]);
    expect(confirms).toHaveLength(1);
    expect(confirms[0]!.title).toBe("Delete 3 rows?");
    expect(confirms[0]!.body).toBe("Deleted rows can always be restored from the timeline.");
    const del = confirms[0]!.actions.find((x) => x.label === "Delete")!;
    expect(del.danger).toBe(true);
    del.run();
    await settle();
    expect(sent).toEqual([["delete_rows_at", { start: 9, count: 3 }]]);
    settings = { confirm_before_deleting: false };
    sent.length = 0;
    a.deleteRows({ first: 4, last: 4 });
    await settle();
    expect(confirms).toHaveLength(1);
    expect(sent).toEqual([["delete_rows_at", { start: 4, count: 1 }]]);
  });

  it("inserts below the selection and moves the cursor to the new row", async () => {
    await make(status()).insertRow("below");
    expect(sent).toEqual([["insert_row", { at: 11, below: true }]]);
    expect(focus).toEqual([[12, 1]]);
  });

  it("moves rows by their ids, before the row at the gap or to the end", async () => {
    const a = make(status());
    await a.moveRows(2, 3, 7);
    await a.moveRows(2, 2, null);
    await settle();
    expect(sent.filter(([n]) => n === "apply_op").map(([, x]) => x.op)).toEqual([
      { type: "move_rows", rids: [102, 103], before: 107 },
      { type: "move_rows", rids: [102], before: null },
    ]);
    expect(refreshes).toEqual([true, true]);
  });

  it("pastes a block and flashes its count; fills down and flashes the reply", async () => {
    const a = make(status());
    await a.paste("a\tb\nc\td\ne\tf", 8, 1);
    expect(sent).toEqual([["paste_at", { start: 8, col: 1, block: [["a", "b"], ["c", "d"], ["e", "f"]] }]]);
    await a.paste("", 8, 1);
    await a.fillDown("amount", 1, true);
    expect(flashes).toEqual(["Pasted 3 rows, 1 added as new row", "Filled amount down 9 rows"]);
    expect(refreshes).toEqual([true, true]);
  });

  it("adds a computed column: formulas translated, other text sent as SQL, errors returned", async () => {
    const a = make(status());
    expect(await a.addColumn("double", "=amount*2")).toBeNull();
    expect(await a.addColumn(" raw ", "amount + 1")).toBeNull();
    expect(await a.addColumn("x", "=nope")).toBe("There is no column called nope in this file");
    expect(await a.addColumn("price", "=VLOOKUP(id, p.csv, 2)")).toBeNull();
    expect(await a.addColumn("x", "bad")).toBe("No such column: bad.");
    expect(sent.filter(([n]) => n === "lookup_expr").map(([, x]) => x)).toEqual([{ table: "p.csv", key: "id", take: 2 }]);
    expect(sent.filter(([n]) => n === "apply_op").map(([, x]) => x.op)).toEqual([
      { type: "add_column", name: "double", expr: '(TRY_CAST("amount" AS DOUBLE) * 2)' },
      { type: "add_column", name: "raw", expr: "amount + 1" },
      { type: "add_column", name: "price", expr: "(lookup p.csv 2)" },
      { type: "add_column", name: "x", expr: "bad" },
    ]);
  });

  it("inserts a column to the right under the first free name", async () => {
    make(status({ headers: ["Column 1", "Column 2", "z"] })).insertColumn("z");
    await settle();
    expect(sent[0]![1].op).toEqual({ type: "add_column", name: "Column 3", expr: "''", to: 3 });
  });
});
