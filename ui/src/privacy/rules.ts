// The rules of the masking dialog: which rule set a file starts on, how each set classifies a scanned column,
// the list it builds, the chips, the mode previews, the counting sentence and the redaction summary's text.
import { countText } from "../commands/format";
import { countNoun } from "../wording";

export type RuleSetId = "gdpr" | "hipaa" | "legal" | "custom";

export const RULE_SETS: ReadonlyArray<{ id: RuleSetId; name: string; sentence: string }> = [
  { id: "gdpr", name: "GDPR", sentence: "EU personal data: names, contact details, locations, account numbers and IP addresses." },
  { id: "hipaa", name: "HIPAA", sentence: "The HIPAA Safe Harbor identifiers: names, dates, record numbers, contact details and IDs." },
  {
    id: "legal",
    name: "Legal",
    sentence:
      "Privileged and confidential material: attorney-client communications, work product, settlement records and party identities.",
  },
  { id: "custom", name: "Custom", sentence: "Choose any columns, and how each one is masked." },
];

export interface MaskMode {
  value: string;
  label: string;
}

// The menu of modes when the scan sends none.
export const MASK_MODES: readonly MaskMode[] = [
  { value: "email", label: "Keep the domain (a****@example.com)" },
  { value: "last4", label: "Keep the last 4 digits (****1111)" },
  { value: "initials", label: "Keep initials (J*** D***)" },
  { value: "year", label: "Keep the year (1987-**-**)" },
  { value: "network", label: "Keep the network (192.168.*.*)" },
  { value: "hash", label: "Replace with a consistent token (7F3A91C2)" },
  { value: "first", label: "Keep the first letter (a****)" },
  { value: "shift", label: "Move dates 14 days later (keeps gaps)" },
  { value: "zip3", label: "Keep the first 3 ZIP digits (123**)" },
  { value: "age_bracket", label: "Group ages in 10-year bands (40-49, 90+)" },
  { value: "full", label: "Hide the whole value (*****)" },
];

// The HIPAA Safe Harbor three-digit prefixes of areas too small to keep: they read 000.
export const RESTRICTED_ZIP3: ReadonlySet<string> = new Set([
  "036", "059", "063", "102", "203", "556", "692", "790", "821", "823", "830", "831", "878", "879", "884", "890", "893",
]);

// One scanned column as `scan_pii` sends it.
export interface PiiColumn {
  col: string;
  kind: string | null;
  label: string;
  mode: string;
  samples: readonly string[];
  masked: string | null;
  locked: boolean;
}

export interface MaskRow {
  col: string;
  kind: string | null;
  label: string;
  mode: string;
  sample: string | null;
  masked: string | null;
  included: boolean;
  locked: boolean;
}

export const normalName = (name: string) => name.toLowerCase().replace(/[^a-z0-9]/g, "");

const HIPAA_WORDS = ["patient", "mrn", "physician", "doctor", "admission", "discharge", "diagnosis", "clinic", "hospital"];
const LEGAL_WORDS = [
  "attorney", "counsel", "lawyer", "privileged", "plaintiff", "defendant", "workproduct", "settlement", "subpoena", "claimant",
];

export function pickRules(columns: ReadonlyArray<{ col: string }>): RuleSetId {
  const names = columns.map((c) => normalName(c.col));
  const any = (words: readonly string[]) => names.some((n) => words.some((w) => n.includes(w)));
  if (any(HIPAA_WORDS)) return "hipaa";
  if (any(LEGAL_WORDS)) return "legal";
  return "gdpr";
}

interface Rule {
  kinds: readonly string[];
  words: readonly string[];
  equals?: readonly string[];
  mode: string;
  label: string;
}

const rule = (kinds: string, words: string, mode: string, label: string, equals?: string): Rule => ({
  kinds: kinds ? kinds.split(" ") : [],
  words: words ? words.split(" ") : [],
  ...(equals ? { equals: equals.split(" ") } : {}),
  mode,
  label,
});

