// Encrypted working copies: no row text may reach the disk in the clear, in the database,
// its log, the spill folder or the row store.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "engine/parquet.hpp"
#include "engine/row_table.hpp"
#include "fixture.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::engine {
namespace {

constexpr std::string_view MARKER = "Quixotic-Lemur-";

using test::contents;

// Whether any file of the working database at path (the file, its log, row store, links
// and spill folder) holds the marker.
bool leaks(const std::filesystem::path& path) {
  const std::string stem = path.stem().native();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path.parent_path())) {
    auto relative = std::filesystem::relative(entry.path(), path.parent_path());
    if (!relative.begin()->native().starts_with(stem) || !entry.is_regular_file()) continue;
    if (contents(entry.path()).find(MARKER) != std::string::npos) return true;
  }
  return false;
}

// The protected form, working copies encrypted or not: the data folder (and its master key)
// is this process's.
Env protected_env(bool encrypt) {
  std::filesystem::create_directories(test::scratch() / "data");
  set_data_dir(test::scratch() / "data");
  return support::protected_env(test::scratch() / "data", encrypt);
}

// Runs a query that must spill on the connection while another thread reads every file
// under the spill folder; gives whether a spilled file was seen and whether any held the marker.
std::pair<bool, bool> spill_and_look(Connection& con, const std::filesystem::path& spill) {
  std::atomic<bool> running{true}, seen{false}, leaked{false};
  std::thread watcher([&] {
    while (running) {
      std::error_code error;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(spill, error)) {
        if (!entry.is_regular_file(error)) continue;
        std::string bytes = contents(entry.path());
        if (bytes.empty()) continue;
        seen = true;
        if (bytes.find(MARKER) != std::string::npos) leaked = true;
      }
    }
  });
  auto sorted = con.query(
      "SELECT sum(length(v) + r)::BIGINT FROM (SELECT v, row_number() OVER (ORDER BY v DESC) AS r FROM spread)");
  running = false;
  watcher.join();
  EXPECT_TRUE(sorted) << sorted.error();
  return {seen, leaked};
}

TEST(EncryptedWorkingCopy, HoldsNoRowTextInTheClear) {
  const Env env = protected_env(true);
  ASSERT_TRUE(env.encrypted());
  auto path = test::work_file("zarnu-21-0.duckdb");
  auto spill = path.parent_path() / "zarnu-21-0.scratch";
  auto wal = path;
  wal += ".wal";
  std::string csv = "id,name\n";
  for (int i = 0; i < 200; ++i) csv += std::to_string(i) + "," + std::string(MARKER) + std::to_string(i) + "\n";
  auto source = test::write_file("secret.csv", csv);
  {
    auto con = open_db(env, path);
    ASSERT_TRUE(con) << con.error();
    auto count = ingest(*con, source);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 200u);
    EXPECT_TRUE(sealed_parquet(store_path(*con)));
    // The rows copied into the working database for paging are sealed with it.
    auto kept = keep_rows_table(*con);
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_TRUE(*kept);
    ASSERT_TRUE(con->exec("CHECKPOINT"));

    // A small table stays in the log until the database closes.
    ASSERT_TRUE(con->exec("CREATE TABLE kept AS SELECT '" + std::string(MARKER) + "' || i AS v FROM range(100) t(i);"));
    ASSERT_TRUE(std::filesystem::exists(wal));
    EXPECT_EQ(contents(wal).find(MARKER), std::string::npos);

    ASSERT_TRUE(con->exec("CREATE TEMP TABLE spread AS SELECT '" + std::string(MARKER) +
                          "' || i || repeat('x', 40) AS v FROM range(600000) t(i); SET memory_limit='48MB'; "
                          "SET threads=2;"));
    auto [seen, leaked] = spill_and_look(*con, spill);
    EXPECT_TRUE(seen) << "the query did not spill";
    EXPECT_FALSE(leaked);
    EXPECT_FALSE(leaks(path));
  }
  EXPECT_FALSE(leaks(path));
  EXPECT_NE(contents(path).size(), 0u);
}

TEST(EncryptedWorkingCopy, AnUnencryptedCopyReopensWhileEncryptionIsOn) {
  auto path = test::work_file("zarnu-22-0.duckdb");
  {
    auto con = open_db(protected_env(false), path);
    ASSERT_TRUE(con) << con.error();
    ASSERT_TRUE(con->exec("CREATE TABLE t AS SELECT '" + std::string(MARKER) + "' AS v;"));
  }
  EXPECT_NE(contents(path).find(MARKER), std::string::npos);
  auto reopened = open_db(protected_env(true), path);
  ASSERT_TRUE(reopened) << reopened.error();
  auto rows = reopened->query("SELECT v FROM t");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->scalar(), std::string(MARKER));
}

TEST(EncryptedWorkingCopy, InMemorySpillsStayInTheSessionFolderSealed) {
  const Env env = protected_env(true);
  test::TempDir elsewhere;
  const auto was = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path);
  const auto folder = *env.session() / "zarnu-memory.scratch";
  {
    auto con = memory_db(env);
    ASSERT_TRUE(con) << con.error();
    ASSERT_TRUE(con->exec("CREATE TEMP TABLE spread AS SELECT '" + std::string(MARKER) +
                          "' || i || repeat('x', 40) AS v FROM range(600000) t(i); SET memory_limit='48MB'; "
                          "SET threads=2;"));
    auto [seen, leaked] = spill_and_look(*con, folder);
    EXPECT_TRUE(seen) << "the query did not spill";
    EXPECT_FALSE(leaked);
  }
  std::filesystem::current_path(was);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path)) << "spilled under the current folder";
  // Each database's own folder goes when it closes; the shared one is the sweep's to remove.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(env.owned(folder));
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace zarnu::engine
