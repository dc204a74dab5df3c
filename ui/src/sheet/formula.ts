// Spreadsheet-style formulas ("=amount*2", "=IF(a>1,"big","small")") turned into one SQL expression over the
// columns the grid shows. Pure and total: every input gives either the SQL or one sentence saying what is wrong.
// The back end checks the expression again when the column is recorded, so only its form is decided here.

export interface Lookup {
  // The column of this file whose value is looked up.
  key: string;
  // The other open file's name as typed.
  table: string;
  // Which of its columns to bring back, counting from 1.
  take: number;
}

// Where the i-th lookup's placeholder stands in the SQL.
export interface LookupSpot {
  lookup: number;
  start: number;
  end: number;
}

export type FormulaResult = { sql: string; lookups: Lookup[]; spots: LookupSpot[] } | { error: string };

export const lookupPlaceholder = (i: number) => `__zarnu_lookup_${i}__`;

type Token =
  | { t: "text"; v: string }
  | { t: "num"; v: string }
  | { t: "name"; v: string }
  | { t: "open" }
  | { t: "close" }
  | { t: "sep" }
  | { t: "op"; v: string };

type Node =
  | { k: "num"; v: string }
  | { k: "text"; v: string }
  | { k: "bool"; v: boolean }
  | { k: "col"; name: string }
  | { k: "unknown"; raw: string }
  | { k: "neg"; a: Node }
  | { k: "bin"; op: string; l: Node; r: Node }
  | { k: "call"; name: string; args: Node[] };

// Emitted SQL: text pieces, and numbers standing for the lookup placeholders, so their places are known exactly.
type Sql = Array<string | number>;

const isDigit = (c: string) => c >= "0" && c <= "9";
const isLetter = (c: string) => /^\p{L}$/u.test(c);
const startsName = (c: string) => isLetter(c) || c === "_" || c === "$";
const inName = (c: string) => startsName(c) || isDigit(c) || c === ".";

