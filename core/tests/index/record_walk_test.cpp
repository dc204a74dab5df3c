#include "index/record_walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "index/csv_record_reader.hpp"
#include "temp_dir.hpp"

using namespace zarnu::index;

namespace {

struct Publication {
  std::uint64_t rows;
  std::uint64_t bytes_read;
  std::size_t checkpoints;  // total so far
};

class Recorder : public WalkSink {
 public:
  bool wanted() override { return reads_left-- > 0; }
  bool publish(std::uint64_t rows, std::uint64_t bytes_read, std::vector<std::uint64_t>& cps) override {
    checkpoints.insert(checkpoints.end(), cps.begin(), cps.end());
    cps.clear();
    publications.push_back({rows, bytes_read, checkpoints.size()});
    return true;
  }
  void finish(std::uint64_t r, std::vector<std::uint64_t>& cps, std::optional<std::string> e) override {
    checkpoints.insert(checkpoints.end(), cps.begin(), cps.end());
    rows = r;
    error = std::move(e);
    finished = true;
  }

  long reads_left = 1L << 40;
  std::vector<Publication> publications;
  std::vector<std::uint64_t> checkpoints;
  std::uint64_t rows = 0;
  std::optional<std::string> error;
  bool finished = false;
};

class Walk : public TempDir {
 protected:
  Recorder walk(const std::string& bytes, std::uint64_t start = 0, std::size_t buffer = 4096) {
    auto path = write("f.csv", bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    Recorder sink;
    walk_records(fd, start, ',', sink, buffer);
    ::close(fd);
    return sink;
  }
  Recorder walk_with(Recorder sink, const std::string& bytes) {
    auto path = write("f.csv", bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    walk_records(fd, 0, ',', sink, 4096);
    ::close(fd);
    return sink;
  }
};

std::string records(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += std::to_string(i) + ",\"q\"\"\n\"\n";
  return s;
}

TEST_F(Walk, PublishesOnItsSchedule) {
  struct Case {
    std::size_t records;
    std::uint64_t last_published;  // before the final report
    std::size_t publications;
  };
  const Case cases[] = {{1500, 1024, 1}, {11000, 10240, 10}, {70000, 65536, 11}, {1023, 0, 0}};
  for (const Case& c : cases) {
    Recorder sink = walk(records(c.records));
    ASSERT_TRUE(sink.finished);
    EXPECT_EQ(sink.rows, c.records);
    ASSERT_EQ(sink.publications.size(), c.publications) << c.records;
    for (const Publication& p : sink.publications) {
      // Every published row lies in a block whose checkpoint is there.
      EXPECT_EQ(p.checkpoints, (p.rows + 1023) / 1024) << c.records;
    }
    if (c.publications) {
      EXPECT_EQ(sink.publications.back().rows, c.last_published);
    }
    EXPECT_EQ(sink.checkpoints.size(), (c.records + 1023) / 1024);
    EXPECT_FALSE(sink.error);
  }
}

TEST_F(Walk, CheckpointsPointAtTheStartOfEvery1024thRecord) {
  std::string header = "h\n";
  std::string bytes = header + records(2048);
  Recorder sink = walk(bytes, header.size());
  ASSERT_EQ(sink.checkpoints.size(), 2u);
  EXPECT_EQ(sink.checkpoints[0], header.size());
  EXPECT_EQ(bytes.substr(sink.checkpoints[1], 5), "1024,");
  EXPECT_EQ(sink.rows, 2048u);
  // bytes_read of a publication is where the last counted record begins.
  EXPECT_EQ(bytes.substr(sink.publications[0].bytes_read, 5), "1023,");
}

TEST_F(Walk, PublishesEvery32MiBEvenBetweenScheduledCounts) {
  std::string row(100000, 'x');
  row += '\n';
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += row;  // 40 MB in 400 records
  Recorder sink = walk(bytes, 0, 1 << 20);
  ASSERT_EQ(sink.publications.size(), 1u);
  EXPECT_GE(sink.publications[0].bytes_read, 33554432u);
  EXPECT_EQ(sink.publications[0].rows, sink.publications[0].bytes_read / row.size() + 1);
  EXPECT_EQ(sink.rows, 400u);
}

TEST_F(Walk, StopsAtARecordOverTheLimitKeepingTheRowsBefore) {
  std::string bytes = records(3000) + std::string(20000000, 'x') + "\n" + records(10);
  Recorder sink = walk(bytes, 0, 1 << 20);
  ASSERT_TRUE(sink.finished);
  EXPECT_EQ(sink.error, std::string(kRecordTooLong));
  EXPECT_EQ(sink.rows, 3000u);
  EXPECT_EQ(sink.checkpoints.size(), 3u);
}

// The walk counts a record only if a window can read it back: both draw the line at
// the same length, with or without a line end after the record.
TEST_F(Walk, DrawsTheRecordLimitWhereTheReaderDoes) {
  struct Case {
    std::uint64_t length;
    const char* after;
    bool fits;
  };
  const Case cases[] = {{kRecordLimit, "\nb\n", true},
                        {kRecordLimit + 1, "\nb\n", false},
                        {kRecordLimit, "", true},
                        {kRecordLimit + 1, "", false}};
  for (const Case& c : cases) {
    const std::string bytes = "a\n" + std::string(c.length, 'x') + c.after;
    Recorder sink = walk(bytes, 0, 1 << 20);
    ASSERT_TRUE(sink.finished);
    EXPECT_EQ(sink.error.has_value(), !c.fits) << c.length << c.after;

    int fd = ::open((dir_ / "f.csv").c_str(), O_RDONLY);
    CsvRecordReader reader(fd, 0, 1 << 20, ',');
    std::uint64_t read = 0;
    std::expected<bool, std::string> got;
    while ((got = reader.next()) && *got) ++read;
    ::close(fd);
    EXPECT_EQ(got.has_value(), c.fits) << c.length << c.after;
    EXPECT_EQ(sink.rows, read) << c.length << c.after;
  }
}

TEST_F(Walk, CountsALastRecordWithoutLineEndAndDropsAnUnusedCheckpoint) {
  Recorder open_end = walk(records(1023) + "last");
  EXPECT_EQ(open_end.rows, 1024u);
  EXPECT_EQ(open_end.checkpoints.size(), 1u);
  Recorder blank_end = walk(records(1024) + "\r\n\n");
  EXPECT_EQ(blank_end.rows, 1024u);
  EXPECT_EQ(blank_end.checkpoints.size(), 1u);
}

TEST_F(Walk, StopsWithoutFinishingWhenNoLongerWanted) {
  Recorder sink;
  sink.reads_left = 2;
  sink = walk_with(sink, records(20000));
  EXPECT_FALSE(sink.finished);
  EXPECT_LT(sink.publications.size(), 10u);
}

}  // namespace
