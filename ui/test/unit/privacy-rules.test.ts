import { describe, expect, it } from "vitest";
import {
  applyMasks,
  chipLabel,
  classifyGdpr,
  classifyHipaa,
  classifyLegal,
  maskCountText,
  maskPreview,
  maskRows,
  pickRules,
  redactionLogText,
  type MaskRow,
  type PiiColumn,
} from "../../src/privacy/rules";

const col = (name: string, over: Partial<PiiColumn> = {}): PiiColumn => ({
  col: name,
  kind: null,
  label: "",
  mode: "",
  samples: [],
  masked: null,
  locked: false,
  ...over,
});

describe("pickRules", () => {
  it.each([
    [["Patient_ID", "email"], "hipaa"],
    [["notes", "Admission Date"], "hipaa"],
    [["Opposing Counsel", "amount"], "legal"],
    // Health words come before legal ones.
    [["plaintiff", "diagnosis"], "hipaa"],
    [["name", "email", "zip"], "gdpr"],
    [[], "gdpr"],
  ])("%j starts on %s", (names, rules) => {
    expect(pickRules((names as string[]).map((n) => ({ col: n })))).toBe(rules);
  });
});

describe("the GDPR classifier", () => {
  it.each([
    // [name, kind, back end's label, proposed mode, expected]
    ["Customer", null, "", "", { mode: "initials", label: "Names" }],
    ["x", "person_name", "Person name", "", { mode: "initials", label: "Person name" }],
    ["x", "person_name", "Not personal", "", { mode: "initials", label: "Names" }],
    ["E-Mail", null, "", "", { mode: "email", label: "Email" }],
    // The normalised name of cancelled_at holds "cell".
    ["cancelled_at", null, "", "", { mode: "last4", label: "Phone" }],
    ["Date of Birth", null, "", "", { mode: "year", label: "Birth date" }],
    ["zip", null, "", "", { mode: "full", label: "Address" }],
    ["IBAN", null, "", "", { mode: "last4", label: "Bank account" }],
    ["card_no", null, "", "", { mode: "last4", label: "Payment card" }],
    ["x", "aadhaar", "", "", { mode: "last4", label: "National ID" }],
    ["IP", null, "", "", { mode: "network", label: "IP address" }],
    ["x", "ip_address", "", "", { mode: "network", label: "IP address" }],
    // The first row that matches wins: "client" names a person, "address" a place.
    ["client_ip", null, "", "", { mode: "initials", label: "Names" }],
    ["ip_address", null, "", "", { mode: "full", label: "Address" }],
    ["MAC", null, "", "", { mode: "full", label: "MAC address" }],
    ["x", "npi", "Provider number", "hash", { mode: "hash", label: "Provider number" }],
    ["x", "cusip", "", "", { mode: "full", label: "Identifier" }],
    ["ship", null, "", "", null],
    // "ip" and "mac" match only as the whole name.
    ["tip_amount", null, "", "", null],
    ["machine", null, "", "", null],
  ] as const)("%s (%s)", (name, kind, label, mode, expected) => {
    expect(classifyGdpr(col(name, { kind, label, mode }))).toEqual(expected);
  });
});

describe("the HIPAA classifier", () => {
  it.each([
    ["patient_id", null, { mode: "initials", label: "PHI: Name" }],
    ["Patient ZIP", null, { mode: "initials", label: "PHI: Name" }],
    ["zip_code", null, { mode: "zip3", label: "PHI: Safe Harbor 3-Digit ZIP" }],
    ["County", null, { mode: "full", label: "PHI: Geographic" }],
    ["age_years", null, { mode: "age_bracket", label: "PHI: Age Banding (HIPAA § 164.514)" }],
    ["x", "health_date", { mode: "year", label: "PHI: Date" }],
    ["discharge", null, { mode: "year", label: "PHI: Date" }],
    ["Social", null, { mode: "last4", label: "PHI: SSN" }],
    ["npi_number", null, { mode: "last4", label: "PHI: National Provider ID (NPI)" }],
    ["ProviderID", null, { mode: "initials", label: "PHI: Name" }],
    ["MRN", null, { mode: "last4", label: "PHI: MRN" }],
    ["pt_id", null, { mode: "last4", label: "PHI: Patient ID" }],
    ["member_id", null, { mode: "last4", label: "PHI: Health Plan" }],
    ["acct", null, { mode: "last4", label: "PHI: Account" }],
    ["fax", null, { mode: "last4", label: "PHI: Phone/Fax" }],
    ["mail", null, { mode: "email", label: "PHI: Email" }],
    ["ip", null, { mode: "network", label: "PHI: IP Address" }],
    ["VIN", null, { mode: "full", label: "PHI: Device/Vehicle" }],
    ["x", "iban", { mode: "full", label: "PHI: IBAN" }],
    ["x", "cusip", { mode: "full", label: "PHI: Identifier" }],
    ["notes", null, null],
  ] as const)("%s (%s)", (name, kind, expected) => {
    expect(classifyHipaa(col(name, { kind, label: kind === "iban" ? "IBAN" : "" }))).toEqual(expected);
  });
});