function tokenize(text: string): Token[] | string {
  const chars = [...text];
  const out: Token[] = [];
  let i = 0;
  while (i < chars.length) {
    const c = chars[i]!;
    if (c === " " || c === "\t" || c === "\n") {
      i++;
    } else if (c === '"') {
      let v = "";
      i++;
      for (;;) {
        if (i >= chars.length) return "a piece of text is missing its closing quote";
        if (chars[i] === '"') {
          if (chars[i + 1] === '"') {
            v += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        v += chars[i++];
      }
      out.push({ t: "text", v });
    } else if (isDigit(c) || (c === "." && isDigit(chars[i + 1] ?? ""))) {
      let v = "";
      while (i < chars.length && (isDigit(chars[i]!) || chars[i] === ".")) v += chars[i++];
      out.push({ t: "num", v });
    } else if (startsName(c)) {
      let v = "";
      while (i < chars.length) {
        const d = chars[i]!;
        const next = chars[i + 1] ?? "";
        if (inName(d) || (d === " " && (isLetter(next) || isDigit(next) || next === "_"))) v += chars[i++];
        else break;
      }
      out.push({ t: "name", v: v.trim() });
    } else if (c === "(") {
      out.push({ t: "open" });
      i++;
    } else if (c === ")") {
      out.push({ t: "close" });
      i++;
    } else if (c === "," || c === ";") {
      out.push({ t: "sep" });
      i++;
    } else {
      const two = c + (chars[i + 1] ?? "");
      if (two === "<>" || two === "<=" || two === ">=") {
        out.push({ t: "op", v: two });
        i += 2;
      } else if ("+-*/^&=<>%".includes(c)) {
        out.push({ t: "op", v: c });
        i++;
      } else {
        return `Zarnu does not understand the character ${c} in that formula`;
      }
    }
  }
  return out;
}

const LEVELS: ReadonlyArray<ReadonlySet<string>> = [
  new Set(["=", "<>", "<", ">", "<=", ">="]),
  new Set(["&"]),
  new Set(["+", "-"]),
  new Set(["*", "/"]),
  new Set(["^"]),
];

// A header by name ignoring letter case, else a cell reference's column letters ($B$2 is the second column).
function resolveColumn(name: string, headers: readonly string[]): string | null {
  const lower = name.toLowerCase();
  const named = headers.find((h) => h.toLowerCase() === lower);
  if (named !== undefined) return named;
  const ref = /^\$?([A-Za-z]+)\$?[0-9]*$/.exec(name);
  if (!ref) return null;
  let n = 0;
  for (const ch of ref[1]!.toUpperCase()) {
    n = n * 26 + (ch.charCodeAt(0) - 64);
    if (n > headers.length) return null;
  }
  return headers[n - 1] ?? null;
}

class Parser {
  error: string | null = null;
  private at = 0;
  constructor(
    private readonly tokens: readonly Token[],
    private readonly headers: readonly string[],
  ) {}

  get leftOver(): boolean {
    return this.at < this.tokens.length;
  }

  private record(sentence: string): Node {
    this.error ??= sentence;
    return { k: "unknown", raw: "" };
  }

  private peek(): Token | undefined {
    return this.tokens[this.at];
  }

  expression(level = 0): Node {
    if (level >= LEVELS.length) return this.unary();
    let left = this.expression(level + 1);
    for (;;) {
      const t = this.peek();
      if (this.error !== null || t?.t !== "op" || !LEVELS[level]!.has(t.v)) return left;
      this.at++;
      const right = this.expression(level + 1);
      left = { k: "bin", op: t.v, l: left, r: right };
    }
  }

  private unary(): Node {
    const t = this.peek();
    if (t?.t === "op" && (t.v === "-" || t.v === "+")) {
      this.at++;
      const a = this.unary();
      return t.v === "-" ? { k: "neg", a } : a;
    }
    return this.primary();
  }

  private primary(): Node {
    const t = this.peek();
    if (t === undefined) return this.record("that formula stops before it is finished");
    this.at++;
    switch (t.t) {
      case "num":
        return { k: "num", v: t.v };
      case "text":
        return { k: "text", v: t.v };
      case "open": {
        const inner = this.expression();
        if (this.peek()?.t === "close") this.at++;
        else this.record("that formula is missing a closing bracket");
        return inner;
      }
      case "name":
        if (this.peek()?.t === "open") {
          this.at++;
          return this.call(t.v.toUpperCase());
        }
        if (/^(true|false)$/i.test(t.v)) return { k: "bool", v: t.v.toLowerCase() === "true" };
        {
          const col = resolveColumn(t.v, this.headers);
          return col === null ? { k: "unknown", raw: t.v } : { k: "col", name: col };
        }
      default:
        return this.record("Zarnu cannot make sense of that formula");
    }
  }

  private call(name: string): Node {
    const args: Node[] = [];
    if (this.peek()?.t === "close") {
      this.at++;
      return { k: "call", name, args };
    }
    for (;;) {
      args.push(this.expression());
      if (this.error !== null) break;
      const t = this.peek();
      if (t?.t === "sep") {
        this.at++;
      } else if (t?.t === "close") {
        this.at++;
        break;
      } else {
        this.record(`Zarnu cannot follow the brackets in ${name}`);
        break;
      }
    }
    return { k: "call", name, args };
  }
}

const REFUSALS: Readonly<Record<string, string>> = {
  HLOOKUP:
    "HLOOKUP reads across a row rather than down a column, which Zarnu does not do. Turn the other file on its side, or use Join.",
  INDEX: "INDEX and MATCH look a value up in another file. VLOOKUP does that here, or use Join.",
  MATCH: "INDEX and MATCH look a value up in another file. VLOOKUP does that here, or use Join.",
  PROPER: "PROPER capitalises each word, which Cleanup does as Title Case.",
  SUMIF: "SUMIF totals part of a column, which Pivot does without a formula.",
  SUMIFS: "SUMIFS totals part of a column, which Pivot does without a formula.",
  COUNTIF: "COUNTIF counts part of a column, which Pivot does without a formula.",
  COUNTIFS: "COUNTIFS counts part of a column, which Pivot does without a formula.",
  AVERAGEIF: "AVERAGEIF averages part of a column, which Pivot does without a formula.",
};

const TEXT_MAP: Readonly<Record<string, string>> = {
  UPPER: "upper",
  LOWER: "lower",
  TRIM: "trim",
  LEFT: "left",
  RIGHT: "right",
  CONCAT: "concat",
  CONCATENATE: "concat",
  SUBSTITUTE: "replace",
  TEXTJOIN: "concat_ws",
};

const NUMBER_MAP: Readonly<Record<string, string>> = {
  ABS: "abs",
  SQRT: "sqrt",
  POWER: "power",
  MOD: "mod",
  CEILING: "ceil",
  FLOOR: "floor",
  MAX: "greatest",
  MIN: "least",
};

// Joins emitted pieces with text between them.
function join(parts: readonly Sql[], between: string): Sql {
  const out: Sql = [];
  parts.forEach((p, i) => {
    if (i > 0) out.push(between);
    out.push(...p);
  });
  return out;
}

class Emitter {
  error: string | null = null;
  readonly lookups: Lookup[] = [];
  constructor() {}

  private fail(sentence: string): Sql {
    this.error ??= sentence;
    return ["NULL"];
  }

  emit(n: Node): Sql {
    switch (n.k) {
      case "num":
        return [n.v];
      case "text":
        return [`'${n.v.replaceAll("'", "''")}'`];
      case "bool":
        return [n.v ? "true" : "false"];
      case "col":
        return [`"${n.name.replaceAll('"', '""')}"`];
      case "unknown":
        return this.fail(`There is no column called ${n.raw} in this file`);
      case "neg":
        return ["(-", ...this.numeric(n.a), ")"];
      case "bin":
        return this.binary(n.op, n.l, n.r);
      case "call":
        return this.call(n.name, n.args);
    }
  }

  numeric(n: Node): Sql {
    switch (n.k) {
      case "num":
      case "neg":
      case "bin":
      case "call":
        return this.emit(n);
      default:
        return ["TRY_CAST(", ...this.emit(n), " AS DOUBLE)"];
    }
  }

  private binary(op: string, l: Node, r: Node): Sql {
    if (op === "&") return ["concat(", ...this.emit(l), ", ", ...this.emit(r), ")"];
    if ("+-*/^".includes(op)) {
      return ["(", ...this.numeric(l), ` ${op === "^" ? "**" : op} `, ...this.numeric(r), ")"];
    }
    const asNumbers = l.k === "num" || r.k === "num";
    const side = (x: Node) => (asNumbers ? this.numeric(x) : this.emit(x));
    return ["(", ...side(l), ` ${op} `, ...side(r), ")"];
  }

  private call(name: string, args: readonly Node[]): Sql {
    const refusal = REFUSALS[name];
    if (refusal !== undefined) return this.fail(refusal);
    const n = args.length;
    const all = () => args.map((a) => this.emit(a));
    const nums = () => args.map((a) => this.numeric(a));
    const anyNumber = args.some((a) => a.k === "num");
    switch (name) {
      case "IF":
        if (n !== 2 && n !== 3)
          return this.fail("IF takes a test, what to use when it is true, and what to use when it is not");
        return ["if(", ...join(all(), ", "), n === 2 ? ", NULL)" : ")"];
      case "IFERROR":
      case "IFNA":
        if (n !== 2) return this.fail(`${name} takes a value and what to use when it is blank`);
        return ["coalesce(", ...join(anyNumber ? nums() : all(), ", "), ")"];
      case "AND":
      case "OR":
        if (n === 0) return [name === "AND" ? "true" : "false"];
        return ["(", ...join(all(), ` ${name} `), ")"];
      case "NOT":
        if (n !== 1) return this.fail("NOT takes one test");
        return ["(NOT ", ...this.emit(args[0]!), ")"];
      case "SUM":
        if (n === 0) return ["0"];
        return ["(", ...join(nums(), " + "), ")"];
      case "AVERAGE":
        if (n === 0) return ["NULL"];
        return ["((", ...join(nums(), " + "), `) / ${n}.0)`];
      case "LEN":
        if (n !== 1) return this.fail("LEN takes one piece of text");
        return ["length(", ...this.emit(args[0]!), ")"];
      case "MID":
        if (n !== 3) return this.fail("MID takes the text, where to start, and how many characters");
        return [
          "substr(",
          ...this.emit(args[0]!),
          ", ",
          ...this.numeric(args[1]!),
          ", ",
          ...this.numeric(args[2]!),
          ")",
        ];
      case "INT":
        if (n !== 1) return this.fail("INT takes one number");
        return ["floor(", ...this.numeric(args[0]!), ")"];
      case "TODAY":
        return ["current_date"];
      case "NOW":
        return ["now()"];
      case "YEAR":
      case "MONTH":
      case "DAY":
        if (n !== 1) return this.fail(`${name} takes one date`);
        return [`${name.toLowerCase()}(TRY_CAST(`, ...this.emit(args[0]!), " AS DATE))"];
      case "ISBLANK": {
        if (n !== 1) return this.fail("ISBLANK takes one value");
        // Emitted once and written twice, so a lookup inside is one lookup.
        const a = this.emit(args[0]!);
        return ["(", ...a, " IS NULL OR ", ...a, " = '')"];
      }
      case "FIND":
      case "SEARCH":
        if (n < 2) return this.fail(`${name} takes what to look for and where to look`);
        return ["position(", ...this.emit(args[0]!), " IN ", ...this.emit(args[1]!), ")"];
      case "ROUND":
        if (n !== 1 && n !== 2) return this.fail("ROUND takes a number and how many decimal places");
        return ["round(", ...join(nums(), ", "), ")"];
      case "VLOOKUP":
        return this.vlookup(args);
    }
    const text = TEXT_MAP[name];
    if (text !== undefined) return [`${text}(`, ...join(all(), ", "), ")"];
    const number = NUMBER_MAP[name];
    if (number !== undefined) return [`${number}(`, ...join(nums(), ", "), ")"];
    return this.fail(`Zarnu does not know the function ${name} yet`);
  }

  private vlookup(args: readonly Node[]): Sql {
    if (args.length < 3)
      return this.fail("VLOOKUP needs the value to look up, the file to look in, and which column of it to bring back");
    const [key, file, take, exact] = args as [Node, Node, Node, Node | undefined];
    if (key.k !== "col") return this.fail("the first thing VLOOKUP takes is a column of this file");
    const table = file.k === "text" ? file.v.trim() : file.k === "unknown" ? file.raw.trim() : "";
    if (table === "") return this.fail("the second thing VLOOKUP takes is the name of another open file");
    const column = take.k === "num" && /^[0-9]*\.?[0-9]*$/.test(take.v) ? Number(take.v) : NaN;
    if (!Number.isInteger(column) || column < 1)
      return this.fail("VLOOKUP's third number says which column to bring back, counting from 1");
    const isExact =
      exact === undefined || (exact.k === "bool" && !exact.v) || (exact.k === "num" && Number(exact.v) === 0);
    if (!isExact) return this.fail("Zarnu only does exact matches, so VLOOKUP's last argument has to be FALSE");
    this.lookups.push({ key: key.name, table, take: column });
    return [this.lookups.length - 1];
  }
}

function translate(formula: string, headers: readonly string[]): FormulaResult {
  const body = formula.trim().replace(/^=/, "").trim();
  if (body === "") return { error: "type a formula first" };
  const tokens = tokenize(body);
  if (typeof tokens === "string") return { error: tokens };
  const parser = new Parser(tokens, headers);
  const tree = parser.expression();
  if (parser.error !== null) return { error: parser.error };
  if (parser.leftOver) return { error: "there is something left over at the end of that formula" };
  const emitter = new Emitter();
  const pieces = emitter.emit(tree);
  if (emitter.error !== null) return { error: emitter.error };
  let sql = "";
  const spots: LookupSpot[] = [];
  for (const p of pieces) {
    if (typeof p === "number") {
      const text = lookupPlaceholder(p);
      spots.push({ lookup: p, start: sql.length, end: sql.length + text.length });
      sql += text;
    } else sql += p;
  }
  return { sql, lookups: emitter.lookups, spots };
}

// The formula as SQL with its lookups, or the first thing wrong with it as one sentence. Never throws: a
// formula nested past what the parser can follow is one that Zarnu cannot make sense of.
export function translateFormula(formula: string, headers: readonly string[]): FormulaResult {
  try {
    return translate(formula, headers);
  } catch {
    return { error: "Zarnu cannot make sense of that formula" };
  }
}

// The SQL with each lookup's placeholder replaced, at the places the translator put them (a literal or a column
// name that happens to hold the placeholder's text is left alone), by the expression of that lookup.
export function fillLookups(sql: string, spots: readonly LookupSpot[], exprs: readonly string[]): string {
  let out = "";
  let from = 0;
  for (const s of [...spots].sort((a, b) => a.start - b.start)) {
    out += sql.slice(from, s.start) + (exprs[s.lookup] ?? "NULL");
    from = s.end;
  }
  return out + sql.slice(from);
}
