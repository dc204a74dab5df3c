import { describe, expect, it } from "vitest";
import { BlockCache, type Row } from "../../src/grid/blockCache";
import { cellTone, paintIndex, paintKey, rowTone, ruleMatches, toneOf, type Mark } from "../../src/grid/colours";
import { fillMode, fillSeries } from "../../src/grid/fill";
import { StaleBlocks, keepOnScreen } from "../../src/grid/stale";
import {
  colAtX,
  columnAt,
  fitWidth,
  hDragOffset,
  hThumb,
  hTrackOffset,
  layoutColumns,
  offsetToShow,
  rowsDrawn,
  topToShow,
  vDragTop,
  vThumb,
  vTrackTop,
} from "../../src/grid/geometry";
import {
  clearCells,
  colLetters,
  copiedText,
  copyText,
  countText,
  looksNumeric,
  selectionLabel,
  selectionStats,
} from "../../src/grid/selection";
import { columnDrop, columnNote, percentText, qualityText, rowDrop, rowNote } from "../../src/grid/words";

const rows = (n: number, from = 0): Row[] => Array.from({ length: n }, (_, i) => ({ rid: from + i, cells: [] }));

describe("BlockCache", () => {
  it("evicts the least recently used block; get refreshes, peek does not", () => {
    const c = new BlockCache(3);
    c.set(0, rows(1));
    c.set(1, rows(1));
    c.set(2, rows(1));
    c.get(0);
    c.peek(1);
    c.set(3, rows(1));
    expect(c.keys()).toEqual([2, 0, 3]);
    expect(c.has(1)).toBe(false);
    c.set(2, rows(2));
    expect(c.keys()).toEqual([0, 3, 2]);
    expect(c.peek(2)).toHaveLength(2);
    expect(c.size()).toBe(3);
    c.clear();
    expect(c.size()).toBe(0);
    expect(c.get(0)).toBeUndefined();
  });
});

describe("stale blocks", () => {
  it("keeps block 0, the top's block and the next, from the fresh cache or the earlier stale rows", () => {
    const fresh = new BlockCache(96);
    for (const b of [0, 5, 7, 8]) fresh.set(b, rows(1, b * 256));
    expect(keepOnScreen(7 * 256 + 10, fresh, null).keys()).toEqual([0, 7, 8]);
    const earlier = new BlockCache(4);
    earlier.set(2, rows(1, 512));
    const kept = keepOnScreen(2 * 256, new BlockCache(96), { viewId: 1, cache: earlier });
    expect(kept.keys()).toEqual([2]);
    expect(keepOnScreen(0, new BlockCache(96), null).size()).toBe(0);
  });

  it("holds the twelve tabs left most recently", () => {
    const store = new StaleBlocks();
    for (let t = 1; t <= 13; t++) store.remember(String(t), t, new BlockCache(4));
    expect(store.get("1")).toBeNull();
    expect(store.keys()).toHaveLength(12);
    // Leaving tab 2 again makes it the newest, so tab 3 goes next.
    store.remember("2", 20, new BlockCache(4));
    store.remember("14", 14, new BlockCache(4));
    expect(store.get("3")).toBeNull();
    expect(store.get("2")!.viewId).toBe(20);
  });
});

