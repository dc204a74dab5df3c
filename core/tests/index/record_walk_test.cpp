/*
 * Runs walk_records over small files in a temporary folder and compares what reaches a recording
 * sink with known counts, with the record reader and with a one-pass run. The helpers write the
 * bytes, open the file, walk it and hand the sink back by value, so a test looks at plain vectors
 * after the descriptor is closed. Checkpoints arrive in batches through publish and finish, and
 * the sink joins them into one list covering the entire walk.
 */
#include "index/record_walk.hpp"

#include <gtest/gtest.h>

#include <random>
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

// Holds plain values, so a test can preset it, pass it by value and get the filled copy back.
class Recorder : public WalkSink {
 public:
  // The counter is tested before it is lowered: a value of 2 answers true twice and false from the
  // third call on.
  bool wanted() override { return reads_left-- > 0; }
  bool publish(std::uint64_t rows, std::uint64_t bytes_read, std::vector<std::uint64_t>& cps) override {
    checkpoints.insert(checkpoints.end(), cps.begin(), cps.end());
    // Emptying the caller's vector marks the batch as taken; if it were reused with its old
    // entries, they would be appended twice.
    cps.clear();
    // The size is taken after the insert, so it includes the batch that came with this
    // publication.
    publications.push_back({rows, bytes_read, checkpoints.size()});
    return true;
  }
  // Takes the checkpoints left since the last publication, so the joined list is complete only
  // after this call.
  void finish(std::uint64_t r, std::vector<std::uint64_t>& cps, std::optional<std::string> e) override {
    checkpoints.insert(checkpoints.end(), cps.begin(), cps.end());
    rows = r;
    error = std::move(e);
    finished = true;
  }

  // Large enough that a test which leaves it alone does not run out.
  long reads_left = 1L << 40;
  std::vector<Publication> publications;
  std::vector<std::uint64_t> checkpoints;
  std::uint64_t rows = 0;
  std::optional<std::string> error;
  // Tells a walk that reported its end from one that was abandoned.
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
  Recorder walk_split(const std::string& bytes, std::uint64_t start, std::size_t buffer, WalkSplit split) {
    auto path = write("f.csv", bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    Recorder sink;
    walk_records(fd, start, ',', sink, buffer, split);
    ::close(fd);
    return sink;
  }
  // Takes a prepared sink by value, so the caller's own object stays unchanged and the returned
  // one must be used.
  Recorder walk_with(Recorder sink, const std::string& bytes) {
    auto path = write("f.csv", bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    walk_records(fd, 0, ',', sink, 4096);
    ::close(fd);
    return sink;
  }
};

// Each record holds a doubled quote and a quoted line feed, as in 12,"q""\n" and then its own line
// feed. Counting bare line feeds would therefore give twice the number of records.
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
  // Publications come at 1024, 2048 and so on to 10240, ten in all, and the next at 65536. So
  // 11000 records give 10 and 70000 give 11, while 1023 records reach the sink through finish
  // alone.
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
    // back() on an empty vector is undefined, and the 1023 case publishes nothing.
    if (c.publications) {
      EXPECT_EQ(sink.publications.back().rows, c.last_published);
    }
    // Rounds up, since a partly filled block has a checkpoint too: 1500 records give 2.
    EXPECT_EQ(sink.checkpoints.size(), (c.records + 1023) / 1024);
    EXPECT_FALSE(sink.error);
  }
}

TEST_F(Walk, CheckpointsPointAtTheStartOfEvery1024thRecord) {
  std::string header = "h\n";
  std::string bytes = header + records(2048);
  // Offsets count from the start of the file, not of the walk: the first checkpoint is 2, just
  // past the header.
  Recorder sink = walk(bytes, header.size());
  // 2048 records fill two blocks exactly; a third checkpoint would need one more record.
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
  // bytes_read is the start of the last counted record, so dividing by the row size of 100001
  // gives its index and adding 1 the count. A record starting at 33600336 has index 336 and makes
  // 337 rows.
  EXPECT_EQ(sink.publications[0].rows, sink.publications[0].bytes_read / row.size() + 1);
  EXPECT_EQ(sink.rows, 400u);
}

TEST_F(Walk, StopsAtARecordOverTheLimitKeepingTheRowsBefore) {
  std::string bytes = records(3000) + std::string(20000000, 'x') + "\n" + records(10);
  Recorder sink = walk(bytes, 0, 1 << 20);
  ASSERT_TRUE(sink.finished);
  EXPECT_EQ(sink.error, std::string(kRecordTooLong));
  EXPECT_EQ(sink.rows, 3000u);
  // Records 0, 1024 and 2048 open the three blocks; the long record would be number 3000 and opens
  // none.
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
  // The limit covers the record without its line end: kRecordLimit bytes followed by a line feed
  // still fit. The rows expected are 3, 1, 2 and 1.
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
    // Declared outside the loop because its last value tells how reading ended: false at the end
    // of the file, no value on an error.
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
  // A checkpoint after record 1024 would point at blank lines, which are no record, so one must
  // remain.
  Recorder blank_end = walk(records(1024) + "\r\n\n");
  EXPECT_EQ(blank_end.rows, 1024u);
  EXPECT_EQ(blank_end.checkpoints.size(), 1u);
}

