/*
 * Checks how CsvRecordReader splits a file into records and fields: quoting, line ends, delimiter,
 * start offset and the size limit. Each test writes a real file and drains the reader through
 * read_all.
 */
#include "index/csv_record_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "temp_dir.hpp"

using namespace zarnu::index;

namespace {

using Records = std::vector<std::vector<std::string>>;

class CsvReader : public TempDir {
 protected:
  // Every record of the file from `offset`, or the first error.
  std::expected<Records, std::string> read_all(const std::string& bytes, char delimiter = ',', std::size_t buffer = 5,
                                               std::uint64_t offset = 0) {
    auto path = write("f.csv", bytes);
    // The descriptor belongs to this function, which closes it on both ways out.
    int fd = ::open(path.c_str(), O_RDONLY);
    // The default buffer of 5 bytes is shorter than many of the inputs, so fields, quotes and line
    // ends fall across refills.
    CsvRecordReader reader(fd, offset, buffer, delimiter);
    Records records;
    for (;;) {
      // There are three outcomes: an error, false at the end of the file, or true with a record to
      // read.
      auto got = reader.next();
      if (!got) {
        ::close(fd);
        return std::unexpected(got.error());
      }
      if (!*got) break;
      std::vector<std::string> fields;
      for (std::size_t i = 0; i < reader.size(); ++i) fields.emplace_back(reader.field(i));
      records.push_back(fields);
    }
    ::close(fd);
    return records;
  }
};

TEST_F(CsvReader, SplitsFieldsAndRecords) {
  struct Case {
    std::string bytes;
    Records records;
  };
  // A quote opens a quoted field only at its start, so 12" tall keeps its quote. Text after a
  // closing quote is appended, and an unclosed quote runs to the end of the file.
  const Case cases[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2\r3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
      {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
      {"\"two\r\nlines\",z\n", {{"two\r\nlines", "z"}}},
      {",a,\n", {{"", "a", ""}}},
      {"\n\r\n a , b \n\n", {{" a ", " b "}}},  // blank lines skipped, spaces kept
      {"12\" tall,x\n", {{"12\" tall", "x"}}},
      {"\"ab\"cd,e\n", {{"abcd", "e"}}},
      {"\"\",\"\"\n", {{"", ""}}},
      {"\"unclosed,x\ny", {{"unclosed,x\ny"}}},
      {"a\nb,c,d\n", {{"a"}, {"b", "c", "d"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto got = read_all(c.bytes);
    ASSERT_TRUE(got.has_value()) << c.bytes;
    EXPECT_EQ(*got, c.records) << c.bytes;
  }
}

TEST_F(CsvReader, UsesTheGivenDelimiterOnly) {
  auto got = read_all("a\tb,c\n1\t2\n", '\t');
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (Records{{"a", "b,c"}, {"1", "2"}}));
}

TEST_F(CsvReader, StartsAtAnOffset) {
  // "h1,h2\n" is 6 bytes, so offset 6 is the start of the second record.
  auto got = read_all("h1,h2\nx,y\n", ',', 4, 6);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (Records{{"x", "y"}}));
}

TEST_F(CsvReader, RefusesARecordOverTheLimit) {
  // The good record "a" comes first, yet read_all returns just the error.
  std::string big = "a\n" + std::string(kRecordLimit + 10, 'x') + "\nb\n";
  auto got = read_all(big, ',', 1 << 20);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), kRecordTooLong);
  // Exactly at the limit is still fine.
  auto fits = read_all(std::string(kRecordLimit, 'y') + "\n", ',', 1 << 20);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->size(), 1u);
}

}  // namespace
