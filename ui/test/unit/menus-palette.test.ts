import { describe, expect, it } from "vitest";
import { CTRL_GLYPHS } from "../../src/menus/glyphs";
import { matchScore, rankCommands, searchText, type PaletteCommand } from "../../src/menus/match";
import { paletteCommands } from "../../src/menus/palette";
import { NO_FILE, recorder, state, status } from "./menus-fixture";

const cmd = (group: string, title: string, id = title): PaletteCommand => ({ id, group, title, disabled: false, run: () => {} });

describe("matchScore", () => {
  it.each([
    // query, text, score, hits
    ["", "Data: Sort", 0, []],
    ["   ", "Data: Sort", 0, []],
    ["sort", "Data: Sort ascending", 10 + 4 + 5 - 6 / 20, [6, 7, 8, 9]],
    ["ort", "Data: Sort ascending", 10 + 3 - 7 / 20, [7, 8, 9]],
    ["SORT asc", "Data: Sort ascending", 10 + 4 + 5 - 6 / 20 + (10 + 3 + 5 - 11 / 20), [6, 7, 8, 9, 11, 12, 13]],
    ["ending", "Data: a very long title that ends ascending", 10 + 6 - 1, [37, 38, 39, 40, 41, 42]],
    ["tc", "Clean: Title Case", 5, [7, 13]],
    ["gtr", "Edit: Go to row…", 5, [6, 9, 12]],
    ["srt", "Data: Sort", 3, [6, 8, 9]],
    ["z", "Data: Sort", null, null],
    ["ast", "Data: Sort ascending", null, null],
  ])("%j against %j", (query, text, score, hits) => {
    const m = matchScore(query, text);
    if (score === null) expect(m).toBeNull();
    else {
      expect(m!.score).toBeCloseTo(score, 9);
      expect(m!.hits).toEqual(hits);
    }
  });

  it("takes initials only for two or more characters, else one word's letters", () => {
    // "x" begins no word and is in no word: no match; "s" alone is found as a word.
    expect(matchScore("x", "Data: Sort")).toBeNull();
    // A query whose letters only begin words matches by initials, not inside a word.
    expect(matchScore("dsa", "Data: Sort ascending")).toEqual({ score: 5, hits: [0, 6, 11] });
    // Both words must be found for the word rule; otherwise the letters are tried together.
    expect(matchScore("so zz", "Data: Sort")).toBeNull();
  });
});

describe("rankCommands", () => {
  it("keeps list order for an empty query and for ties", () => {
    const list = [cmd("Data", "Sort b"), cmd("Data", "Sort a"), cmd("Edit", "Undo")];
    expect(rankCommands(list, "").map((r) => r.command.title)).toEqual(["Sort b", "Sort a", "Undo"]);
    expect(rankCommands(list, "sort").map((r) => r.command.title)).toEqual(["Sort b", "Sort a"]);
  });

  it("ranks the ascending sort first for 'sort amo' with the cursor on Amount, the extras after", () => {
    const { calls, actions } = recorder();
    const s = state({ cursor: { row: 3, col: 1 } });
    const list = paletteCommands(s, actions, CTRL_GLYPHS);
    const ranked = rankCommands(list, "sort amo", {
      columns: s.status!.headers,
      cursor: s.cursor,
      goToCell: actions.goToCell!,
      findText: actions.findText!,
    });
    expect(ranked.slice(0, 2).map((r) => searchText(r.command))).toEqual([
      "Data: Sort Amount ascending",
      "Data: Sort Amount descending",
    ]);
    // No column holds the whole query, so only the find entry is added, last.
    expect(ranked.at(-1)!.command).toMatchObject({ id: "find-q", group: "Find", title: "Find “sort amo” in the sheet" });
    ranked[0]!.command.run();
    ranked.at(-1)!.command.run();
    expect(calls).toEqual([["op", { type: "sort", col: "Amount", desc: false }], ["find", "sort amo"]]);
  });

  it("puts the extras first when no command holds the whole query, up to 5 columns", () => {
    const columns = ["amt1", "x", "amt2", "amt3", "amt4", "amt5", "amt6"];
    const { calls, actions } = recorder();
    const ranked = rankCommands([cmd("Data", "Add a mean total"), cmd("Edit", "Undo")], " amt ", {
      columns,
      cursor: { row: 7, col: 0 },
      goToCell: actions.goToCell!,
      findText: actions.findText!,
    });
    expect(ranked.map((r) => r.command.id)).toEqual(["col-0", "col-2", "col-3", "col-4", "col-5", "find-q", "Add a mean total"]);
    expect(ranked[5]!.command.title).toBe("Find “amt” in the sheet");
    ranked[1]!.command.run();
    expect(calls).toEqual([["cell", 7, 2]]);
    // Without a file there are no columns and no find entry.
    expect(rankCommands([cmd("Edit", "Undo")], "amt", {}).map((r) => r.command.id)).toEqual([]);
  });
});

describe("palette commands", () => {
  it("sorts by group order, then by title without a trailing ellipsis", () => {
    const list = paletteCommands(state(), recorder().actions, CTRL_GLYPHS);
    const groups = [...new Set(list.map((c) => c.group))];
    expect(groups).toEqual(["File", "Edit", "Data", "Clean", "Privacy", "View", "Settings", "Help"]);
    const file = list.filter((c) => c.group === "File").map((c) => c.title);
    expect(file.slice(0, 3)).toEqual(["Apply recipe…", "Apply these steps to a folder…", "Close"]);
    expect(file.indexOf("Save")).toBeLessThan(file.indexOf("Save as…"));
    expect(new Set(list.map((c) => c.id)).size).toBe(list.length);
  });

  it("names steps, marks the current one, and offers the toggles and unmasks", () => {
    const nodes = [
      { id: 0, parent: null, label: "Opened", kind: "origin" },
      { id: 1, parent: 0, label: "Sorted", kind: "sort", name: "by amount" },
      { id: 2, parent: 1, label: "Filtered", kind: "filter", name: "only sales" },
    ];
    const { calls, actions } = recorder();
    const list = paletteCommands(
      state({ status: status({ nodes, current: 2, masked: [{ col: "Name" }] }), selection: { first: 0, last: 2 } }),
      actions,
      CTRL_GLYPHS,
    );
    const byId = (id: string) => list.find((c) => c.id === id)!;
    expect(byId("named-1")).toMatchObject({ group: "Go to", title: "by amount" });
    expect(byId("named-1").hint).toBeUndefined();
    expect(byId("named-2")).toMatchObject({ title: "only sales", hint: "here now" });
    expect(byId("tl")).toMatchObject({ title: "Show timeline", hint: "Ctrl+B", disabled: false });
    expect(byId("toolbar").title).toBe("Hide toolbar");
    expect(byId("fbar").title).toBe("Show formula bar");
    expect(byId("delrows")).toMatchObject({ title: "Delete 3 selected row(s)", disabled: false });
    byId("unmask-Name").run();
    byId("named-1").run();
    expect(calls).toEqual([["op", { type: "unmask", col: "Name" }], ["jump", 1]]);
  });

  it("with no file open leaves only what needs none enabled", () => {
    const on = paletteCommands(NO_FILE, recorder().actions, CTRL_GLYPHS)
      .filter((c) => !c.disabled)
      .map((c) => c.id);
    expect(on.sort()).toEqual(
      ["newfile", "open", "opensess", "wipe", "tl", "notes", "toolbar", "quality", "fbar", "settings", "tour", "help"].sort(),
    );
  });
});
