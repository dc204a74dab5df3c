// @vitest-environment happy-dom
// The cards run on the runner's own replies (ask-replies/, written by scripts/ask-reply-fixtures.py): two tabs,
// orders.csv (0) and sales.csv (1, active), the number card on orders.csv's Price.
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { AskPreviewCard, type AskPreviewCardProps } from "../../src/ask/AskPreviewCard";
import { TidyChecklist } from "../../src/ask/TidyChecklist";
import badValues from "./ask-replies/bad-values.json";
import cardCompare from "./ask-replies/card-compare.json";
import cardJoin from "./ask-replies/card-join.json";
import cardSplit from "./ask-replies/card-split.json";
import cardStack from "./ask-replies/card-stack.json";
import cardToNumber from "./ask-replies/card-tonumber.json";
import checkAppend from "./ask-replies/join-check-append.json";
import checkCompare from "./ask-replies/join-check-compare.json";
import checkLeft from "./ask-replies/join-check-left.json";
import targets from "./ask-replies/join-targets.json";
import numberPlan from "./ask-replies/number-plan.json";
import splitPreview from "./ask-replies/split-preview.json";
import tidyApplied from "./ask-replies/tidy-applied.json";
import tidy from "./ask-replies/tidy.json";
import { root, until } from "./page";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;
let done: string[];
let applied: number;

