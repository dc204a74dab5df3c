import { describe, expect, it } from "vitest";
import {
  choiceBlocker,
  choicesFor,
  columnMode,
  fillsListedOnly,
  fixCount,
  fixOp,
  fixTargets,
  fixTitle,
  hiddenText,
  moneyOffered,
  newValue,
  problemGroups,
  trimOffered,
  visibleRows,
  type ChoiceId,
  type Mode,
} from "../../src/values/choices";
import {
  cappedNote,
  emailClean,
  examplesText,
  fixBlocker,
  fixOutcome,
  fixValue,
  ipWithoutPort,
  looksLikeEmail,
  looksLikeIp,
  looksLikeMoney,
  moneyFix,
  moneyText,
  notNumberNote,
  numbersShare,
  pageRange,
  planSentence,
  problemBadge,
  problemHeadline,
  problemHint,
  problemListText,
  rogueKey,
  tooManyToDelete,
  TOO_MANY_TO_DELETE,
  type BadRow,
  type NumberPlan,
} from "../../src/values/rules";

const row = (rid: number, text: string, kind = "non_numeric", why: string | null = null): BadRow => ({
  pos: rid - 1,
  rid,
  text,
  kind,
  why,
});
const plan = (p: Partial<NumberPlan> = {}): NumberPlan => ({ col: "price", bad: 3, convertible: 0, ...p });

describe("the local cleaners", () => {
  it.each([
    ["($1,234.50)", "-1234.50"],
    ["1,234", "1234"],
    ["$1,200.50", "1200.50"],
    ["€ 12", "12"],
    ["£1,000,000", "1000000"],
    ["¥5", "5"],
    ["₹ 3,500.25", "3500.25"],
    ["(300)", "-300"],
    ["-1,234", "-1234"],
    ["12,34", "12,34"], // not grouping by threes: kept, it holds a digit
    ["12 apples", "12 apples"],
    ["abc1", "abc1"],
    ["N/A", ""],
    ["", ""],
  ])("moneyText(%j) is %j", (text, want) => expect(moneyText(text)).toBe(want));

  it.each([
    ["$70,000", "70000"],
    ["(300)", "-300"],
    ["1234", null], // already a number: nothing to fix
    ["12 apples", null],
    ["N/A", null],
  ])("moneyFix(%j) is %j", (text, want) => expect(moneyFix(text)).toBe(want));

  it.each([
    ["10.0.0.1:8080", "10.0.0.1"],
    [" 192.168.1.20:443 ", "192.168.1.20"],
    ["[::1]:443", "::1"],
    ["[fe80::1]", "fe80::1"],
    ["host.example.com:8080", "host.example.com:8080"],
    ["10.0.0.1", "10.0.0.1"],
    ["1.2.3:80", "1.2.3:80"],
  ])("ipWithoutPort(%j) is %j", (text, want) => expect(ipWithoutPort(text)).toBe(want));

  it.each([
    ["  MAILTO:Ann.Lee@Example.COM ", "ann.lee@example.com"],
    ["mailto:bo@x.org", "bo@x.org"],
    ["Bo@X.org", "bo@x.org"],
    ["no-at-sign", "no-at-sign"],
  ])("emailClean(%j) is %j", (text, want) => expect(emailClean(text)).toBe(want));
});

