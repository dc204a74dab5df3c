// The statements run on the engine over small tables of text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "reshape/reshape.hpp"
#include "reshape/support.hpp"
#include "support/env.hpp"

namespace zarnu::reshape {
namespace {

using test::shape;
using Table = std::vector<std::vector<std::string>>;

// SetUp gives each test a new in-memory database. A test calls table before run, because run
// builds its statement from the column names that table stored in cols_.
class ReshapeSql : public ::testing::Test {
 protected:
  void SetUp() override {
    auto con = engine::memory_db(support::test_env());
    ASSERT_TRUE(con) << con.error();
    con_.emplace(std::move(*con));
  }

  // A table t of text columns from a VALUES list.
  void table(const std::vector<std::string>& cols, const std::string& values) {
    // The VALUES columns are addressed as col0, col1 and so on, then cast to text and given their
    // real names. For {"k", "amount"} the second one is CAST(col1 AS VARCHAR) under the quoted
    // name amount.
    std::string names, casts;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      names += (i ? ", " : "") + engine::quote_ident(cols[i]);
      casts += (i ? ", " : "") + std::string("CAST(col") + std::to_string(i) + " AS VARCHAR) AS " +
               engine::quote_ident(cols[i]);
    }
    cols_ = cols;
    auto made = con_->exec("CREATE OR REPLACE TABLE t AS SELECT " + casts + " FROM (VALUES " + values + ")");
    // A fatal check in a helper leaves only the helper, so the calling test carries on after a
    // failed CREATE.
    ASSERT_TRUE(made) << made.error();
  }

  // The header and then every row of the reshape over t, NULL as "<null>".
  Table run(const std::string& request) {
    // A refused request or a failed query is recorded as a failure and gives an empty table, so
    // the missing result is not read. The failed query is printed with its error.
    auto sql = select_sql("t", cols_, shape(request));
    EXPECT_TRUE(sql) << sql.error();
    if (!sql) return {};
    auto rows = con_->query(*sql);
    EXPECT_TRUE(rows) << rows.error() << "\n" << *sql;
    if (!rows) return {};
    // The header is the first row of the result, so one comparison covers names, row order and
    // cells.
    Table out{rows->names};
    for (const auto& row : rows->cells) {
      out.emplace_back();
      for (const auto& cell : row) out.back().push_back(cell.value_or("<null>"));
    }
    return out;
  }

  std::optional<engine::Connection> con_;
  std::vector<std::string> cols_;
};

// NULL and '' share one group, shown as an empty key with 3 + 4 = 7, and neither counts as a
// different value. Keys sort as text, which puts "10" before "9". The 'x' is left out of the sum
// but still counts as a row.
TEST_F(ReshapeSql, GroupsMissingAndEmptyKeysTogetherInTextOrder) {
  table({"k", "amount"}, "('9', '1'), ('10', '2'), (NULL, '3'), ('', '4'), ('9', 'x')");
  EXPECT_EQ(run(R"({"kind":"group","by":["k"],"measures":[["amount","sum"],["k","distinct"]]})"),
            (Table{{"k", "rows", "sum of amount", "different values of k"},
                   {"", "2", "7", "0"},
                   {"10", "1", "2", "1"},
                   {"9", "2", "1", "1"}}));
}

// Sums come out without floating point noise (0.1 and 0.2 give "0.3"), trailing zeros are dropped
// ("2.50" shows as "2.5") and 1e15 is written in full digits. Group e has no number at all, so its
// summaries are empty while its row count is 2.
TEST_F(ReshapeSql, WritesNumbersAsText) {
  // One group per case: the values, then the summary asked for and what it shows.
  table({"g", "v"},
        "('a', '1.5'), ('a', '2'), ('b', '2.50'), ('b', '7.5'), ('c', '0.1'), ('c', '0.2'), ('d', '1e15'), "
        "('e', 'none'), ('e', NULL), ('f', '-3'), ('f', '4')");
  EXPECT_EQ(run(R"({"kind":"group","by":["g"],"measures":[["v","sum"],["v","avg"],["v","min"],["v","max"],
                   ["v","median"]]})"),
            (Table{{"g", "rows", "sum of v", "average of v", "lowest of v", "highest of v", "median of v"},
                   {"a", "2", "3.5", "1.75", "1.5", "2", "1.75"},
                   {"b", "2", "10", "5", "2.5", "7.5", "5"},
                   {"c", "2", "0.3", "0.15", "0.1", "0.2", "0.15"},
                   {"d", "1", "1000000000000000", "1000000000000000", "1000000000000000", "1000000000000000",
                    "1000000000000000"},
                   {"e", "2", "", "", "", "", ""},
                   {"f", "2", "1", "0.5", "-3", "4", "0.5"}}));
}

