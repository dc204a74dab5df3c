/*
 * Checks the SQL that stacks several files into one table, both as text and by running it. The
 * fixture writes CSV, TSV and Parquet files with differing columns and types; each test passes a
 * list of paths to stack_sql and queries the statement it returns. Text files share one reader,
 * Parquet files are grouped by agreeing types, and the groups are joined by column name. The flag
 * passed last decides whether a source_file column leads the result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "combine/append.hpp"
#include "support.hpp"

namespace zarnu::combine {
namespace {

using test::Inputs;
using test::sorted;
using test::Table;
using Paths = std::vector<std::filesystem::path>;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class StackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    support::write_text(in.dir() / "a.csv", "id,name\n1,al\n2,bo,zz,yy,xx\n3,cy\n");
    support::write_text(in.dir() / "c.tsv", "id\tamount\n7\t1.5\n");
    // The amount is a DOUBLE in b and e but a DATE in d, which forces d into a reader of its own.
    // e has no id and brings a column the others lack.
    in.parquet("b", "SELECT '8' AS id, 2.5::DOUBLE AS amount");
    in.parquet("d", "SELECT '9' AS id, DATE '2024-02-29' AS amount");
    in.parquet("e", "SELECT 4.5::DOUBLE AS amount, 'x' AS extra");
  }
  std::filesystem::path at(const std::string& name) const { return in.dir() / name; }
  // The name is put between quotes unescaped, so this fits only paths without a single quote; the
  // it's.csv check spells out the doubled quote itself.
  std::string lit(const std::string& name) const { return "'" + at(name).native() + "'"; }
  Table rows(const std::string& sql) { return sorted(in.cells("SELECT * FROM (" + sql + ") s")); }

  Inputs in;
};

TEST_F(StackFixture, TextFilesShareOneReaderWithTheSourceFirst) {
  auto sql = stack_sql(in.con(), Paths{at("a.csv"), at("c.tsv")}, true);
  ASSERT_TRUE(sql) << sql.error();
  EXPECT_EQ(*sql, "SELECT parse_filename(filename) AS source_file, * EXCLUDE (filename) FROM read_csv([" + lit("a.csv") +
                      ", " + lit("c.tsv") +
                      "], header=true, all_varchar=true, ignore_errors=true, sample_size=1024, union_by_name=true, "
                      "filename=true)");
  // The line of five cells is skipped; the other lines stack.
  EXPECT_EQ(in.cells("SELECT * FROM (" + *sql + ") s ORDER BY id"),
            (Table{{"a.csv", "1", "al", "<null>"}, {"a.csv", "3", "cy", "<null>"}, {"c.tsv", "7", "<null>", "1.5"}}));
  auto bare = stack_sql(in.con(), Paths{at("a.csv")}, false);
  ASSERT_TRUE(bare);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // reader options open.
  EXPECT_EQ(bare->rfind("SELECT * EXCLUDE (filename) FROM read_csv([" + lit("a.csv") + "], ", 0), 0u) << *bare;
  // An empty list is not an error: it gives an empty statement.
  auto none = stack_sql(in.con(), Paths{}, true);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
}

TEST_F(StackFixture, ParquetFilesOfOtherTypesStackAsTextAfterTheTextGroup) {
  auto sql = stack_sql(in.con(), Paths{at("b.parquet"), at("a.csv"), at("d.parquet"), at("e.parquet"), at("c.tsv")},
                       true);
  ASSERT_TRUE(sql) << sql.error();
  // b and e agree on their types and share a reader; d's amount is a date.
  EXPECT_EQ(occurrences(*sql, "read_csv("), 1u);
  EXPECT_EQ(occurrences(*sql, "read_parquet("), 2u);
  // One text reader and two Parquet readers make three parts, hence two unions.
  EXPECT_EQ(occurrences(*sql, " UNION ALL BY NAME "), 2u);
  EXPECT_LT(sql->find("read_csv("), sql->find("read_parquet("));
  EXPECT_NE(sql->find("read_parquet([" + lit("b.parquet") + ", " + lit("e.parquet") + "], union_by_name=true, "
                                                                                      "filename=true)"),
            std::string::npos)
      << *sql;
  EXPECT_EQ(rows(*sql), (Table{{"a.csv", "1", "al", "<null>", "<null>"},
                               {"a.csv", "3", "cy", "<null>", "<null>"},
                               {"b.parquet", "8", "<null>", "2.5", "<null>"},
                               {"c.tsv", "7", "<null>", "1.5", "<null>"},
                               {"d.parquet", "9", "<null>", "2024-02-29", "<null>"},
                               {"e.parquet", "<null>", "<null>", "4.5", "x"}}));
  // With a single reader there is no union, yet each column is still cast to text. The columns of
  // b come first, followed by the one only e has.
  auto only = stack_sql(in.con(), Paths{at("b.parquet"), at("e.parquet")}, false);
  ASSERT_TRUE(only);
  EXPECT_EQ(*only, "SELECT CAST(\"id\" AS VARCHAR) AS \"id\", CAST(\"amount\" AS VARCHAR) AS \"amount\", "
                   "CAST(\"extra\" AS VARCHAR) AS \"extra\" FROM read_parquet([" +
                       lit("b.parquet") + ", " + lit("e.parquet") + "], union_by_name=true, filename=true)");
}

TEST_F(StackFixture, AFileNamedLikeAPatternReadsItselfOnly) {
  // These are the neighbours a glob would pick up: r[1].csv matches r1.csv, r?.csv matches rx.csv
  // and s*.csv matches s1.csv. Their cell says "other", so a wrong read shows in the result.
  for (const char* name : {"r1.csv", "rx.csv", "s1.csv"}) support::write_text(at(name), "v\nother\n");
  for (const std::string name : {"r[1].csv", "r?.csv", "s*.csv", "it's.csv"}) {
    support::write_text(at(name), "v\nown\n");
    auto sql = stack_sql(in.con(), Paths{at(name)}, true);
    ASSERT_TRUE(sql) << name << ": " << sql.error();
    EXPECT_EQ(rows(*sql), (Table{{name, "own"}})) << *sql;
  }
  in.parquet("p[1]", "SELECT 'own' AS v");
  in.parquet("p1", "SELECT 'other' AS v");
  auto sql = stack_sql(in.con(), Paths{at("p[1].parquet"), at("r[1].csv")}, true);
  ASSERT_TRUE(sql) << sql.error();
  EXPECT_EQ(rows(*sql), (Table{{"p[1].parquet", "own"}, {"r[1].csv", "own"}})) << *sql;
  auto quoted = stack_sql(in.con(), Paths{at("it's.csv")}, false);
  ASSERT_TRUE(quoted);
  EXPECT_NE(quoted->find(in.dir().path().native() + "/it''s.csv'"), std::string::npos) << *quoted;
}

TEST_F(StackFixture, AnUnreadableParquetFileFails) {
  support::write_text(at("bad.parquet"), "not parquet");
  // The failure comes while the statement is being built, before anything queries it.
  EXPECT_FALSE(stack_sql(in.con(), Paths{at("bad.parquet")}, true));
}

}  // namespace
}  // namespace zarnu::combine
