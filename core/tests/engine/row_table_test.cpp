#include "engine/row_table.hpp"

#include <gtest/gtest.h>

#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/formula.hpp"
#include "engine/ingest.hpp"
#include "fixture.hpp"

namespace zarnu::engine {
namespace {

using Cells = std::vector<std::vector<std::optional<std::string>>>;

int counter = 0;

Connection loaded(const std::string& csv) {
  auto con = open_db(support::test_env(), test::work_file("zarnu-31-" + std::to_string(counter) + ".duckdb"));
  EXPECT_TRUE(con) << con.error();
  auto rows = ingest(*con, test::write_file("rows" + std::to_string(counter++) + ".csv", csv));
  EXPECT_TRUE(rows) << rows.error();
  return std::move(*con);
}

Cells cells(Connection& con, const std::string& sql) {
  auto rows = con.query(sql);
  EXPECT_TRUE(rows) << rows.error();
  return rows ? rows->cells : Cells{};
}

std::string some_rows() {
  std::string csv = "id,name,note\n";
  for (int i = 0; i < 5000; ++i)
    csv += std::to_string(i) + ",\"Name, " + std::to_string(i % 97) + "\"," + (i % 7 ? "n" + std::to_string(i) : "") +
           "\n";
  return csv;
}

TEST(RowsTable, DataReadsTheSameRowsFromTheTableInRowIdOrder) {
  Connection con = loaded(some_rows());
  const std::string all = "SELECT * FROM data ORDER BY __rid";
  const Cells before = cells(con, all);
  const auto names = table_columns(con);
  ASSERT_EQ(before.size(), 5000u);

  auto kept = keep_rows_table(con);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_TRUE(*kept);
  EXPECT_EQ(cells(con, all), before);
  EXPECT_EQ(table_columns(con), names);
  EXPECT_EQ(cells(con, "SELECT typeof(__rid), typeof(id) FROM data LIMIT 1"), (Cells{{"BIGINT", "VARCHAR"}}));
  // Stored in row-id order, each of the table's row groups spans a narrow range of row ids.
  EXPECT_EQ(cells(con, "SELECT count(*) FROM __rows WHERE rowid <> __rid"), (Cells{{"0"}}));
  EXPECT_EQ(cells(con, "SELECT id, name, note FROM data WHERE __rid >= 4094 AND __rid < 4096 ORDER BY __rid"),
            (Cells{{"4094", "Name, 20", "n4094"}, {"4095", "Name, 21", std::nullopt}}));

  // Copied once: `data` reads no row store any more.
  auto again = keep_rows_table(con);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_FALSE(*again);
}

TEST(RowsTable, LeavesDataAloneWhenItReadsNoStoreOfOurs) {
  // Wrapped by a rename after the load: copying the store under the new view would undo the rename.
  Connection renamed = loaded("a,b\n1,2\n");
  ASSERT_TRUE(rename_columns(renamed, {{"a", "first"}}));
  auto kept = keep_rows_table(renamed);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_FALSE(*kept);
  EXPECT_EQ(cells(renamed, "SELECT first, b FROM data"), (Cells{{"1", "2"}}));

  // A Parquet file is read where it lies: there is no store of this database to copy.
  auto parquet = test::scratch() / "own.parquet";
  {
    auto mem = memory_db(support::test_env());
    ASSERT_TRUE(mem);
    ASSERT_TRUE(mem->exec("COPY (SELECT 'x' AS s) TO '" + parquet.string() + "' (FORMAT parquet)"));
  }
  auto con = open_db(support::test_env(), test::work_file("zarnu-31-own.duckdb"));
  ASSERT_TRUE(con) << con.error();
  ASSERT_TRUE(ingest(*con, parquet));
  auto own = keep_rows_table(*con);
  ASSERT_TRUE(own) << own.error().text;
  EXPECT_FALSE(*own);
  EXPECT_EQ(cells(*con, "SELECT count(*) FROM duckdb_tables() WHERE table_name = '__rows'"), (Cells{{"0"}}));
}

TEST(RowsTable, AFailedCopyLeavesDataOnTheStoreAndNoTransactionOpen) {
  Connection con = loaded("a\nkept\n");
  // A view under the table's name makes the copy fail halfway through the batch.
  ASSERT_TRUE(con.exec("CREATE VIEW __rows AS SELECT 1 AS x"));
  auto kept = keep_rows_table(con);
  ASSERT_FALSE(kept);
  EXPECT_EQ(cells(con, "SELECT a FROM data"), (Cells{{"kept"}}));
  ASSERT_TRUE(con.exec("DROP VIEW __rows"));
  auto retried = keep_rows_table(con);
  ASSERT_TRUE(retried) << retried.error().text;
  EXPECT_TRUE(*retried);
}

TEST(RowsTable, AnotherLoadDropsTheCopiedRows) {
  Connection con = loaded("a\nold\n");
  ASSERT_TRUE(keep_rows_table(con));
  auto again = ingest(con, test::write_file("newer.csv", "a\nnew\nnewer\n"));
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(cells(con, "SELECT a FROM data ORDER BY __rid"), (Cells{{"new"}, {"newer"}}));
  EXPECT_EQ(cells(con, "SELECT count(*) FROM duckdb_tables() WHERE table_name = '__rows'"), (Cells{{"0"}}));
}

}  // namespace
}  // namespace zarnu::engine