// Case and trailing spaces make texts different, so 'a', 'A' and 'a ' count as three. The empty
// text and NULL add nothing, though both are among the six rows.
TEST_F(ReshapeSql, CountsDifferentTextsAsTheyStand) {
  table({"c"}, "('a'), ('A'), ('a '), (''), (NULL), ('a')");
  EXPECT_EQ(run(R"({"kind":"group","by":[],"measures":[["c","distinct"]]})"),
            (Table{{"rows", "different values of c"}, {"6", "3"}}));
}

TEST_F(ReshapeSql, AGroupWithoutKeysIsOneRowEvenOverNoRows) {
  table({"c"}, "('a')");
  // The table is filled and then emptied because a VALUES list needs at least one row.
  ASSERT_TRUE(con_->exec("DELETE FROM t"));
  EXPECT_EQ(run(R"({"kind":"group","by":[],"measures":[["c","sum"]]})"),
            (Table{{"rows", "sum of c"}, {"0", ""}}));
  EXPECT_EQ(run(R"({"kind":"group","by":["c"],"measures":[]})"), (Table{{"c", "rows"}}));
}

// Each source row gives its values in the picked order, feb before jan, whatever the table's
// order. Without skip_blank the NULL, the spaces and the empty text all come through as they are;
// with it all three are dropped. The column "other" is not picked and disappears.
TEST_F(ReshapeSql, UnpivotsRowByRowInThePickedOrder) {
  table({"id", "jan", "feb", "other"}, "('r1', '1', NULL, 'x'), ('r2', '  ', '4', 'y'), ('r3', '', '5', 'z')");
  EXPECT_EQ(run(R"({"kind":"unpivot","ids":["id"],"values":["feb","jan"],"name":"month","value":"v",
                   "skip_blank":false})"),
            (Table{{"id", "month", "v"},
                   {"r1", "feb", "<null>"},
                   {"r1", "jan", "1"},
                   {"r2", "feb", "4"},
                   {"r2", "jan", "  "},
                   {"r3", "feb", "5"},
                   {"r3", "jan", ""}}));
  EXPECT_EQ(run(R"({"kind":"unpivot","ids":[],"values":["jan","feb"],"name":"month","value":"v","skip_blank":true})"),
            (Table{{"month", "v"}, {"jan", "1"}, {"feb", "4"}, {"feb", "5"}}));
}

// In an unpivot a source column's name is both an identifier in the statement and a text in the
// result, so its quotes must survive in both. The group covers the same names as a key and inside
// a measure's name.
TEST_F(ReshapeSql, QuotesNamesHoldingQuotesInBothPlaces) {
  table({"it's", "say \"hi\""}, "('a', '1'), ('b', '2')");
  EXPECT_EQ(run(R"({"kind":"unpivot","ids":["it's"],"values":["say \"hi\""],"name":"o'k","value":"v \"x\"",
                   "skip_blank":false})"),
            (Table{{"it's", "o'k", "v \"x\""}, {"a", "say \"hi\"", "1"}, {"b", "say \"hi\"", "2"}}));
  EXPECT_EQ(run(R"({"kind":"group","by":["it's"],"measures":[["say \"hi\"","sum"]]})"),
            (Table{{"it's", "rows", "sum of say \"hi\""}, {"a", "1", "1"}, {"b", "1", "2"}}));
}

// select_sql gives the refusal in the same words as column_names, and no statement is run.
TEST_F(ReshapeSql, PassesTheRefusalOn) {
  table({"c"}, "('a')");
  auto sql = select_sql("t", cols_, shape(R"({"kind":"group","by":["gone"],"measures":[]})"));
  ASSERT_FALSE(sql);
  EXPECT_EQ(sql.error(), "This file has no column called 'gone'");
}

}  // namespace
}  // namespace zarnu::reshape
