import { describe, expect, it } from "vitest";
import { fillLookups, lookupPlaceholder, translateFormula } from "../../src/sheet/formula";

const HEADERS = ["id", "name", "amount", "region", "first", "last", "x"];
const sqlOf = (f: string, headers: readonly string[] = HEADERS) => {
  const r = translateFormula(f, headers);
  return "error" in r ? { error: r.error } : r.sql;
};
const err = (error: string) => ({ error });

describe("translateFormula", () => {
  it.each<[string, string | { error: string }]>([
    ["=", err("type a formula first")],
    ["  =   ", err("type a formula first")],
    ["=A+1", '(TRY_CAST("id" AS DOUBLE) + 1)'],
    ["=H", err("There is no column called H in this file")],
    ["=NAME", '"name"'],
    ["=amount>100", '(TRY_CAST("amount" AS DOUBLE) > 100)'],
    ['=region="West"', `("region" = 'West')`],
    ["=2^3", "(2 ** 3)"],
    ["=-x", '(-TRY_CAST("x" AS DOUBLE))'],
    ['=first & " " & last', `concat(concat("first", ' '), "last")`],
    ['=if(amount>1,"big")', `if((TRY_CAST("amount" AS DOUBLE) > 1), 'big', NULL)`],
    ["=50%", err("there is something left over at the end of that formula")],
    ["=SUMIF(amount,1)", err("SUMIF totals part of a column, which Pivot does without a formula.")],
    ["=VLOOKUP(id, prices.csv, 0)", err("VLOOKUP's third number says which column to bring back, counting from 1")],
    ["=VLOOKUP(id, prices.csv, 2.5)", err("VLOOKUP's third number says which column to bring back, counting from 1")],
    [
      "=VLOOKUP(id, prices.csv, 2, TRUE)",
      err("Zarnu only does exact matches, so VLOOKUP's last argument has to be FALSE"),
    ],
    ["=SUM(1 2)", err("Zarnu cannot follow the brackets in SUM")],
    ["=(1+2", err("that formula is missing a closing bracket")],
    ["=1+", err("that formula stops before it is finished")],
    ["=)", err("Zarnu cannot make sense of that formula")],
    ["=a # b", err("Zarnu does not understand the character # in that formula")],
    ["=AVERAGE()", "NULL"],
    ["=AND()", "true"],
    ["=OR()", "false"],
    ["=TRUE()", err("Zarnu does not know the function TRUE yet")],
    // Precedence: unary minus binds tightest and every level is left-associative.
    ["=-2^2", "((-2) ** 2)"],
    ["=2^3^2", "((2 ** 3) ** 2)"],
    ["=1+2*3", "(1 + (2 * 3))"],
    ["=1-2-3", "((1 - 2) - 3)"],
    ["=+x", '"x"'],
    ['=1+2&"a"', `concat((1 + 2), 'a')`],
    ["=amount*2=4", '((TRY_CAST("amount" AS DOUBLE) * 2) = 4)'],
    // Numbers are taken as typed; both separators part arguments.
    ["=1.2.3", "1.2.3"],
    ["=.5*x", '(.5 * TRY_CAST("x" AS DOUBLE))'],
    ["=ROUND(amount; 2)", 'round(TRY_CAST("amount" AS DOUBLE), 2)'],
    ["=MAX(1, x)", 'greatest(1, TRY_CAST("x" AS DOUBLE))'],
    ["=UPPER(name)", 'upper("name")'],
    ["=SUBSTITUTE(name, \"a\", \"b\")", `replace("name", 'a', 'b')`],
    // Text and names are quoted safely.
    ['="it\'s"', "'it''s'"],
    ['="say ""hi"""', `'say "hi"'`],
    ["=true", "true"],
    ["=False", "false"],
    ["=$B$2", '"name"'],
    ["=b7", '"name"'],
    // Functions of the table.
    ["=IF(x>1, 1, 2)", 'if((TRY_CAST("x" AS DOUBLE) > 1), 1, 2)'],
    ["=IF(x)", err("IF takes a test, what to use when it is true, and what to use when it is not")],
    ["=IFERROR(x, 0)", 'coalesce(TRY_CAST("x" AS DOUBLE), 0)'],
    ['=IFNA(name, "none")', `coalesce("name", 'none')`],
    ["=IFNA(x)", err("IFNA takes a value and what to use when it is blank")],
    ["=AND(x>1, x<5)", '((TRY_CAST("x" AS DOUBLE) > 1) AND (TRY_CAST("x" AS DOUBLE) < 5))'],
    ["=NOT(x=1)", '(NOT (TRY_CAST("x" AS DOUBLE) = 1))'],
    ["=NOT()", err("NOT takes one test")],
    ["=SUM(x, amount, 1)", '(TRY_CAST("x" AS DOUBLE) + TRY_CAST("amount" AS DOUBLE) + 1)'],
    ["=SUM()", "0"],
    ["=AVERAGE(x, 3)", '((TRY_CAST("x" AS DOUBLE) + 3) / 2.0)'],
    ["=LEN(name)", 'length("name")'],
    ["=LEN(name, x)", err("LEN takes one piece of text")],
    ["=MID(name, 2, x)", 'substr("name", 2, TRY_CAST("x" AS DOUBLE))'],
    ["=MID(name, 2)", err("MID takes the text, where to start, and how many characters")],
    ["=INT(x)", 'floor(TRY_CAST("x" AS DOUBLE))'],
    ["=TODAY(x, 1)", "current_date"],
    ["=NOW()", "now()"],
    ["=YEAR(first)", 'year(TRY_CAST("first" AS DATE))'],
    ["=DAY()", err("DAY takes one date")],
    ["=ISBLANK(name)", `("name" IS NULL OR "name" = '')`],
    ['=SEARCH("a", name, 3)', `position('a' IN "name")`],
    ['=FIND("a")', err("FIND takes what to look for and where to look")],
    ["=ROUND()", err("ROUND takes a number and how many decimal places")],
    ["=PROPER(name)", err("PROPER capitalises each word, which Cleanup does as Title Case.")],
    ["=MATCH(1)", err("INDEX and MATCH look a value up in another file. VLOOKUP does that here, or use Join.")],
    ["=COUNTIFS(x)", err("COUNTIFS counts part of a column, which Pivot does without a formula.")],
    ["=WEEKDAY(x)", err("Zarnu does not know the function WEEKDAY yet")],
    // VLOOKUP's checks in order.
    ["=VLOOKUP(id, prices.csv)", err("VLOOKUP needs the value to look up, the file to look in, and which column of it to bring back")],
    ["=VLOOKUP(1, prices.csv, 2)", err("the first thing VLOOKUP takes is a column of this file")],
    ["=VLOOKUP(id, 3, 2)", err("the second thing VLOOKUP takes is the name of another open file")],
    ['=VLOOKUP(id, "  ", 2)', err("the second thing VLOOKUP takes is the name of another open file")],
    ["=VLOOKUP(id, prices.csv, x)", err("VLOOKUP's third number says which column to bring back, counting from 1")],
    ["=VLOOKUP(id, prices.csv, 2, 1)", err("Zarnu only does exact matches, so VLOOKUP's last argument has to be FALSE")],
    // Tokenizer errors.
    ['="open', err("a piece of text is missing its closing quote")],
    ["=x @ 1", err("Zarnu does not understand the character @ in that formula")],
  ])("%s", (formula, want) => {
    expect(sqlOf(formula)).toEqual(want);
  });

  it("takes names holding spaces and points, and quotes names holding double quotes", () => {
    const headers = ["order id", "unit.price", 'say "x"'];
    expect(sqlOf("=order id * unit.price", headers)).toBe(
      '(TRY_CAST("order id" AS DOUBLE) * TRY_CAST("unit.price" AS DOUBLE))',
    );
    expect(sqlOf("=C", headers)).toBe('"say ""x"""');
    // A space before a symbol ends the name.
    expect(sqlOf("=order id &unit.price", headers)).toBe('concat("order id", "unit.price")');
  });

  it("keeps the first error met", () => {
    // The parser's error wins over an unknown name emitted earlier in the text.
    expect(sqlOf("=nothere + (1")).toEqual(err("that formula is missing a closing bracket"));
    // Emission: left before right, arguments in order.
    expect(sqlOf("=nope1 + nope2")).toEqual(err("There is no column called nope1 in this file"));
    expect(sqlOf("=SUM(LEN(), nope)")).toEqual(err("LEN takes one piece of text"));
    expect(sqlOf("=IF(nope, SUMIF(x))")).toEqual(err("There is no column called nope in this file"));
    // A wrong count emits no argument, so the arguments' errors never show.
    expect(sqlOf("=NOT(nope1, nope2)")).toEqual(err("NOT takes one test"));
    // Tokenizer first, although the parser would fail earlier in the text.
    expect(sqlOf("=) + #")).toEqual(err("Zarnu does not understand the character # in that formula"));
  });

  it("returns the lookups in order with the places of their placeholders", () => {
    const r = translateFormula('=VLOOKUP(id, prices.csv, 2, FALSE) & VLOOKUP(name; " other.csv ", 3; 0)', HEADERS);
    expect(r).toEqual({
      sql: "concat(__zarnu_lookup_0__, __zarnu_lookup_1__)",
      lookups: [
        { key: "id", table: "prices.csv", take: 2 },
        { key: "name", table: "other.csv", take: 3 },
      ],
      spots: [
        { lookup: 0, start: 7, end: 25 },
        { lookup: 1, start: 27, end: 45 },
      ],
    });
    const single = translateFormula("=VLOOKUP(id, prices.csv, 2, FALSE)", HEADERS);
    expect(single).toEqual({
      sql: "__zarnu_lookup_0__",
      lookups: [{ key: "id", table: "prices.csv", take: 2 }],
      spots: [{ lookup: 0, start: 0, end: 18 }],
    });
  });

  it("puts lookup expressions only where the placeholders were emitted", () => {
    const r = translateFormula(`=concat("${lookupPlaceholder(0)}", VLOOKUP(${lookupPlaceholder(0)}, p.csv, 2))`, [
      lookupPlaceholder(0),
    ]);
    if ("error" in r) throw new Error(r.error);
    expect(fillLookups(r.sql, r.spots, ["(SELECT 1)"])).toBe(`concat('__zarnu_lookup_0__', (SELECT 1))`);
    // A lookup written twice (ISBLANK) is one lookup at two places.
    const twice = translateFormula("=ISBLANK(VLOOKUP(id, p.csv, 2))", HEADERS);
    if ("error" in twice) throw new Error(twice.error);
    expect(twice.lookups).toHaveLength(1);
    expect(fillLookups(twice.sql, twice.spots, ["L"])).toBe("(L IS NULL OR L = '')");
  });

  it("never throws, whatever the text", () => {
    const alphabet = ['"', "(", ")", ",", ";", "=", "<", ">", "&", "^", "-", "+", "%", " ", "a", "1", ".", "$", "#", "é", "_", "💥"];
    let seed = 7;
    const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed / 2147483648);
    for (let n = 0; n < 3000; n++) {
      const len = Math.floor(rand() * 24);
      let text = "=";
      for (let i = 0; i < len; i++) text += alphabet[Math.floor(rand() * alphabet.length)];
      const r = translateFormula(text, HEADERS);
      expect("error" in r ? typeof r.error : typeof r.sql).toBe("string");
    }
    // Deep nesting ends as a sentence, not a stack overflow.
    const deep = translateFormula("=" + "(".repeat(100000) + "1" + ")".repeat(100000), HEADERS);
    expect(deep).toHaveProperty("error");
  });
});