describe("the wording of a column's problems", () => {
  it("gives each row's badge and tip", () => {
    expect(problemBadge(row(1, "$5", "currency"))).toEqual({
      badge: "Money format",
      cls: "rj-code-long",
      tip: "Price formatting ($ or commas)",
    });
    expect(problemBadge(row(1, "x", "port", "Has :8080 on the end")).tip).toBe("Has :8080 on the end");
    expect(problemBadge(row(1, "", "blank")).tip).toBe("Blank value");
    expect(problemBadge(row(1, "??", "strange"))).toEqual({
      badge: "Unreadable",
      cls: "rj-code-other",
      tip: 'Flagged value: "??"',
    });
    expect(problemBadge(row(1, "x", "toString")).badge).toBe("Unreadable");
  });

  it.each([
    ["price", 0, "number", "Every value in price is already a number."],
    ["price", 0, null, "Every value in price is already a number."],
    ["host", 0, "ip", "Every value in host is already clean."],
    ["price", 1, "number", "1 value in price is not a number"],
    ["price", 2, "number", "2 values in price are not numbers"],
    ["host", 1, "ip", "1 value in host is not a valid IP address"],
    ["host", 3, "ip", "3 values in host are not valid IP addresses"],
    ["mail", 1, "email", "1 value in mail is not a valid email address"],
    ["mail", 2, "email", "2 values in mail are not valid email addresses"],
    ["id", 1, "uuid", "1 value in id is not a valid ID"],
    ["id", 2, "uuid", "2 values in id are not valid IDs"],
    ["when", 1, "date", "1 value in when is not a date"],
    ["when", 2, "date", "2 values in when are not dates"],
    ["note", 1, "text", "1 value in note looks out of place"],
    ["note", 2, "colour", "2 values in note look out of place"],
    ["price", 1234, "number", "1,234 values in price are not numbers"],
  ])("problemHeadline(%j, %j, %j)", (col, n, kind, want) => expect(problemHeadline(col, n, kind)).toBe(want));

  it("hints by kind and shares the numbers", () => {
    expect(problemHint("ip")).toBe("Ports, host names, placeholders and numbers out of range.");
    expect(problemHint("email")).toBe("Missing @ signs, mailto: prefixes, bad domains and placeholders.");
    expect(problemHint("uuid")).toBe("IDs that are cut short, all zeros, or placeholders.");
    expect(problemHint("text")).toBe("Numbers, lone symbols, placeholders and stray spaces.");
    expect(problemHint("date")).toBe("Values that cannot be read as a date.");
    expect(problemHint("number")).toBe("Words, placeholders and symbols where a number should be.");
    expect(numbersShare(10, 1)).toBe("9 of 10 values are numbers. 1 is not.");
    expect(numbersShare(2000, 1500)).toBe("500 of 2,000 values are numbers. 1,500 are not.");
    expect(numbersShare(3, 5)).toBe("0 of 3 values are numbers. 5 are not.");
    expect(cappedNote(true)).toBe("Showing the first 1,000.");
    expect(cappedNote(false)).toBeNull();
    expect(pageRange(100, 200, 1500)).toBe("101 to 200 of 1,500");
    expect(rogueKey([{ col: "a", bad: 2 }, { col: "b", bad: 10 }])).toBe("a:2|b:10");
    expect(examplesText([{ text: "N/A", count: 3 }, { text: "", count: 1200 }])).toBe('"N/A" (3), (blank) (1,200)');
    expect(hiddenText(1, "price")).toBe("1 problem value in price is hidden by a filter. Remove the filter to see it.");
    expect(hiddenText(4, "price")).toBe("4 problem values in price are hidden by a filter. Remove the filter to see them.");
  });
});

describe("what kind of column it is", () => {
  it.each([
    ["unit_price", [], true],
    ["Balance", [], true],
    ["name", [row(1, "€5", "non_numeric")], true],
    ["name", [row(1, "5", "currency")], true],
    ["name", [row(1, "N/A")], false],
  ])("looksLikeMoney(%j) is %j", (col, rows, want) => expect(looksLikeMoney(col, rows as BadRow[])).toBe(want));

  it.each([
    ["host_ip", "text", [], true],
    ["IPv4", "text", [], true],
    ["server_host", "text", [], true],
    ["mac_addr", "text", [], true],
    ["value", "ip", [], true],
    ["value", "text", [row(1, "1.2.3.4:80", "port")], true],
    ["value", "text", [row(1, "1.2.3", "invalid_ip")], true],
    // letters inside a word, and addresses of mail, are not machines
    ["description", "text", [], false],
    ["shipping_cost", "number", [], false],
    ["email_address", "email", [], false],
  ])("looksLikeIp(%j, %j) is %j", (col, kind, rows, want) =>
    expect(looksLikeIp(col, kind, rows as BadRow[])).toBe(want),
  );

  it.each([
    ["email", "text", [], true],
    ["contact_mail", "text", [], true],
    ["value", "email", [], true],
    ["value", "text", [row(1, "mailto:a@b.c", "mailto")], true],
    ["value", "text", [row(1, "a@", "invalid_email")], true],
    ["value", "text", [], false],
  ])("looksLikeEmail(%j, %j) is %j", (col, kind, rows, want) =>
    expect(looksLikeEmail(col, kind, rows as BadRow[])).toBe(want),
  );

  it.each<[string, string | null, BadRow[], boolean, Mode]>([
    ["host_ip", "text", [], false, "ip"],
    ["contact", "email", [], true, "email"],
    ["price", "number", [], false, "number"],
    ["price", null, [], false, "number"],
    ["note", "text", [], true, "number"],
    ["note", "text", [], false, "other"],
    ["when", "date", [], false, "other"],
  ])("columnMode(%j, %j, forced %j)", (col, kind, rows, forced, want) =>
    expect(columnMode(col, plan({ archetype: kind }), rows, forced)).toBe(want),
  );

  it("offers money only in number mode with a money text, and trimming only outside the modes", () => {
    const rows = [row(1, "$1,200.50"), row(2, "N/A")];
    expect(moneyOffered("number", "price", rows)).toBe(true);
    expect(moneyOffered("number", "price", [row(2, "N/A")])).toBe(false);
    expect(moneyOffered("other", "price", rows)).toBe(false);
    expect(trimOffered("other", plan({ categories: [{ id: "whitespace", label: "Spaces", count: 1 }] }), [])).toBe(true);
    expect(trimOffered("other", plan(), [row(1, " a ", "whitespace")])).toBe(true);
    expect(trimOffered("number", plan(), [row(1, " a ", "whitespace")])).toBe(false);
    expect(choicesFor("ip", false, false)).toEqual(["ip", "blank", "delete", "value"]);
    expect(choicesFor("email", false, false)).toEqual(["email", "blank", "delete", "value"]);
    expect(choicesFor("number", true, false)).toEqual(["money", "blank", "zero", "delete", "value"]);
    expect(choicesFor("number", false, true)).toEqual(["blank", "zero", "delete", "value"]);
    expect(choicesFor("other", false, true)).toEqual(["blank", "trim", "delete", "value"]);
  });
});

