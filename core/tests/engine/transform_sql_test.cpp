/*
 * Checks the SQL builders behind column edits: replace, standardize, clean, number readings,
 * bad-value conditions and splits. One test compares the built text with literal SQL, and another
 * runs the expressions on single cells through eval. A third runs the short engine-function forms
 * and longer SQL forms side by side over large generated tables and asks for the rows that differ.
 * The rest read whole money columns, list the bad rows for each kind and check the template
 * filler. A change to a builder's text therefore needs its literal here changed too, while the
 * value tests show whether its results stayed the same.
 */
#include "engine/transform_sql.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/bad_value.hpp"
#include "engine/database.hpp"
#include "engine/money.hpp"
#include "engine/split_piece.hpp"
#include "engine/sql_template.hpp"
#include "support/env.hpp"

namespace zarnu::engine {
namespace {

using Cell = std::optional<std::string>;

// The expression over a one-row table whose column v holds the input.
Cell eval(Connection& con, const std::string& expr, const Cell& input) {
  // A missing input becomes the bare keyword NULL and an empty string a quoted empty text, so the
  // cases can tell the two apart.
  const std::string value = input ? quote_literal(*input) : "NULL";
  // The cast gives v the text type even when the value is a bare NULL, which has no type of its
  // own.
  auto rows = con.query("SELECT " + expr + " FROM (SELECT CAST(" + value + " AS VARCHAR) AS v) t");
  EXPECT_TRUE(rows) << (rows ? "" : rows.error()) << "\n" << expr;
  // A failed query returns the same nullopt as a NULL cell, but the check above has by then failed
  // the test, so a case that expects NULL cannot hide it.
  if (!rows || rows->empty()) return std::nullopt;
  return rows->cells[0][0];
}

// Each test that runs SQL takes its own database, which lets two of them create a table named t.
Connection db() {
  auto con = memory_db(support::test_env());
  EXPECT_TRUE(con) << (con ? "" : con.error());
  return std::move(*con);
}

// The money reading of x as the engine function's call.
std::string money_of(const std::string& x) {
  // Not a DuckDB built-in: the connection has to have this function registered before any SQL that
  // calls it can run.
  return "zarnu_money_text(" + x + ")";
}

// A number reading with NaN and the infinities left out.
std::string finite(const std::string& r) {
  // Without an ELSE the CASE gives NULL for NaN and the infinities, and also for a reading that is
  // NULL already, since isfinite of NULL is not true.
  return "CASE WHEN isfinite(" + r + ") THEN " + r + " END";
}

// The readings in plain SQL, a wrap or a pass for each rule: longer and slower to bind and run, the reference the
// engine functions must equal on every input.
std::string long_money(const std::string& x) {
  // First wrap: drops currency signs and white space wherever they stand. The 'g' option is needed
  // because regexp_replace otherwise stops after the first match.
  const std::string a = "regexp_replace(" + x + R"(, '[$€£¥₹\s]', '', 'g'))";
  // Second wrap: commas go only when the whole text is grouped in threes, so 1,234.50 becomes
  // 1234.50 while 1,5 keeps its comma. In these raw strings the last parenthesis before the
  // closing quote ends the C++ literal and is not part of the SQL.
  const std::string b = R"(CASE WHEN regexp_matches()" + a +
                        R"(, '^\(?-?[0-9]{1,3}(,[0-9]{3})+(\.[0-9]+)?\)?$') THEN replace()" + a + ", ',', '') ELSE " +
                        a + " END";
  // Third wrap: an amount in parentheses turns negative, so (1,000) is (1000) after the second
  // wrap and -1000 here. Each of the last two wraps writes its input three times, so x appears
  // nine times in the result.
  return R"(CASE WHEN regexp_matches()" + b + R"(, '^\(.*\)$') THEN '-' || regexp_replace(regexp_replace()" + b +
         R"(, '^\(', ''), '\)$', '') ELSE )" + b + " END";
}

// Lowers everything, then makes one pass per separator: split, raise the first character of each
// piece, join with the same separator. Later passes keep earlier capitals because they copy the
// rest of a piece unchanged: "anne-marie o'hara" becomes "Anne-marie O'hara" at the space,
// "Anne-Marie O'hara" at the hyphen and "Anne-Marie O'Hara" at the apostrophe.
std::string long_title(const std::string& x) {
  std::string title = "lower(" + x + ")";
  // The separators are SQL literals with their quotes, so the four quotes in a row stand for one
  // apostrophe. Each pass wraps the expression built so far, which makes the last separator the
  // outermost call.
  for (const std::string s : {"' '", "'-'", "''''", "'’'", "'/'", "'.'", "'\n'"})
    title = "list_aggregate(list_transform(string_split(" + title + ", " + s +
            "), w -> CASE WHEN length(w) = 0 THEN '' ELSE concat(upper(left(w, 1)), substr(w, 2)) END), "
            "'string_agg', " +
            s + ")";
  return title;
}

// Compares text only and runs nothing, so even a harmless change of spacing or parentheses in a
// builder fails here.
TEST(ViewTransformSql, TemplatesByteForByte) {
  const std::string title = "zarnu_title_case(lower(x))";
  const std::string blanks =
      "chr(9) || chr(10) || chr(11) || chr(12) || chr(13) || chr(32) || chr(133) || chr(160) || chr(8203) || "
      "chr(8232) || chr(8239) || chr(65279)";
  // Most of the bad-value conditions start with this guard, which keeps NULL and empty cells from
  // counting as bad.
  const std::string nn = "x IS NOT NULL AND x <> ''";
  // The placeholder is three question marks; the backslash keeps the source free of the trigraph
  // made of two question marks and a quote.
  const std::string ph = "lower(x) IN ('n/a', 'na', 'null', 'none', 'tbd', 'undefined', '??\?', '---', '###')";
  // Left one parenthesis short on purpose: the text case closes it at once, while text_blank first
  // adds its test for blank cells inside the same group.
  const std::string text_core = "((" + nn +
                                " AND (regexp_matches(x, '^[0-9]+$') OR regexp_matches(x, '^[^a-zA-Z0-9]+$') OR " + ph +
                                " OR x <> trim(x)))";
  struct Case {
    const char* what;
    std::string built, expected;
  };
  // Some rules these texts fix: an empty find matches empty cells in a whole-cell replace but
  // leaves x untouched in a partial one; standardize drops pairs that map a value to itself, and
  // returns plain x when none are left; a backslash in the replacement is doubled so that the
  // regex engine does not take it for a group. Piece numbers count from 0 and SQL lists from 1, so
  // piece 0 reads element 1 and the rest from 2 starts at 3. The clean names are case-sensitive:
  // "Trim" gets title case, not trim.
  const std::vector<Case> cases = {
      {"replace whole, case", replace_sql("x", "O'Brien", "OB", true, true),
       "CASE WHEN x = 'O''Brien' THEN 'OB' ELSE x END"},
      {"replace whole, any case", replace_sql("x", "O'Brien", "OB", false, true),
       "CASE WHEN lower(x) = lower('O''Brien') THEN 'OB' ELSE x END"},
      {"replace whole, empty find", replace_sql("x", "", "none", true, true),
       "CASE WHEN x = '' THEN 'none' ELSE x END"},
      {"replace part, empty find", replace_sql("x", "", "y", false, false), "x"},
      {"replace part, case", replace_sql("x", "O'Brien", "O'B", true, false), "replace(x, 'O''Brien', 'O''B')"},
      {"replace part, any case", replace_sql("x", "a.b", R"(x\1)", false, false),
       R"(regexp_replace(x, '(?i)a\.b', 'x\\1', 'g'))"},
      {"replace part, any case, quote", replace_sql("x", "O'Brien", "it's", false, false),
       "regexp_replace(x, '(?i)O''Brien', 'it''s', 'g')"},
      {"regex escape", regex_escape(R"(\.+*?()|[]{}^$-/é#)"), R"(\\\.\+\*\?\(\)\|\[\]\{\}\^\$\-/é#)"},
      {"standardize", standardize_sql("x", {{"NY", "New York"}, {"CA", "CA"}, {"it's", "its"}}),
       "CASE x WHEN 'NY' THEN 'New York' WHEN 'it''s' THEN 'its' ELSE x END"},
      {"standardize, nothing changes", standardize_sql("x", {{"a", "a"}, {"b", "b"}}), "x"},
      {"standardize, empty", standardize_sql("x", {}), "x"},
      {"blank set", blank_set(), blanks},
      {"clean trim", clean_sql("x", "trim"), "trim(x, " + blanks + ")"},
      {"clean upper", clean_sql("x", "upper"), "upper(x)"},
      {"clean lower", clean_sql("x", "lower"), "lower(x)"},
      {"clean price", clean_sql("x", "price"), money_of("x")},
      {"plain money reading", money_plain_sql("x"), long_money("x")},
      {"clean currency", clean_sql("x", "currency"), money_of("x")},
      {"clean email", clean_sql("x", "email"), "lower(regexp_replace(trim(x), '^(?i)mailto:', ''))"},
      {"clean ip", clean_sql("x", "ip"),
       R"(CASE WHEN regexp_matches(trim(x), '^\[([0-9a-fA-F:]+)\](:[0-9]+)?$') THEN regexp_replace(regexp_replace(trim(x), '^\[', ''), '\](:[0-9]+)?$', '') WHEN regexp_matches(trim(x), '^(([0-9]+\.){3}[0-9]+):[0-9]+$') THEN regexp_replace(trim(x), ':[0-9]+$', '') ELSE trim(x) END)"},
      {"clean title", clean_sql("x", "title"), title},
      {"clean Trim is title case", clean_sql("x", "Trim"), title},
      {"to_number", to_number_sql("x", "n/a"),
       "CASE WHEN x IS NULL OR x = '' THEN x WHEN TRY_CAST(x AS DOUBLE) IS NOT NULL THEN x WHEN TRY_CAST(" +
           money_of("x") + " AS DOUBLE) IS NOT NULL THEN " + money_of("x") + " ELSE 'n/a' END"},
      {"money reading", money_sql("x"), money_of("x")},
      {"money column", money_expr("Total \"net\""),
       finite(R"(coalesce(TRY_CAST("Total ""net""" AS DOUBLE), TRY_CAST()" + money_of(R"("Total ""net""")") +
              " AS DOUBLE))")},
      {"signed amount", signed_amount_expr("debit", "credit"),
       "COALESCE(TRY_CAST(" + money_of("\"credit\"") + " AS DOUBLE), 0) - COALESCE(TRY_CAST(" + money_of("\"debit\"") +
           " AS DOUBLE), 0)"},
      {"plain signed amount", signed_amount_plain("debit", "credit"),
       "COALESCE(TRY_CAST(" + long_money("\"credit\"") + " AS DOUBLE), 0) - COALESCE(TRY_CAST(" +
           long_money("\"debit\"") + " AS DOUBLE), 0)"},
      {"bad ip", bad_on("x", "ip"),
       nn +
           R"( AND NOT ((regexp_matches(x, '^((25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])$') OR (regexp_matches(x, '^[0-9a-fA-F:]{2,39}$') AND regexp_matches(x, ':') AND NOT regexp_matches(x, ':::')))))"},
      {"bad email", bad_on("x", "email"),
       nn + R"( AND NOT regexp_matches(x, '^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$'))"},
      {"bad uuid", bad_on("x", "uuid"),
       nn + " AND NOT regexp_matches(x, "
            "'^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$')"},
      {"bad number", bad_on("x", "number"),
       nn + " AND " + finite("coalesce(TRY_CAST(x AS DOUBLE), TRY_CAST(" + money_of("x") + " AS DOUBLE))") +
           " IS NULL"},
      {"bad date", bad_on("x", "date"), nn + " AND TRY_CAST(x AS TIMESTAMP) IS NULL"},
      {"bad text", bad_on("x", "text"), text_core + ")"},
      {"bad text_blank", bad_on("x", "text_blank"), text_core + " OR (x IS NULL OR x = ''))"},
      {"bad generic", bad_on("x", "generic"),
       "(" + nn + " AND (regexp_matches(x, '^[^a-zA-Z0-9]+$') OR " + ph + " OR x <> trim(x)))"},
      {"bad condition quotes the name", bad_condition("a\"b", "date"),
       "\"a\"\"b\" IS NOT NULL AND \"a\"\"b\" <> '' AND TRY_CAST(\"a\"\"b\" AS TIMESTAMP) IS NULL"},
      {"split piece", split_expr_of("s", "'", 0), "coalesce(list_extract(string_split(s, ''''), 1), '')"},
      {"split rest", split_rest_of("s", ", ", 2),
       "coalesce(array_to_string(list_slice(string_split(s, ', '), 3, 1000000), ', '), '')"},
      {"split column", split_expr("full name", " ", 1),
       "coalesce(list_extract(string_split(\"full name\", ' '), 2), '')"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.what;
}

// Runs the built expressions, so these cases hold however the SQL is worded.
TEST(ViewTransformSql, ValuesOnDuckDB) {
  Connection con = db();
  struct Case {
    const char* what;
    std::string expr;
    Cell input, expected;
  };
  // In the case-insensitive replace of a.b the point is literal: "A.B axb" changes only its first
  // word, and the replacement's backslash and 1 arrive as written. When standardize lists a value
  // twice, SQL's CASE takes the first match. to_number uses its casts only as tests, so 1e3 stays
  // as typed, whereas £1,200 becomes the cleaned text 1200. A split of NULL, or past the last
  // piece, gives an empty text and not NULL.
  const std::vector<Case> cases = {
      {"replace whole, case", replace_sql("v", "NY", "New York", true, true), "NY", "New York"},
      {"replace whole, case keeps other case", replace_sql("v", "NY", "New York", true, true), "ny", "ny"},
      {"replace whole, any case", replace_sql("v", "NY", "New York", false, true), "ny", "New York"},
      {"replace whole, empty cell", replace_sql("v", "", "none", true, true), "", "none"},
      {"replace part, case", replace_sql("v", "O'Brien", "OB", true, false), "Mr O'Brien", "Mr OB"},
      {"replace part, literal point and backslash", replace_sql("v", "a.b", R"(x\1)", false, false), "A.B axb",
       R"(x\1 axb)"},
      {"replace part, pattern characters", replace_sql("v", "(1+1)*[2]", "$4", false, false), "(1+1)*[2] = 4",
       "$4 = 4"},
      {"replace part, NULL", replace_sql("v", "a", "b", false, false), std::nullopt, std::nullopt},
      {"standardize, first pair wins", standardize_sql("v", {{"NY", "New York"}, {"NY", "Nowhere"}}), "NY", "New York"},
      {"standardize, unmapped", standardize_sql("v", {{"NY", "New York"}}), "TX", "TX"},
      {"trim blanks", clean_sql("v", "trim"), "\u00a0\t x y\u200b\u2028\ufeff\r\n", "x y"},
      {"trim keeps other characters", clean_sql("v", "trim"), "_x_", "_x_"},
      {"title", clean_sql("v", "title"), "anne-marie o'hara", "Anne-Marie O'Hara"},
      {"title, every separator", clean_sql("v", "title"), "JOHN o’neil/smith.jr\nnext  two",
       "John O’Neil/Smith.Jr\nNext  Two"},
      {"email", clean_sql("v", "email"), " MailTo:Jane.Doe@Example.ORG ", "jane.doe@example.org"},
      {"ip, bracketed with port", clean_sql("v", "ip"), " [2001:db8::1]:8080", "2001:db8::1"},
      {"ip, dotted with port", clean_sql("v", "ip"), "10.0.0.1:443", "10.0.0.1"},
      {"ip, other", clean_sql("v", "ip"), " host:80 ", "host:80"},
      {"money, thousands", money_sql("v"), "$1,234.50", "1234.50"},
      {"money, parentheses", money_sql("v"), "(1,000)", "-1000"},
      {"money, decimal comma kept", money_sql("v"), "1,5", "1,5"},
      {"money, euro and space", money_sql("v"), "€ 12", "12"},
      {"money, rupee", money_sql("v"), "₹7", "7"},
      {"to_number, NULL", to_number_sql("v", "bad"), std::nullopt, std::nullopt},
      {"to_number, empty", to_number_sql("v", "bad"), "", ""},
      {"to_number, number as written", to_number_sql("v", "bad"), "1e3", "1e3"},
      {"to_number, money", to_number_sql("v", "bad"), "£1,200", "1200"},
      {"to_number, other", to_number_sql("v", "it's bad"), "twelve", "it's bad"},
      {"to_number, other to empty", to_number_sql("v", ""), "twelve", ""},
      {"split piece 0", split_expr_of("v", ",", 0), "a,b,c,d", "a"},
      {"split rest from 1", split_rest_of("v", ",", 1), "a,b,c,d", "b,c,d"},
      {"split, no separator, piece 0", split_expr_of("v", ",", 0), "abc", "abc"},
      {"split, no separator, piece 1", split_expr_of("v", ",", 1), "abc", ""},
      {"split, no separator, rest 0", split_rest_of("v", ",", 0), "abc", "abc"},
      {"split, past the end", split_rest_of("v", ",", 5), "a,b", ""},
      {"split, NULL piece", split_expr_of("v", ",", 0), std::nullopt, ""},
      {"split, NULL rest", split_rest_of("v", ",", 0), std::nullopt, ""},
      {"split, quote separator", split_expr_of("v", "'", 1), "it's", "s"},
      {"split, point is literal", split_expr_of("v", ".", 1), "a.b", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(con, c.expr, c.input), c.expected) << c.what;
}

// The title case and the money reading through the engine functions against long forms in plain SQL, over
// inputs built to reach every branch: every character of Unicode before, after and between the separators (so the
// function's capitals are the engine's upper() for each one), runs of separators and empty pieces; every text of up
// to four pieces from the signs, digits, commas, points, parentheses and blanks the money reading treats; every
// character before a number for the screened number reading.
TEST(ViewTransformSql, ShortFormsEqualLongForms) {
  Connection con = db();
  // The range stops before 1114112, one past the last Unicode code point, and skips 55296 to
  // 57343, the surrogates, which are not characters. The order of the statements matters: titles
  // reads ch, amounts reads symbols, and numbers reads both ch and amounts.
  ASSERT_TRUE(con.exec(
      "CREATE TABLE ch AS SELECT chr(i::INTEGER) AS c FROM range(1, 1114112) r(i) WHERE i < 55296 OR i > 57343; "
      "CREATE TABLE titles AS SELECT c || 'a' || c || ' ' || c || 'B-' || c || '''' || c || '’' || c || '/' || c || "
      "'.' || c || chr(10) || c || c AS v FROM ch UNION ALL SELECT c FROM ch UNION ALL SELECT c || upper(c) || "
      "lower(c) FROM ch UNION ALL SELECT unnest([NULL, '', ' ', '  ', '--', 'a--b', 'end-', '-start', chr(10), "
      "chr(10) || 'x', 'o''neil o’brien', 'x.y.z', 'e' || chr(769) || 'x y' || chr(769), 'ǆemal ǅ', 'ß straße', "
      "'ﬁne ﬂow', 'ΣΑΣ σας', 'İstanbul', 'x' || chr(13) || 'y', 'tab' || chr(9) || 'x', 'MIXED case-WORDS/And.DOTS', "
      "'a' || chr(8233) || 'b', '''''', '’’x’']); "
      "CREATE TABLE symbols AS SELECT unnest(['(', ')', '-', '1', ',', '.', '$', ' ', chr(10), 'a', '234', '€', "
      "chr(11), chr(160), '0']) AS s; "
      "CREATE TABLE amounts AS SELECT a.s || b.s || c.s || d.s AS v FROM symbols a, symbols b, symbols c, symbols d "
      "UNION ALL SELECT a.s || b.s AS v FROM symbols a, symbols b UNION ALL SELECT unnest([NULL, '', '(1,234.50)', "
      "'$ (1,234)', '((1))', '(1,234', '1,234)', '1,234,567.89', '-1,234,567', '(-1,000)', '£(2,000,000.5)', "
      "'¥ 1,000,000', '(a' || chr(10) || 'b)', ' ( 12 ) ', '1,2345', '12,345.', '(1,000.5)x', "
      "'(' || chr(9) || '1,' || chr(12) || '234' || chr(13) || '₹)', '₹£¥$€', '1,234,5678', '(,123)']); "
      // Every character before a number, doubled, after a blank or a sign, and before a point or parentheses.
      "CREATE TABLE numbers AS SELECT c || '1' AS v FROM ch UNION ALL SELECT c || c || '5' FROM ch UNION ALL SELECT "
      "' ' || c || '.5' FROM ch UNION ALL SELECT '$' || c || '(2)' FROM ch UNION ALL SELECT c || 'e3' FROM ch UNION "
      "ALL SELECT v FROM amounts UNION ALL SELECT unnest(['inf', '-inf', 'Infinity', 'nan', '+.5', '-.5', '.e1', "
      "'1e3', '1_000', '0x1A', '+ 1', '- 5', '(5)', '$-5', '€(1,000)', chr(11) || '7', chr(11) || '$7'])"));
  // Both forms are expressions over a column named v, which is why each of the generated tables
  // calls its column v.
  struct Case {
    const char* what;
    const char* table;
    std::string short_form, long_form;
  };
  const std::vector<Case> cases = {
      {"title case", "titles", clean_sql("v", "title"), long_title("v")},
      {"money reading", "amounts", money_sql("v"), long_money("v")},
      // The plain form handed to the user as a formula.
      {"plain money reading", "amounts", money_sql("v"), money_plain_sql("v")},
      // The sort's number reading skips texts by their first characters, and must skip none that reads.
      {"screened number reading", "numbers", screened_number_reading("v"), number_reading("v")},
  };
  for (const auto& c : cases) {
    // IS DISTINCT FROM counts two NULLs as equal and a NULL against a value as different, where a
    // plain <> would give NULL for both. string_agg skips NULLs, so the second column is NULL when
    // no row differs and otherwise lists the inputs to look at.
    auto diff = con.query(fill_in(
        "SELECT count(*)::VARCHAR, string_agg(CASE WHEN d THEN v END, ' | ') FROM (SELECT v, ({}) IS DISTINCT FROM "
        "({}) AS d FROM {})",
        {c.short_form, c.long_form, c.table}));
    ASSERT_TRUE(diff) << c.what << ": " << diff.error();
    // Guards against a comparison that passes because its table is nearly empty. The smallest
    // table, amounts, has 15 symbols in four places, 50625 rows, plus 225 pairs and the listed
    // texts; dropping a symbol would take it below the limit.
    EXPECT_GT(std::stoull(diff->cells[0][0].value_or("0")), 50000u) << c.what;
    EXPECT_EQ(diff->cells[0][1], std::nullopt) << c.what << " differs on: " << diff->cells[0][1].value_or("");
  }
}

// Runs the two builders that take column names and not expressions, including a name with double
// quotes in it, which they have to double.
TEST(ViewTransformSql, NumbersFromMoneyColumns) {
  Connection con = db();
  ASSERT_TRUE(
      con.exec("CREATE TABLE t AS SELECT * FROM (VALUES ('10.00', NULL, '12'), ('', '$1,000', '$3'), "
               "('(5)', 'x', 'x'), ('0', '0', 'NaN'), ('0', '0', '$Inf')) v(debit, credit, \"Total \"\"net\"\"\")"));
  auto rows =
      con.query("SELECT " + signed_amount_expr("debit", "credit") + ", " + money_expr("Total \"net\"") + " FROM t");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 5u);
  // The NULL credit counts as 0, so the amount is 0 - 10.00. Cells come back as text, and a double
  // is written with its decimal point.
  EXPECT_EQ(rows->cells[0][0], "-10.0");
  // An empty debit does not read as a number and counts as 0 as well: 1000 - 0.
  EXPECT_EQ(rows->cells[1][0], "1000.0");
  EXPECT_EQ(rows->cells[2][0], "5.0");  // (5) is minus five of debit
  EXPECT_EQ(rows->cells[0][1], "12.0");
  EXPECT_EQ(rows->cells[1][1], "3.0");
  // Unlike the signed amount, the money reading of one column keeps a text that does not read as
  // NULL and does not turn it into 0.
  EXPECT_EQ(rows->cells[2][1], std::nullopt);
  EXPECT_EQ(rows->cells[3][1], std::nullopt);
  // $Inf fails the direct cast and becomes an infinity only once the sign is stripped, so the
  // finite check has to cover both readings, not just the first.
  EXPECT_EQ(rows->cells[4][1], std::nullopt);
}

// One table serves all kinds: i names the row, and each expected list holds the rows whose x is
// bad for that kind.
TEST(ViewTransformSql, BadValuesByKind) {
  Connection con = db();
  ASSERT_TRUE(
      con.exec("CREATE TABLE t AS SELECT * FROM (VALUES (0, NULL), (1, ''), (2, '192.168.0.1'), (3, '256.1.1.1'), "
               "(4, 'fe80::1'), (5, 'a:::b'), (6, 'jo@x.io'), (7, 'jo@x'), (8, '$12'), (9, '12 apples'), (10, 'N/A'), "
               "(11, '---'), (12, '123'), (13, 'Hello'), (14, ' padded'), (15, '2024-01-31'), "
               "(16, '123e4567-e89b-12d3-a456-426614174000'), (17, 'NaN'), (18, '-Inf'), (19, 'infinity')) v(i, x)"));
  // The ORDER BY inside string_agg fixes the order of the list, which SQL otherwise leaves open. A
  // failed query gives "?", which matches no expected list.
  const auto bad = [&](const std::string& kind) {
    const std::string sql = "SELECT string_agg(i::VARCHAR, ',' ORDER BY i) FROM t WHERE " + bad_on("x", kind);
    auto rows = con.query(sql);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error()) << "\n" << sql;
    return rows ? rows->scalar().value_or("") : "?";
  };
  // Only 2 and 4 are addresses: row 3 has an octet above 255, and row 5 has three colons in a row.
  // Rows 0 and 1 are blank and so not bad.
  EXPECT_EQ(bad("ip"), "3,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19");
  // Row 7, jo@x, is bad because the domain needs a point and an ending of at least two letters.
  EXPECT_EQ(bad("email"), "2,3,4,5,7,8,9,10,11,12,13,14,15,16,17,18,19");
  EXPECT_EQ(bad("uuid"), "2,3,4,5,6,7,8,9,10,11,12,13,14,15,17,18,19");
  // NaN and the infinities are not numbers, though the engine's cast reads them.
  EXPECT_EQ(bad("number"), "2,3,4,5,6,7,9,10,11,13,14,15,16,17,18,19");
  EXPECT_EQ(bad("date"), "2,3,4,5,6,7,8,9,10,11,12,13,14,16,17");  // the engine has infinite timestamps
  // Row 10 is a placeholder word, 11 has no letter or digit, 12 is digits only, and 14 starts with
  // a space.
  EXPECT_EQ(bad("text"), "10,11,12,14");
  // The same rows as for text, plus the NULL and the empty cell.
  EXPECT_EQ(bad("text_blank"), "0,1,10,11,12,14");
  // Row 12 drops out, since digits alone are acceptable in a generic column.
  EXPECT_EQ(bad("generic"), "10,11,14");
  // Wrapped in the fix_bad form, bad cells take the replacement and blanks stay.
  auto fixed = con.query("SELECT string_agg(coalesce(CASE WHEN " + bad_on("(x)", "number") +
                         " THEN '' ELSE x END, 'NULL'), '|' ORDER BY i) FROM t WHERE i IN (0, 1, 8, 9)");
  ASSERT_TRUE(fixed) << fixed.error();
  // Row 0 stays NULL, row 1 stays empty, $12 reads as money and is kept, and "12 apples" becomes
  // empty. The coalesce writes NULL as a word because string_agg would otherwise skip that row and
  // shift the list.
  EXPECT_EQ(fixed->scalar(), "NULL||$12|");
}

TEST(ViewTransformSql, TemplateFillsOnlyEmptyBraces) {
  // The {4} of a regex count is left alone because it is not empty. Braces that arrive inside a
  // value are not filled again: the {} in "a{}" survives, and "b" goes to the template's own
  // second pair.
  EXPECT_EQ(fill_in("{} ~ '^[0-9]{4}$' || {}", {"a{}", "b"}), "a{} ~ '^[0-9]{4}$' || b");
}

}  // namespace
}  // namespace zarnu::engine