beforeEach(() => {
  handlers = {};
  sent = [];
  done = [];
  applied = 0;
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
const names = () => sent.map(([n]) => n);
const calls = (name: string) => sent.filter(([n]) => n === name).map(([, a]) => a);
const line = () => q(".ask-card-line")?.textContent ?? null;
const bad = () => q(".notice.bad .notice-headline")?.textContent ?? null;
const button = (text: string) => all<HTMLButtonElement>("button").find((b) => b.textContent === text);
async function press(text: string) {
  const b = button(text);
  if (!b) throw new Error(`no button ${text}`);
  await act(async () => b.click());
  await flush();
}
const field = (label: string) =>
  all(".ask-card-field").find((f) => f.firstElementChild?.textContent === label)?.querySelector<HTMLSelectElement | HTMLInputElement>("select, input") ?? null;
async function choose(label: string, value: string) {
  const el = field(label);
  if (!el) throw new Error(`no field ${label}`);
  await act(async () => {
    if (el instanceof HTMLInputElement) {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    } else {
      el.value = value;
      el.dispatchEvent(new Event("change", { bubbles: true }));
    }
  });
  await flush();
}

function held<T>() {
  let answer!: (v: T) => void;
  const promise = new Promise<T>((r) => (answer = r));
  return { promise, answer };
}

const SALES = targets[1]!.columns;
type Reply = { ui: { kind: string; value: string } };
function card(reply: Reply, question: string, over: Partial<AskPreviewCardProps> = {}) {
  return (
    <AskPreviewCard
      kind={reply.ui.kind as AskPreviewCardProps["kind"]}
      value={reply.ui.value}
      question={question}
      headers={["__rid", ...SALES]}
      activeIndex={1}
      onDone={(m) => void done.push(m)}
      onApplied={() => void applied++}
      {...over}
    />
  );
}
async function show(node: React.ReactNode) {
  await act(async () => root.render(node));
  await flush();
}

const CHECKS: Record<string, unknown> = { left: checkLeft, compare: checkCompare, append: checkAppend };
const combining = () => {
  handlers = { join_targets: () => targets, join_check: (a) => CHECKS[a.kind as string] ?? checkLeft };
};

describe("the combining card", () => {
  it.each([
    ["join", cardJoin, "left join with orders.csv", { other: 0, leftKey: "Region", rightKey: "Region", kind: "left", left: 1 },
      "35 rows, 13 with a match · 1 unmatched there", "Create result tab", "Joined the files in a new tab."],
    ["compare", cardCompare, "compare with the other file", { other: 0, leftKey: "Region", rightKey: "Region", kind: "compare", left: 1 },
      "1 only in the other file, 35 the same", "Create comparison tab", "Compared the files in a new tab."],
    ["stack", cardStack, "stack orders.csv onto this one", { other: 0, leftKey: "", rightKey: "", kind: "append", left: 1 },
      "22 rows, 13 plus 9", "Create result tab", "Appended the files in a new tab."],
  ])("%s: picks the way and the other tab, previews, and checks again before it makes the tab", async (_, reply, question, args, summary, label, message) => {
    combining();
    await show(card(reply, question));
    await until(() => calls("join_check").length === 1 && line() !== "Checking…", "the check");
    expect(calls("join_check")).toEqual([args]);
    expect(field("Other file")!.value).toBe("0");
    expect(field("How to combine")!.value).toBe(args.kind);
    // Appending lines columns up by name: no keys to pick.
    expect(field("Match this column") === null).toBe(args.kind === "append");
    expect(line()).toBe(summary);
    expect(all(".ask-card-table tbody tr")).toHaveLength(8);
    expect(button(label)!.disabled).toBe(false);

    await press(label);
    await until(() => done.length === 1, "the card to close");
    expect(names().slice(-2)).toEqual(["join_check", "join_apply"]);
    expect(calls("join_apply")).toEqual([args]);
    expect(done).toEqual([message]);
    expect(applied).toBe(1);
  });

  it("warns of what the preview shows, and shows an empty cell as empty", async () => {
    combining();
    await show(card(cardJoin, "left join with orders.csv"));
    await until(() => q(".ask-card-table") !== null, "the preview");
    expect(q(".notice.warn .notice-headline")?.textContent).toBe("The key repeats on the other side, so rows multiply: 13 became 35");
    await choose("How to combine", "append");
    await until(() => calls("join_check").length === 2 && q(".ask-card-table") !== null, "the appended preview");
    expect(all(".ask-card-table tbody tr")[0]!.lastElementChild?.textContent).toBe("empty");
  });

  it("says to open another file when only one tab is open, and cannot apply", async () => {
    handlers = { join_targets: () => [targets[1]] };
    await show(card(cardJoin, "join with orders.csv"));
    await until(() => line() === "Open another file to continue.", "the one-tab line");
    expect(button("Create result tab")!.disabled).toBe(true);
    expect(calls("join_check")).toEqual([]);
  });

  it("leaves the other tab to the user when the question names two, then guesses the keys", async () => {
    const third = { index: 2, name: "returns.csv", columns: ["region", "Refund"] };
    handlers = { join_targets: () => [...targets, third], join_check: () => checkLeft };
    await show(card(cardJoin, "join orders.csv with returns.csv"));
    await until(() => all<HTMLSelectElement>(".ask-card-field select")[0]!.options.length === 3, "the tabs");
    expect(field("Other file")!.value).toBe("");
    expect(button("Create result tab")!.disabled).toBe(true);
    expect(calls("join_check")).toEqual([]);
    await choose("Other file", "2");
    await until(() => calls("join_check").length === 1, "the check");
    expect(calls("join_check")[0]).toMatchObject({ other: 2, leftKey: "Region", rightKey: "region", kind: "inner" });
  });

  it("shows a failed check with Try again, which checks again", async () => {
    let fail = true;
    handlers = {
      join_targets: () => targets,
      join_check: () => {
        if (fail) throw "Binder Error: no such column";
        return checkLeft;
      },
    };
    await show(card(cardJoin, "left join with orders.csv"));
    await until(() => bad() !== null, "the failure");
    expect(bad()).toBe("The query refers to something this file does not have. No such column.");
    expect(button("Create result tab")!.disabled).toBe(true);
    fail = false;
    await press("Try again");
    await until(() => q(".ask-card-table") !== null, "the preview");
    expect(bad()).toBe(null);
    expect(calls("join_check")).toHaveLength(2);
  });

  it("keeps the card open when making the tab fails", async () => {
    combining();
    handlers.join_apply = () => {
      throw "The other file was closed.";
    };
    await show(card(cardJoin, "left join with orders.csv"));
    await until(() => q(".ask-card-table") !== null, "the preview");
    await press("Create result tab");
    await until(() => bad() !== null, "the failure");
    expect(bad()).toBe("The other file was closed.");
    expect(done).toEqual([]);
    expect(applied).toBe(0);
    expect(button("Create result tab")!.disabled).toBe(false);
  });
});

describe("the number card", () => {
  const numbers = (plans: unknown[] = [numberPlan]) => {
    let n = 0;
    handlers = { number_plan: () => plans[Math.min(n++, plans.length - 1)], bad_values: () => badValues, apply_op: () => null };
  };
  const tonumber = () => card(cardToNumber, "convert Price to numbers", { headers: targets[0]!.columns, activeIndex: 0 });

  it("previews the column's bad values and applies nothing until a choice is made", async () => {
    numbers();
    await show(tonumber());
    await until(() => calls("bad_values").length === 1 && button("Make blank") !== undefined, "the plan");
    expect(calls("number_plan")).toEqual([{ col: "Price", force: false }]);
    expect(calls("bad_values")).toEqual([{ col: "Price", force: false }]);
    expect(line()).toBe("3 anomalies found in Price");
    expect(q(".ask-card-examples")?.textContent).toBe('"N/A" (2), "tbd" (1)');
    expect(q(".ask-card-outcome")?.textContent).toBe("Choose what happens to the values that are not numbers.");
    expect(button("Apply cleaning")!.disabled).toBe(true);
  });

  it.each([
    ["Make blank", "", { type: "to_number", col: "Price", bad: "" }, "3 values become blank."],
    ["Make zero", "", { type: "to_number", col: "Price", bad: "0" }, "3 values become 0."],
    ["Replace values with", "-1", { type: "to_number", col: "Price", bad: "-1" }, '3 values become "-1".'],
    ["Delete these rows", "", { type: "delete_rows", rids: [1, 4, 6] }, "3 rows are deleted."],
  ])("%s records its step after checking the count again", async (choice, typed, op, outcome) => {
    numbers();
    await show(tonumber());
    await until(() => calls("bad_values").length === 1, "the bad rows");
    await press(choice);
    if (typed) await choose("Replacement value", typed);
    expect(q(".ask-card-outcome")?.textContent).toBe(outcome);
    await press("Apply cleaning");
    await until(() => done.length === 1, "the card to close");
    expect(names().slice(-2)).toEqual([op.type === "delete_rows" ? "bad_values" : "number_plan", "apply_op"]);
    expect(calls("number_plan")).toHaveLength(2);
    expect(calls("apply_op")).toEqual([{ op }]);
    expect(done).toEqual(["Cleaned Price."]);
    expect(applied).toBe(1);
  });

  it.each([
    ["another bad count", { ...numberPlan, bad: 4, says: "4 anomalies found in Price" }],
    ["an error", { ...numberPlan, error: "Price is no longer in this view." }],
  ])("records nothing when the column shows %s at apply time, until reviewed again", async (_, later) => {
    numbers([numberPlan, later, numberPlan]);
    await show(tonumber());
    await until(() => calls("bad_values").length === 1, "the bad rows");
    await press("Make zero");
    await press("Apply cleaning");
    await until(() => bad() !== null, "the changed sentence");
    expect(bad()).toBe("This column changed since the preview. Review it again before applying.");
    expect(calls("apply_op")).toEqual([]);
    expect(done).toEqual([]);
    expect(button("Apply cleaning")!.disabled).toBe(true);
    await press("Try again");
    await until(() => calls("number_plan").length === 3 && bad() === null && line() === "3 anomalies found in Price", "the new preview");
  });

  it("deletes no rows when other rows hold the same number of bad values at apply time", async () => {
    numbers();
    let n = 0;
    const moved = { ...badValues, rows: badValues.rows.map((r, i) => (i === 2 ? { ...r, pos: 7, rid: 7 } : r)) };
    handlers.bad_values = () => (n++ === 0 ? badValues : moved);
    await show(tonumber());
    await until(() => calls("bad_values").length === 1, "the bad rows");
    await press("Delete these rows");
    await press("Apply cleaning");
    await until(() => bad() !== null, "the changed sentence");
    expect(bad()).toBe("This column changed since the preview. Review it again before applying.");
    expect(calls("apply_op")).toEqual([]);
  });

  it("offers no delete while the bad rows are cut short", async () => {
    numbers();
    handlers.bad_values = () => ({ ...badValues, capped: true });
    await show(tonumber());
    await until(() => calls("bad_values").length === 1 && button("Delete these rows") !== undefined, "the bad rows");
    expect(button("Delete these rows")!.disabled).toBe(true);
    expect(button("Make zero")!.disabled).toBe(false);
  });
});

describe("the split card", () => {
  const splitting = (previews: unknown[] = [splitPreview]) => {
    let n = 0;
    handlers = { preview_split: () => previews[Math.min(n++, previews.length - 1)], apply_op: () => null };
  };

  it("previews the action's column and separator and applies the split with new names", async () => {
    splitting();
    await show(card(cardSplit, "split Notes by space", { headers: [...SALES, "Notes 2"] }));
    await until(() => line() === "Splits into 3 columns", "the preview");
    expect(calls("preview_split")).toEqual([{ col: "Notes", sep: " " }]);
    expect(field("Column")!.value).toBe("Notes");
    expect(field("Separator")!.value).toBe(" ");
    expect(all(".ask-card-table th").map((t) => t.textContent)).toEqual(["Notes 1", "Notes 2 (2)", "Notes 3"]);
    expect(all(".ask-card-table tbody tr")[0]!.textContent).toBe("emptynote0");
    await press("Apply split");
    await until(() => done.length === 1, "the card to close");
    expect(names().slice(-2)).toEqual(["preview_split", "apply_op"]);
    expect(calls("apply_op")).toEqual([{ op: { type: "split", col: "Notes", sep: " ", into: ["Notes 1", "Notes 2 (2)", "Notes 3"] } }]);
    expect(done).toEqual(["Split Notes into 3 columns."]);
    expect(applied).toBe(1);
  });

  it("records nothing when the parts changed since the preview", async () => {
    splitting([splitPreview, { ...splitPreview, parts: 4 }]);
    await show(card(cardSplit, "split Notes by space"));
    await until(() => line() === "Splits into 3 columns", "the preview");
    await press("Apply split");
    await until(() => bad() !== null, "the changed sentence");
    expect(bad()).toBe("This column changed since the preview. Review it again before applying.");
    expect(calls("apply_op")).toEqual([]);
    expect(done).toEqual([]);
  });

  it("cannot apply a separator that is not in the column", async () => {
    splitting([{ parts: 1, sample: [] }]);
    await show(card(cardSplit, "split Notes by space"));
    await until(() => line() === "Nothing to split. That separator is not in this column", "the preview");
    expect(button("Apply split")!.disabled).toBe(true);
  });

  it("keeps the newest preview when an older one answers late", async () => {
    const first = held<unknown>();
    const replies = [first.promise, { parts: 2, sample: [["a", "b"]] }];
    let n = 0;
    handlers = { preview_split: () => replies[n++] };
    await show(card(cardSplit, "split Notes by space"));
    await choose("Separator", ", ");
    await until(() => line() === "Splits into 2 columns", "the second preview");
    await act(async () => first.answer(splitPreview));
    await flush();
    expect(line()).toBe("Splits into 2 columns");
    expect(calls("preview_split").map((a) => a.sep)).toEqual([" ", ", "]);
  });
});

describe("every card's Cancel", () => {
  it.each([
    ["join", cardJoin],
    ["tonumber", cardToNumber],
    ["split", cardSplit],
  ])("%s closes with Cancelled. and changes nothing", async (_, reply) => {
    handlers = { join_targets: () => targets, join_check: () => checkLeft, number_plan: () => numberPlan, bad_values: () => badValues, preview_split: () => splitPreview };
    await show(card(reply, "left join with orders.csv"));
    await press("Cancel");
    expect(done).toEqual(["Cancelled."]);
    expect(applied).toBe(0);
    expect(names().filter((n) => n === "apply_op" || n === "join_apply")).toEqual([]);
  });
});

describe("the tidy checklist", () => {
  const steps = JSON.parse(tidy.ui.value) as Array<{ say: string; intent: unknown }>;
  const checklist = (value = tidy.ui.value) => (
    <TidyChecklist value={value} onDone={(m) => void done.push(m)} onApplied={() => void applied++} />
  );
  const boxes = () => all<HTMLInputElement>(".ask-tidy-step input");
  async function tick(i: number) {
    await act(async () => boxes()[i]!.click());
    await flush();
  }

  it("starts with every step ticked and applies them all in order", async () => {
    handlers = { apply_plan: () => tidyApplied };
    await show(checklist());
    expect(all(".ask-tidy-step").map((s) => s.textContent)).toEqual(steps.map((s) => s.say));
    expect(boxes().every((b) => b.checked)).toBe(true);
    await press("Apply all");
    await until(() => done.length === 1, "the checklist to close");
    expect(calls("apply_plan")).toEqual([{ plan: steps.map((s) => s.intent) }]);
    expect(done).toEqual([tidyApplied.say]);
    expect(applied).toBe(1);
  });

  it("applies only the ticked steps, in their order, and nothing when none is ticked", async () => {
    handlers = { apply_plan: () => tidyApplied };
    const three = JSON.stringify([...steps, { say: "Trim stray spaces in Status", intent: { action: "clean", col: "Status", how: "trim" } }]);
    await show(checklist(three));
    await tick(1);
    expect(button("Apply 2 of 3")).toBeDefined();
    for (const i of [0, 2]) await tick(i);
    expect(button("Apply 0 of 3")!.disabled).toBe(true);
    for (const i of [2, 0]) await tick(i);
    await press("Apply 2 of 3");
    await until(() => done.length === 1, "the checklist to close");
    expect(calls("apply_plan")).toEqual([{ plan: [steps[0]!.intent, { action: "clean", col: "Status", how: "trim" }] }]);
  });

  it("keeps the list open on a failure, and Cancel leaves the file as it was", async () => {
    handlers = {
      apply_plan: () => {
        throw "Error: Notes is no longer in this view";
      },
    };
    await show(checklist());
    await press("Apply all");
    await until(() => bad() !== null, "the failure");
    expect(bad()).toBe("Notes is no longer in this view.");
    expect(done).toEqual([]);
    expect(applied).toBe(0);
    await press("Cancel");
    expect(done).toEqual(["Left the file as it was."]);
  });

  it("shows a step's sentence as text", async () => {
    await show(checklist(JSON.stringify([{ say: '<img src="x" onerror="alert(1)">', intent: { action: "undo" } }])));
    expect(q(".ask-tidy-step")!.textContent).toBe('<img src="x" onerror="alert(1)">');
    expect(q(".ask-tidy img")).toBe(null);
  });
});
