/*
 * Checks the index that makes rows of a large delimited file readable by number. start_index
 * either refuses the file at once or returns a shared state that fills while the scan goes on. The
 * tests wait for done, then read_window uses the checkpoints in that state to read rows from the
 * file again. The state is read under its mutex while the scan may still be running, and window
 * holds the lock during the whole read.
 */
#include "index/line_index.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/csv_record_reader.hpp"
#include "temp_dir.hpp"

using namespace zarnu::index;
using Cells = std::vector<std::string>;

namespace {

class LineIndex : public TempDir {
 protected:
  std::shared_ptr<IndexState> index_done(const std::filesystem::path& path) {
    auto state = start_index(path);
    EXPECT_TRUE(state.has_value()) << (state ? "" : state.error());
    // A refused file gives a null pointer, which is why the tests assert the state before using
    // it.
    if (!state) return nullptr;
    // 3000 waits of 5 ms give the scan about 15 seconds before the test fails.
    for (int i = 0; i < 3000; ++i) {
      {
        // The inner block releases the lock before the sleep, so the scan can take the mutex to
        // publish its progress.
        std::shared_lock lock((*state)->mutex);
        if ((*state)->done) return *state;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the index did not finish";
    return *state;
  }

  std::vector<IndexedRow> window(const std::filesystem::path& path, const IndexState& state, std::uint64_t start,
                                 std::uint64_t count) {
    // read_window is given the state without locking it here itself, so the caller's lock must
    // cover the call. Don't call this helper with the lock already held.
    std::shared_lock lock(state.mutex);
    auto rows = read_window(path, state, start, count);
    EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error());
    return rows ? *rows : std::vector<IndexedRow>{};
  }
};

// Row i of a file whose fields test quoting, doubled quotes and every kind of line end.
std::string row_text(std::size_t i) {
  // Quoted line breaks in case 2 mean that counting line ends would not give the row number. That
  // row ends in a lone \r, and the next one starts with a digit, so the two cannot be taken for
  // \r\n.
  switch (i % 4) {
    case 0:
      return std::to_string(i) + ",plain,x\n";
    case 1:
      return std::to_string(i) + ",\"with \"\"quotes\"\"\",y\r\n";
    case 2:
      return std::to_string(i) + ",\"multi\nline\r\nfield\",z\r";
    default:
      return std::to_string(i) + ",\"a,b\",\n";
  }
}
// The cells row_text(i) must parse to; a change to one function needs the same change in the
// other.
Cells row_cells(std::size_t i) {
  const std::string n = std::to_string(i);
  switch (i % 4) {
    case 0:
      return {n, "plain", "x"};
    case 1:
      return {n, "with \"quotes\"", "y"};
    case 2:
      return {n, "multi\nline\r\nfield", "z"};
    default:
      return {n, "a,b", ""};
  }
}

TEST_F(LineIndex, ReadsWindowsFromAnyCheckpointByteExact) {
  std::string bytes = "id,text,tag\n";
  const std::size_t n = 5000;
  for (std::size_t i = 0; i < n; ++i) bytes += row_text(i);
  auto path = write("rows.csv", bytes);
  auto state = index_done(path);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->headers, (Cells{"id", "text", "tag"}));
  EXPECT_EQ(state->rows, n);
  // Five fits one checkpoint per 1024 rows: 0, 1024, 2048, 3072 and 4096.
  EXPECT_EQ(state->checkpoints.size(), 5u);
  EXPECT_EQ(state->bytes_read, state->size);
  EXPECT_EQ(state->size, bytes.size());
  EXPECT_FALSE(state->error);
  EXPECT_EQ(scan_percent(*state), 100u);

  // The starts lie at a checkpoint, just before one and between two. From 4990 there are only 10
  // rows left, so the window is shorter than the 20 asked for.
  for (std::uint64_t start : {0ul, 1ul, 1023ul, 1024ul, 2047ul, 3333ul, 4990ul}) {
    auto rows = window(path, *state, start, 20);
    ASSERT_EQ(rows.size(), std::min<std::uint64_t>(20, n - start)) << start;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].first, start + i);
      EXPECT_EQ(rows[i].second, row_cells(start + i)) << start + i;
    }
  }
  EXPECT_TRUE(window(path, *state, n, 10).empty());
  EXPECT_TRUE(window(path, *state, 0, 0).empty());
}

TEST_F(LineIndex, WindowsStopAtTheCountedRows) {
  auto path = write("f.csv", "a\n1\n2\n3\n");
  auto state = index_done(path);
  ASSERT_TRUE(state);
  // As if only two rows had been published: the third stays out of reach.
  IndexState partial;
  // The state holds a mutex and cannot be copied as a whole, so the needed fields are copied one
  // by one.
  partial.headers = state->headers;
  partial.checkpoints = state->checkpoints;
  partial.rows = 2;
  auto rows = window(path, partial, 1, 100);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (IndexedRow{1, {"2"}}));
}

TEST_F(LineIndex, PadsShortRowsAndCutsLongOnes) {
  // The last record opens a quote and does not close it, so its line end becomes part of the cell:
  // "x\n".
  auto path = write("f.csv", "a,b,c\n1\n1,2,3,4,5\n\"x\n");
  auto state = index_done(path);
  ASSERT_TRUE(state);
  auto rows = window(path, *state, 0, 10);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].second, (Cells{"1", "", ""}));
  EXPECT_EQ(rows[1].second, (Cells{"1", "2", "3"}));
  EXPECT_EQ(rows[2].second, (Cells{"x\n", "", ""}));
}

