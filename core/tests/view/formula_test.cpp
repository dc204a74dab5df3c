/*
 * Checks how formula text is rewritten before it runs as SQL, and how columns are renamed in a
 * database. One rewriter casts listed columns to numbers, another replaces names through a
 * callback, and two small checks look at the text before a name for a call that already wraps it.
 * Those tests compare text alone. The money and rename tests also run SQL on a small table, since
 * there the values read back matter more than the wording.
 */
#include "engine/formula.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support.hpp"

namespace zarnu::view {
namespace {

using view::test::cells;
using view::test::database;

TEST(ViewFormula, RewriteExprReadsNumbersAndKeepsTextTests) {
  const std::set<std::string> numbers = {"price", "größe", "数量", "x"};
  struct Case {
    const char* in;
    const char* out;
  };
  // Null tests and comparisons with '' keep the plain column, because a cast turns any text that
  // is not a number into NULL and abc would then pass as missing. Names match by exact case and as
  // whole names, so Price, prices and x2 stay. An unclosed quote leaves the rest of the text
  // untouched.
  const std::vector<Case> cases = {
      {"price * 2", R"(TRY_CAST("price" AS DOUBLE) * 2)"},
      {"'price' || price", R"('price' || TRY_CAST("price" AS DOUBLE))"},
      {"'it''s price' || price", R"('it''s price' || TRY_CAST("price" AS DOUBLE))"},
      {R"("price" + 1)", R"("price" + 1)"},
      {"abs(price)", R"(abs(TRY_CAST("price" AS DOUBLE)))"},
      {"price (1)", "price (1)"},
      {"price IS NULL", "price IS NULL"},
      {"price is not null", "price is not null"},
      {"price isnt", R"(TRY_CAST("price" AS DOUBLE) isnt)"},
      {"price = ''", "price = ''"},
      {"price <> ''", "price <> ''"},
      {"price!=  ''", "price!=  ''"},
      {"price > 0", R"(TRY_CAST("price" AS DOUBLE) > 0)"},
      {"price = 'a'", R"(TRY_CAST("price" AS DOUBLE) = 'a')"},
      {"TRY_CAST(price AS INTEGER)", "TRY_CAST(price AS INTEGER)"},
      {"regexp_replace( price, 'a', '')", "regexp_replace( price, 'a', '')"},
      {"Price + prices", "Price + prices"},
      {"2x + x2", R"(2TRY_CAST("x" AS DOUBLE) + x2)"},
      {"größe / 数量", R"(TRY_CAST("größe" AS DOUBLE) / TRY_CAST("数量" AS DOUBLE))"},
      {"'unclosed price", "'unclosed price"},
      {"\"unclosed price", "\"unclosed price"},
  };
  for (const auto& c : cases) {
    const std::string once = engine::rewrite_expr(c.in, numbers);
    EXPECT_EQ(once, c.out) << c.in;
    // A second pass must change nothing. It holds because the first pass writes the names in
    // quotes, and quoted names are left alone.
    EXPECT_EQ(engine::rewrite_expr(once, numbers), once) << "again: " << c.in;
  }
}

TEST(ViewFormula, BindReplacesEveryNameButFunctionNames) {
  // An empty result leaves the name as written. Both spellings are listed because the callback
  // compares the name by exact case.
  auto bind = [](std::string_view name) -> std::optional<std::string> {
    if (name == "ssn" || name == "SSN") return "M";
    return std::nullopt;
  };
  struct Case {
    const char* in;
    const char* out;
  };
  // Unlike the number rewriting, this one also replaces quoted names and names inside casts, null
  // tests and comparisons with ''. Only function names and quoted text keep the word ssn.
  const std::vector<Case> cases = {
      {R"("ssn" || ssn || SSN)", "M || M || M"},
      {"TRY_CAST(ssn AS VARCHAR) || replace(ssn, '-', '')", "TRY_CAST(M AS VARCHAR) || replace(M, '-', '')"},
      {"ssn IS NULL OR ssn = ''", "M IS NULL OR M = ''"},
      {"ssn(1) || 'ssn'", "ssn(1) || 'ssn'"},
      // White space in the Unicode sense before the bracket still makes a function name.
      {"ssn\u3000(1) || ssn\u00A0", "ssn\u3000(1) || M\u00A0"},
      // A quoted name ends at its first double quote, so a doubled one splits it.
      {R"("s""sn")", R"("s""sn")"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::rewrite_idents(c.in, true, bind), c.out) << c.in;
}

TEST(ViewFormula, WrappingCallsSeenBehindTheCursor) {
  EXPECT_TRUE(engine::already_cast("x + try_cast(  "));
  // The opening bracket has to be there, as the name alone wraps nothing. Spaces after it and
  // letter case make no difference.
  EXPECT_FALSE(engine::already_cast("TRY_CAST"));
  EXPECT_FALSE(engine::already_cast("CAST("));
  EXPECT_TRUE(engine::already_stripped("regexp_REPLACE( \t"));
  EXPECT_TRUE(engine::already_stripped("replace("));
  EXPECT_FALSE(engine::already_stripped("replace"));
}

TEST(ViewFormula, FixMoneyReadsMoneyColumnsAsNumbers) {
  const std::string text = "SELECT sum(TRY_CAST(\"amount\" AS DOUBLE)) FROM t /* amount */";
  // With no money columns the text comes back byte for byte.
  EXPECT_EQ(engine::fix_money(text, {}), text);

  auto con = database("CREATE TABLE t AS SELECT * FROM (VALUES (0, '$1,200'), (1, '(30)'), (2, '5')) v(__rid, amount)");
  // The same sum in three spellings: a cast of the quoted name, a cast of the bare name, and no
  // cast. Each must give 1200 - 30 + 5 = 1175, with the bracketed amount read as negative. A plain
  // cast would read the first two amounts as NULL and give 5.
  for (const char* query : {"SELECT sum(TRY_CAST(\"amount\" AS DOUBLE)) FROM data",
                            "SELECT sum(TRY_CAST(amount AS DOUBLE)) FROM data", "SELECT sum(amount) FROM data"}) {
    const std::string fixed = engine::fix_money(query, {"amount"});
    EXPECT_EQ(cells(con, fixed), (std::vector<std::vector<std::string>>{{"1175.0"}})) << fixed;
  }
}

TEST(ViewFormula, RenameColumnsTwiceAndNotAtAll) {
  auto con = database("CREATE TABLE t AS SELECT 0 AS __rid, 'x' AS a, 'y' AS b");
  auto objects = [&] { return cells(con, "SELECT view_name FROM duckdb_views() WHERE NOT internal ORDER BY 1"); };
  const auto before = objects();
  // An empty list succeeds and creates no view.
  ASSERT_TRUE(engine::rename_columns(con, {}));
  EXPECT_EQ(objects(), before);

  // When a column is listed twice the first new name wins, which the next call relies on by
  // renaming first.
  ASSERT_TRUE(engine::rename_columns(con, {{"a", "first"}, {"a", "ignored"}}));
  auto again = engine::rename_columns(con, {{"first", "one"}, {"b", "two"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(cells(con, "SELECT * FROM data"), (std::vector<std::vector<std::string>>{{"0", "x", "y"}}));
  EXPECT_EQ(cells(con,
                  "SELECT column_name FROM information_schema.columns WHERE table_name = 'data' ORDER BY "
                  "ordinal_position"),
            (std::vector<std::vector<std::string>>{{"__rid"}, {"one"}, {"two"}}));
  // Two calls that rename leave two more views beside data, the second under a name not yet taken,
  // while data stays the one to read.
  EXPECT_EQ(objects(), (std::vector<std::vector<std::string>>{{"data"}, {"data_raw_2"}, {"data_raw_2_2"}}));
}

}  // namespace
}  // namespace zarnu::view
