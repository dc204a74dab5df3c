#include "engine/csv_column_count.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/source_kind.hpp"

namespace fs = std::filesystem;
using namespace zarnu::engine;

namespace {

class ColumnCount : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zarnu-colcount-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(ColumnCount, CountsTheFirstLineOutsideQuotes) {
  struct Case {
    std::string bytes;
    std::optional<std::uint64_t> count;
  };
  const Case cases[] = {
      {"a,\"b,c\",d\n1,2,3\n", 3},          // a quoted comma is no delimiter
      {"a;b|c\n", 2},                       // the largest single tally, not the sum
      {"a\tb\tc\td", 4},                    // no final line feed
      {"name\n1,2,3,4,5\n", 1},             // only the first line counts
      {"\n", 1},                            // a blank first line still has one column
      {"\"x\"\"y\",z\n", 2},                // a doubled quote flips twice
      {"a,\"b\nc,d,e,f\n", 2},              // a quote left open ends with the line
      {"{\"a\": 1, \"b\": \"x,y\"}\n", 2},  // JSON lines are tallied the same way
      {"", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(csv_column_count(write("f" + std::to_string(n++) + ".csv", c.bytes)), c.count) << c.bytes;
  }
}

TEST_F(ColumnCount, ReadsAFirstLineLongerThanOneBuffer) {
  // A quote opened before the 8 KiB mark must still hide the commas after it.
  std::string line(8190, 'x');
  line += ",\"" + std::string(100, ',') + "\",y,z\n";
  EXPECT_EQ(csv_column_count(write("long.csv", line)), 4u);
}

TEST_F(ColumnCount, NoCountForCompressedParquetOrMissingFiles) {
  EXPECT_EQ(csv_column_count(write("a.csv.gz", std::string("\x1f\x8b\x08\x00,,,\n", 8))), std::nullopt);
  EXPECT_EQ(csv_column_count(write("a.csv.zst", std::string("\x28\xb5\x2f\xfd,,,\n", 8))), std::nullopt);
  EXPECT_EQ(csv_column_count(write("DATA.PQ", "a,b\n")), std::nullopt);
  EXPECT_EQ(csv_column_count(dir_ / "missing.csv"), std::nullopt);
  EXPECT_EQ(csv_column_count(dir_), std::nullopt);
}

TEST_F(ColumnCount, ParquetIsDecidedByExtension) {
  EXPECT_TRUE(is_parquet("DATA.PQ"));
  EXPECT_TRUE(is_parquet("dir/x.Parquet"));
  EXPECT_FALSE(is_parquet(".parquet"));
  EXPECT_FALSE(is_parquet("x.parquet.gz"));
  EXPECT_FALSE(is_parquet("parquet"));
}

TEST_F(ColumnCount, CompressionIsDecidedByMagic) {
  EXPECT_TRUE(is_compressed(write("plain.csv", std::string("\x1f\x8b", 2))));
  EXPECT_FALSE(is_compressed(write("short.zst", std::string("\x28\xb5\x2f", 3))));
  EXPECT_FALSE(is_compressed(write("text.gz", "a,b\n")));
  EXPECT_FALSE(is_compressed(dir_ / "missing"));
}

TEST(DelimiterTally, PicksTheMostFrequentAndFallsBackToComma) {
  EXPECT_EQ(tally_line("a\tb\tc,d").delimiter(), '\t');
  EXPECT_EQ(tally_line("a;b;c").delimiter(), ';');
  EXPECT_EQ(tally_line("a|b").delimiter(), '|');
  EXPECT_EQ(tally_line("abc").delimiter(), ',');
  EXPECT_EQ(tally_line("a;b,c").delimiter(), ',');
}

}  // namespace
