// @vitest-environment happy-dom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { DebitCreditDialog } from "../../src/reshape/DebitCreditDialog";
import { ReshapeDialog } from "../../src/reshape/ReshapeDialog";
import { SplitPanel } from "../../src/reshape/SplitPanel";
import type { Op } from "../../src/services";
import { root, until } from "./page";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;
let done: number;
let closed: number;
let madeReply: unknown;

beforeEach(() => {
  handlers = {};
  sent = [];
  done = 0;
  closed = 0;
  madeReply = undefined;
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
const tone = () => q(".notice")?.className.split(" ")[1] ?? null;
async function show(node: React.ReactNode) {
  await act(async () => root.render(node));
  await flush();
}
async function pick(select: HTMLSelectElement, value: string) {
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await flush();
}
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await flush();
}
const button = (text: string) => all<HTMLButtonElement>("button").find((b) => b.textContent === text)!;
async function press(text: string) {
  await act(async () => button(text).click());
  await flush();
}
const byLabel = <T extends HTMLElement>(label: string) => q<T>(`[aria-label="${label}"]`)!;
const field = <T extends HTMLElement>(label: string, sel: string) =>
  all("label").find((l) => l.textContent?.startsWith(label))!.querySelector<T>(sel)!;
const chip = (group: string, col: string) =>
  [...byLabel(group).querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === col)!;

function held<T>() {
  let answer!: (v: T) => void;
  const promise = new Promise<T>((r) => (answer = r));
  return { promise, answer };
}

const COLS = ["region", "product", "amount", "Jan", "Feb"];

describe("ReshapeDialog", () => {
  const group = () => (
    <ReshapeDialog mode="group" headers={["__rid", ...COLS]} onDone={(m) => void ((madeReply = m), done++)} onClose={() => void closed++} />
  );

  it("asks nothing while the check fails, then previews the picks and makes the tab", async () => {
    handlers = { reshape_preview: () => ({ cols: ["region", "count", "avg_amount"], rows: [["N", "2", ""]], total: 1 }) };
    await show(group());
    expect(message()).toBe("Pick a column to group by, or a column to add up.");
    expect(tone()).toBe("warn");
    expect(button("Make new tab").disabled).toBe(true);
    await act(async () => chip("One row for each different", "region").click());
    await pick(byLabel("Calculation 1"), "avg");
    await pick(byLabel("Column for calculation 1"), "amount");
    await press("Add another total");
    await until(() => calls("reshape_preview").length > 0 && message() !== "Working out the result…", "the preview");
    // The second total row is left on "Choose a column" and not sent.
    expect(calls("reshape_preview")).toEqual([{ shape: { kind: "group", by: ["region"], measures: [["amount", "avg"]] } }]);
    expect(message()).toBe("The new tab will have 1 row and 3 columns. Your file is not changed.");
    expect(all(".panel-preview-table td").map((t) => t.textContent)).toEqual(["N", "2", "empty"]);
    // The tab's first rows are asked with it; the reply goes to the root, which draws the tab from it.
    const made = { value: 2, status: {}, rows: { rows: [] } };
    handlers.reshape_apply = () => made;
    await press("Make new tab");
    expect(calls("reshape_apply")).toEqual([{ shape: { kind: "group", by: ["region"], measures: [["amount", "avg"]] }, firstRows: 256 }]);
    expect([done, closed]).toEqual([1, 1]);
    expect(madeReply).toBe(made);
  });

  it("drops an older reply and cancels a running preview on closing", async () => {
    const first = held<unknown>();
    const second = held<unknown>();
    const replies = [first, second, held<unknown>()];
    handlers = { reshape_preview: () => replies.shift()!.promise };
    await show(group());
    await act(async () => chip("One row for each different", "region").click());
    await until(() => calls("reshape_preview").length === 1, "the first ask");
    await act(async () => chip("One row for each different", "product").click());
    await until(() => calls("reshape_preview").length === 2, "the second ask");
    await act(async () => second.answer({ cols: ["region", "product", "count"], rows: [], total: 4 }));
    await act(async () => first.answer({ cols: ["region", "count"], rows: [], total: 9 }));
    await flush();
    expect(message()).toBe("The new tab will have 4 rows and 3 columns. Your file is not changed.");
    await act(async () => chip("One row for each different", "product").click());
    await until(() => calls("reshape_preview").length === 3, "the third ask");
    await act(async () => q<HTMLButtonElement>(".close-x")!.click());
    expect(calls("cancel")).toEqual([{ what: "reshape" }]);
    expect(closed).toBe(1);
  });

  it("refuses a column both kept and turned without asking, and All the others replaces the picks", async () => {
    handlers = { reshape_preview: () => ({ cols: ["region", "attribute", "value"], rows: [], total: 6 }) };
    await show(<ReshapeDialog mode="unpivot" headers={COLS} onDone={() => undefined} onClose={() => undefined} />);
    expect(message()).toBe("Tick the columns to turn into rows.");
    await act(async () => chip("Turn into rows", "Jan").click());
    await act(async () => chip("Keep as they are", "Jan").click());
    await flush();
    expect(message()).toBe("A column cannot be both kept and turned into rows.");
    await act(async () => chip("Keep as they are", "Jan").click());
    await act(async () => chip("Keep as they are", "region").click());
    await press("All the others");
    await type(field<HTMLInputElement>("Name for the values", "input"), " month ");
    await until(() => calls("reshape_preview").length > 0, "the preview");
    expect(calls("reshape_preview")).toEqual([
      { shape: { kind: "unpivot", ids: ["region"], values: ["product", "amount", "Jan", "Feb"], name: "attribute", value: "month", skip_blank: true } },
    ]);
  });
});

describe("SplitPanel", () => {
  const panel = (over: Partial<Parameters<typeof SplitPanel>[0]> = {}, applied: Op[] = []) => (
    <SplitPanel headers={["Name", "name 1", "city"]} apply={(op) => void applied.push(op)} onClose={() => void closed++} {...over} />
  );

  it("previews the handed column and separator and records one split with free names", async () => {
    handlers = { preview_split: () => ({ parts: 2, sample: [["Ann", "Lee"], ["Bo", ""]] }) };
    const applied: Op[] = [];
    await show(panel({ col: "Name", sep: "/" }, applied));
    const [, sepSelect] = all<HTMLSelectElement>(".split-card select");
    expect([...sepSelect!.options].map((o) => o.textContent)).toEqual(["custom", "comma", "space", "semicolon", "tab", "pipe", "dash"]);
    await until(() => message() === "Splits into 2 columns", "the preview");
    expect(calls("preview_split")).toEqual([{ col: "Name", sep: "/" }]);
    expect(all(".panel-preview-table th").map((t) => t.textContent)).toEqual(["Name 1 (2)", "Name 2"]);
    expect(all(".split-stat-value").map((t) => t.textContent)).toEqual(["2", "2"]);
    await press("Split column");
    expect(applied).toEqual([{ type: "split", col: "Name", sep: "/", into: ["Name 1 (2)", "Name 2"] }]);
  });

  it("warns and holds the button when the separator is not in the column", async () => {
    handlers = { preview_split: () => ({ parts: 1, sample: [] }) };
    await show(panel({ cursorCol: "city" }));
    await until(() => message()?.startsWith("Nothing") ?? false, "the preview");
    expect(calls("preview_split")).toEqual([{ col: "city", sep: ", " }]);
    expect(tone()).toBe("warn");
    expect(button("Split column").disabled).toBe(true);
    expect(q(".split-placeholder")!.textContent).toBe("Nothing to split. That separator is not in this column");
  });

  // The panel can open while the window still shows the tab it leaves: its column follows the tab shown, and what
  // the menu shows is what is asked.
  it.each([
    ["opened before the columns arrive", [] as string[], ["Name", "name 1", "city"], { col: "city" }, "city"],
    ["left on a column the new tab lacks", ["Name", "name 1", "city"], ["region", "amount"], { col: "city" }, "region"],
  ])("asks again on the tab shown when %s", async (_, before, after, start, asked) => {
    handlers = { preview_split: () => ({ parts: 2, sample: [["a", "b"]] }) };
    await show(panel({ headers: before, ...start }));
    if (before.length > 0) await until(() => message() === "Splits into 2 columns", "the first preview");
    sent = [];
    await show(panel({ headers: after, ...start }));
    await until(() => calls("preview_split").length === 1, "the ask on the tab shown");
    expect(calls("preview_split")).toEqual([{ col: asked, sep: ", " }]);
    expect(all<HTMLSelectElement>(".split-card select")[0]!.value).toBe(asked);
    await until(() => message() === "Splits into 2 columns", "the preview");
  });

  it("stops a running preview", async () => {
    handlers = { preview_split: () => new Promise(() => undefined) };
    await show(panel());
    await until(() => calls("preview_split").length === 1, "the ask");
    await act(async () => q<HTMLButtonElement>('[title="Cancel split preview"]')!.click());
    expect(calls("cancel")).toEqual([{ what: "split" }]);
    expect(message()).toBe("Split preview cancelled");
  });
});

describe("DebitCreditDialog", () => {
  const money = (refreshed: { n: number }) => (
    <DebitCreditDialog headers={["date", "Out", "In"]} onApplied={() => void refreshed.n++} onClose={() => void closed++} />
  );
  const fill = async () => {
    await pick(field<HTMLSelectElement>("Money out of the account", "select"), "Out");
    await pick(field<HTMLSelectElement>("Money into the account", "select"), "In");
  };

  it("previews eight rows of the signed amount and sends add, drop, drop in turn", async () => {
    handlers = {
      signed_amount_expr: () => "EXPR",
      run_sql: () => ({ cols: ["Out", "In", "amount"], rows: [["5", "", "-5"]] }),
      apply_op: () => null,
    };
    const refreshed = { n: 0 };
    await show(money(refreshed));
    expect(message()).toBe("Pick the column money goes out of and the one it comes into.");
    await fill();
    expect(message()).toBe("amount will be In minus Out, so money out reads as a negative number.");
    await until(() => calls("run_sql").length === 1 && q(".panel-preview-table") !== null, "the preview");
    expect(calls("run_sql")).toEqual([{ sql: 'SELECT "Out", "In", EXPR AS "amount" FROM view LIMIT 8' }]);
    await press("Combine");
    expect(calls("apply_op")).toEqual([
      { op: { type: "add_column", name: "amount", expr: "EXPR" } },
      { op: { type: "drop_column", col: "Out" } },
      { op: { type: "drop_column", col: "In" } },
    ]);
    expect([refreshed.n, closed]).toEqual([1, 1]);
  });

  it("drops nothing when the add is refused, and sends one step with the switch off", async () => {
    handlers = {
      signed_amount_expr: () => "EXPR",
      run_sql: () => ({ cols: [], rows: [] }),
      apply_op: () => {
        throw new Error("A column named amount already exists.");
      },
    };
    const refreshed = { n: 0 };
    await show(money(refreshed));
    await fill();
    await press("Combine");
    expect(calls("apply_op")).toHaveLength(1);
    expect(message()).toContain("already exists");
    expect([refreshed.n, closed]).toEqual([0, 0]);
    handlers.apply_op = () => null;
    await act(async () => q<HTMLInputElement>(".check input")!.click());
    await press("Combine");
    expect(calls("apply_op").slice(1)).toEqual([{ op: { type: "add_column", name: "amount", expr: "EXPR" } }]);
    expect(closed).toBe(1);
  });

  it("holds Combine for the same column twice or a blank name", async () => {
    await show(money({ n: 0 }));
    await pick(field<HTMLSelectElement>("Money out of the account", "select"), "In");
    await pick(field<HTMLSelectElement>("Money into the account", "select"), "In");
    expect(message()).toBe("Pick two different columns.");
    expect(button("Combine").disabled).toBe(true);
    await pick(field<HTMLSelectElement>("Money out of the account", "select"), "Out");
    await type(field<HTMLInputElement>("Call the new column", "input"), "  ");
    expect(button("Combine").disabled).toBe(true);
    expect(message()).toBe("amount will be In minus Out, so money out reads as a negative number.");
  });
});
