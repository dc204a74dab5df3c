import { describe, expect, it } from "vitest";
import { sqlName, suggestQueries } from "../../src/sql/suggest";

describe("SQL console suggestions", () => {
  it("gives the six for department, salary and hire_date", () => {
    const s = suggestQueries(["department", "salary", "hire_date"]);
    expect(s.map((q) => q.title)).toEqual([
      "Preview first 20 rows",
      "Count rows by department",
      "Average salary by department",
      "Latest records by hire_date",
      "Distinct values of department",
      "Count every row",
    ]);
    expect(s[2]!.sql).toBe(
      'SELECT department, round(avg(CAST(salary AS DOUBLE)), 2) AS avg_salary, count(*) AS count FROM "view" WHERE salary IS NOT NULL GROUP BY 1 ORDER BY avg_salary DESC LIMIT 20',
    );
    expect(s[3]!.sql).toBe('SELECT * FROM "view" WHERE hire_date IS NOT NULL ORDER BY hire_date DESC LIMIT 20');
  });

  it("leaves id columns out of the groups and falls back to the first column", () => {
    const s = suggestQueries(["id", "customer_id"]);
    expect(s[1]!.sql).toBe('SELECT id, count(*) AS count FROM "view" GROUP BY 1 ORDER BY count DESC LIMIT 20');
    expect(s.map((q) => q.title)).toEqual([
      "Preview first 20 rows",
      "Count rows by id",
      "Group by id and customer_id",
      "Sort by id",
      "Distinct values of id",
      "Count every row",
    ]);
  });

  it("quotes a measure with a space, in the column and in its alias", () => {
    const s = suggestQueries(["Product", "Unit Price"]);
    expect(s[2]!.sql).toContain('CAST("Unit Price" AS DOUBLE)), 2) AS "avg_Unit Price"');
    expect(s[2]!.sql).toContain('ORDER BY "avg_Unit Price" DESC');
    expect(s[3]!.title).toBe("Top records by Unit Price");
  });

  it("cuts an odd list and offers the previews without columns", () => {
    expect(suggestQueries(["name"]).map((q) => q.title)).toEqual([
      "Preview first 20 rows",
      "Count rows by name",
      "Sort by name",
      "Distinct values of name",
    ]);
    expect(suggestQueries([]).map((q) => q.tag)).toEqual(["Preview", "Preview"]);
  });

  it.each([
    ["salary", "salary"],
    ["_x1", "_x1"],
    ["1st", '"1st"'],
    ['say "hi"', '"say ""hi"""'],
    ["Unit Price", '"Unit Price"'],
  ])("writes %s as %s", (name, sql) => {
    expect(sqlName(name)).toBe(sql);
  });
});