describe("a fix on a number column", () => {
  it("words the outcome and the value that replaces what is not a number", () => {
    expect(fixValue("zero", "x")).toBe("0");
    expect(fixValue("value", "n/a")).toBe("n/a");
    expect(fixValue("blank", "x")).toBe("");
    expect(fixValue(null, "x")).toBe("");
    expect(fixOutcome(null, "blank", "")).toBeNull();
    expect(fixOutcome(plan({ bad: 0 }), "blank", "")).toBeNull();
    expect(fixOutcome(plan({ error: "No." }), "blank", "")).toBeNull();
    expect(fixOutcome(plan(), null, "")).toBe("Choose what happens to the values that are not numbers.");
    expect(fixOutcome(plan({ bad: 1 }), "blank", "")).toBe("1 value becomes blank.");
    expect(fixOutcome(plan(), "zero", "")).toBe("3 values become 0.");
    expect(fixOutcome(plan(), "value", "-1")).toBe('3 values become "-1".');
    expect(fixOutcome(plan(), "value", "")).toBe("Type the replacement value.");
    expect(fixOutcome(plan({ bad: 1 }), "delete", "")).toBe("1 row is deleted.");
    expect(fixOutcome(plan({ bad: 2500 }), "delete", "")).toBe("2,500 rows are deleted.");
    expect(planSentence(null, "Lost.")).toBe("Lost.");
    expect(planSentence(null, null)).toBe("Reading your column…");
    expect(planSentence(plan({ error: "Bad column." }), null)).toBe("Bad column.");
    expect(planSentence(plan({ bad: 0 }), null)).toBe("Every value in price is already a number.");
    expect(planSentence(plan({ says: "3 words." }), null)).toBe("3 words.");
    expect(notNumberNote(plan({ mostly_bad: true }))).toBe("This does not look like a number column.");
    expect(notNumberNote(plan({ mostly_bad: true, error: "x" }))).toBeNull();
    expect(tooManyToDelete({ total: 5000, capped: true, rows: [] })).toBe(TOO_MANY_TO_DELETE);
    expect(tooManyToDelete({ total: 5, capped: false, rows: [] })).toBeNull();
  });

  const capped = { total: 5000, capped: true, rows: [] };
  const listed = { total: 3, capped: false, rows: [] };
  it.each([
    ["an error first", [plan(), "Lost.", listed, "blank", ""], "Lost."],
    ["no plan", [null, null, null, "blank", ""], "Still reading your column."],
    ["the plan's error", [plan({ error: "Bad column." }), null, listed, "blank", ""], "Bad column."],
    ["nothing bad but convertible", [plan({ bad: 0, convertible: 12 }), null, listed, null, ""], null],
    ["nothing bad at all", [plan({ bad: 0 }), null, listed, "blank", ""], "Every value in price is already a number."],
    ["no choice", [plan(), null, listed, null, ""], "Choose what happens to the values that are not numbers."],
    ["replace without a value", [plan(), null, listed, "value", ""], "Type the replacement value."],
    ["delete, capped", [plan(), null, capped, "delete", ""], TOO_MANY_TO_DELETE],
    ["delete before the rows", [plan(), null, null, "delete", ""], "Still reading those rows."],
    ["a zero", [plan(), null, capped, "zero", ""], null],
  ] as const)("fixBlocker: %s", (_, args, want) =>
    expect(fixBlocker(...(args as unknown as Parameters<typeof fixBlocker>))).toBe(want),
  );

  it("copies the rows with what each became", () => {
    const rows = [row(1, "N/A"), row(2, "$5"), row(3, "x")];
    expect(problemListText(rows, { 1: "0" }, new Set([2]))).toBe(
      "Row\tRogue Value\tFixed Value\n1\tN/A\t0\n2\t$5\tfixed\n3\tx\t",
    );
  });
});