describe("geometry", () => {
  it("draws the rows on screen plus one, fewer at the end", () => {
    expect(rowsDrawn(2_000_000, 0, 600)).toBe(23);
    expect(rowsDrawn(2_000_000, 1_000_000, 560)).toBe(21);
    expect(rowsDrawn(10, 5, 600)).toBe(5);
    expect(rowsDrawn(0, 0, 600)).toBe(0);
  });

  it.each([
    // rows, top, viewport, track, size, pos
    [10, 0, 560, 500, 500, 0],
    [2_000_000, 0, 560, 500, 32, 0],
    [200, 180, 560, 500, 50, 450],
    [200, 90, 560, 500, 50, 225],
  ])("vertical thumb of %i rows at top %i", (count, top, h, track, size, pos) => {
    expect(vThumb(count, top, h, track)).toEqual({ size, pos });
  });

  it("maps thumb drags and track clicks to the top, kept in range", () => {
    // 200 rows, 20 visible: last top 180, room 450.
    expect(vDragTop(0, 225, 200, 560, 500)).toBe(90);
    expect(vDragTop(90, -1000, 200, 560, 500)).toBe(0);
    expect(vDragTop(90, 1000, 200, 560, 500)).toBe(180);
    expect(vDragTop(0, 10, 10, 560, 500)).toBe(0);
    const thumb = vThumb(200, 90, 560, 500);
    expect(vTrackTop(90, 0, thumb, 200, 560)).toBe(70);
    expect(vTrackTop(90, 499, thumb, 200, 560)).toBe(110);
    expect(vTrackTop(170, 499, vThumb(200, 170, 560, 500), 200, 560)).toBe(180);
  });

  it("shows the horizontal bar only when the columns overflow", () => {
    expect(hThumb(800, 800, 0)).toBeNull();
    expect(hThumb(1600, 800, 0)).toEqual({ size: 400, pos: 0 });
    expect(hThumb(1600, 800, 800)).toEqual({ size: 400, pos: 400 });
    expect(hThumb(1_000_000, 800, 0)!.size).toBe(32);
    expect(hDragOffset(0, 200, 1600, 800)).toBe(400);
    expect(hDragOffset(0, 9999, 1600, 800)).toBe(800);
    expect(hTrackOffset(0, 700, { size: 400, pos: 0 }, 1600, 800)).toBe(800);
    expect(hTrackOffset(800, 10, { size: 400, pos: 400 }, 1600, 800)).toBe(0);
  });

  it("lays out columns with stored widths and ignores a frozen count that covers every column", () => {
    const cols = layoutColumns(["a", "b", "c"], { b: 100 }, 1);
    expect(cols.lefts).toEqual([76, 224, 324]);
    expect(cols.total).toBe(472);
    expect(cols.pinned).toBe(224);
    expect(layoutColumns(["a", "b"], {}, 2).frozen).toBe(0);
    expect(layoutColumns(["a", "b"], {}, 2).pinned).toBe(76);
    expect(columnAt(cols, 0)).toBe(0);
    expect(columnAt(cols, 148)).toBe(1);
    expect(columnAt(cols, 10_000)).toBe(2);
    // Scrolled by 100: the frozen column stays under the pointer, the others move.
    expect(colAtX(cols, 100, 100)).toBe(0);
    expect(colAtX(cols, 230, 100)).toBe(2);
    expect(colAtX(cols, 10, 100)).toBe(0);
  });

  it("scrolls just enough to show the cursor", () => {
    expect(topToShow(5, 10, 1000, 560)).toBe(5);
    expect(topToShow(40, 10, 1000, 560)).toBe(21);
    expect(topToShow(15, 10, 1000, 560)).toBe(10);
    const cols = layoutColumns(["a", "b", "c", "d", "e", "f"], {}, 1);
    // Column 3 ends at 76 + 4*148 = 668, past a 500-wide area.
    expect(offsetToShow(cols, 3, 0, 500)).toBe(168);
    // Hidden behind the frozen column: brought to sit just after it.
    expect(offsetToShow(cols, 2, 200, 500)).toBe(148);
    expect(offsetToShow(cols, 0, 200, 500)).toBe(200);
  });

  it.each([
    [0, 64],
    [5, 64],
    [10, 96],
    [100, 460],
  ])("auto-fits %i characters to %i pixels", (n, w) => expect(fitWidth(n)).toBe(w));
});

describe("fill series", () => {
  it.each([
    ["Item 9", false, ["Item 10", "Item 11", "Item 12"]],
    ["007", false, ["008", "009", "010"]],
    ["2.5", false, ["3.5", "4.5", "5.5"]],
    ["1.50", false, ["2.50", "3.50", "4.50"]],
    ["A007", false, ["A008", "A009", "A010"]],
    ["-2", false, ["-1", "0", "1"]],
    ["Q-1 end", false, ["Q0 end", "Q1 end", "Q2 end"]],
    ["9007199254740993x", false, ["9007199254740994x", "9007199254740995x", "9007199254740996x"]],
    ["Item 9", true, ["Item 9", "Item 9", "Item 9"]],
    ["2.5", true, ["2.5", "2.5", "2.5"]],
    ["north", false, ["north", "north", "north"]],
    ["", false, ["", "", ""]],
  ])("%j (alt %s)", (text, alt, want) => expect(fillSeries(text, 3, alt)).toEqual(want));

  it("chooses copy for empty text, Alt and texts without digits", () => {
    expect(fillMode("", false)).toBe("copy");
    expect(fillMode("12", true)).toBe("copy");
    expect(fillMode("abc", false)).toBe("copy");
    expect(fillMode("v2 draft", false)).toBe("increment");
  });
});