const GDPR: readonly Rule[] = [
  rule("person_name", "name fullname firstname lastname surname customer client contact accountholder", "initials", "Names"),
  rule("email", "email mail", "email", "Email"),
  rule("phone", "phone mobile tel cell", "last4", "Phone"),
  rule("date_of_birth", "dob dateofbirth birthdate birthday birth", "year", "Birth date"),
  rule("postal_address", "address street city postal zip", "full", "Address"),
  rule("iban", "iban bank account", "last4", "Bank account"),
  rule("credit_card", "card credit", "last4", "Payment card"),
  rule("ssn national_insurance aadhaar", "ssn passport taxid nationalid", "last4", "National ID"),
  rule("ip_address", "ipaddress clientip", "network", "IP address", "ip"),
  rule("mac_address", "macaddress", "full", "MAC address", "mac"),
];

const HIPAA: readonly Rule[] = [
  rule(
    "person_name",
    "patientname patient physician doctor provider name fullname firstname lastname surname relative guardian",
    "initials",
    "PHI: Name",
  ),
  rule("", "zip postal postcode zipcode", "zip3", "PHI: Safe Harbor 3-Digit ZIP"),
  rule("postal_address", "address street city county precinct", "full", "PHI: Geographic"),
  rule("", "age patientage yearsold", "age_bracket", "PHI: Age Banding (HIPAA § 164.514)"),
  rule(
    "date_of_birth health_date",
    "dob birth admission discharge admit death servicedate visitdate encounterdate",
    "year",
    "PHI: Date",
  ),
  rule("ssn", "ssn social", "last4", "PHI: SSN"),
  rule("npi", "npi providerid", "last4", "PHI: National Provider ID (NPI)"),
  rule("", "mrn medicalrecord chartnumber recordnum", "last4", "PHI: MRN"),
  rule("", "patientid ptid subjectid", "last4", "PHI: Patient ID"),
  rule("", "healthplan policy insuranceid beneficiary memberid subscriber", "last4", "PHI: Health Plan"),
  rule("", "billing billingaccount accountnumber accountnum acct", "last4", "PHI: Account"),
  rule("phone", "phone mobile tel cell fax", "last4", "PHI: Phone/Fax"),
  rule("email", "email mail", "email", "PHI: Email"),
  rule("ip_address", "ipaddress clientip", "network", "PHI: IP Address", "ip"),
  rule("mac_address", "mac deviceid serialnum udid imei vin licenseplate", "full", "PHI: Device/Vehicle"),
];

const LEGAL: readonly Rule[] = [
  rule(
    "",
    "attorney lawyer counsel solicitor barrister paralegal lawfirm legalcounsel",
    "initials",
    "Privilege: Attorney-Client (FRCP 26(b)(5))",
  ),
  rule(
    "",
    "workproduct privileged litigationnotes investigation deliberative attorneynotes legalmemo caseeval casestrategy",
    "full",
    "Privilege: Work Product (FRCP 26(b)(3))",
  ),
  rule(
    "",
    "settlement compromise negotiation mediation arbitrationnotes demandletter",
    "full",
    "Privilege: Settlement / Compromise (FRE 408)",
  ),
  rule("ssn national_insurance aadhaar", "ssn taxid ein tin socialsecurity", "last4", "Confidential: Taxpayer ID (FRCP 5.2(a)(1))"),
  rule(
    "credit_card iban",
    "accountnumber accountnum acctno routing bankaccount wire invoice retainer",
    "last4",
    "Confidential: Financial Account (FRCP 5.2(a)(4))",
  ),
  rule("cusip", "cusip", "full", "Confidential: CUSIP Identifier"),
  rule("isin", "isin", "full", "Confidential: ISIN Identifier"),
  rule("date_of_birth", "dob birthdate dateofbirth", "year", "Confidential: Date of Birth (FRCP 5.2(a)(2))"),
  rule("", "minor child juvenile dependent", "initials", "Confidential: Minor Name (FRCP 5.2(a)(3))"),
  rule("person_name", "witness claimant plaintiff defendant deponent affiant", "initials", "Confidential: Party / Witness Identity"),
  rule("email", "email mail", "email", "Confidential: Email Communication"),
  rule("phone", "phone mobile tel cell fax", "last4", "Confidential: Telecommunications"),
];

