import { describe, expect, it } from "vitest";
import {
  firstTicks,
  joinOneOf,
  oneOfIndex,
  oneOfText,
  oneOfValues,
  shownValues,
  singlePick,
  toggleShown,
} from "../../src/sheet/oneOf";

describe("one-of filters", () => {
  const filters = [
    { col: "region", kind: "equals", value: "West" },
    { col: "region", shown: "area", kind: "one_of", value: joinOneOf(["North", "South", "", "East"]) },
    { col: "city", kind: "one_of", value: "Oslo" },
  ];

  it("stores a set joined by U+0001 with blanks as empty texts", () => {
    expect(joinOneOf(["North", "South", "", "East"])).toBe("North\u0001South\u0001\u0001East");
  });

  it("finds a column's one-of filter by the name the grid shows", () => {
    expect(oneOfIndex(filters, "area")).toBe(1);
    // The recorded name no longer names the column the grid shows.
    expect(oneOfIndex(filters, "region")).toBeNull();
    expect(oneOfIndex(filters, "city")).toBe(2);
    expect(oneOfValues(filters, "area")).toEqual(["North", "South", "", "East"]);
    expect(oneOfValues(filters, "nothing")).toEqual([]);
    expect(singlePick(filters, "city")).toBe("Oslo");
    expect(singlePick(filters, "area")).toBeNull();
    expect(singlePick(filters, "nothing")).toBeNull();
  });

  it.each([
    ["North\u0001South\u0001\u0001East", "North, South and 2 more"],
    ["a\u0001\u0001c", "a, (blank), c"],
    ["", "(blank)"],
    ["only", "only"],
  ])("shortens %j to %j", (value, text) => {
    expect(oneOfText(value)).toBe(text);
  });
});

describe("value list ticks", () => {
  it("starts with every value, or the picked ones", () => {
    expect(firstTicks(["a", "b"], [])).toEqual(["a", "b"]);
    expect(firstTicks(["a", "b"], ["b", "z"])).toEqual(["b", "z"]);
  });

  it("searches ignoring case and toggles only the shown values, in the order they were ticked", () => {
    const listed = ["North", "Norway", "south"];
    const shown = shownValues(listed, "  NO ");
    expect(shown).toEqual(["North", "Norway"]);
    expect(shownValues(listed, "")).toEqual(listed);
    // All shown ticked: untick them, the hidden one stays.
    expect(toggleShown(["south", "North", "Norway"], shown)).toEqual(["south"]);
    // Not all ticked: tick the rest after those already ticked.
    expect(toggleShown(["south", "Norway"], shown)).toEqual(["south", "Norway", "North"]);
    expect(toggleShown([], [])).toEqual([]);
  });
});