describe("colours", () => {
  it.each([
    ["has", "ON", "London", true],
    ["has", "", "London", false],
    ["eq", " paris ", "PARIS", true],
    ["eq", "paris", "parish", false],
    ["gt", "$1,000", "€1,200.50", true],
    ["gt", "1000", "999", false],
    ["lt", "10", "£ 9", true],
    ["lt", "10", "n/a", false],
    ["gt", "ten", "20", false],
    ["lt", "10", "", false],
    ["other", "x", "x", false],
  ])("%s %j against %j", (kind, value, text, want) => expect(ruleMatches(kind, value, text)).toBe(want));

  it("maps words to tones", () => {
    expect(toneOf("teal")).toBe("teal");
    expect(toneOf("good")).toBe("green");
    expect(toneOf("warn")).toBe("yellow");
    expect(toneOf("bad")).toBe("red");
    expect(toneOf("mauve")).toBe("red");
    expect(toneOf(null)).toBe("red");
  });

  const headers = ["city", "amount"];
  const marks: Mark[] = [
    { col: "amount", kind: "gt", value: "10", tone: "green", row: true },
    { col: "amount", kind: "gt", value: "100", tone: "blue", row: true },
    { col: "city", kind: "has", value: "o", tone: "yellow", row: false },
    { col: "city", kind: "eq", value: "oslo", tone: "pink", row: false },
    { col: "gone", kind: "has", value: "o", tone: "grey", row: true },
  ];

  it("lets paints win, then the last defined rule that matches", () => {
    const k = { headers, marks, paints: paintIndex([]) };
    expect(rowTone(k, 1, ["Oslo", "500"])).toBe("blue");
    expect(rowTone(k, 1, ["Oslo", "50"])).toBe("green");
    expect(rowTone(k, 1, ["Oslo", "5"])).toBeNull();
    expect(cellTone(k, 1, 0, "Oslo")).toBe("pink");
    expect(cellTone(k, 1, 0, "Rome")).toBe("yellow");
    expect(cellTone(k, 1, 1, "500")).toBeNull();
    const painted = {
      headers,
      marks,
      paints: paintIndex([
        { rid: 1, col: null, tone: "purple" },
        { rid: 1, col: "city", tone: "bad" },
      ]),
    };
    expect(rowTone(painted, 1, ["Oslo", "500"])).toBe("purple");
    expect(cellTone(painted, 1, 0, "Oslo")).toBe("red");
    expect(cellTone(painted, 2, 0, "Oslo")).toBe("pink");
    expect(paintKey(7, "a")).toBe("7\u0001a");
  });
});

