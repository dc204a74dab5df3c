import { describe, expect, it } from "vitest";
import {
  SAFE_HARBOR,
  batesNumber,
  harborStart,
  readDigits,
  readStart,
  runCompliance,
  splitTerms,
  type Message,
} from "../../src/privacy/compliance";

describe("Bates numbers", () => {
  it.each([
    ["PROD_", 1, 8, "", "PROD_00000001"],
    ["", 998, 3, "", "998"],
    // A number longer than the digits is kept whole.
    ["", 5997, 3, "", "5997"],
    ["ACME-", 42, 1, "-CONF", "ACME-42-CONF"],
  ])("%j %d %d %j", (prefix, n, digits, suffix, text) => {
    expect(batesNumber(prefix, n, digits, suffix)).toBe(text);
  });

  it.each([
    ["1", 1],
    ["998", 998],
    ["0", 1],
    ["-5", 1],
    ["", 1],
    ["abc", 1],
    ["12.7", 12],
  ])("start %j reads %d", (text, n) => {
    expect(readStart(text)).toBe(n);
  });

  it.each([
    ["8", 8],
    ["25", 20],
    ["20", 20],
    ["0", 1],
    ["x", 1],
    ["", 1],
  ])("digits %j read %d", (text, n) => {
    expect(readDigits(text)).toBe(n);
  });
});

describe("Safe Harbor starting columns", () => {
  it("starts each rule on the first column whose name holds one of its words", () => {
    const headers = ["id", "Patient_ZIP", "admit_date", "age_years"];
    expect(SAFE_HARBOR.map((r) => harborStart(headers, r))).toEqual(["Patient_ZIP", "admit_date", "age_years"]);
    expect(SAFE_HARBOR.map((r) => harborStart(["DOB", "Postal Code", "Years Served"], r))).toEqual([
      "Postal Code",
      "DOB",
      "Years Served",
    ]);
    expect(SAFE_HARBOR.map((r) => harborStart(["name", "amount"], r))).toEqual(["", "", ""]);
  });

  it("masks with the rule's mode and says so", () => {
    expect(SAFE_HARBOR.map((r) => [r.mode, r.success("zip")])).toEqual([
      ["zip3", "Postcodes in zip cut to 3 digits."],
      ["year", "Dates in zip cut to the year."],
      ["age_bracket", "Ages in zip grouped into bands."],
    ]);
  });
});

describe("the term list", () => {
  it.each([
    ["Jane Doe\nPROJECT HERON, Northwind", ["Jane Doe", "PROJECT HERON", "Northwind"]],
    [" a ,, b \r\n\r\n c,", ["a", "b", "c"]],
    ["  \n , ", []],
  ])("%j", (text, terms) => {
    expect(splitTerms(text)).toEqual(terms);
  });
});

describe("runCompliance", () => {
  const host = () => {
    const log: string[] = [];
    return {
      log,
      setBusy: (b: boolean) => void log.push(`busy ${b}`),
      setMessage: (m: Message | null) => void log.push(m ? `${m.ok ? "good" : "bad"} ${m.text}` : "clear"),
      refresh: async () => void log.push("refresh"),
    };
  };

  it("runs the action, refreshes the root, then shows the success text", async () => {
    const h = host();
    expect(await runCompliance(async () => void h.log.push("action"), "Done.", h)).toBe(true);
    expect(h.log).toEqual(["busy true", "clear", "action", "refresh", "good Done.", "busy false"]);
  });

  it("shows a failure in the message line without refreshing", async () => {
    const h = host();
    expect(await runCompliance(() => Promise.reject("The prefix cannot hold a quotation mark."), "Done.", h)).toBe(false);
    expect(h.log).toEqual(["busy true", "clear", "bad The prefix cannot hold a quotation mark.", "busy false"]);
  });
});