describe("the fix panel's choices", () => {
  const rows = [row(1, "$1,200.50"), row(2, "(300)"), row(3, "N/A", "placeholder"), row(4, "", "blank")];
  const list = { total: 4, capped: false, rows };

  it("groups by category, else by example, with a lone group left out", () => {
    const byKind = problemGroups(
      plan({
        categories: [
          { id: "placeholder", label: "p", count: 1 },
          { id: "odd_thing", label: "Odd", count: 2 },
        ],
      }),
    );
    expect(byKind.map((g) => [g.label, g.count, g.by])).toEqual([
      ["Placeholder", 1, "kind"],
      ["Odd", 2, "kind"],
    ]);
    const byText = problemGroups(
      plan({
        categories: [{ id: "non_numeric", label: "x", count: 3 }],
        examples: [
          { text: "N/A", count: 2 },
          { text: "", count: 1 },
        ],
      }),
    );
    expect(byText.map((g) => g.label)).toEqual(["“N/A”", "Empty"]);
    expect(problemGroups(plan({ examples: [{ text: "N/A", count: 3 }] }))).toEqual([]);
  });

  it("narrows rows by group and search, and picks the targets", () => {
    const [placeholders] = problemGroups(
      plan({
        categories: [
          { id: "placeholder", label: "p", count: 1 },
          { id: "non_numeric", label: "n", count: 2 },
        ],
      }),
    );
    expect(visibleRows(rows, placeholders!, "", {}).map((r) => r.rid)).toEqual([3]);
    expect(visibleRows(rows, null, " 300 ", {}).map((r) => r.rid)).toEqual([2]);
    expect(visibleRows(rows, null, "4", {}).map((r) => r.rid)).toEqual([4]); // the row number
    expect(visibleRows(rows, null, "zz", { 1: "ZZ top" }).map((r) => r.rid)).toEqual([1]);
    const none = new Set<number>();
    expect(fixTargets(rows, rows, new Set([2, 3]), null, none)).toEqual({ scope: "ticked", rows: [rows[1], rows[2]] });
    const visible = visibleRows(rows, null, "a", {});
    expect(fixTargets(rows, visible, none, placeholders!, new Set([3]))).toEqual({ scope: "group", rows: [] });
    expect(fixTargets(rows, visible, none, null, new Set([1])).scope).toBe("column");
    expect(fixTargets(rows, visible, none, null, new Set([1])).rows.map((r) => r.rid)).toEqual([2, 3, 4]);
  });

  it.each<[Mode, ChoiceId, string, string, string]>([
    ["number", "blank", "$1,200.50", "", "1200.50"],
    ["number", "blank", "N/A", "", ""],
    ["number", "zero", "(300)", "", "-300"],
    ["number", "zero", "N/A", "", "0"],
    ["number", "value", "N/A", "-1", "-1"],
    ["number", "money", "($1,234.50)", "", "-1234.50"],
    ["other", "blank", "$5", "", ""],
    ["other", "trim", "  a b ", "", "a b"],
    ["ip", "ip", "[::1]:8080", "", "::1"],
    ["ip", "ip", "10.0.0.1:443", "", "10.0.0.1"],
    ["email", "email", "MAILTO:A@B.C", "", "a@b.c"],
    ["email", "value", "x", "y@z.org", "y@z.org"],
  ])("in %s mode %s turns %j into %j", (mode, choice, text, typed, want) =>
    expect(newValue(mode, choice, text, typed)).toBe(want),
  );

  it("records on chosen rows a fill or a delete, and on the whole column the back end's step", () => {
    const two = [rows[0]!, rows[2]!];
    expect(fixOp("ticked", "number", "blank", "price", two, "")).toEqual({
      type: "fill",
      col: "price",
      cells: [
        [1, "1200.50"],
        [3, ""],
      ],
    });
    expect(fixOp("group", "number", "delete", "price", two, "")).toEqual({ type: "delete_rows", rids: [1, 3] });
    expect(fixOp("column", "number", "zero", "price", rows, "")).toEqual({ type: "to_number", col: "price", bad: "0" });
    expect(fixOp("column", "number", "value", "price", rows, "-1")).toEqual({ type: "to_number", col: "price", bad: "-1" });
    expect(fixOp("column", "number", "blank", "price", rows, "")).toEqual({ type: "to_number", col: "price", bad: "" });
    expect(fixOp("column", "number", "delete", "price", rows, "")).toEqual({ type: "delete_rows", rids: [1, 2, 3, 4] });
    for (const [choice, how] of [
      ["money", "currency"],
      ["ip", "ip"],
      ["email", "email"],
      ["trim", "trim"],
    ] as const)
      expect(fixOp("column", "other", choice, "c", rows, "")).toEqual({ type: "clean", col: "c", how });
    expect(fixOp("column", "other", "value", "c", two, "none")).toEqual({
      type: "fill",
      col: "c",
      cells: [
        [1, "none"],
        [3, "none"],
      ],
    });
  });

  it("counts what changes, the listed rows only where a capped column is filled", () => {
    const p = plan({ bad: 5000, convertible: 20 });
    const cappedList = { total: 5000, capped: true, rows };
    expect(fixCount("column", "number", "zero", p, cappedList, rows)).toBe(5020);
    expect(fixCount("column", "other", "blank", p, cappedList, rows)).toBe(4);
    expect(fixCount("column", "other", null, p, cappedList, rows)).toBe(4);
    expect(fixCount("column", "other", "trim", p, cappedList, rows)).toBe(5000);
    expect(fixCount("column", "other", "blank", p, list, rows)).toBe(5000);
    expect(fixCount("ticked", "number", "zero", p, cappedList, rows.slice(0, 2))).toBe(2);
    expect(fillsListedOnly("column", "other", "blank", cappedList)).toBe(true);
    expect(fillsListedOnly("column", "other", "trim", cappedList)).toBe(false);
    expect(fillsListedOnly("column", "number", "blank", cappedList)).toBe(false);
    expect(fillsListedOnly("column", "other", "blank", list)).toBe(false);
    expect(fixTitle("ticked", 1, null)).toBe("Fix the 1 value you ticked");
    expect(fixTitle("group", 3, problemGroups(plan({ examples: [{ text: "N/A", count: 3 }, { text: "x", count: 1 }] }))[0]!)).toBe(
      "Fix the 3 values in “N/A”",
    );
    expect(fixTitle("column", 1000, null)).toBe("Fix all 1,000 values");
  });

  it("blocks a choice with the sentence that says why", () => {
    const base = {
      scope: "column" as const, mode: "other" as Mode, col: "note", plan: plan({ archetype: "text" }), error: null,
      rows: list, reading: false, targets: rows, typed: "",
    };
    expect(choiceBlocker({ ...base, choice: "blank", reading: true })).toBe("Still reading your column.");
    expect(choiceBlocker({ ...base, choice: "blank" })).toBeNull();
    expect(choiceBlocker({ ...base, choice: "value" })).toBe("Type the replacement value.");
    expect(choiceBlocker({ ...base, choice: "delete", rows: { ...list, capped: true } })).toBe(TOO_MANY_TO_DELETE);
    expect(choiceBlocker({ ...base, choice: "blank", plan: null })).toBe("Still reading your column.");
    expect(choiceBlocker({ ...base, choice: "blank", plan: plan({ bad: 0 }), rows: { total: 0, capped: false, rows: [] } })).toBe(
      "Nothing in note needs fixing.",
    );
    expect(choiceBlocker({ ...base, mode: "ip", choice: "ip", targets: [] })).toBe("Nothing here to clean.");
    expect(choiceBlocker({ ...base, mode: "number", choice: "delete", rows: { ...list, capped: true } })).toBe(
      TOO_MANY_TO_DELETE,
    );
    expect(choiceBlocker({ ...base, mode: "number", choice: "zero", rows: { ...list, capped: true } })).toBeNull();
    expect(choiceBlocker({ ...base, scope: "ticked", choice: "delete", rows: { ...list, capped: true } })).toBeNull();
    expect(choiceBlocker({ ...base, scope: "group", choice: "blank", targets: [] })).toBe("Nothing here to clean.");
    expect(choiceBlocker({ ...base, scope: "ticked", choice: "value" })).toBe("Type the replacement value.");
  });
});