describe("references and selection", () => {
  it.each([
    [0, "A"],
    [25, "Z"],
    [26, "AA"],
    [27, "AB"],
    [701, "ZZ"],
    [702, "AAA"],
  ])("column %i is %s", (c, s) => expect(colLetters(c)).toBe(s));

  it("labels a cell or a rectangle", () => {
    expect(selectionLabel({ r0: 4, r1: 4, c0: 1, c1: 1 })).toBe("B5");
    expect(selectionLabel({ r0: 0, r1: 9, c0: 0, c1: 27 })).toBe("A1:AB10 · 10R × 28C");
  });

  const table: Row[] = [
    { rid: 10, cells: ["1", " 2.5 ", "x"] },
    { rid: 11, cells: ["", "-3", "1e2"] },
    { rid: 12, cells: ["Infinity", "", ""] },
  ];
  const look = (p: number) => table[p];

  it("counts non-empty cells and sums the finite numbers", () => {
    expect(selectionStats({ r0: 0, r1: 2, c0: 0, c1: 2 }, look)).toEqual({
      stats: { count: 6, numeric: 4, sum: 100.5, avg: 25.125, min: -3, max: 100 },
      partial: false,
    });
    expect(selectionStats({ r0: 0, r1: 0, c0: 2, c1: 2 }, look).stats).toEqual({
      count: 1,
      numeric: 0,
      sum: 0,
      avg: 0,
      min: 0,
      max: 0,
    });
    expect(selectionStats({ r0: 1, r1: 2, c0: 1, c1: 1 }, look).stats!.count).toBe(1);
    expect(selectionStats({ r0: 2, r1: 2, c0: 1, c1: 2 }, look).stats).toBeNull();
  });

  it("is partial past 5,000 rows or over a row that is not loaded", () => {
    const all = (p: number): Row => ({ rid: p, cells: ["1"] });
    const big = selectionStats({ r0: 0, r1: 12_000, c0: 0, c1: 0 }, all);
    expect(big).toEqual({ stats: { count: 5000, numeric: 5000, sum: 5000, avg: 1, min: 1, max: 1 }, partial: true });
    expect(selectionStats({ r0: 0, r1: 5, c0: 0, c1: 0 }, look).partial).toBe(true);
  });

  it("copies tab-separated lines, empty cells for missing rows, capped at 5,000 rows", () => {
    const c = copyText({ r0: 0, r1: 3, c0: 1, c1: 2 }, look, ["a", "b", "c"], true);
    expect(c).toEqual({ text: "b\tc\n 2.5 \tx\n-3\t1e2\n\t\n\t", cells: 8, capped: false });
    const big = copyText({ r0: 0, r1: 11_999, c0: 0, c1: 0 }, (p) => ({ rid: p, cells: [String(p)] }), [], false);
    expect(big.text.split("\n")).toHaveLength(5000);
    expect(big.capped).toBe(true);
    expect(copiedText(big.cells, false, big.capped)).toBe(
      `Copied ${countText(5000)} cells, the first ${countText(5000)} rows`,
    );
    expect(copiedText(1, true, false)).toBe("Copied 1 cell and the headers");
  });

  it("clears loaded non-empty cells, one list per column", () => {
    const t: Row[] = [
      { rid: 1, cells: ["a", ""] },
      { rid: 2, cells: ["b", "c"] },
    ];
    const got = clearCells({ r0: 0, r1: 2, c0: 0, c1: 1 }, (p) => t[p]);
    expect([...got.entries()]).toEqual([
      [0, [[1, ""], [2, ""]]],
      [1, [[2, ""]]],
    ]);
    expect(t[1]!.cells).toEqual(["", ""]);
  });

  it.each([
    [["12", "7", "n/a"], false],
    [["1", "2", "3"], true],
    [["1", "2", " "], false],
    [["-1.5", ".5", "+3", ""], true],
    [["1,000", "2", "3"], false],
    [["1e5", "2", "3"], false],
  ])("numeric column %j: %s", (values, want) => expect(looksNumeric(values)).toBe(want));
});

describe("wording", () => {
  it.each([
    [0, 10, "0%"],
    [1, 2000, "<0.1%"],
    [1, 4, "25%"],
    [1, 3, "33.3%"],
    [9999, 10000, "99.9%"],
    [5, 5, "100%"],
  ])("percentText(%i, %i)", (p, w, s) => expect(percentText(p, w)).toBe(s));

  it("words quality", () => {
    expect(qualityText({ total: 10, blank: 0, bad: 0 })).toBe("All fine");
    expect(qualityText({ total: 4000, blank: 1000, bad: 1000 })).toBe(
      `50% fine · 25% blank · 25% to fix (${countText(1000)})`,
    );
  });

  it("drops columns off their own edges only", () => {
    expect(columnDrop(2, 2)).toBeNull();
    expect(columnDrop(2, 3)).toBeNull();
    expect(columnDrop(2, 0)).toBe(0);
    expect(columnDrop(2, 5)).toBe(4);
    expect(columnNote(0, 5)).toBe("Move column to the front");
    expect(columnNote(4, 5)).toBe("Move column to the end");
    expect(columnNote(2, 5)).toBe("Move column to position 3");
  });

  it("drops rows outside their own range", () => {
    expect(rowDrop(3, 5, 4, 100)).toBeUndefined();
    expect(rowDrop(3, 5, 6, 100)).toBeUndefined();
    expect(rowDrop(3, 5, 0, 100)).toBe(0);
    expect(rowDrop(3, 5, 100, 100)).toBeNull();
    expect(rowNote(1, 0, 100)).toBe("Move row to the front");
    expect(rowNote(3, 100, 100)).toBe("Move 3 rows to the end");
    expect(rowNote(2, 7, 100)).toBe("Move 2 rows to position 8");
  });
});