export interface Classified {
  mode: string;
  label: string;
}

// The back end's label when it names something; its "Not personal" names nothing.
const ownLabel = (c: PiiColumn): string | null => (c.label && c.label !== "Not personal" ? c.label : null);

function firstMatch(rules: readonly Rule[], c: PiiColumn): Rule | null {
  const name = normalName(c.col);
  return (
    rules.find(
      (r) =>
        (c.kind !== null && r.kinds.includes(c.kind)) ||
        r.words.some((w) => name.includes(w)) ||
        (r.equals ?? []).includes(name),
    ) ?? null
  );
}

function classify(
  rules: readonly Rule[],
  c: PiiColumn,
  maskedLabel: string,
  label: (r: Rule) => string,
  otherLabel: (own: string | null) => string,
): Classified | null {
  if (c.masked) return { mode: c.masked, label: ownLabel(c) ?? maskedLabel };
  const r = firstMatch(rules, c);
  if (r) return { mode: r.mode, label: label(r) };
  if (c.kind === null) return null;
  return { mode: c.mode || "full", label: otherLabel(ownLabel(c)) };
}

export const classifyGdpr = (c: PiiColumn) =>
  classify(GDPR, c, "Personal", (r) => ownLabel(c) ?? r.label, (own) => own ?? "Identifier");
export const classifyHipaa = (c: PiiColumn) =>
  classify(HIPAA, c, "PHI", (r) => r.label, (own) => (own ? `PHI: ${own}` : "PHI: Identifier"));
export const classifyLegal = (c: PiiColumn) =>
  classify(LEGAL, c, "Privileged", (r) => r.label, (own) => (own ? `Confidential: ${own}` : "Confidential: Identifier"));

const CLASSIFIERS = { gdpr: classifyGdpr, hipaa: classifyHipaa, legal: classifyLegal };
const FALLBACK = { gdpr: "Personal", hipaa: "PHI", legal: "Privilege" };

// The list a rule set proposes; Custom has none of its own and is read as GDPR.
export function maskRows(columns: readonly PiiColumn[], rules: RuleSetId): MaskRow[] {
  const set = rules === "custom" ? "gdpr" : rules;
  const out: MaskRow[] = [];
  for (const c of columns) {
    const hit = CLASSIFIERS[set](c);
    if (!hit && !c.masked && !c.locked) continue;
    out.push({
      col: c.col,
      kind: c.kind,
      label: hit?.label ?? ownLabel(c) ?? FALLBACK[set],
      mode: c.masked ?? hit?.mode ?? (c.mode || "full"),
      sample: c.samples[0] ?? null,
      masked: c.masked,
      included: true,
      locked: c.locked,
    });
  }
  return out;
}

const CAPITALS = /\b(ssn|mrn|npi|ip|id|mac|cusip|isin|zip)\b/g;

// A trailing part in brackets, nested brackets included.
function dropTrailingBrackets(text: string): string {
  const t = text.trimEnd();
  if (!t.endsWith(")")) return t;
  let depth = 0;
  for (let i = t.length - 1; i >= 0; i--) {
    if (t[i] === ")") depth++;
    else if (t[i] === "(" && --depth === 0) return t.slice(0, i).trimEnd();
  }
  return t;
}

export function chipLabel(label: string): string {
  const colon = label.indexOf(":");
  const rest = dropTrailingBrackets(colon >= 0 ? label.slice(colon + 1).trimStart() : label).trim();
  if (!rest) return label;
  const words = rest.toLowerCase().replace(CAPITALS, (w) => w.toUpperCase());
  return words[0]!.toUpperCase() + words.slice(1);
}

