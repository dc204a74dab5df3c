// The column anomaly inspection over small generated columns: the archetype each rule gives at and just below its
// share, name hints, the counts and categories, and the reason expressions, byte for byte and as DuckDB runs them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/anomaly_inspection.hpp"
#include "engine/bad_value.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using Values = std::vector<std::optional<std::string>>;
using replies::AnomalyCategoryOut;

// An empty optional stands for NULL and becomes one in the table, distinct from the empty text.
Values times(int n, const std::optional<std::string>& value) {
  return Values(static_cast<std::size_t>(n), value);
}
// The left side is taken by value, so a chain of sums keeps appending to one list.
Values operator+(Values a, const Values& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ten values: `n` of `these`, the rest plain words.
Values of_ten(int n, const std::string& these) {
  // With ten values, n is the share in tenths: 7 is 70 percent and 6 falls just below it.
  return times(n, these) + times(10 - n, "apple");
}

// Each test gets a fresh in-memory database. Its single table t is replaced on every put, inspect
// runs the inspection over what was put, and reasons runs the returned SQL against that same
// table, so the expressions are tested as text and as behaviour.
class Inspection : public ::testing::Test {
 protected:
  engine::Connection con = [] {
    auto made = engine::memory_db(support::test_env());
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
  }();

  // The values as the one column `name` of table t.
  void put(const std::string& name, const Values& values) {
    std::string sql = "CREATE OR REPLACE TABLE t (" + engine::quote_ident(name) + " VARCHAR);";
    // VALUES needs at least one row, so an empty list leaves the table without rows. The case
    // named "none" relies on this.
    if (!values.empty()) {
      sql += " INSERT INTO t VALUES ";
      for (std::size_t i = 0; i < values.size(); ++i)
        sql += (i ? ", (" : "(") + (values[i] ? engine::quote_literal(*values[i]) : std::string("NULL")) + ")";
    }
    auto made = con.exec(sql);
    ASSERT_TRUE(made) << made.error();
  }

  // A failed inspection is recorded as a test failure and gives an empty spec, so the comparisons
  // that follow fail too without reading a missing value.
  ColAnomalySpec inspect(const std::string& name, const Values& values, bool force = false) {
    put(name, values);
    auto found = inspect_col_anomalies(con, "t", name, force);
    EXPECT_TRUE(found) << found.error().text;
    return found ? std::move(*found) : ColAnomalySpec{};
  }

  // (text, why, kind) of every bad value, as the reason expressions give them, in the order put.
  std::vector<std::vector<std::string>> reasons(const std::string& name, const Values& values) {
    ColAnomalySpec found = inspect(name, values);
    // The condition picks the bad rows and the two expressions explain them. NULL is shown as
    // <null> so that a blank row can be compared as text, and rowid keeps the order of insertion.
    // A reason or kind that came out NULL would show as a question mark.
    auto rows = con.query("SELECT coalesce(" + engine::quote_ident(name) + ", '<null>'), " + found.why_sql + ", " +
                          found.kind_sql + " FROM t WHERE " + found.bad_sql + " ORDER BY rowid");
    EXPECT_TRUE(rows) << rows.error();
    std::vector<std::vector<std::string>> out;
    if (rows)
      for (const auto& row : rows->cells) out.push_back({*row[0], row[1].value_or("?"), row[2].value_or("?")});
    return out;
  }
};

// Without a helpful name, 7 of 10 matching values settle an archetype and 6 do not. A hint in the
// name lowers that to 5 of 10 for IP and e-mail, and to a single value for UUID. What misses its
// share falls back to text or generic: six plain IPs leave four words and give generic, while four
// IPs leave six words and give text.
TEST_F(Inspection, EachRuleGivesItsArchetypeAtItsShareAndNotBelow) {
  const std::string ip = "10.0.0.1", mail = "ann@example.org", uuid = "123e4567-e89b-12d3-a456-426614174000";
  struct Case {
    const char* name;
    Values values;
    const char* archetype;
  } cases[] = {
      {"server", of_ten(7, ip), "ip"},
      {"server", of_ten(6, ip), "generic"},
      {"host_ip", of_ten(5, ip), "ip"},
      {"recipient", of_ten(5, ip), "ip"},  // "ip" inside a longer name is a hint
      {"HostName", of_ten(5, "fe80::1"), "ip"},
      {"host_ip", of_ten(4, ip), "text"},
      {"contact", of_ten(7, mail), "email"},
      {"contact", of_ten(6, mail), "text"},
      {"E_Mail_Address", of_ten(5, mail), "email"},  // the IP hint "addr" needs some IP addresses
      {"mailbox", of_ten(5, mail), "email"},
      {"email", of_ten(4, mail), "text"},
      {"guid", of_ten(1, uuid), "uuid"},
      {"ref_uuid", of_ten(1, uuid), "uuid"},
      {"ref", of_ten(7, uuid), "uuid"},
      {"ref", of_ten(6, uuid), "text"},
      {"n", of_ten(7, "12.5"), "number"},
      {"n", of_ten(6, "12.5"), "generic"},
      {"price", of_ten(7, "$1,200.50"), "number"},
      {"label", of_ten(7, "$1,200.50"), "number"},  // cleaning helped
      {"price", of_ten(6, "$1,200.50"), "generic"},
      {"when", of_ten(7, "2024-03-01"), "date"},
      {"when", of_ten(6, "2024-03-01"), "generic"},
      {"words", times(5, "ok") + times(5, "--"), "text"},
      {"words", times(4, "ok") + times(6, "--"), "generic"},
      {"empty", times(3, std::nullopt) + times(2, ""), "generic"},
      {"none", {}, "generic"},
      // Readings that are not finite are no numbers.
      {"n", times(4, "NaN") + times(3, "inf") + times(3, "-Infinity"), "text"},
      {"n", times(8, "3") + times(1, "NaN") + times(1, "Inf"), "number"},
  };
  for (const Case& c : cases) {
    // All cases share the same assertion, so the trace tells which name and archetype failed.
    SCOPED_TRACE(std::string(c.name) + " " + c.archetype);
    EXPECT_EQ(inspect(c.name, c.values).archetype, c.archetype);
  }
}

TEST_F(Inspection, CountsAndCategoriesPerArchetype) {
  // E-mail: one category, counted as filled less matches; absent when clean.
  ColAnomalySpec mail = inspect("email", times(8, "a@b.co") + Values{"nope", " a@b.co", std::nullopt, ""});
  // Eight matches, "nope" and the address with a leading space make 10 filled values; NULL and the
  // empty text are not filled. Filled less matches is 10 - 8 = 2, so the untrimmed address counts
  // as invalid.
  EXPECT_EQ(mail.archetype, "email");
  EXPECT_EQ(mail.filled, 10u);
  EXPECT_EQ(mail.bad, 2u);
  EXPECT_EQ(mail.categories, (std::vector<AnomalyCategoryOut>{{"invalid_email", "Invalid email addresses", 2}}));
  EXPECT_EQ(inspect("email", times(3, "a@b.co")).categories, std::vector<AnomalyCategoryOut>{});
  EXPECT_EQ(inspect("email", times(3, "a@b.co")).bad, 0u);

  // A number column: filled less the larger of plain and money readings; NaN and Inf are bad.
  ColAnomalySpec number = inspect("amount", times(6, "$1,000") + times(2, "7") + Values{"NaN", "n/a", "Inf", ""});
  // The plain reading accepts the two 7s, while the money reading accepts those and the six $1,000
  // values, 8 in all. Of 11 filled values that leaves 3 bad: NaN, n/a and Inf.
  EXPECT_EQ(number.archetype, "number");
  EXPECT_EQ(number.filled, 11u);
  EXPECT_EQ(number.bad, 3u);
  EXPECT_EQ(number.categories, (std::vector<AnomalyCategoryOut>{{"non_numeric", "Non-numeric text", 3}}));

  // Forced: free text is a number column, all of it bad.
  ColAnomalySpec forced = inspect("notes", times(4, "hello") + Values{"12", "$3"}, true);
  EXPECT_EQ(forced.archetype, "number");
  EXPECT_EQ(forced.bad, 4u);

  // Text: the categories above 0 in their order; blanks count only while rare (at most 5% of the rows).
  const Values words = times(14, "word") + Values{"123", "123", "%%", "tbd", " word"};
  // Nineteen values and one NULL make 20 rows, so the blank share is exactly 5 percent and still
  // counts as rare. The archetype then changes to text_blank, and the blank joins the five other
  // bad values for a total of 6.
  ColAnomalySpec rare = inspect("notes", words + Values{std::nullopt});  // 1 of 20 blank
  EXPECT_EQ(rare.archetype, "text_blank");
  EXPECT_EQ(rare.categories, (std::vector<AnomalyCategoryOut>{{"digits", "Numbers in text", 2},
                                                              {"symbols", "Special characters", 1},
                                                              {"placeholder", "Placeholder text", 1},
                                                              {"whitespace", "Untrimmed spaces", 1},
                                                              {"blank", "Blank values", 1}}));
  EXPECT_EQ(rare.bad, 6u);
  // Two blanks in 20 rows are 10 percent, too many to be oddities. NULL and the empty text both
  // count as blank here, and neither is among the 18 filled values.
  ColAnomalySpec many = inspect("notes", times(18, "word") + Values{std::nullopt, ""});  // 2 of 20 blank
  EXPECT_EQ(many.archetype, "text");
  EXPECT_EQ(many.categories, std::vector<AnomalyCategoryOut>{});
  EXPECT_EQ(many.bad, 0u);
  EXPECT_EQ(many.filled, 18u);

  // Generic: "???" is both symbols and a placeholder, and counts twice; a blank column has nothing bad.
  ColAnomalySpec generic = inspect("g", times(4, "12") + Values{"??\?", "-", " 1", "#1"});
  EXPECT_EQ(generic.archetype, "generic");
  EXPECT_EQ(generic.categories, (std::vector<AnomalyCategoryOut>{{"symbols", "Special characters", 2},
                                                                 {"placeholder", "Placeholder text", 1},
                                                                 {"whitespace", "Untrimmed spaces", 1}}));
  EXPECT_EQ(generic.bad, 4u);
  ColAnomalySpec blank = inspect("g", times(4, std::nullopt));
  EXPECT_EQ(blank.bad, 0u);
  EXPECT_EQ(blank.filled, 0u);
  EXPECT_TRUE(blank.categories.empty());
}

// The expressions depend on the archetype and the quoted column name, so each list below holds
// just enough values to bring out its archetype. Any change to the wording, the order of the
// branches or the quoting fails here.
TEST_F(Inspection, ReasonExpressionsByteForByte) {
  // The backslash keeps two question marks and the quote after them from being read as a trigraph;
  // the SQL text still holds three question marks.
  const std::string ph = "'n/a', 'na', 'null', 'none', 'tbd', 'undefined', '??\?', '---', '###'";
  ColAnomalySpec date = inspect("d", times(3, "2024-01-02"));
  EXPECT_EQ(date.why_sql, "'Invalid date format'");
  EXPECT_EQ(date.kind_sql, "'invalid_date'");
  EXPECT_EQ(date.bad_sql, engine::bad_condition("d", "date"));

  // A column of nothing but NULLs is the shortest way to the generic archetype.
  ColAnomalySpec generic = inspect("g", times(3, std::nullopt));
  EXPECT_EQ(
      generic.why_sql,
      "CASE WHEN regexp_matches(\"g\", '^[^a-zA-Z0-9]+$') THEN 'Special characters only' WHEN lower(\"g\") IN (" + ph +
          ") THEN 'Placeholder text' WHEN \"g\" <> trim(\"g\") THEN 'Untrimmed whitespace' ELSE 'Data anomaly' END");
  EXPECT_EQ(generic.kind_sql,
            "CASE WHEN regexp_matches(\"g\", '^[^a-zA-Z0-9]+$') THEN 'symbols' WHEN lower(\"g\") IN (" + ph +
                ") THEN 'placeholder' WHEN \"g\" <> trim(\"g\") THEN 'whitespace' ELSE 'anomaly' END");
  EXPECT_EQ(generic.bad_sql, engine::bad_condition("g", "generic"));

  // The list is compared with the lowercased value, so its entries have to be lowercase
  // themselves.
  ColAnomalySpec number = inspect("n", times(3, "1"));
  EXPECT_EQ(number.why_sql, "CASE WHEN lower(\"n\") IN (" + ph + ") THEN 'Placeholder' ELSE 'Not a number' END");
  EXPECT_EQ(number.kind_sql, "CASE WHEN lower(\"n\") IN (" + ph + ") THEN 'placeholder' ELSE 'non_numeric' END");

  // Reasons without an id of their own are left out of the ids, which then fall back.
  const std::string v4 =
      "((25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])";
  ColAnomalySpec ip = inspect("ip", times(3, "1.1.1.1"));
  // The order carries meaning. The octet-range test accepts any four groups of digits, so it can
  // name the fault only because valid addresses were already ruled out by the bad-value condition.
  // Two or three groups, such as 10.1, are caught before it as missing octets.
  EXPECT_EQ(ip.why_sql,
            "CASE WHEN \"ip\" <> trim(\"ip\") THEN 'Untrimmed whitespace' WHEN regexp_matches(\"ip\", '^" + v4 +
                ":[0-9]+$') THEN 'Port attached (:port)' WHEN lower(\"ip\") IN (" + ph +
                ") THEN 'Placeholder text' WHEN lower(\"ip\") IN ('localhost', 'local', 'internal') THEN 'Host name, "
                "not IP' WHEN regexp_matches(\"ip\", '^([0-9]+\\.){1,2}[0-9]+$') THEN 'Missing octet(s)' WHEN "
                "regexp_matches(\"ip\", '^([0-9]+\\.){3}[0-9]+$') THEN 'Octet out of range (0-255)' ELSE 'Invalid IP "
                "address' END");
  // Host names, missing octets and octets out of range have a reason but no id, so their branches
  // are absent here and those values end at invalid_ip.
  EXPECT_EQ(ip.kind_sql, "CASE WHEN \"ip\" <> trim(\"ip\") THEN 'whitespace' WHEN regexp_matches(\"ip\", '^" + v4 +
                             ":[0-9]+$') THEN 'port' WHEN lower(\"ip\") IN (" + ph +
                             ") THEN 'placeholder' ELSE 'invalid_ip' END");

  // One UUID is enough because the name guid is a hint. The placeholder list is the shared one
  // with an entry of its own added.
  ColAnomalySpec uuid = inspect("guid", times(1, "123e4567-e89b-12d3-a456-426614174000"));
  EXPECT_EQ(uuid.kind_sql, "CASE WHEN \"guid\" <> trim(\"guid\") THEN 'whitespace' WHEN lower(\"guid\") IN (" + ph +
                               ", '00000000-0000-0000-0000-00000000') THEN 'placeholder' ELSE 'invalid_uuid' END");
}

TEST_F(Inspection, TheFirstMatchingReasonWinsWhenRun) {
  using Row = std::vector<std::string>;
  // Eight good addresses of 15 are about 53 percent, which is enough thanks to the name ip. N/A in
  // capitals is still a placeholder, since the value is lowercased first.
  const Values ips =
      times(8, "10.1.2.3") + Values{"10.1.2.3:8080", " 10.1.2.3:80", "localhost", "10.1", "300.1.1.1", "N/A", "zzz"};
  EXPECT_EQ(reasons("ip", ips), (std::vector<Row>{{"10.1.2.3:8080", "Port attached (:port)", "port"},
                                                  {" 10.1.2.3:80", "Untrimmed whitespace", "whitespace"},
                                                  {"localhost", "Host name, not IP", "invalid_ip"},
                                                  {"10.1", "Missing octet(s)", "invalid_ip"},
                                                  {"300.1.1.1", "Octet out of range (0-255)", "invalid_ip"},
                                                  {"N/A", "Placeholder text", "placeholder"},
                                                  {"zzz", "Invalid IP address", "invalid_ip"}}));

  // The leading space wins over the mailto prefix because the trim test comes first. The last
  // value has no @, which gives its reason, but that reason has no id; the id expression therefore
  // goes on to the placeholder test, which matches.
  const Values mails = times(8, "a@b.co") + Values{" mailto:a@b.co", "mailto:a@b.co", "ab.co", "a@b", "not-an-email"};
  EXPECT_EQ(reasons("email", mails), (std::vector<Row>{{" mailto:a@b.co", "Untrimmed whitespace", "whitespace"},
                                                       {"mailto:a@b.co", "mailto: prefix attached", "mailto"},
                                                       {"ab.co", "Missing @ symbol", "invalid_email"},
                                                       {"a@b", "Missing domain extension", "invalid_email"},
                                                       // The ids skip the reasons that have none.
                                                       {"not-an-email", "Missing @ symbol", "placeholder"}}));

  // A rare blank, then "???" (symbols before placeholder) and "  " (symbols before untrimmed).
  const Values text = times(18, "word") + Values{std::nullopt, "??\?", "42", " word", "NULL", "  "};
  // The 20 extra words bring the table to 44 rows, so its single NULL stays well under the 5
  // percent limit and is reported as blank.
  EXPECT_EQ(reasons("notes", times(20, "word") + text),
            (std::vector<Row>{{"<null>", "Blank value", "blank"},
                              {"??\?", "Special characters only", "symbols"},
                              {"42", "Numbers in text column", "digits"},
                              {" word", "Untrimmed whitespace", "whitespace"},
                              {"NULL", "Placeholder text", "placeholder"},
                              {"  ", "Special characters only", "symbols"}}));

  // Nine of 12 values are plain numbers, 75 percent, which makes this a number column without any
  // hint. NaN is listed as bad although DuckDB can cast it to a double.
  EXPECT_EQ(reasons("n", times(9, "1.5") + Values{"n/a", "abc", "NaN"}),
            (std::vector<Row>{{"n/a", "Placeholder", "placeholder"},
                              {"abc", "Not a number", "non_numeric"},
                              {"NaN", "Not a number", "non_numeric"}}));
}

// Both calls fail inside the engine, and the caller must get a readable sentence instead of the
// raw message. A search from position 0 that returns 0 means the text starts with that sentence;
// what follows it is left open.
TEST_F(Inspection, AFailedTallyIsTheEngineErrorWorded) {
  put("a", times(2, "x"));
  auto missing = inspect_col_anomalies(con, "t", "nope", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text.rfind("This file has no column called 'nope'", 0), 0u) << missing.error().text;
  auto no_table = inspect_col_anomalies(con, "no_such_table", "a", false);
  ASSERT_FALSE(no_table);
  // The engine's own "Error: " label must not appear anywhere in the text, not just at its start.
  EXPECT_EQ(no_table.error().text.find("Error: "), std::string::npos) << no_table.error().text;
}

}  // namespace
}  // namespace zarnu::commands
