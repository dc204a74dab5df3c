#include "engine/source.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/csv_column_count.hpp"
#include "engine/room.hpp"
#include "engine/source_kind.hpp"
#include "fixture.hpp"

namespace zarnu::engine {
namespace {

// The one look at a file answers what each reader answers on its own, from the same open file.
TEST(Source, AgreesWithEachReaderOnItsOwn) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  const std::string long_header = std::string(5 << 20, 'h') + ",x\n1,2\n";
  const Case cases[] = {
      {"plain.csv", "a,b,c\n1,2,3\n4,5,6\n"},
      {"semi.txt", "a;b;c|d\r\n1;2;3|4\r\n"},
      {"cr.csv", "a\tb\r1\t2\r3\t4\r"},                           // carriage returns alone end the sample's lines
      {"quoted.csv", "a,\"b,c\"\n\"x\ny\",2\n"},                  // a quoted line feed
      {"bad.csv", "h\n\xff\xfe\n"},                               // the sample is not UTF-8
      {"header.csv", "only,a,header\n"},                          // no data line to sample
      {"empty.csv", ""},
      {"long.csv", long_header},                                  // a header past the sample's line cap
      {"rows.jsonl", "{\"a\": 1, \"b\": 2}\n{\"a\": 3, \"b\": 4}\n"},
      {"data.csv.gz", std::string("\x1f\x8b\x08\x00,,,\nabc\n", 12)},
      {"data.csv.zst", std::string("\x28\xb5\x2f\xfd;;\n1;2\n", 11)},
      {"DATA.PQ", "a,b\n1,2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = test::write_file(c.name, c.bytes);
    const Source source = resolve_source(path);
    EXPECT_EQ(source.path, path);
    EXPECT_EQ(source.size, c.bytes.size());
    EXPECT_EQ(source.parquet(), is_parquet(path));
    EXPECT_EQ(source.json(), is_json(path));
    EXPECT_EQ(source.compressed, !source.parquet() && is_compressed(path));
    EXPECT_EQ(source.columns(), csv_column_count(path));
    EXPECT_EQ(source.row_bytes, sample_row_bytes(path));
    const auto tally = first_line_tally(path);
    if (source.indexable()) {
      EXPECT_EQ(source.delimiter(), tally ? tally->delimiter() : ',');
    }
  }
}

TEST(Source, TellsWhatTheOpenNeeds) {
  const Source csv = resolve_source(test::write_file("tell.csv", "a|b|c\n12|34|56\n7|8|9\n"));
  EXPECT_EQ(csv.kind, Source::Kind::text);
  EXPECT_TRUE(csv.indexable());
  EXPECT_EQ(csv.delimiter(), '|');
  EXPECT_EQ(csv.columns(), 3u);
  EXPECT_EQ(csv.row_bytes, 7u);  // (9 + 6) / 2

  const Source gz = resolve_source(test::write_file("tell.csv.gz", std::string("\x1f\x8b\x08\x00", 4)));
  EXPECT_TRUE(gz.compressed);
  EXPECT_FALSE(gz.indexable());
  EXPECT_EQ(gz.columns(), std::nullopt);
  EXPECT_EQ(gz.row_bytes, std::nullopt);

  EXPECT_FALSE(resolve_source(test::write_file("tell.json", "[{\"a\": 1}]")).indexable());

  // A file that is not there has no size and tells nothing, yet is still read by its name.
  const Source gone = resolve_source(test::scratch() / "gone.parquet");
  EXPECT_TRUE(gone.parquet());
  EXPECT_EQ(gone.size, std::nullopt);
  const Source missing = resolve_source(test::scratch() / "gone.csv");
  EXPECT_EQ(missing.size, std::nullopt);
  EXPECT_EQ(missing.header, std::nullopt);
  EXPECT_EQ(missing.delimiter(), ',');
}

}  // namespace
}  // namespace zarnu::engine
