// Query results written by one engine COPY: the receipt taken while the engine writes is the file's own
// digest (OpenSSL's, of the file as it ends), new or overwritten in place, in every format.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "exports/copy_output.hpp"
#include "state/view.hpp"
#include "support.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::exports {
namespace {

namespace fs = std::filesystem;
using support::exited_cleanly;
using support::run_in_child;

// Binary mode keeps the bytes as they are on disk, which matters for the Parquet file and for the
// exact comparison with the old bytes.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With -r, openssl prints the hex digest, then a space and the file name, so cutting at the first
// space leaves the digest alone. The path goes through shell_quote because one of the names in
// FORMATS holds an apostrophe.
std::string openssl_sha256(const fs::path& path) {
  const std::string out = test::output_of("openssl dgst -sha256 -r " + test::shell_quote(path.string()));
  return out.substr(0, out.find(' '));
}

// Enough rows that the engine writes the file in many pieces while the receipt is read behind it.
engine::Connection rows_db() {
  // Column c has no ELSE branch, so it is NULL except in each fifth row: row 5 gives '=x5', row 6
  // gives NULL.
  return test::database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, i::VARCHAR AS a, md5(i::VARCHAR) AS b, "
      "CASE WHEN i % 5 = 0 THEN '=x' || i END AS c FROM range(400000) r(i)");
}

const std::vector<std::string> COLS = {"a", "b", "c"};

struct Written {
  const char* name;
  const char* starts;  // the file's first bytes
};
// The extension picks the format, and the upper-case TSV must work like the lower-case one. The
// apostrophe in the first name must survive being passed to the engine as a destination.
const Written FORMATS[] = {{"it's.csv", "a,b,c\n"}, {"o.TSV", "a\tb\tc\n"}, {"o.json", "["}, {"o.parquet", "PAR1"}};

TEST(CopyOutput, TheReceiptIsTheDigestOfTheWrittenFileInEveryFormat) {
  support::TempDir dir;
  auto con = rows_db();
  std::atomic<bool> cancel{false};
  for (const Written& f : FORMATS) {
    SCOPED_TRACE(f.name);
    const fs::path dest = dir.path() / f.name;
    auto receipt = export_csv_verified(con, COLS, state::View{}, dest, cancel);
    ASSERT_TRUE(receipt) << receipt.error();
    EXPECT_EQ(receipt->sha256, openssl_sha256(dest));
    EXPECT_EQ(receipt->size, fs::file_size(dest));
    EXPECT_TRUE(read_all(dest).starts_with(f.starts));
  }
  // Four formats must leave exactly four directory entries, so a staging file that outlived its
  // export would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(std::size(FORMATS)))
      << "nothing is left beside the files";
}

TEST(CopyOutput, AnOverwriteInPlaceEndsWithTheNewFilesDigestOrItsOldBytes) {
  support::TempDir dir;
  // The data folder is set inside a child process, so the setting ends with that process and the
  // other tests keep theirs.
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(dir.path() / "data");
    fs::create_directories(dir.path() / "data");
    auto con = rows_db();
    std::atomic<bool> cancel{false};
    for (const Written& f : FORMATS) {
      const fs::path dest = dir.path() / f.name;
      // The temporary stream is closed at the end of this statement, so all 3,000,000 old bytes
      // are on disk before the export starts.
      std::ofstream(dest, std::ios::binary) << std::string(3000000, 'o');
      auto receipt = export_csv_verified(con, COLS, state::View{}, dest, cancel);
      CHILD_CHECK(receipt && receipt->sha256 == openssl_sha256(dest) && receipt->size == fs::file_size(dest));
    }
    // Stopped after the engine wrote: the verified commit refuses, and the old bytes come back.
    const fs::path dest = dir.path() / "kept.csv";
    std::ofstream(dest, std::ios::binary) << "old";
    // The flag is shared with the loop above and is not reset, so this step has to come last.
    cancel = true;
    auto stopped = export_csv_verified(con, COLS, state::View{}, dest, cancel);
    CHILD_CHECK(!stopped && stopped.error().kind == Failure::Kind::cancelled);
    CHILD_CHECK(read_all(dest) == "old");
  })));
}

TEST(CopyOutput, TheFormatGoesByTheExtensionInAnyLetterCase) {
  // A missing, unknown or non-UTF-8 extension falls back to CSV. Workbook names also get csv from
  // format_of, so a caller has to ask workbook_name to tell a.xlsx from a.csv.
  const struct {
    const char* name;
    Format format;
    bool workbook;
  } cases[] = {
      {"a.csv", Format::csv, false},   {"a.TSV", Format::tsv, false},   {"a.tab", Format::tsv, false},
      {"a.Json", Format::json, false}, {"a.PARQUET", Format::parquet, false}, {"a.txt", Format::csv, false},
      {"a", Format::csv, false},       {"a.xyz", Format::csv, false},   {"a.\xff", Format::csv, false},
      {"a.XLSX", Format::csv, true},   {"a.xlsm", Format::csv, true},   {"a.xls", Format::csv, true},
      {"a.xlsb", Format::csv, true},   {"a.ods", Format::csv, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_of(c.name), c.format) << c.name;
    EXPECT_EQ(workbook_name(c.name), c.workbook) << c.name;
  }
}

}  // namespace
}  // namespace zarnu::exports