TEST_F(LineIndex, SplitsOnTheFilesOwnDelimiter) {
  struct Case {
    std::string bytes;
    Cells headers;
    Cells first;
  };
  // The delimiter is taken from the file, so a comma in a tab file and a quoted semicolon stay in
  // their cells. A header without a delimiter gives one column.
  const Case cases[] = {
      {"name\tcity\tnote\nAda\tLondon\ta,b\n", {"name", "city", "note"}, {"Ada", "London", "a,b"}},
      {"name;city\n\"x;y\";Paris\n", {"name", "city"}, {"x;y", "Paris"}},
      {"name|city\nBo|Oslo\n", {"name", "city"}, {"Bo", "Oslo"}},
      {"single column\nvalue\n", {"single column"}, {"value"}},
      {"\xEF\xBB\xBFid;name\n1;x\n", {"id", "name"}, {"1", "x"}},  // a byte order mark is not a name
  };
  for (const Case& c : cases) {
    auto path = write("f.txt", c.bytes);
    auto state = index_done(path);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->headers, c.headers);
    auto rows = window(path, *state, 0, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, c.first);
  }
}

TEST_F(LineIndex, HeaderOnlyAndEmptyFiles) {
  auto header_only = index_done(write("h.csv", "a,b\n"));
  ASSERT_TRUE(header_only);
  EXPECT_EQ(header_only->headers, (Cells{"a", "b"}));
  EXPECT_EQ(header_only->rows, 0u);
  EXPECT_TRUE(header_only->checkpoints.empty());
  EXPECT_EQ(header_only->bytes_read, 4u);
  EXPECT_TRUE(window(dir_ / "h.csv", *header_only, 0, 10).empty());

  auto empty = index_done(write("e.csv", ""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->headers.empty());
  EXPECT_EQ(empty->rows, 0u);
  EXPECT_EQ(empty->size, 0u);
  // A size of zero must count as complete, since a plain division of bytes read by size has no
  // result here.
  EXPECT_EQ(scan_percent(*empty), 100u);
}

TEST_F(LineIndex, ReplacesBadBytesInCellsButRefusesABadHeader) {
  auto path = write("f.csv", "a,b\n\xff\xfe,ok\n");
  auto state = index_done(path);
  ASSERT_TRUE(state);
  auto rows = window(path, *state, 0, 1);
  ASSERT_EQ(rows.size(), 1u);
  // Two bad bytes give two replacement characters of three bytes each, not one for the pair.
  EXPECT_EQ(rows[0].second, (Cells{"\xEF\xBF\xBD\xEF\xBF\xBD", "ok"}));

  // The header is checked before start_index returns, so the error comes from the call and not
  // through state->error.
  auto bad = start_index(write("bad.csv", "a,\xff\n1,2\n"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("UTF-8"), std::string::npos);
}

TEST_F(LineIndex, RefusesMissingFilesAndOverlongHeaders) {
  auto missing = start_index(dir_ / "nope.csv");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");

  // 17 << 20 is 17825792 bytes, past the record limit, and the header fails with the same message
  // as a row would.
  auto huge = start_index(write("big.csv", std::string(17 << 20, 'h') + "\n1\n"));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), kRecordTooLong);
}

TEST_F(LineIndex, AHugeRecordStopsTheIndexAndEarlierRowsStayReadable) {
  std::string bytes = "n\n";
  for (int i = 0; i < 2000; ++i) bytes += std::to_string(i) + "\n";
  // The oversized record is followed by a good row "1", which must not be counted: the scan ends
  // at the first failure.
  bytes += std::string(20'000'000, 'x') + "\n1\n";
  auto path = write("f.csv", bytes);
  auto state = index_done(path);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->error, std::string(kRecordTooLong));
  EXPECT_EQ(state->rows, 2000u);
  // The bytes count as read although the scan stopped early, so the progress still reaches 100
  // percent.
  EXPECT_EQ(state->bytes_read, state->size);
  auto rows = window(path, *state, 1990, 100);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.back(), (IndexedRow{1999, {"1999"}}));
}

TEST_F(LineIndex, AFileCutShorterGivesWhatIsLeft) {
  std::string bytes = "n\n";
  for (int i = 0; i < 3000; ++i) bytes += std::to_string(i) + "\n";
  auto path = write("f.csv", bytes);
  auto state = index_done(path);
  ASSERT_TRUE(state);
  // The + 1 keeps the line end after 2499 and cuts from 2500 on. A window from 2490 then finds 10
  // rows, although the state still counts 3000.
  std::filesystem::resize_file(path, bytes.find("\n2500\n") + 1);
  EXPECT_EQ(window(path, *state, 2490, 50).size(), 10u);
  // A start beyond what is left gives an empty window, not an error; only the removed file below
  // gives one.
  EXPECT_TRUE(window(path, *state, 2900, 50).empty());
  std::filesystem::remove(path);
  // Locked by hand because the window helper would report the expected error as a failure. It
  // comes after the last window call, which takes the same mutex.
  std::shared_lock lock(state->mutex);
  EXPECT_FALSE(read_window(path, *state, 0, 1).has_value());
}

TEST(ScanPercent, ShareOfBytesReadCappedAt100) {
  IndexState s;
  s.size = 3;
  s.bytes_read = 1;
  // 1 of 3 bytes is 33.3 percent, rounded down. With 5 of 3 the share would be 166, and the cap
  // makes it 100.
  EXPECT_EQ(scan_percent(s), 33u);
  s.bytes_read = 5;
  EXPECT_EQ(scan_percent(s), 100u);
}

}  // namespace