const stars = (n: number) => (n > 0 ? "*".repeat(n) : "");
const chars = (s: string) => [...s];

function shiftDate(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return "";
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  // Calendar days in UTC: no daylight-saving change moves the day.
  const date = new Date(Date.UTC(2000, mo - 1, d));
  date.setUTCFullYear(y);
  if (date.getUTCMonth() !== mo - 1 || date.getUTCDate() !== d) return "";
  date.setUTCDate(date.getUTCDate() + 14);
  const pad = (n: number, w: number) => String(n).padStart(w, "0");
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
}

// What a value looks like under a mode; nothing where the mode shows no example.
export function maskPreview(mode: string, value: string): string {
  if (value === "") return "";
  const all = chars(value);
  const len = all.length;
  switch (mode) {
    case "email": {
      const at = value.indexOf("@");
      return at > 0 ? `${all[0]}****${value.slice(at)}` : "****";
    }
    case "last4":
      return len <= 4 ? stars(len) : stars(len - 4) + all.slice(-4).join("");
    case "initials":
      return value
        .trim()
        .split(/\s+/)
        .map((w) => {
          const c = chars(w);
          return (c[0] ?? "") + stars(c.length - 1);
        })
        .join(" ");
    case "year": {
      const m = /^(\d{4})[-/]/.exec(value) ?? /[-/](\d{4})$/.exec(value);
      return m ? `${m[1]}-**-**` : stars(len);
    }
    case "network": {
      const m = /^(\d+)\.(\d+)\.\d+\.\d+$/.exec(value);
      return m ? `${m[1]}.${m[2]}.*.*` : stars(len);
    }
    case "first":
      return len <= 1 ? value : all[0] + stars(len - 1);
    case "shift":
      return shiftDate(value.trim());
    case "zip3": {
      const t = chars(value.trim());
      if (t.length < 3) return stars(len);
      const head = t.slice(0, 3).join("");
      return RESTRICTED_ZIP3.has(head) ? "000**" : head + stars(t.length - 3);
    }
    case "age_bracket": {
      const t = value.trim();
      if (!/^-?\d+$/.test(t)) return stars(len);
      const n = Number(t);
      if (n >= 90) return "90+";
      if (n < 0) return "0";
      const d = Math.floor(n / 10) * 10;
      return `${d}-${d + 9}`;
    }
    case "hash":
      return "";
    default:
      return stars(len);
  }
}

export function maskCountText(fresh: number, done: number): string {
  const looks = fresh === 1 ? "looks" : "look";
  const is = done === 1 ? "is" : "are";
  if (fresh > 0 && done > 0) return `${countNoun(fresh, "column")} ${looks} personal, and ${countText(done)} ${is} already masked`;
  if (fresh > 0) return `${countNoun(fresh, "column")} ${looks} personal`;
  if (done > 0) return `${countNoun(done, "column")} ${is} already masked, and no other column looks personal`;
  return "No personal data found in this file";
}

const SCOPE: Record<string, string> = {
  last4: "Truncated to Last 4 Digits",
  initials: "Truncated to Initials",
  year: "Aggregated to Year (Month/Day Redacted)",
  shift: "Deterministically Shifted (Intervals Preserved)",
  zip3: "Truncated to 3-Digit ZIP Prefix (45 CFR § 164.514(b)(2)(i)(B))",
  email: "Domain Preserved (User Masked)",
  network: "Subnet Preserved (Host Masked)",
  hash: "Keyed Token (same value, same token; not invertible)",
  age_bracket: "Aggregated to 10-Year Bands / 90+ (45 CFR § 164.514(b)(2)(i)(C))",
};
export const scopeOf = (mode: string) => SCOPE[mode] ?? "Full Redaction";