TEST_F(Walk, StopsWithoutFinishingWhenNoLongerWanted) {
  Recorder sink;
  sink.reads_left = 2;
  sink = walk_with(sink, records(20000));
  EXPECT_FALSE(sink.finished);
  // A full walk of 20000 records would publish ten times, so fewer shows that it stopped early.
  EXPECT_LT(sink.publications.size(), 10u);
}

void expect_same(const Recorder& got, const Recorder& want) {
  EXPECT_TRUE(got.finished);
  EXPECT_EQ(got.rows, want.rows);
  EXPECT_EQ(got.checkpoints, want.checkpoints);
  EXPECT_EQ(got.error, want.error);
  // Must hold before the loop indexes both lists. A failed ASSERT leaves this helper, not the
  // calling test.
  ASSERT_EQ(got.publications.size(), want.publications.size());
  for (std::size_t i = 0; i < got.publications.size(); ++i) {
    EXPECT_EQ(got.publications[i].rows, want.publications[i].rows) << i;
    EXPECT_EQ(got.publications[i].bytes_read, want.publications[i].bytes_read) << i;
    EXPECT_EQ(got.publications[i].checkpoints, want.publications[i].checkpoints) << i;
  }
}

// Segments scanned apart from every start state and joined afterwards find what one pass in order finds,
// wherever the segment borders fall: inside quoted line breaks, doubled quotes, CRLF pairs, bare quotes.
TEST_F(Walk, SegmentsOnSeveralThreadsFindWhatOnePassFinds) {
  std::string bare, quoted, long_field;
  for (int i = 0; i < 3000; ++i) {
    // Every fifth row has three bare quotes instead of two, so pairing quotes blindly would fall
    // out of step. Every seventh is followed by a blank line.
    bare += std::to_string(i) + ",12\" x 8\" frame" + (i % 5 ? "" : " 3\"") + ",x\r\n" + (i % 7 ? "" : "\r\n");
    quoted += "\"" + std::to_string(i) + "\",\"said \"\"hi\"\", twice\",\"a\nb\"\n";
  }
  // The quoted field exceeds 50000 bytes, so even segments of 8192 bytes can lie wholly inside it.
  long_field = records(1500) + "9,\"" + std::string(30000, 'y') + "\n\"\"," + std::string(20000, ',') + "\"\n" +
               records(1500) + "open,\"never closed\n" + records(10);
  std::string plain;
  for (int i = 0; i < 5000; ++i) plain += std::to_string(i) + ",plain,text\n";
  plain += "no line end";
  std::mt19937 random(377);
  std::vector<std::string> noise;
  for (int n = 0; n < 4; ++n) {
    const std::string alphabet = n % 2 ? "a,\"\n\r" : "aaaa,,\"\n";
    std::string bytes;
    for (int i = 0; i < 40000; ++i) bytes += alphabet[random() % alphabet.size()];
    noise.push_back(bytes);
  }
  struct Case {
    std::string what, bytes;
  };
  std::vector<Case> cases = {{"quoted line breaks", records(5000)},
                             {"bare quotes and CRLF", bare},
                             {"every field quoted", quoted},
                             {"fields over many segments", long_field},
                             {"no quotes", plain}};
  for (std::size_t n = 0; n < noise.size(); ++n) cases.push_back({"noise " + std::to_string(n), noise[n]});
  // Read from inside quotes and from outside, these bytes never agree: such segments are scanned again in order.
  std::string apart = records(100);
  // From outside, the first quote opens and hides its line feed, and the second closes so that its
  // line feed ends a record. From inside the roles are swapped, and each further pair keeps them
  // swapped.
  for (int i = 0; i < 20000; ++i) apart += "\"\n";
  cases.push_back({"runs that never meet", apart + records(100)});
  for (const Case& c : cases) {
    // Offset 2 falls inside the first record, which is harmless as both runs start at the same
    // byte. The buffer sizes differ too, so the result may not depend on them.
    const Recorder one = walk_split(c.bytes, 2, 4096, {64, 1});
    for (const WalkSplit split : {WalkSplit{64, 3}, WalkSplit{192, 2}, WalkSplit{4096, 4}, WalkSplit{8192, 8}}) {
      SCOPED_TRACE(c.what + ", segments of " + std::to_string(split.segment));
      expect_same(walk_split(c.bytes, 2, 1024, split), one);
    }
  }
}

TEST_F(Walk, SegmentsStopAtARecordOverTheLimitAsOnePassDoes) {
  const std::string bytes = records(3000) + "\"" + std::string(20000000, 'x') + "\"\n" + records(10);
  // With segments of 4 MiB the long record spans more than four, so its length has to be added up
  // across their borders.
  const Recorder one = walk_split(bytes, 0, 1 << 20, {4 << 20, 1});
  EXPECT_EQ(one.error, std::string(kRecordTooLong));
  expect_same(walk_split(bytes, 0, 1 << 20, {4 << 20, 4}), one);
}

}  // namespace
