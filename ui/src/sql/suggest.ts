// Queries suggested for a file's columns in the SQL console.
export interface Suggestion {
  tag: "Preview" | "Group" | "Aggregate" | "Sort" | "Filter";
  title: string;
  sql: string;
}

export const DEFAULT_SQL = 'SELECT * FROM "view" LIMIT 20';

const MEASURE_WORDS = [
  "salary", "amount", "price", "cost", "total", "tax", "score", "count", "revenue", "qty", "quantity", "balance", "sales",
  "spend", "profit", "fee", "units", "val", "satisfaction", "rate", "income", "pay",
];
const DATE_WORDS = [
  "hire_date", "date", "created_at", "timestamp", "dob", "birthday", "due_date", "time", "year", "month", "day", "order_date",
];
const CATEGORY_WORDS = [
  "department", "dept", "category", "status", "role", "city", "region", "state", "country", "type", "segment", "group",
  "channel", "brand", "merchant", "shipping_city", "title", "level", "comments", "notes",
];

// A column name as SQL: bare when it is a plain identifier, else quoted.
export function sqlName(name: string): string {
  return /^[A-Za-z_][A-Za-z0-9_]*$/.test(name) ? name : `"${name.replaceAll('"', '""')}"`;
}

const squash = (s: string) => s.toLowerCase().replace(/[^a-z0-9]/g, "");
const matches = (col: string, word: string) => squash(col).includes(squash(word));
const matchesAny = (col: string, words: readonly string[]) => words.some((w) => matches(col, w));

function firstByPriority(columns: readonly string[], words: readonly string[]): string | undefined {
  for (const w of words) {
    const found = columns.find((c) => matches(c, w));
    if (found !== undefined) return found;
  }
  return undefined;
}

export function suggestQueries(columns: readonly string[]): Suggestion[] {
  if (columns.length === 0) {
    return [
      { tag: "Preview", title: "Preview first 20 rows", sql: DEFAULT_SQL },
      { tag: "Preview", title: "Count total rows in view", sql: 'SELECT count(*) AS total_rows FROM "view"' },
    ];
  }
  const measures = columns.filter((c) => matchesAny(c, MEASURE_WORDS));
  const dates = columns.filter((c) => matchesAny(c, DATE_WORDS));
  const m = firstByPriority(columns, MEASURE_WORDS);
  const d = firstByPriority(columns, DATE_WORDS);
  const categories = columns.filter((c) => matchesAny(c, CATEGORY_WORDS) && !measures.includes(c) && !dates.includes(c));
  const others = columns.filter((c) => {
    if (measures.includes(c) || dates.includes(c) || categories.includes(c)) return false;
    const lower = c.toLowerCase();
    return lower !== "id" && !lower.endsWith("_id");
  });
  const groups = [...categories, ...others];
  const g1raw = groups[0] ?? columns[0]!;
  const g2raw = groups.length > 0 ? groups[1] : columns[1];
  const g1 = sqlName(g1raw);
  const list: Suggestion[] = [
    { tag: "Preview", title: "Preview first 20 rows", sql: DEFAULT_SQL },
    {
      tag: "Group",
      title: `Count rows by ${g1raw}`,
      sql: `SELECT ${g1}, count(*) AS count FROM "view" GROUP BY 1 ORDER BY count DESC LIMIT 20`,
    },
  ];
  if (m !== undefined) {
    const mm = sqlName(m);
    const alias = sqlName(`avg_${m}`);
    list.push({
      tag: "Aggregate",
      title: `Average ${m} by ${g1raw}`,
      sql: `SELECT ${g1}, round(avg(CAST(${mm} AS DOUBLE)), 2) AS ${alias}, count(*) AS count FROM "view" WHERE ${mm} IS NOT NULL GROUP BY 1 ORDER BY ${alias} DESC LIMIT 20`,
    });
  } else if (g2raw !== undefined) {
    list.push({
      tag: "Aggregate",
      title: `Group by ${g1raw} and ${g2raw}`,
      sql: `SELECT ${g1}, ${sqlName(g2raw)}, count(*) AS count FROM "view" GROUP BY 1, 2 ORDER BY count DESC LIMIT 20`,
    });
  }
  if (d !== undefined) {
    const dd = sqlName(d);
    list.push({
      tag: "Sort",
      title: `Latest records by ${d}`,
      sql: `SELECT * FROM "view" WHERE ${dd} IS NOT NULL ORDER BY ${dd} DESC LIMIT 20`,
    });
  } else if (m !== undefined) {
    const mm = sqlName(m);
    list.push({
      tag: "Sort",
      title: `Top records by ${m}`,
      sql: `SELECT * FROM "view" WHERE ${mm} IS NOT NULL ORDER BY CAST(${mm} AS DOUBLE) DESC LIMIT 20`,
    });
  } else {
    list.push({ tag: "Sort", title: `Sort by ${columns[0]!}`, sql: 'SELECT * FROM "view" ORDER BY 1 LIMIT 20' });
  }
  list.push(
    {
      tag: "Filter",
      title: `Distinct values of ${g1raw}`,
      sql: `SELECT DISTINCT ${g1} FROM "view" WHERE ${g1} IS NOT NULL ORDER BY 1 LIMIT 50`,
    },
    { tag: "Aggregate", title: "Count every row", sql: 'SELECT count(*) AS total_rows FROM "view"' },
  );
  return list.length % 2 === 1 ? list.slice(0, -1) : list;
}
