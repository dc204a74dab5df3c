/*
 * Checks how stored reject rows become sentences, pages and counts. The tables __rejects and
 * __rejects_info are built by hand in an in-memory database, so odd values can be tried without
 * loading a file.
 */
#include "engine/rejects.hpp"

#include <gtest/gtest.h>

#include "engine/one_integer.hpp"

namespace zarnu::engine {
namespace {

TEST(RejectReason, FirstMatchingKindDecides) {
  // Kinds match whatever their case, and a cast error names its column only when there is one.
  // Other kinds fall back to the engine's message, then to a general sentence when that is empty.
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {"TOO MANY COLUMNS", "", "", "This line has more values than there are columns."},
      {"MISSING COLUMNS", "", "", "This line has fewer values than there are columns."},
      {"UNQUOTED VALUE", "", "", "A quotation mark on this line is not closed."},
      {"cast", "price", "", "The value in price is not the kind of value expected."},
      {"CAST", "", "", "A value on this line is not the kind of value expected."},
      {"LINE SIZE OVER MAXIMUM", "", "", "This line is longer than the reader can hold."},
      {"INVALID ENCODING", "", "Invalid unicode (byte sequence mismatch) detected",
       "Invalid unicode (byte sequence mismatch) detected"},
      {"INVALID STATE", "", "", "This line could not be read."},
  };
  for (const auto& [kind, column, message, reason] : cases) {
    Reject reject{column, kind, "a,b", message, 3};
    EXPECT_EQ(reject_reason(reject), reason) << kind;
  }
}

// Each test starts with a new, empty database and creates the tables it needs. The connection is
// optional because it can only be opened in SetUp.
class RejectTable : public ::testing::Test {
 protected:
  void SetUp() override {
    auto config = offline_config();
    auto opened = open_database(":memory:", *config);
    ASSERT_TRUE(opened) << opened.error();
    con.emplace(std::move(*opened));
  }
  std::optional<Connection> con;
};

TEST_F(RejectTable, PagesByLineAndReadsOddValues) {
  // Row 0 gets line -3, the rest their own number, and each message has both kinds of line end.
  ASSERT_TRUE(con->exec(
      "CREATE TABLE __rejects AS SELECT CASE WHEN range = 0 THEN -3 ELSE range END::BIGINT AS line, NULL::VARCHAR AS "
      "column_name, 'X' AS error_type, 'row ' || range AS csv_line, 'one\r\ntwo\nthree' AS error_message FROM "
      "range(120)"));
  EXPECT_EQ(reject_count(*con), 120u);
  auto page = rejects(*con, 100, 50);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->size(), 20u);
  EXPECT_EQ(page->front().line, 100u);
  EXPECT_EQ(page->front().text, "row 100");
  // Only the first line of the message is kept, without its carriage return.
  EXPECT_EQ(page->front().message, "one");
  EXPECT_EQ(reject_reason(page->front()), "one");
  auto first = rejects(*con, 0, 1);
  ASSERT_TRUE(first);
  // A negative line number is read as 0 rather than wrapping to a huge unsigned value, and a NULL
  // column name as an empty string.
  EXPECT_EQ(first->front().line, 0u);
  EXPECT_EQ(first->front().column, "");
  EXPECT_EQ(rejects_note(*con), std::nullopt);
}

TEST_F(RejectTable, MissingTableCountsNoneButPagingFails) {
  // A missing table means nothing was rejected when counting, but asking for a page of it is an
  // error.
  EXPECT_EQ(reject_count(*con), 0u);
  EXPECT_FALSE(rejects(*con, 0, 10));
}

TEST_F(RejectTable, TrueCountAndUncapturedLinesAreReported) {
  ASSERT_TRUE(con->exec(
      "CREATE TABLE __rejects AS SELECT range::BIGINT AS line, '' AS column_name, '' AS error_type, '' AS csv_line, "
      "'' AS error_message FROM range(3); CREATE TABLE __rejects_info AS SELECT 250000::BIGINT AS total, true AS "
      "captured"));
  // The recorded total wins over the three rows stored, and the note gives both figures.
  EXPECT_EQ(reject_count(*con), 250000u);
  EXPECT_EQ(rejects_note(*con), "250000 lines could not be read; the first 3 of them are shown here.");
  ASSERT_TRUE(con->exec("CREATE OR REPLACE TABLE __rejects_info AS SELECT 0::BIGINT AS total, false AS captured"));
  EXPECT_TRUE(rejects_uncaptured(*con));
  EXPECT_NE(rejects_note(*con), std::nullopt);
}

TEST_F(RejectTable, OneIntegerRefusesNoRowNullAndText) {
  // A HUGEINT is accepted when its value fits. The other results are refused rather than
  // converted: 1.5 is not rounded and NULL is not taken as 0.
  EXPECT_EQ(one_integer(*con, "SELECT 42::HUGEINT"), 42);
  EXPECT_FALSE(one_integer(*con, "SELECT 1 WHERE false"));
  EXPECT_FALSE(one_integer(*con, "SELECT NULL::INTEGER"));
  EXPECT_FALSE(one_integer(*con, "SELECT 'x'"));
  EXPECT_FALSE(one_integer(*con, "SELECT 1.5"));
}

}  // namespace
}  // namespace zarnu::engine
