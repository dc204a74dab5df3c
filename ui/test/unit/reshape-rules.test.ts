import { describe, expect, it } from "vitest";
import { countText } from "../../src/commands/format";
import {
  START_PICKS,
  allOthers,
  reshapeMessage,
  reshapeProblem,
  reshapeRequest,
  togglePick,
  type ReshapePicks,
} from "../../src/reshape/reshape";
import { SPLIT_SEPARATORS, canSplit, separatorOptions, splitColumnNames, splitSentence, startColumn } from "../../src/reshape/split";
import { moneyMessage, moneyPreviewSql, moneySteps, moneyValid, sendInTurn, type MoneyPicks } from "../../src/reshape/money";
import type { Op } from "../../src/services";

const picks = (p: Partial<ReshapePicks>): ReshapePicks => ({ ...START_PICKS, ...p });

describe("the reshape request", () => {
  it("keeps the order of picking and leaves out a total row with no column", () => {
    let by: string[] = [];
    for (const c of ["product", "region", "month"]) by = togglePick(by, c);
    by = togglePick(by, "month");
    const r = reshapeRequest(
      "group",
      picks({ by, totals: [{ agg: "avg", col: "amount" }, { agg: "sum", col: "" }, { agg: "distinct", col: "product" }] }),
    );
    expect(JSON.stringify(r)).toBe(
      '{"kind":"group","by":["product","region"],"measures":[["amount","avg"],["product","distinct"]]}',
    );
  });

  it("sends unpivot names trimmed and the switch as it stands", () => {
    const r = reshapeRequest("unpivot", picks({ ids: ["region"], values: ["Feb", "Jan"], name: " month ", value: "sales  ", skipBlank: false }));
    expect(r).toEqual({ kind: "unpivot", ids: ["region"], values: ["Feb", "Jan"], name: "month", value: "sales", skip_blank: false });
  });

  it("replaces earlier picks with all the columns not kept, in sheet order", () => {
    expect(allOthers(["region", "Jan", "Feb", "Mar"], ["region"])).toEqual(["Jan", "Feb", "Mar"]);
  });

  it.each([
    ["group", {}, "Pick a column to group by, or a column to add up."],
    ["group", { totals: [{ agg: "sum", col: "amount" }] }, null],
    ["group", { by: ["region"], totals: [] }, null],
    ["unpivot", {}, "Tick the columns to turn into rows."],
    ["unpivot", { ids: ["Jan"], values: ["Jan"], name: "" }, "A column cannot be both kept and turned into rows."],
    ["unpivot", { values: ["Jan"], name: "  ", value: "" }, "Give both new columns a name."],
    ["unpivot", { values: ["Jan"], name: "attribute ", value: "attribute" }, "The two new columns need different names."],
    ["unpivot", { values: ["Jan"] }, null],
  ] as const)("%s %j reads %s", (mode, p, sentence) => {
    expect(reshapeProblem(reshapeRequest(mode, picks(p as Partial<ReshapePicks>)))).toBe(sentence);
  });

  it("words the message line by what is known, with counts agreeing", () => {
    expect(reshapeMessage("Boom", "x", null)).toEqual({ text: "Boom", tone: "bad" });
    expect(reshapeMessage(null, "Tick the columns to turn into rows.", null).tone).toBe("warn");
    expect(reshapeMessage(null, null, null)).toEqual({ text: "Working out the result…", tone: "info" });
    expect(reshapeMessage(null, null, { cols: ["a"], rows: [], total: 1 }).text).toBe(
      "The new tab will have 1 row and 1 column. Your file is not changed.",
    );
    expect(reshapeMessage(null, null, { cols: ["a", "b", "c"], rows: [], total: 12345 }).text).toBe(
      `The new tab will have ${countText(12345)} rows and 3 columns. Your file is not changed.`,
    );
  });
});

