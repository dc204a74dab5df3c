/*
 * Each test writes small source files into a scratch folder, loads them and reads the result back
 * through SQL. Most go through ingest into a database file of their own; the table tests use
 * ingest_table on an in-memory database. Both leave the rows in a relation called data, with __rid
 * giving the row's place in the file, while lines that could not be read are fetched through
 * rejects. The remaining tests cover the helpers around a load: the wording of failures, thread
 * and memory sizing, cancelling, the free space check and the row size sample.
 */
#include "engine/ingest.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/reject_lines.hpp"
#include "engine/rejects.hpp"
#include "engine/room.hpp"
#include "engine/source.hpp"
#include "files/fd.hpp"
#include "fixture.hpp"

namespace zarnu::engine {
namespace {

// Goes into the database file name, so that two connections opened in one test never share a file.
int counter = 0;

// The error is streamed only when the check fails, because gtest evaluates the message on that
// branch alone; reading error() on a success would be invalid.
Connection fresh_db() {
  auto con = open_db(support::test_env(), test::work_file("zarnu-9-" + std::to_string(counter++) + ".duckdb"));
  EXPECT_TRUE(con) << con.error();
  return std::move(*con);
}

// A failed query is recorded as a test failure and yields no rows, so the caller's comparison also
// fails instead of reading a missing result. SQL NULL comes back as nullopt, which differs from an
// empty string.
std::vector<std::vector<std::optional<std::string>>> rows_of(Connection& con, const std::string& sql) {
  auto rows = con.query(sql);
  EXPECT_TRUE(rows) << rows.error();
  return rows ? rows->cells : decltype(rows->cells){};
}

using Cells = std::vector<std::vector<std::optional<std::string>>>;

// The five sources hold the same two records, each escaped as its format needs: doubled quotes in
// the comma file, bare quotes in the tab and semicolon files, backslashes in JSON. One expected
// result therefore serves them all, and the comma inside a name shows that the right delimiter was
// detected.
TEST(Ingest, EveryTextAndJsonFormLoadsInFileOrder) {
  const std::pair<std::string, std::string> sources[] = {
      {"comma.csv", "id,name\n1,\"Ann, A\"\n2,\"say \"\"hi\"\"\"\n"},
      {"tabs.tsv", "id\tname\n1\tAnn, A\n2\tsay \"hi\"\n"},
      {"semi.csv", "id;name\n1;Ann, A\n2;say \"hi\"\n"},
      {"lines.jsonl", "{\"id\":1,\"name\":\"Ann, A\"}\n{\"id\":2,\"name\":\"say \\\"hi\\\"\"}\n"},
      {"array.json", "[{\"id\":1,\"name\":\"Ann, A\"},{\"id\":2,\"name\":\"say \\\"hi\\\"\"}]"},
  };
  for (const auto& [name, bytes] : sources) {
    SCOPED_TRACE(name);
    Connection con = fresh_db();
    auto count = ingest(con, test::write_file(name, bytes));
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 2u);
    EXPECT_EQ(table_columns(con), (std::vector<std::string>{"id", "name"}));
    // __rid starts at 0 with the first data row, so id 1 has __rid 0. Cells are compared as text.
    EXPECT_EQ(rows_of(con, "SELECT __rid, id, name FROM data ORDER BY __rid"),
              (Cells{{"0", "1", "Ann, A"}, {"1", "2", "say \"hi\""}}));
    EXPECT_EQ(reject_count(con), 0u);
  }
}

TEST(Ingest, MalformedLinesAreKeptApart) {
  Connection con = fresh_db();
  auto path = test::write_file("bad.csv", "a,b\n1,2\n3,4,5\n6,7\n8,\"open\n9,10\n");
  auto count = ingest(con, path);
  ASSERT_TRUE(count) << count.error();
  auto good = rows_of(con, "SELECT a, b FROM data ORDER BY __rid");
  // Only a lower bound, because the number of rows kept after the unclosed quotation mark is left
  // open. Rows 1,2 and 6,7 stand before it and must survive.
  EXPECT_GE(good.size(), 2u);
  EXPECT_EQ(good[0], (std::vector<std::optional<std::string>>{"1", "2"}));
  EXPECT_GE(reject_count(con), 1u);
  auto page = rejects(con, 0, 10);
  ASSERT_TRUE(page) << page.error();
  ASSERT_FALSE(page->empty());
  EXPECT_EQ(page->front().text, "3,4,5");
  EXPECT_EQ(reject_reason(page->front()), "This line has more values than there are columns.");
}

TEST(Ingest, RejectedLinesShowTheirOwnTextAndLineInTheFile) {
  struct Case {
    std::string name, bytes;
    std::vector<std::pair<std::uint64_t, std::string>> rejected;
  };
  const std::vector<Case> cases = {
      {"crlf.csv", "a,b\r\n1,2\r\n3,4,5\r\n6,7\r\n", {{3, "3,4,5"}}},
      {"blank.csv", "a,b\n1,2\n\n3,4,5\n6,7\n", {{4, "3,4,5"}}},
      {"quoted.csv", "a,b\n1,\"x\ny\"\n2,\"p\nq\nr\"\n3,4,5\n6,7\n", {{7, "3,4,5"}}},
      {"broken.csv", "a,b\n1,\"x\ny\"\n3,\"p\nq\",9\n6,7\n8,9,10\n", {{4, "3,\"p\nq\",9"}, {7, "8,9,10"}}},
      {"bom.csv",
       "\xEF\xBB\xBF"
       "a,b\n1,2\n3,4,5\n6,7\n",
       {{3, "3,4,5"}}},
      {"cr.csv", "a,b\r1,2\r3,4,5\r6,7\r", {{3, "3,4,5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection con = fresh_db();
    auto count = ingest(con, test::write_file(c.name, c.bytes));
    ASSERT_TRUE(count) << count.error();
    auto page = rejects(con, 0, 10);
    ASSERT_TRUE(page) << page.error();
    std::vector<std::pair<std::uint64_t, std::string>> got;
    for (const auto& reject : *page) got.emplace_back(reject.line, reject.text);
    // Comparing the whole list also catches a good line wrongly rejected or a bad one reported
    // twice.
    EXPECT_EQ(got, c.rejected);
  }
}

TEST(RejectLines, CountLineEndsAcrossReadsAndFindTheRecordStart) {
  // A carriage return at the end of one read is a line end only when no line feed opens the next.
  const std::size_t edge = std::size_t{1} << 20;
  for (const auto& [after, line_there] : {std::pair{std::string("\n"), 1u}, std::pair{std::string("y"), 2u}}) {
    std::string bytes(edge - 1, 'x');
    bytes += "\r" + after + "z\nw";
    auto file = test::write_file("edge.csv", bytes);
    auto found = lines_at(file, {0, edge - 1, edge, edge + 1, edge + 3, bytes.size() + 10});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (std::vector<std::uint64_t>{1, 1, line_there, 2, 3, 3})) << after;
  }
  EXPECT_FALSE(lines_at(test::scratch() / "missing.csv", {1}));

  // The records start at offsets 0, 4 and 10. The given offset may be slightly off: both 5 and 3
  // lead to the text at 4. When the text is not found nearby, the offset comes back unchanged, as
  // 9 does.
  auto file = test::write_file("starts.csv", "a,b\n3,4,5\n34,5\n");
  files::Fd fd(::open(file.c_str(), O_RDONLY));
  EXPECT_EQ(record_start(fd.get(), 5, "3,4,5"), 4u);
  EXPECT_EQ(record_start(fd.get(), 3, "3,4,5"), 4u);
  EXPECT_EQ(record_start(fd.get(), 10, "34,5"), 10u);
  EXPECT_EQ(record_start(fd.get(), 9, "no such text"), 9u);
}

// Read as a glob, [final] stands for one character out of f, i, n, a and l, so the pattern matches
// "Sales f" and not the file really named with brackets. The second file is the decoy that a name
// used as a pattern would open.
TEST(Ingest, ParquetIsReadWhereItLiesAndGlobNamesOpenAsThemselves) {
  auto folder = test::scratch() / "sources";
  std::filesystem::create_directories(folder);
  {
    auto con = memory_db(support::test_env());
    ASSERT_TRUE(con);
    ASSERT_TRUE(con->exec("COPY (SELECT 1::INTEGER AS n, 'real' AS s) TO '" +
                          (folder / "Sales [final].parquet").string() +
                          "' (FORMAT parquet); COPY (SELECT 2::INTEGER AS n, 'other' AS s) TO '" +
                          (folder / "Sales f.parquet").string() + "' (FORMAT parquet);"));
  }
  Connection con = fresh_db();
  auto count = ingest(con, folder / "Sales [final].parquet");
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 1u);
  // The file stores n as INTEGER, yet the loaded relation presents it as VARCHAR, as it does for
  // text sources.
  EXPECT_EQ(rows_of(con, "SELECT __rid, n, s, typeof(n) FROM data"), (Cells{{"0", "1", "real", "VARCHAR"}}));
  // No row store is written for Parquet; the source itself keeps serving the rows.
  EXPECT_FALSE(std::filesystem::exists(store_path(con)));
  EXPECT_EQ(reject_count(con), 0u);

  // The same decoy for text files. Its row says other, so a wrong match shows in the value and not
  // just in the count.
  test::write_file("Sales f.csv", "s\nother\n");
  Connection text = fresh_db();
  auto texts = ingest(text, test::write_file("Sales [final].csv", "s\nreal\n"));
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(rows_of(text, "SELECT s FROM data"), (Cells{{"real"}}));
}

// Straight into a table: the same rows and names as through the row store, __rid their place in the file however
// many threads read it, and a column called rowid kept as a column.
TEST(IngestTable, RowsKeepTheirPlaceAndEveryColumnItsName) {
  {
    // rowid is also DuckDB's built-in row identifier, and DuckDB compares names without regard to
    // case, so ROWID_2 would clash with a generated rowid_2. Both must keep their exact spelling.
    std::string bytes = "id,rowid,ROWID_2,name\n";
    // Each row carries its own number as id and seven times that as rowid; row 5 is 5,35,x,odd.
    // The file is large enough to give several threads work.
    for (int i = 0; i < 300000; ++i)
      bytes += std::to_string(i) + "," + std::to_string(7 * i) + ",x," + (i % 2 ? "odd" : "even") + "\n";
    const auto source = test::write_file("many rows.csv", bytes);
    auto con = memory_db(support::test_env());
    ASSERT_TRUE(con) << con.error();
    auto count = ingest_table(*con, resolve_source(source));
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 300000u);
    EXPECT_EQ(table_columns(*con), (std::vector<std::string>{"id", "rowid", "ROWID_2", "name"}));
    // The first two counts are of rows out of place and rows whose rowid is not 7 * id, so both
    // must be 0. The type check tells the file's text column from the built-in identifier, which
    // is an integer.
    EXPECT_EQ(rows_of(*con, "SELECT count(*) FILTER (WHERE __rid <> CAST(id AS BIGINT)), "
                            "count(*) FILTER (WHERE rowid <> CAST(7 * CAST(id AS BIGINT) AS VARCHAR)), "
                            "min(typeof(rowid)), max(__rid) FROM data"),
              (Cells{{"0", "0", "VARCHAR", "299999"}}));
  }
  // marks.csv opens with two UTF-8 byte order marks. Both have to be dropped, or the first column
  // would not be called exactly id.
  const std::pair<std::string, std::string> sources[] = {
      {"lines.jsonl", "{\"id\":1,\"name\":\"Ann, A\"}\n{\"id\":2,\"name\":\"say \\\"hi\\\"\"}\n"},
      {"marks.csv", "\xEF\xBB\xBF\xEF\xBB\xBFid,name\n1,\"Ann, A\"\n2,\"say \"\"hi\"\"\"\n"},
      {"Sales [final].csv", "id,name\n1,\"Ann, A\"\n2,\"say \"\"hi\"\"\"\n"},
  };
  // Matches "Sales [final].csv" when that name is taken as a pattern; its single row with id 9
  // would then be loaded instead of the two expected.
  test::write_file("Sales f.csv", "id,name\n9,other\n");
  for (const auto& [name, bytes] : sources) {
    SCOPED_TRACE(name);
    auto con = memory_db(support::test_env());
    ASSERT_TRUE(con) << con.error();
    auto count = ingest_table(*con, resolve_source(test::write_file(name, bytes)));
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 2u);
    EXPECT_EQ(table_columns(*con), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(rows_of(*con, "SELECT __rid, id, name FROM data ORDER BY __rid"),
              (Cells{{"0", "1", "Ann, A"}, {"1", "2", "say \"hi\""}}));
  }
  // The alias a pattern-like name was read through is gone once the table holds the rows.
  for (const auto& entry : std::filesystem::directory_iterator(*support::test_env().session()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("zarnu-src-")) << entry.path();
}

// plain_ingest takes the path and the outcome of ingest, passes a success through and turns
// failures into sentences for the user.
TEST(PlainIngest, WordsEmptyHeaderOnlyAndUnreadableFiles) {
  Connection con = fresh_db();
  auto empty = test::write_file("empty.csv", "");
  EXPECT_EQ(plain_ingest(empty, ingest(con, empty)), std::unexpected(other_failure("This file is empty.")));
  Connection header = fresh_db();
  auto only = test::write_file("header.csv", "a,b\n");
  // A header without rows is a successful load of zero rows, unlike a file with no bytes.
  EXPECT_EQ(plain_ingest(only, ingest(header, only)), 0u);
  Connection missing = fresh_db();
  auto gone = test::scratch() / "sources" / "gone.csv";
  auto result = plain_ingest(gone, ingest(missing, gone));
  ASSERT_FALSE(result);
  // The wording for a missing file is not fixed here, only that it fits on one line.
  EXPECT_EQ(result.error().text.find('\n'), std::string::npos);
  // The failure is handed in ready-made. The engine's text, with its second line, is replaced
  // entirely by the sentence for JSON.
  auto json = plain_ingest("x.json", std::unexpected(other_failure("Invalid Input Error: Malformed JSON\nmore")));
  EXPECT_EQ(json, std::unexpected(other_failure(
                      "This JSON file could not be read. It needs to be a list of records, or one record per line.")));
  // Cancelled is told by its kind, whatever the words; words alone are not a cancel.
  const Failure cancelled{Failure::Kind::cancelled, "INTERRUPT Error: Interrupted!"};
  EXPECT_EQ(plain_ingest("x.json", std::unexpected(cancelled)),
            std::unexpected(Failure{Failure::Kind::cancelled, "cancelled"}));
  EXPECT_EQ(plain_ingest("x.csv", std::unexpected(other_failure("INTERRUPT Error: Interrupted!"))),
            std::unexpected(other_failure("INTERRUPT Error: Interrupted!")));
}

TEST(Ingest, SizesAndThreadCaps) {
  // The sizes fit two million cells shared among the columns, held between 20000 and 122880 rows.
  // 17 columns give 117647; 16 would give 125000 and are cut to 122880; 101 would give 19801 and
  // are raised to 20000. Zero columns get the lower bound rather than a division by zero.
  const std::pair<std::uint64_t, std::uint64_t> groups[] = {
      {16, 122880}, {17, 117647}, {40, 50000}, {101, 20000}, {0, 20000}};
  for (auto [columns, group] : groups) EXPECT_EQ(row_group_size(columns), group);
  // The result falls from the full 13 threads as the first argument grows, and stays at one for
  // 1611. Zero sets no limit of its own.
  EXPECT_EQ(thread_cap(500, 4096, 13), 6u);
  EXPECT_EQ(thread_cap(1611, 4096, 13), 1u);
  EXPECT_EQ(thread_cap(0, 4096, 13), 13u);
  // The copy's memory: twice the source, at least 2 GiB and what its threads are allowed, at most the tab's.
  constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
  // Twice half a GiB is 1024 MB, below the minimum, so 2048 applies; at 3 GiB the doubled size,
  // 6144, takes over. The tab's limit is applied last, which is why 1024 beats even the minimum.
  EXPECT_EQ(copy_memory_mb(18000, GIB / 2, 20, 13), 2048u);
  EXPECT_EQ(copy_memory_mb(18000, GIB, 20, 13), 2048u);
  EXPECT_EQ(copy_memory_mb(18000, 2 * GIB, 20, 13), 4096u);
  EXPECT_EQ(copy_memory_mb(18000, 3 * GIB, 20, 13), 6144u);
  EXPECT_EQ(copy_memory_mb(1024, 3 * GIB, 20, 13), 1024u);
  // With no source size the threads' allowance decides, and it lifts the result above 2048. The
  // largest 64-bit value must end at the tab's limit and not wrap round to a small number.
  EXPECT_EQ(copy_memory_mb(18000, 0, 500, 13), 8266u);
  EXPECT_EQ(copy_memory_mb(18000, 0, ~std::uint64_t{0}, 13), 18000u);
}

// The engine's error type tells a refused option, never the words: the same words raised as an ordinary
// error, or a cancel, are no refusal.
TEST(Ingest, ARefusedCaptureIsToldByTheEngineErrorType) {
  Connection con = test::offline_memory_db();
  // An option name the engine does not know stands in for an engine that lacks the reject options.
  auto refused = con.run("SELECT * FROM read_csv('x.csv', store_rejects_differently=true)");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(rejects_unsupported(refused.error())) << refused.error();
  // The SQL function error() raises the given words while running, so the text looks like a
  // refusal but the error type differs.
  auto worded = con.run("SELECT error('Binder Error: Invalid named parameter \"store_rejects\"')");
  ASSERT_FALSE(worded);
  EXPECT_FALSE(rejects_unsupported(worded.error())) << worded.error();
  EXPECT_FALSE(rejects_unsupported(other_failure("Binder Error: Invalid named parameter \"store_rejects\"")));
  // Only the kind is changed, which shows that a cancel outranks the engine's error type.
  Failure cancelled = refused.error();
  cancelled.kind = Failure::Kind::cancelled;
  EXPECT_FALSE(rejects_unsupported(cancelled));
}

TEST(Ingest, CancelFromASecondConnectionEndsItAndKeepsNoHalfWrittenStore) {
  std::string big = "a,b,c\n";
  for (int i = 0; i < 600000; ++i) big += std::to_string(i) + ",\"text " + std::to_string(i) + "\",x\n";
  auto path = test::write_file("big.csv", big);
  Connection con = fresh_db();
  // A second connection to the same database does the loading, so con stays free to look at the
  // outcome.
  auto loader = con.share();
  ASSERT_TRUE(loader);
  // Taken before the load for the last check: a cancelled load must leave the memory limit as it
  // found it.
  const auto limit_before = con.query("SELECT current_setting('memory_limit')")->scalar();
  std::atomic<bool> running{true};
  // A default std::expected holds a value, so a load that never reported would count as a success
  // and fail the assertion below. The loading thread writes it, and this thread reads it only
  // after the join.
  std::expected<std::uint64_t, Failure> result;
  std::thread load([&] {
    result = ingest(*loader, path);
    running = false;
  });
  // Stop it once the copy has begun writing the row store; an interrupt only stops a
  // statement that is running, so keep asking until the load ends.
  const auto store = store_path(con);
  while (running && !std::filesystem::exists(store)) std::this_thread::sleep_for(std::chrono::microseconds(100));
  while (running) {
    loader->interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  load.join();
  ASSERT_FALSE(result) << "the load finished before it could be stopped";
  EXPECT_EQ(result.error().kind, Failure::Kind::cancelled) << result.error();
  EXPECT_EQ(plain_ingest(path, result), std::unexpected(Failure{Failure::Kind::cancelled, "cancelled"}));
  // Neither the data relation nor the store file may remain, or a later open could take a partial
  // load for a whole one.
  EXPECT_FALSE(con.query("SELECT * FROM data LIMIT 1"));
  EXPECT_FALSE(std::filesystem::exists(store));
  EXPECT_EQ(limit_before, con.query("SELECT current_setting('memory_limit')")->scalar());
}

TEST(RoomFor, RefusesWithTheSentenceAndLeavesNoProbe) {
  // Parquet needs no copy, so it passes even with zero bytes free.
  EXPECT_EQ(room_for(support::test_env(), test::write_file("x.parquet", "PAR1"), 0), std::nullopt);
  // Two header bytes, 997 characters and a line feed make exactly 1000 bytes; 1275 free bytes are
  // enough for that and 10 are not.
  std::string thousand = "h\n" + std::string(997, 'x') + "\n";
  auto small = test::write_file("small.csv", thousand);
  EXPECT_EQ(room_for(support::test_env(), small, 1275), std::nullopt);
  auto refused = room_for(support::test_env(), small, 10);
  ASSERT_TRUE(refused);
  // rfind from position 0 tests for a prefix. The amounts that follow are left open here;
  // no_room_message below checks them with fixed numbers: 1275 MB needed less 500 MB free gives
  // 775 MB.
  EXPECT_EQ(refused->rfind("There is not enough space on this computer to open small.csv. Opening it needs about ", 0),
            0u);
  auto folder = support::test_env().session();
  for (const auto& entry : std::filesystem::directory_iterator(*folder))
    EXPECT_EQ(entry.path().filename().string().find("zarnu-probe-"), std::string::npos);
  EXPECT_EQ(no_room_message("big.csv", 1'275'000'000, 500'000'000),
            "There is not enough space on this computer to open big.csv. Opening it needs about 1.3 GB, and there is "
            "500 MB free. Make about 775 MB of space and try again.");
  // The header is left out of the average. The rows ab and abcd give 4 with their line ends;
  // counting the header as well would give 5. Invalid UTF-8 and a file without data rows give no
  // figure.
  EXPECT_EQ(sample_row_bytes(test::write_file("rows.csv", "header\r\nab\r\nabcd\n")), 4u);
  EXPECT_EQ(sample_row_bytes(test::write_file("bad.csv", "h\n\xff\xfe\n")), std::nullopt);
  EXPECT_EQ(sample_row_bytes(test::write_file("one.csv", "h\n")), std::nullopt);
}

// The peak resident memory since the last reset, in bytes; nothing where it cannot be read.
std::optional<std::uint64_t> peak_since_reset() {
  // The kernel states VmHWM in kB, hence the factor 1024. stoull skips the leading blanks and
  // stops at the unit.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return std::nullopt;
}

// Writing 5 to clear_refs makes Linux set the peak back to the current resident size. The flush
// forces the write now, so a refusal shows in the stream state and the caller can skip the memory
// check.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

// The current resident size, used as the baseline the peak is compared with.
std::optional<std::uint64_t> resident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return std::nullopt;
}

TEST(SampleRowBytes, ReadsBoundedLinesWhateverTheLineEnds) {
  const std::string row(99, 'r');
  // Without a single line feed, a reader that splits on line feeds alone would take these 48 MiB
  // as one line. Each row is 99 characters and a carriage return, hence 100.
  std::string cr_only = "header\r";
  while (cr_only.size() < (48u << 20)) cr_only += row + "\r";
  // A data line that does not end within any reasonable bound yields no figure instead of being
  // read whole.
  const std::string one_line = "header\n" + std::string(48u << 20, 'x');
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {cr_only, 100}, {one_line, std::nullopt}, {"h\r\nab\rabcd\r\n", 4}};
  int n = 0;
  for (const auto& [bytes, expected] : cases) {
    auto file = test::write_file("lines-" + std::to_string(n++) + ".csv", bytes);
    // The peak is reset after the file is written and before it is sampled. The test's own copy of
    // the bytes is already in memory and so counts in the baseline.
    const bool measured = reset_peak();
    const auto before = resident();
    EXPECT_EQ(sample_row_bytes(file), expected);
    const auto peak = peak_since_reset();
    if (measured && before && peak) {
      // The min keeps the unsigned subtraction from wrapping when the peak reads below the
      // baseline. Growth under 16 MiB rules out holding a 48 MiB file.
      EXPECT_LT(*peak - std::min(*peak, *before), 16u << 20) << "held the file whole";
    }
  }
}

TEST(CreatePrivateEmptyFile, WritesOneEmptyRow) {
  EXPECT_EQ(create_private_empty_file(support::test_env(), "x.parquet", {}), std::unexpected(std::string("Choose at least one column")));
  auto path = *support::test_env().session() / "zarnu-new-1-0.parquet";
  ASSERT_TRUE(create_private_empty_file(support::test_env(), path, {"A", "B"}));
  EXPECT_EQ(peek_columns(support::test_env(), path), (std::vector<std::string>{"A", "B"}));
  Connection con = fresh_db();
  ASSERT_TRUE(ingest(con, path));
  // The single row holds empty strings, not NULLs, which would compare as nullopt.
  EXPECT_EQ(rows_of(con, "SELECT A, B FROM data"), (Cells{{"", ""}}));
}

}  // namespace
}  // namespace zarnu::engine
