import { describe, expect, it } from "vitest";
import { actionFields, combineWay, guessOtherTab, tickedPlan, tidyButton, tidySteps, type CombineCardKind } from "../../src/ask/cards";
import tidy from "./ask-replies/tidy.json";

describe("combineWay", () => {
  it.each<[CombineCardKind, string, string]>([
    ["join", "left join with orders", "left"],
    ["join", "an outer join please", "full"],
    ["join", "RIGHT   JOIN them", "right"],
    ["join", "Full join", "full"],
    ["join", "inner join, then a left join", "inner"],
    ["join", "join with orders", "inner"],
    // Whole words only: neither a longer word nor "joins" reads as a way.
    ["join", "leftjoin orders", "inner"],
    ["join", "the left joins", "inner"],
    ["join", "cleft join", "inner"],
    ["stack", "left join with orders", "append"],
    ["compare", "an outer join please", "compare"],
  ])("%s %j gives %s", (kind, question, way) => {
    expect(combineWay(kind, question)).toBe(way);
  });
});

describe("guessOtherTab", () => {
  const three = [
    { index: 0, name: "sales.csv", columns: [] },
    { index: 1, name: "orders.csv", columns: [] },
    { index: 2, name: "returns.csv", columns: [] },
  ];
  it.each([
    ["join with orders.csv", 1],
    ["join with ORDERS.CSV please", 1],
    ["compare orders.csv and returns.csv", null],
    ["join with the other file", null],
    // The active tab's own name does not count.
    ["join sales.csv with returns.csv", 2],
  ])("of three tabs, %j gives %s", (question, other) => {
    expect(guessOtherTab(three, 0, question)).toBe(other);
  });

  it("takes the only other tab whatever the question, and no tab when there is none", () => {
    expect(guessOtherTab(three.slice(0, 2), 0, "stack them")).toBe(1);
    expect(guessOtherTab(three.slice(0, 1), 0, "join with sales.csv")).toBe(null);
  });

  it("passes over names of two characters, which any question may hold", () => {
    const short = [three[0]!, { index: 5, name: "ab", columns: [] }, three[2]!];
    expect(guessOtherTab(short, 0, "stab at it")).toBe(null);
  });
});

describe("actionFields", () => {
  const headers = ["Name", "City"];
  it.each([
    ["Notes\t ", { col: "Notes", sep: " " }],
    ["City", { col: "City", sep: ", " }],
    ["City\t", { col: "City", sep: ", " }],
    ["\t;", { col: "Name", sep: ";" }],
    ["", { col: "Name", sep: ", " }],
    ["Name\t\t", { col: "Name", sep: "\t" }],
  ])("%j", (value, fields) => {
    expect(actionFields(value, headers)).toEqual(fields);
  });
});

describe("the tidy checklist's steps", () => {
  it("reads the steps of the back end's value with their intents as they came", () => {
    const steps = tidySteps(tidy.ui.value);
    expect(steps.map((s) => s.say)).toEqual(["Trim stray spaces in Notes (13 values)", "Remove 1 duplicate row"]);
    expect(steps[0]!.intent).toEqual({ action: "clean", col: "Notes", how: "trim" });
  });

  it.each(["not json", "{}", "null", '"text"', '[1, {"say": "x"}, {"intent": {}}]'])("counts %j as no steps", (value) => {
    expect(tidySteps(value)).toEqual([]);
  });

  it("sends the ticked intents in the list's order", () => {
    const steps = ["a", "b", "c"].map((say) => ({ say, intent: { action: say } }));
    expect(tickedPlan(steps, [true, false, true])).toEqual([{ action: "a" }, { action: "c" }]);
  });

  it.each([
    [2, 2, false, "Apply all", false],
    [2, 3, false, "Apply 2 of 3", false],
    [0, 3, false, "Apply 0 of 3", true],
    [3, 3, true, "Working", true],
  ])("%i of %i ticked, busy %s: %j", (ticked, steps, busy, text, disabled) => {
    expect(tidyButton(ticked, steps, busy)).toEqual({ text, disabled });
  });
});
