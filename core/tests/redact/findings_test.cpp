#include "redact/findings.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "redact/mask_sql.hpp"
#include "support/env.hpp"

namespace zarnu::redact {

void PrintTo(const Finding& f, std::ostream* out) {
  *out << "{" << f.column << ", " << (f.keeps ? *f.keeps : "-") << "}";
}

namespace {

using Masks = std::map<std::string, std::string>;

engine::Connection db() {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << (con ? "" : con.error());
  return std::move(*con);
}

std::vector<Finding> findings(engine::Connection& con, std::string_view sql, const Masks& masks = {}) {
  auto found = export_findings(con, sql, masks);
  EXPECT_TRUE(found) << (found ? "" : found.error().text);
  return found ? *found : std::vector<Finding>{{"?", "?"}};
}

// A one-column table t holding the values given (NULL for nullopt).
void one_column(engine::Connection& con, const std::string& name, const std::vector<std::optional<std::string>>& values) {
  ASSERT_TRUE(con.exec("CREATE OR REPLACE TABLE t (" + engine::quote_ident(name) + " VARCHAR)"));
  for (const auto& v : values) {
    ASSERT_TRUE(con.exec("INSERT INTO t VALUES (" + (v ? engine::quote_literal(*v) : std::string("NULL")) + ")"));
  }
}

TEST(PiiFindings, ResidueWords) {
  EXPECT_EQ(residue("full"), std::nullopt);
  EXPECT_EQ(residue("hash"), std::nullopt);
  EXPECT_EQ(residue("email"), "the domain and the first character");
  EXPECT_EQ(residue("zip3"), "the first three digits of the postcode");
  EXPECT_EQ(residue("age_bracket"), "an age band");
  EXPECT_EQ(residue("Full"), "part of the original value");  // compared exactly
  EXPECT_EQ(residue(""), "part of the original value");
}

TEST(PiiFindings, PatternFindsIdentifiersAnywhereInAValue) {
  auto con = db();
  struct Case {
    std::string value;
    bool found;
  };
  const Case cases[] = {
      {"write to ada@example.com tomorrow", true},
      {"123-45-6789", true},
      {"card 4111 1111 1111 1111 on file", true},
      {"4111-1111-1111-111", true},
      {"2025550143", false},  // ten bare digits
      {"2025550143123", true},  // thirteen
      {"x2025550143123", false},  // no word boundary before the digits
      {"GB82WEST12345698765432", true},
      {"from 10.0.0.1", true},
      {"+44 20 7946 0018", true},
      {"+44 (20)", false},
      {"Meeting at 10.30 in room 4", false},
      {"", false},
      // The shortest match of each kind, which the cheap test before the pattern must let through.
      {"a@b.cc", true},
      {"1.2.3.4", true},
      {"+123456789", true},
      {"GB82ABCDEFGHIJK", true},
      {"1.2.3", false},
      {"+12345678", false},
  };
  for (const auto& c : cases) {
    one_column(con, "Notes", {c.value});
    const auto found = findings(con, "SELECT * FROM t");
    EXPECT_EQ(found.size(), c.found ? 1u : 0u) << c.value;
  }
}

TEST(PiiFindings, NamesAndMasksDecideWhatCounts) {
  auto con = db();
  struct Case {
    std::string what, column;
    std::vector<std::optional<std::string>> values;
    Masks masks;
    std::vector<Finding> expected;
  };
  const std::vector<Case> cases = {
      {"a personal name counts on any letter", "Email", {std::nullopt, "", "x"}, {}, {{"Email", std::nullopt}}},
      {"a personal name counts on any digit", "Email", {"7"}, {}, {{"Email", std::nullopt}}},
      {"blanks and NULLs give nothing", "Email", {std::nullopt, "", "  ", "--"}, {}, {}},
      {"letters alone under another name", "Notes", {"hello there"}, {}, {}},
      {"no rows", "Email", {}, {}, {}},
      {"fully masked", "Email", {"ada@example.com"}, {{"Email", "full"}}, {}},
      {"hashed", "Email", {"ada@example.com"}, {{"Email", "hash"}}, {}},
      {"a kept part that no longer matches", "Email", {"a****@example.com"}, {{"Email", "email"}},
       {{"Email", "the domain and the first character"}}},
      {"a kept part that still matches", "Email", {"a****@example.com; bob@example.org"}, {{"Email", "email"}}, {{"Email", std::nullopt}}},
      {"an unknown mode keeps part", "Notes", {"x"}, {{"Notes", "scramble"}}, {{"Notes", "part of the original value"}}},
      {"a mask on another column", "Email", {"x"}, {{"Other", "full"}}, {{"Email", std::nullopt}}},
      {"a quote in the name", "Say \"hi\"", {"ada@example.com"}, {}, {{"Say \"hi\"", std::nullopt}}},
  };
  for (const auto& c : cases) {
    one_column(con, c.column, c.values);
    EXPECT_EQ(findings(con, "SELECT * FROM t", c.masks), c.expected) << c.what;
  }
}

TEST(PiiFindings, ReportsColumnsInResultOrderWithoutTheRowId) {
  auto con = db();
  ASSERT_TRUE(con.exec("CREATE TABLE p AS SELECT * FROM (VALUES (0, 'ada@example.com', 'Ada', 3, '10.0.0.1'), "
                       "(1, 'x', 'Bob', 4, 'none')) v(__rid, Contact, \"First name\", Amount, Ip)"));
  EXPECT_EQ(findings(con, "SELECT * FROM p"),
            (std::vector<Finding>{{"Contact", std::nullopt}, {"First name", std::nullopt}, {"Ip", std::nullopt}}));
  EXPECT_EQ(findings(con, "SELECT Ip, Contact FROM p", {{"Contact", "full"}, {"Ip", "network"}}),
            (std::vector<Finding>{{"Ip", std::nullopt}}));
  // The e-mail mask's own output keeps the domain; masked in full, nothing is left to report.
  auto masked = mask_sql("Contact", "email");
  ASSERT_TRUE(masked);
  EXPECT_EQ(findings(con, "SELECT " + *masked + " AS Contact FROM p", {{"Contact", "email"}}),
            (std::vector<Finding>{{"Contact", "the domain and the first character"}}));
  // Only the row id, or only fully masked columns: nothing to check.
  EXPECT_EQ(findings(con, "SELECT __rid FROM p"), std::vector<Finding>{});
  EXPECT_EQ(findings(con, "SELECT __rid, Contact FROM p", {{"Contact", "hash"}}), std::vector<Finding>{});
  // A fully masked column is not even read: its values would fail the second query.
  const std::string unreadable = "SELECT range AS __rid, 'x' AS Notes, error('never read') AS Email FROM range(3)";
  EXPECT_EQ(findings(con, unreadable, {{"Email", "full"}}), std::vector<Finding>{});
  EXPECT_EQ(findings(con, unreadable, {{"Email", "hash"}, {"Notes", "first"}}),
            (std::vector<Finding>{{"Notes", "the first character"}}));
  EXPECT_FALSE(export_findings(con, unreadable, {}));
  // Columns of any type are read as text.
  EXPECT_EQ(findings(con, "SELECT 4111111111111111::BIGINT AS n, DATE '2020-01-01' AS d"),
            (std::vector<Finding>{{"n", std::nullopt}}));
}

TEST(PiiFindings, QueryTextsAndFailures) {
  auto con = db();
  one_column(con, "Notes", {"ada@example.com"});
  // A query that ends in a line comment still closes its parentheses.
  EXPECT_EQ(findings(con, "SELECT * FROM t -- the notes"), (std::vector<Finding>{{"Notes", std::nullopt}}));

  auto missing = export_findings(con, "SELECT nothing FROM t", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Failure::Kind::other);
  EXPECT_NE(missing.error().text.find("nothing"), std::string::npos) << missing.error().text;
  // The check runs one statement at a time, so a text that closes the parenthesis to add its own is refused
  // and changes nothing.
  auto sneaky = export_findings(con, "SELECT 1) AS x; DROP TABLE t; SELECT * FROM (SELECT 1", {});
  ASSERT_FALSE(sneaky);
  EXPECT_EQ(sneaky.error().kind, Failure::Kind::other);
  EXPECT_TRUE(con.query("SELECT count(*) FROM t"));
  EXPECT_FALSE(export_findings(con, "SELECT * FROM t;", {}));
}

// The engine function that keeps the pattern off most cells against the same test written in SQL: lengths either
// side of each bound, with and without each sign, and non-ASCII bytes counted as bytes.
TEST(PiiFindings, TheShapeTestAgreesWithItsSqlForm) {
  auto con = db();
  const std::string sql_form =
      "(strlen(v) >= 6 AND (strlen(v) >= 13 OR contains(v, '@') OR (strlen(v) >= 11 AND contains(v, '-')) OR "
      "(strlen(v) >= 10 AND contains(v, '+')) OR (strlen(v) >= 7 AND contains(v, '.') AND v LIKE '%.%.%.%')))";
  auto rows = con.query("WITH texts AS (SELECT repeat('x', n) || s AS v FROM range(0, 14) r(n), "
                        "(VALUES (''), ('@'), ('-'), ('+'), ('.'), ('..'), ('...'), ('1.2.3.4'), ('\u00e9')) t(s) "
                        "UNION ALL SELECT NULL) "
                        "SELECT count(*), count(*) FILTER (WHERE zarnu_identifier_shape(v) IS NOT DISTINCT FROM " +
                        sql_form + "), count(*) FILTER (WHERE zarnu_identifier_shape(v)) FROM texts");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->cells[0][0], "127");
  EXPECT_EQ(rows->cells[0][1], "127");
  EXPECT_NE(rows->cells[0][2], "0");
}

TEST(PiiFindings, FoldedWithTheCallersAggregatesInOnePass) {
  auto con = db();
  const std::string rows = "SELECT range AS __rid, 'ada@example.com' AS mail, 'c' || range AS code, range AS n "
                           "FROM range(5)";
  // Written under other names, and one column that is not written at all but counted.
  const std::vector<Written> written = {{"Contact", "mail"}, {"Code", "code"}};
  const std::string selected = "SELECT mail AS Contact, code AS Code FROM (" + rows + ")";
  const std::vector<std::string> also = {"count(*) FILTER (WHERE n > 2)", "max(n)", "min(CASE WHEN false THEN n END)"};
  for (const Masks& masks : {Masks{}, Masks{{"Contact", "full"}}, Masks{{"Contact", "first"}}, Masks{{"mail", "full"}}}) {
    auto folded = findings_with(con, rows, written, masks, also);
    ASSERT_TRUE(folded) << folded.error().text;
    EXPECT_EQ(folded->findings, findings(con, selected, masks));
    EXPECT_EQ(folded->also, (std::vector<std::optional<std::int64_t>>{2, 4, std::nullopt}));
  }
  // Nothing written: the aggregates still come back.
  auto counted = findings_with(con, rows, {}, {}, also);
  ASSERT_TRUE(counted) << counted.error().text;
  EXPECT_EQ(counted->findings, std::vector<Finding>{});
  EXPECT_EQ(counted->also.size(), 3u);
  // An aggregate the engine refuses fails the pass, so the caller can run its parts on their own.
  auto refused = findings_with(con, rows, written, {}, std::vector<std::string>{"count(nothing)"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Kind::other);
}

TEST(PiiFindings, AnInterruptedPassIsCancelled) {
  auto con = db();
  auto running = std::async(std::launch::async, [&] {
    return export_findings(con, "SELECT 'v' || range AS Notes FROM range(10000000000)", {});
  });
  while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) con.interrupt();
  auto interrupted = running.get();
  ASSERT_FALSE(interrupted);
  EXPECT_EQ(interrupted.error().kind, Failure::Kind::cancelled) << interrupted.error().text;
}

}  // namespace
}  // namespace zarnu::redact