describe("the Legal classifier", () => {
  it.each([
    ["Paralegal", null, { mode: "initials", label: "Privilege: Attorney-Client (FRCP 26(b)(5))" }],
    ["attorney_notes", null, { mode: "initials", label: "Privilege: Attorney-Client (FRCP 26(b)(5))" }],
    ["Work Product", null, { mode: "full", label: "Privilege: Work Product (FRCP 26(b)(3))" }],
    ["mediation", null, { mode: "full", label: "Privilege: Settlement / Compromise (FRE 408)" }],
    ["EIN", null, { mode: "last4", label: "Confidential: Taxpayer ID (FRCP 5.2(a)(1))" }],
    ["wire_ref", null, { mode: "last4", label: "Confidential: Financial Account (FRCP 5.2(a)(4))" }],
    // "routing" holds "tin".
    ["routing", null, { mode: "last4", label: "Confidential: Taxpayer ID (FRCP 5.2(a)(1))" }],
    ["x", "cusip", { mode: "full", label: "Confidential: CUSIP Identifier" }],
    ["isin", null, { mode: "full", label: "Confidential: ISIN Identifier" }],
    ["dob", null, { mode: "year", label: "Confidential: Date of Birth (FRCP 5.2(a)(2))" }],
    ["child", null, { mode: "initials", label: "Confidential: Minor Name (FRCP 5.2(a)(3))" }],
    ["deponent", null, { mode: "initials", label: "Confidential: Party / Witness Identity" }],
    ["email", null, { mode: "email", label: "Confidential: Email Communication" }],
    ["cell", null, { mode: "last4", label: "Confidential: Telecommunications" }],
    ["x", "ip_address", { mode: "full", label: "Confidential: Identifier" }],
    ["name", null, null],
  ] as const)("%s (%s)", (name, kind, expected) => {
    expect(classifyLegal(col(name, { kind }))).toEqual(expected);
  });

  it("keeps a masked column's mode and the back end's label, else the set's word", () => {
    const masked = col("memo", { masked: "hash" });
    expect(classifyGdpr(masked)).toEqual({ mode: "hash", label: "Personal" });
    expect(classifyHipaa(masked)).toEqual({ mode: "hash", label: "PHI" });
    expect(classifyLegal(masked)).toEqual({ mode: "hash", label: "Privileged" });
    expect(classifyHipaa(col("email", { masked: "full", label: "Email address" }))).toEqual({
      mode: "full",
      label: "Email address",
    });
  });
});