describe("splitting a column", () => {
  it.each([
    ["Name", 2, ["Other"], ["Name 1", "Name 2"]],
    ["Name", 2, ["Name 1"], ["Name 1 (2)", "Name 2"]],
    ["Name", 2, ["name 1"], ["Name 1 (2)", "Name 2"]],
    ["Name", 2, ["NAME 1", "name 1 (2)", "Name 2"], ["Name 1 (3)", "Name 2 (2)"]],
    // An earlier new name counts as taken too.
    ["x", 2, ["x 2 (2)", "X 2"], ["x 1", "x 2 (3)"]],
  ] as const)("%s into %i beside %j gives %j", (col, parts, existing, names) => {
    expect(splitColumnNames(col, parts, existing)).toEqual(names);
  });

  it.each([
    [{ parts: 3, sample: [] }, "", "Pick what to split on"],
    [null, ", ", "Looking…"],
    [{ parts: 1, sample: [] }, " ", "Nothing to split. That separator is not in this column"],
    [{ parts: 0, sample: [] }, " ", "Nothing to split. That separator is not in this column"],
    [{ parts: 3, sample: [] }, " ", "Splits into 3 columns"],
  ] as const)("sentence of %j on %j", (preview, sep, sentence) => {
    expect(splitSentence(preview as never, sep)).toBe(sentence);
  });

  it("splits only with more than one part", () => {
    expect([null, { parts: 1, sample: [] }, { parts: 2, sample: [] }].map(canSplit)).toEqual([false, false, true]);
  });

  it("lists a handed separator that is none of the six first as custom", () => {
    expect(separatorOptions("/").map((o) => o.label)).toEqual(["custom", "comma", "space", "semicolon", "tab", "pipe", "dash"]);
    expect(separatorOptions("/")[0]!.sep).toBe("/");
    expect(separatorOptions("\t")).toEqual([...SPLIT_SEPARATORS]);
  });

  it("starts on the handed column, else the cursor's, else the first", () => {
    const cols = ["a", "b", "c"];
    expect([startColumn(cols, "c", "b"), startColumn(cols, "gone", "b"), startColumn(cols, null, null)]).toEqual(["c", "b", "a"]);
  });
});

describe("debit and credit", () => {
  const p = (x: Partial<MoneyPicks>): MoneyPicks => ({ debit: "Out", credit: "In", name: "amount", drop: true, ...x });

  it("is valid with two different columns and a name", () => {
    expect([p({}), p({ debit: "" }), p({ credit: "Out" }), p({ name: "  " })].map(moneyValid)).toEqual([true, false, false, false]);
  });

  it("words the message, a blank name reading amount", () => {
    expect(moneyMessage(null, p({ debit: "" })).text).toBe("Pick the column money goes out of and the one it comes into.");
    expect(moneyMessage(null, p({ credit: "Out" })).text).toBe("Pick two different columns.");
    expect(moneyMessage(null, p({ name: " " })).text).toBe("amount will be In minus Out, so money out reads as a negative number.");
    expect(moneyMessage(null, p({ name: " net " })).text).toBe("net will be In minus Out, so money out reads as a negative number.");
    expect(moneyMessage("No", p({}))).toEqual({ text: "No", tone: "bad" });
  });

  it("quotes every name in the preview query", () => {
    expect(moneyPreviewSql(p({ debit: 'Paid "out"', credit: "In", name: " net sum " }), "E")).toBe(
      'SELECT "Paid ""out""", "In", E AS "net sum" FROM view LIMIT 8',
    );
  });

  it("makes one step with the switch off and add, drop, drop with it on", () => {
    expect(moneySteps(p({ drop: false, name: " net " }), "E")).toEqual([{ type: "add_column", name: "net", expr: "E" }]);
    expect(moneySteps(p({}), "E")).toEqual([
      { type: "add_column", name: "amount", expr: "E" },
      { type: "drop_column", col: "Out" },
      { type: "drop_column", col: "In" },
    ]);
  });

  const fakeApi = (refuse: number) => {
    const sent: Op[] = [];
    const send = async (op: Op) => {
      if (sent.length === refuse) throw new Error("Error: A column named amount already exists");
      sent.push(op);
    };
    return { sent, send };
  };

  it("drops nothing when the add is refused", async () => {
    const f = fakeApi(0);
    const failed = await sendInTurn(moneySteps(p({}), "E"), f.send);
    expect(f.sent).toEqual([]);
    expect(failed).toContain("already exists");
    expect(failed).not.toContain("kept");
  });

  it("keeps the steps made when the second drop is refused and says so", async () => {
    const f = fakeApi(2);
    const failed = await sendInTurn(moneySteps(p({}), "E"), f.send);
    expect(f.sent.map((o) => o.type)).toEqual(["add_column", "drop_column"]);
    expect(failed).toMatch(/The 2 steps before it were kept; undo them from the Timeline/);
  });

  it("answers null when every step is made", async () => {
    const f = fakeApi(-1);
    expect(await sendInTurn(moneySteps(p({}), "E"), f.send)).toBeNull();
    expect(f.sent).toHaveLength(3);
  });
});
