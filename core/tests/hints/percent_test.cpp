/*
 * Checks percent_sql in three steps: which requests it accepts, the exact SQL it writes, and what
 * that SQL returns on an in-memory database. The first two need only the shared schema. The engine
 * test opens its own connection, creates the table view that the SQL reads and changes its rows
 * between queries, so its statements must stay in order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/connection.hpp"
#include "hints/percent.hpp"
#include "nl/schema.hpp"

namespace zarnu::hints {
namespace {

const nl::Schema orders = nl::Schema::make({"Country", "Status", "Amount"}, {"Amount"})
                              .with_values({{"Country", {"Canada", "Mexico", "Peru"}}, {"Status", {"open", "closed"}}});

TEST(PercentSql, Detection) {
  struct Case {
    std::string request;
    bool found;
  };
  // A request needs both a share word and a known value: "how many orders are from Canada" has
  // only the value, and "per" alone is no share word.
  const Case cases[] = {
      {"what percentage of orders are from Canada", true},
      {"percent of orders from Canada", true},
      {"what % of orders are from Canada", true},
      {"pct of orders from Canada", true},
      {"share of orders from Canada", true},
      {"proportion of orders from Canada", true},
      {"fraction of orders from Canada", true},
      {"what is the average amount", false},
      {"how many orders are from Canada", false},
      {"per order from Canada", false},
      {"what percentage of orders", false},   // no value
  };
  for (const Case& c : cases) EXPECT_EQ(percent_sql(c.request, orders).has_value(), c.found) << c.request;
}

TEST(PercentSql, QueryText) {
  // With no rows NULLIF turns the count of 0 into NULL, so the result is NULL rather than a
  // division by zero.
  EXPECT_EQ(percent_sql("what percentage of orders are from Canada", orders),
            "SELECT round(100.0 * count(*) FILTER (\"Country\" = 'Canada') / NULLIF(count(*), 0), 2) AS "
            "\"percent Canada\" FROM view");
}

class PercentOnEngine : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so one can use con_ without checking
  // it.
  void SetUp() override {
    auto config = engine::offline_config();
    ASSERT_TRUE(config) << config.error();
    auto opened = engine::open_database(":memory:", *config);
    ASSERT_TRUE(opened) << opened.error();
    con_.emplace(std::move(*opened));
  }
  std::optional<std::string> one(const std::string& sql) {
    auto rows = con_->query(sql);
    // A failed query also returns nullopt below, but the failure recorded here keeps it from
    // passing as a NULL result.
    EXPECT_TRUE(rows) << rows.error() << "\n" << sql;
    return rows ? rows->scalar() : std::nullopt;
  }
  std::optional<engine::Connection> con_;
};

TEST_F(PercentOnEngine, GivesTheShareAndNullForNoRows) {
  const auto sql = percent_sql("what percentage of orders are from Canada", orders);
  ASSERT_TRUE(sql);
  one("CREATE TABLE view AS SELECT * FROM (VALUES ('Canada', 'open', '1'), ('Mexico', 'open', '2'), "
      "('Canada', 'closed', '3')) t(\"Country\", \"Status\", \"Amount\")");
  // Two of the three rows are Canada: 200 / 3, rounded to two places.
  EXPECT_EQ(one(*sql), "66.67");
  // Any other comparison names the column; a blank status counts as not open.
  const auto other = percent_sql("what percent of orders have a status that is not open", orders);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->ends_with(" AS \"percent Status\" FROM view")) << *other;
  EXPECT_EQ(one(*other), "33.33");
  one("INSERT INTO view VALUES ('Peru', NULL, '4')");
  // The closed row and the NULL one make 2 of 4. A plain inequality would be NULL for the blank
  // status and FILTER would leave it out, giving 25.
  EXPECT_EQ(one(*other), "50.0");
  one("DELETE FROM view");
  EXPECT_EQ(one(*sql), std::nullopt);
}

}  // namespace
}  // namespace zarnu::hints