const LEGAL_AUTHORITY: ReadonlyArray<[string, string]> = [
  ["Attorney-Client", "FRCP Rule 26(b)(5) - Attorney-Client Privilege"],
  ["Work Product", "FRCP Rule 26(b)(3) - Work Product Doctrine"],
  ["Settlement", "FRE 408 - Compromise Offers and Negotiations"],
  ["Taxpayer ID", "Fed. R. Civ. P. 5.2(a)(1) - Social Security / Taxpayer ID Protection"],
  ["Financial Account", "Fed. R. Civ. P. 5.2(a)(4) - Financial Account Number Protection"],
  ["Date of Birth", "Fed. R. Civ. P. 5.2(a)(2) - Year of Birth Only Protection"],
  ["Minor Name", "Fed. R. Civ. P. 5.2(a)(3) - Minor Name Redaction"],
];

export function authorityOf(rules: RuleSetId, label: string, mode: string): string {
  switch (rules) {
    case "legal":
      return (
        LEGAL_AUTHORITY.find(([word]) => label.includes(word))?.[1] ??
        "Fed. R. Civ. P. 26(c) - Protective Order / Confidential Commercial Information"
      );
    case "hipaa":
      if (mode === "full") return "45 CFR § 164.514(b)(2) - identifier removed";
      if (mode === "zip3") return "45 CFR § 164.514(b)(2)(i)(B) - geographic subdivision truncated";
      if (mode === "year" || mode === "age_bracket") return "45 CFR § 164.514(b)(2)(i)(C) - dates generalised";
      if (mode === "hash") return "Pseudonymisation; not Safe Harbor, the token derives from the value";
      return "Partial masking; does not meet Safe Harbor de-identification";
    case "gdpr":
      if (mode === "full") return "Regulation (EU) 2016/679 Art. 32 - identifier removed";
      if (mode === "hash") return "Regulation (EU) 2016/679 Art. 4(5) & Art. 32 - pseudonymisation";
      return "Partial masking; pseudonymisation at best, the result is still personal data";
    case "custom":
      return "General Privacy & Confidentiality Protection";
  }
}

export const LOG_HEADING = [
  "Item", "Column Identifier", "Specific Classification", "Suggested Statutory / Legal Authority (verify)",
  "Withholding Scope", "Redaction Mode", "Certified Timestamp", "Processing Location",
];

// A cell from the file or the back end that a spreadsheet would run as a formula is written as text.
export const neutralised = (text: string) => (/^[=+\-@\t\r]/.test(text) ? `'${text}` : text);

const cell = (text: string) => `"${text.replace(/"/g, '""')}"`;

export function redactionLogText(rows: readonly MaskRow[], rules: RuleSetId, at: Date): string {
  const stamp = at.toISOString();
  const lines: string[][] = [
    ["Zarnu redaction summary, not legal advice"],
    [
      "Generated automatically from column names and sampled values. This is a suggested starting point, not a legal or compliance determination. Verify every row and get qualified legal or compliance review before relying on it, filing it, or submitting it for a regulatory purpose. Zarnu and its makers assume no liability for its use.",
    ],
    [],
    LOG_HEADING,
  ];
  rows
    .filter((r) => r.included)
    .forEach((r, i) => {
      const label = r.label || "Protected Identifier";
      lines.push([
        String(i + 1),
        neutralised(r.col),
        neutralised(label),
        authorityOf(rules, label, r.mode),
        scopeOf(r.mode),
        r.mode,
        stamp,
        "Local device only, no network transmission",
      ]);
    });
  return lines.map((l) => l.map(cell).join(",")).join("\r\n");
}

export interface MaskToApply {
  col: string;
  mode: string;
  locked: boolean;
}

// Each mask in list order, each awaited; a refusal stops the rest. Locked columns are masked by the policy
// already, in every view, so nothing is sent for them.
export async function applyMasks(
  apply: (op: { type: "mask"; col: string; mode: string }) => Promise<unknown>,
  list: readonly MaskToApply[],
): Promise<void> {
  for (const m of list) {
    if (m.locked) continue;
    await apply({ type: "mask", col: m.col, mode: m.mode });
  }
}