describe("maskRows", () => {
  const scan = [
    col("patient_name", { kind: "person_name", label: "Person name", samples: ["Ann Lee"] }),
    col("email", { kind: "email", label: "Email", samples: ["ann@example.org", "b@x"] }),
    col("ward", { samples: ["3"] }),
    col("memo", { masked: "hash" }),
    col("policy_code", { locked: true, masked: "full", label: "" }),
    col("notes", { locked: true }),
  ];

  it("lists matches, masked and locked columns in scan order", () => {
    expect(maskRows(scan, "hipaa")).toEqual([
      { col: "patient_name", kind: "person_name", label: "PHI: Name", mode: "initials", sample: "Ann Lee", masked: null, included: true, locked: false },
      { col: "email", kind: "email", label: "PHI: Email", mode: "email", sample: "ann@example.org", masked: null, included: true, locked: false },
      { col: "memo", kind: null, label: "PHI", mode: "hash", sample: null, masked: "hash", included: true, locked: false },
      // "policy" is a health plan word, but the column keeps the mask in force.
      { col: "policy_code", kind: null, label: "PHI", mode: "full", sample: null, masked: "full", included: true, locked: true },
      { col: "notes", kind: null, label: "PHI", mode: "full", sample: null, masked: null, included: true, locked: true },
    ]);
  });

  it("labels and modes each set its own way", () => {
    const pick = (rules: "gdpr" | "legal") => maskRows(scan, rules).map((r) => [r.col, r.label, r.mode]);
    expect(pick("gdpr")).toEqual([
      ["patient_name", "Person name", "initials"],
      ["email", "Email", "email"],
      ["memo", "Personal", "hash"],
      ["policy_code", "Personal", "full"],
      ["notes", "Personal", "full"],
    ]);
    expect(pick("legal")).toEqual([
      ["patient_name", "Confidential: Party / Witness Identity", "initials"],
      ["email", "Confidential: Email Communication", "email"],
      ["memo", "Privileged", "hash"],
      ["policy_code", "Privileged", "full"],
      ["notes", "Privilege", "full"],
    ]);
  });
});

describe("chipLabel", () => {
  it.each([
    ["PHI: Name", "Name"],
    ["PHI: SSN", "SSN"],
    ["PHI: Safe Harbor 3-Digit ZIP", "Safe harbor 3-digit ZIP"],
    ["PHI: Age Banding (HIPAA § 164.514)", "Age banding"],
    ["Privilege: Attorney-Client (FRCP 26(b)(5))", "Attorney-client"],
    ["PHI: National Provider ID (NPI)", "National provider ID"],
    ["PHI: IP Address", "IP address"],
    ["Confidential: CUSIP Identifier", "CUSIP identifier"],
    ["MAC address", "MAC address"],
    ["Email", "Email"],
    // "zipper" is not the word zip.
    ["zipper code", "Zipper code"],
    // Nothing left: the label as it is.
    ["PHI:", "PHI:"],
    ["(x)", "(x)"],
  ])("%s → %s", (label, chip) => {
    expect(chipLabel(label)).toBe(chip);
  });
});

describe("maskPreview", () => {
  it.each([
    ["email", "ann.lee@example.org", "a****@example.org"],
    ["email", "@example.org", "****"],
    ["email", "no-at-sign", "****"],
    ["last4", "4111111111111111", "************1111"],
    ["last4", "1234", "****"],
    ["last4", "12345", "*2345"],
    ["initials", "  John   Ronald Doe ", "J*** R***** D**"],
    ["initials", "A", "A"],
    ["year", "1987-06-05", "1987-**-**"],
    ["year", "1987/06/05", "1987-**-**"],
    ["year", "05/06/1987", "1987-**-**"],
    ["year", "June 1987", "*********"],
    ["network", "192.168.10.7", "192.168.*.*"],
    ["network", "fe80::1", "*******"],
    ["first", "a", "a"],
    ["first", "alice", "a****"],
    ["shift", "2024-01-10", "2024-01-24"],
    ["shift", " 2024-02-20 ", "2024-03-05"],
    ["shift", "2023-12-25", "2024-01-08"],
    ["shift", "2024-03-25", "2024-04-08"],
    ["shift", "2024-02-30", ""],
    ["shift", "10 Jan 2024", ""],
    ["zip3", "02139-1234", "021*******"],
    ["zip3", "05901", "000**"],
    ["zip3", " 89312 ", "000**"],
    ["zip3", "97477", "974**"],
    ["zip3", "12", "**"],
    ["age_bracket", "42", "40-49"],
    ["age_bracket", "0", "0-9"],
    ["age_bracket", "89", "80-89"],
    ["age_bracket", "90", "90+"],
    ["age_bracket", "104", "90+"],
    ["age_bracket", "-3", "0"],
    ["age_bracket", "4.5", "***"],
    ["hash", "anything", ""],
    ["full", "secret", "******"],
    ["unknown", "ab", "**"],
    ["full", "", ""],
  ])("%s of %j is %j", (mode, value, preview) => {
    expect(maskPreview(mode, value)).toBe(preview);
  });
});

describe("maskCountText", () => {
  it.each([
    [1, 0, "1 column looks personal"],
    [3, 0, "3 columns look personal"],
    [1, 2, "1 column looks personal, and 2 are already masked"],
    [2, 1, "2 columns look personal, and 1 is already masked"],
    [0, 1, "1 column is already masked, and no other column looks personal"],
    [0, 2, "2 columns are already masked, and no other column looks personal"],
    [0, 0, "No personal data found in this file"],
    [1234, 0, `${(1234).toLocaleString()} columns look personal`],
  ])("%d new, %d done", (fresh, done, text) => {
    expect(maskCountText(fresh, done)).toBe(text);
  });
});

describe("the redaction log", () => {
  const row = (c: string, label: string, mode: string, included = true): MaskRow => ({
    col: c, kind: null, label, mode, sample: null, masked: null, included, locked: false,
  });
  const at = new Date(Date.UTC(2026, 0, 2, 3, 4, 5));
  const HEAD =
    '"Zarnu redaction summary, not legal advice"\r\n' +
    '"Generated automatically from column names and sampled values. This is a suggested starting point, not a legal or compliance determination. Verify every row and get qualified legal or compliance review before relying on it, filing it, or submitting it for a regulatory purpose. Zarnu and its makers assume no liability for its use."\r\n' +
    "\r\n" +
    '"Item","Column Identifier","Specific Classification","Suggested Statutory / Legal Authority (verify)","Withholding Scope","Redaction Mode","Certified Timestamp","Processing Location"';
  const body = (text: string) => text.slice(HEAD.length + 2).split("\r\n").map((l) => l.split('","').map((c) => c.replace(/^"|"$/g, "")));

  it("writes its two lines, the empty line, the heading and one numbered row per included column", () => {
    const text = redactionLogText([row("email", "PHI: Email", "email"), row("skip", "x", "full", false), row('say "hi"', "", "zip3")], "hipaa", at);
    expect(text.startsWith(`${HEAD}\r\n`)).toBe(true);
    expect(text.split("\r\n").slice(4)).toEqual([
      '"1","email","PHI: Email","Partial masking; does not meet Safe Harbor de-identification","Domain Preserved (User Masked)","email","2026-01-02T03:04:05.000Z","Local device only, no network transmission"',
      '"2","say ""hi""","Protected Identifier","45 CFR § 164.514(b)(2)(i)(B) - geographic subdivision truncated","Truncated to 3-Digit ZIP Prefix (45 CFR § 164.514(b)(2)(i)(B))","zip3","2026-01-02T03:04:05.000Z","Local device only, no network transmission"',
    ]);
  });

  it("writes a cell a spreadsheet would run as a formula with a leading apostrophe", () => {
    const rows = ["=1+1", "+cmd", "-2", "@SUM(A1)", "\tx", "\rx", "a=b"].map((c) => row(c, c.startsWith("a") ? "=HYPERLINK()" : "Custom", "full"));
    expect(body(redactionLogText(rows, "custom", at)).map((r) => [r[1], r[2]])).toEqual([
      ["'=1+1", "Custom"],
      ["'+cmd", "Custom"],
      ["'-2", "Custom"],
      ["'@SUM(A1)", "Custom"],
      ["'\tx", "Custom"],
      ["'\rx", "Custom"],
      ["a=b", "'=HYPERLINK()"],
    ]);
  });

  it.each([
    ["legal", "Privilege: Attorney-Client (FRCP 26(b)(5))", "initials", "FRCP Rule 26(b)(5) - Attorney-Client Privilege", "Truncated to Initials"],
    ["legal", "Privilege: Work Product (FRCP 26(b)(3))", "full", "FRCP Rule 26(b)(3) - Work Product Doctrine", "Full Redaction"],
    ["legal", "Privilege: Settlement / Compromise (FRE 408)", "full", "FRE 408 - Compromise Offers and Negotiations", "Full Redaction"],
    ["legal", "Confidential: Taxpayer ID (FRCP 5.2(a)(1))", "last4", "Fed. R. Civ. P. 5.2(a)(1) - Social Security / Taxpayer ID Protection", "Truncated to Last 4 Digits"],
    ["legal", "Confidential: Financial Account (FRCP 5.2(a)(4))", "last4", "Fed. R. Civ. P. 5.2(a)(4) - Financial Account Number Protection", "Truncated to Last 4 Digits"],
    ["legal", "Confidential: Date of Birth (FRCP 5.2(a)(2))", "year", "Fed. R. Civ. P. 5.2(a)(2) - Year of Birth Only Protection", "Aggregated to Year (Month/Day Redacted)"],
    ["legal", "Confidential: Minor Name (FRCP 5.2(a)(3))", "initials", "Fed. R. Civ. P. 5.2(a)(3) - Minor Name Redaction", "Truncated to Initials"],
    ["legal", "Confidential: Email Communication", "email", "Fed. R. Civ. P. 26(c) - Protective Order / Confidential Commercial Information", "Domain Preserved (User Masked)"],
    ["hipaa", "PHI: Geographic", "full", "45 CFR § 164.514(b)(2) - identifier removed", "Full Redaction"],
    ["hipaa", "PHI: Date", "year", "45 CFR § 164.514(b)(2)(i)(C) - dates generalised", "Aggregated to Year (Month/Day Redacted)"],
    ["hipaa", "PHI: Age", "age_bracket", "45 CFR § 164.514(b)(2)(i)(C) - dates generalised", "Aggregated to 10-Year Bands / 90+ (45 CFR § 164.514(b)(2)(i)(C))"],
    ["hipaa", "PHI: Name", "hash", "Pseudonymisation; not Safe Harbor, the token derives from the value", "Keyed Token (same value, same token; not invertible)"],
    ["hipaa", "PHI: IP Address", "network", "Partial masking; does not meet Safe Harbor de-identification", "Subnet Preserved (Host Masked)"],
    ["gdpr", "Names", "full", "Regulation (EU) 2016/679 Art. 32 - identifier removed", "Full Redaction"],
    ["gdpr", "Names", "hash", "Regulation (EU) 2016/679 Art. 4(5) & Art. 32 - pseudonymisation", "Keyed Token (same value, same token; not invertible)"],
    ["gdpr", "Birth date", "shift", "Partial masking; pseudonymisation at best, the result is still personal data", "Deterministically Shifted (Intervals Preserved)"],
    ["gdpr", "Names", "first", "Partial masking; pseudonymisation at best, the result is still personal data", "Full Redaction"],
    ["custom", "Anything", "last4", "General Privacy & Confidentiality Protection", "Truncated to Last 4 Digits"],
  ] as const)("%s, %s, %s", (rules, label, mode, authority, scope) => {
    const [r] = body(redactionLogText([row("c", label, mode)], rules, at));
    expect([r![3], r![4]]).toEqual([authority, scope]);
  });
});

describe("applying masks", () => {
  const list = [
    { col: "a", mode: "initials", locked: false },
    { col: "policy", mode: "full", locked: true },
    { col: "b", mode: "email", locked: false },
    { col: "c", mode: "last4", locked: false },
  ];

  it("sends each mask in list order, one after another, and none for a locked column", async () => {
    const log: string[] = [];
    let running = 0;
    await applyMasks(async (op) => {
      expect(running).toBe(0);
      running++;
      log.push(`${op.type} ${op.col} ${op.mode}`);
      await new Promise((r) => setTimeout(r, 1));
      running--;
    }, list);
    expect(log).toEqual(["mask a initials", "mask b email", "mask c last4"]);
  });

  it("stops at a refusal and hands it back", async () => {
    const sent: string[] = [];
    const run = applyMasks(async (op) => {
      sent.push(op.col);
      if (op.col === "b") throw "The column b is already masked another way.";
    }, list);
    await expect(run).rejects.toBe("The column b is already masked another way.");
    expect(sent).toEqual(["a", "b"]);
  });
});
