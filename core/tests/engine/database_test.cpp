/*
 * Opens working databases on disk and in memory and reads their settings back from the engine, so
 * a setting counts only if it took effect. Other tests check the plain functions behind those
 * settings, such as the memory budget, thread count and spill cap. Database files sit in the
 * session folder under a number of their own, because open_db makes a scratch folder beside the
 * file and refuses a name whose companion someone else made. The second namespace block repeats
 * the opening with a protected environment, which needs the data folder set first.
 */
#include "engine/database.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine/memory.hpp"
#include "engine/memory_text.hpp"
#include "engine/parquet.hpp"
#include "files/hex.hpp"
#include "fixture.hpp"
#include "vault/data_dir.hpp"
#include "vault/master.hpp"

#include <fstream>

namespace zarnu::engine {
namespace {

// A failed query is recorded as a test failure and gives an empty string, as a NULL does; ASSERT
// cannot be used in a function that returns a value. The name goes into the SQL unescaped, so pass
// plain setting names.
std::string setting(Connection& con, const std::string& name) {
  auto rows = con.query("SELECT current_setting('" + name + "')");
  EXPECT_TRUE(rows) << rows.error();
  return rows ? rows->scalar().value_or("") : "";
}

TEST(OpenDb, PlainFormIsConfiguredAndSharedAcrossThreads) {
  Env env = support::test_env();
  // The quote inside the number does not stop it being taken as 512 MB: 512,000,000 / 1,048,576 =
  // 488.28, which the engine shows cut to 488.2 MiB.
  env.memory_budget = "51'2MB";
  auto path = test::work_file("zarnu-1-0.duckdb");
  auto con = open_db(env, path);
  ASSERT_TRUE(con) << con.error();
  EXPECT_EQ(setting(*con, "threads"), std::to_string(standard_threads()));
  EXPECT_EQ(setting(*con, "memory_limit"), "488.2 MiB");
  EXPECT_EQ(std::filesystem::path(setting(*con, "temp_directory")), path.parent_path() / "zarnu-1-0.scratch");
  EXPECT_TRUE(std::filesystem::is_directory(path.parent_path() / "zarnu-1-0.scratch"));
  // Only presence is checked, as the cap depends on the free disk space.
  EXPECT_NE(setting(*con, "max_temp_directory_size"), "");
  EXPECT_EQ(setting(*con, "autoload_known_extensions"), "false");
  EXPECT_EQ(database_file(*con), path);
  EXPECT_EQ(store_path(*con), path.parent_path() / "zarnu-1-0.rows.parquet");
  EXPECT_TRUE(env.owned(path));

  ASSERT_TRUE(con->exec("CREATE TABLE t AS SELECT 'x' AS v"));
  // Starts as an error because an ASSERT inside the thread only leaves the lambda; the check after
  // the join then still fails the test.
  std::expected<Rows, std::string> seen = std::unexpected("not run");
  std::thread([&] {
    auto second = con->share();
    ASSERT_TRUE(second) << second.error();
    // The title-case function view SQL calls reaches every connection of the database.
    seen = second->query("SELECT v || zarnu_title_case(v) FROM t");
  }).join();
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(seen->scalar(), "xX");
}

TEST(OpenDb, ReopensAndRefusesANameAlreadyInUse) {
  auto path = test::work_file("zarnu-2-0.duckdb");
  {
    // The block ends this connection before the path is opened again, so the table must come from
    // the file.
    auto con = open_db(support::test_env(), path);
    ASSERT_TRUE(con) << con.error();
    ASSERT_TRUE(con->exec("CREATE TABLE kept AS SELECT 1 AS x"));
  }
  auto reopened = open_db(support::test_env(), path);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_TRUE(reopened->query("SELECT x FROM kept"));

  // A companion name that someone else already made is refused before anything is opened.
  auto taken = test::work_file("zarnu-3-0.duckdb");
  std::filesystem::create_directory(taken.parent_path() / "zarnu-3-0.scratch");
  auto refused = open_db(support::test_env(), taken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "That working file name is already in use.");
  EXPECT_FALSE(std::filesystem::exists(taken));
}

TEST(MemoryDb, IsOfflineAndStoreFallsBackToTheTemporaryFolder) {
  auto con = memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  EXPECT_EQ(setting(*con, "autoinstall_known_extensions"), "false");
  EXPECT_FALSE(con->exec("SELECT * FROM read_csv('http://example.invalid/x.csv')"));
  EXPECT_EQ(database_file(*con), std::nullopt);
  EXPECT_EQ(store_path(*con), std::filesystem::temp_directory_path() / "zarnu-rows.parquet");
  auto titled = con->query("SELECT zarnu_title_case(NULL), zarnu_title_case('')");
  ASSERT_TRUE(titled) << titled.error();
  EXPECT_EQ(titled->cells, (std::vector<std::vector<std::optional<std::string>>>{{std::nullopt, ""}}));
}

TEST(Memory, LimitsAreAppliedAndShrinkingKeepsTheLimit) {
  auto con = memory_db(support::test_env());
  ASSERT_TRUE(con);
  ASSERT_TRUE(set_memory(*con, "7'68MB"));
  EXPECT_EQ(setting(*con, "memory_limit"), "732.4 MiB");
  // A rejected limit changes nothing: the setting read after shrinking is still 768,000,000 /
  // 1,048,576 = 732.4 MiB.
  EXPECT_FALSE(set_memory(*con, "lots"));
  // About 10 MB of text gives the shrinking something to work on, and the count afterwards shows
  // that no row was lost.
  ASSERT_TRUE(con->exec("CREATE TABLE big AS SELECT range AS n, repeat('x', 50) AS s FROM range(200000)"));
  shrink_memory(*con);
  EXPECT_EQ(setting(*con, "memory_limit"), "732.4 MiB");
  auto rows = con->query("SELECT count(*) FROM big");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->scalar(), "200000");
}

// Read from the system, the budget still agrees with the limit a bare engine takes by default.
TEST(MachineBudget, AgreesWithTheEnginesOwnDefault) {
  const std::string budget = machine_budget();
  EXPECT_EQ(budget.find(' '), std::string::npos);
  EXPECT_EQ(budget, machine_budget());
  auto config = offline_config();
  ASSERT_TRUE(config);
  auto con = open_database(":memory:", *config);
  ASSERT_TRUE(con) << con.error();
  // Brings the engine's text into the budget's form without blanks: "12.7 GiB" becomes "12.7GB".
  auto rows = con->query("SELECT replace(replace(current_setting('memory_limit'), ' ', ''), 'iB', 'B')");
  ASSERT_TRUE(rows && rows->scalar());
  const double engines = static_cast<double>(parse_mem(*rows->scalar()));
  // The engine's text has one decimal and the budget is in whole megabytes, so the two can only
  // agree closely.
  EXPECT_NEAR(static_cast<double>(parse_mem(budget)), engines, engines * 0.01) << budget << " against " << *rows->scalar();
}

TEST(MachineBudget, IsFourFifthsOfTheMemoryInWholeMegabytes) {
  // Four fifths of 10 GiB is 8192 MiB, and 24,000,000,000 bytes give 18310.5, cut to 18310. For
  // 1024 bytes the result is below one megabyte, which counts as no limit, the same as zero or
  // unknown memory.
  const std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> cases[] = {
      {std::nullopt, std::nullopt}, {0, std::nullopt}, {1024, std::nullopt},
      {10ULL << 30, 8192},          {(1ULL << 20) * 5 / 4, 1}, {24ULL * 1000 * 1000 * 1000, 18310}};
  for (auto [bytes, mb] : cases) EXPECT_EQ(default_limit_mb(bytes), mb) << (bytes ? *bytes : 0);
  EXPECT_TRUE(system_memory_bytes());
}

// The one reader of the process environment's budget, which start-up hands on.
TEST(TotalBudget, IsZarnuMemAsSetAndABlankCountsAsUnset) {
  // The variable belongs to the whole process, so the test ends with it unset and later tests do
  // not inherit it.
  setenv("ZARNU_MEM", "3GB", 1);
  EXPECT_EQ(total_budget(), "3GB");
  setenv("ZARNU_MEM", "  ", 1);
  EXPECT_EQ(total_budget(), machine_budget());
  unsetenv("ZARNU_MEM");
  EXPECT_EQ(total_budget(), machine_budget());
}

TEST(OpenDb, WithoutABudgetTakesTheMachines) {
  auto con = open_db(support::test_env(), test::work_file("zarnu-4-0.duckdb"));
  ASSERT_TRUE(con) << con.error();
  // Compares the text kept by the database object, since the engine's own setting would come back
  // in other units.
  EXPECT_EQ(con->database()->memory_limit(), machine_budget());
}

TEST(OpenDb, WithoutAWorkingFolderOpensNothing) {
  auto con = open_db(Env{}, test::scratch() / "zarnu-7-0.duckdb");
  ASSERT_FALSE(con);
  EXPECT_EQ(con.error(), "private working storage is unavailable");
  EXPECT_FALSE(std::filesystem::exists(test::scratch() / "zarnu-7-0.duckdb"));
}

TEST(Threads, TwoFewerThanTheProcessorsAndAtLeastTwo) {
  // One to four processors all give the floor of 2, and 8 give 6. An unknown count gives 4, not
  // the floor.
  const std::pair<std::optional<unsigned>, unsigned> cases[] = {{1, 2}, {2, 2}, {3, 2},           {4, 2},
                                                                {5, 3}, {8, 6}, {std::nullopt, 4}};
  for (auto [processors, threads] : cases) EXPECT_EQ(threads_for(processors), threads);
}

TEST(SpillCap, IsHalfTheFreeSpaceWithoutBlanks) {
  EXPECT_EQ(spill_cap(3'000'000'000), "1.5GB");
  // Halving is in whole bytes, so 1999 gives 999. No free space, or an unknown amount, gives no
  // cap at all rather than a cap of zero.
  EXPECT_EQ(spill_cap(1999), "999bytes");
  EXPECT_EQ(spill_cap(0), std::nullopt);
  EXPECT_EQ(spill_cap(std::nullopt), std::nullopt);
}

TEST(InSession, OnlyDirectlyInTheEnvironmentsSessionFolder) {
  const Env& env = support::test_env();
  auto folder = env.session();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(env.in_session(*folder / "a.parquet"));
  EXPECT_FALSE(env.in_session(*folder / "sub" / "a.parquet"));
  EXPECT_FALSE(env.in_session(folder->parent_path() / "a.parquet"));
  EXPECT_FALSE(env.in_session("a.parquet"));
  // An environment without a session folder owns no path, not even one that another environment
  // accepts.
  EXPECT_FALSE(Env{}.in_session(*folder / "a.parquet"));
}

TEST(SealedParquet, OnlyAFileEndingInTheEncryptedFooterMagic) {
  // Both four-byte endings follow the same start, so only the end of the file can decide; a file
  // shorter than four bytes is never sealed.
  EXPECT_TRUE(sealed_parquet(test::write_file("sealed.parquet", "PAR1....PARE")));
  EXPECT_FALSE(sealed_parquet(test::write_file("plain.parquet", "PAR1....PAR1")));
  EXPECT_FALSE(sealed_parquet(test::write_file("short.parquet", "ARE")));
  EXPECT_FALSE(sealed_parquet(test::write_file("empty.parquet", "")));
  EXPECT_FALSE(sealed_parquet(test::scratch() / "missing.parquet"));
}

TEST(ParquetOptions, PlainRunNeverSealsOrUnseals) {
  auto folder = support::test_env().session();
  ASSERT_TRUE(folder);
  EXPECT_EQ(private_parquet_option(support::test_env(), *folder / "a.parquet"), "");
  auto ref = parquet_ref(support::test_env(), "/data/it's.parquet");
  ASSERT_TRUE(ref);
  // The quote is doubled for the SQL literal, and no encryption option follows the path.
  EXPECT_EQ(*ref, "read_parquet('/data/it''s.parquet')");
}

}  // namespace
}  // namespace zarnu::engine

namespace zarnu::engine {
namespace {

TEST(OpenDbProtected, AttachesThePrivateCopyAndNeverShowsTheKey) {
  // Set before the environment is made, because the master key belongs to the data folder.
  set_data_dir(test::scratch() / "data");
  std::filesystem::create_directories(test::scratch() / "data");
  const Env env = support::protected_env(test::scratch() / "data", false);
  auto folder = env.session();
  ASSERT_TRUE(folder);
  auto path = *folder / "zarnu-5-0.duckdb";
  {
    auto con = open_db(env, path);
    ASSERT_TRUE(con) << con.error();
    EXPECT_EQ(setting(*con, "threads"), std::to_string(standard_threads()));
    auto name = con->query("SELECT current_database()");
    ASSERT_TRUE(name);
    // The file is attached under this name, so an unqualified table name must resolve there on the
    // shared connection too.
    EXPECT_EQ(name->scalar(), "zarnu_private");
    EXPECT_EQ(database_file(*con), path);
    ASSERT_TRUE(con->exec("CREATE TABLE t AS SELECT 'kept' AS v"));
    auto second = con->share();
    ASSERT_TRUE(second);
    auto seen = second->query("SELECT v FROM t");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(seen->scalar(), "kept");
  }
  auto reopened = open_db(env, path);
  ASSERT_TRUE(reopened) << reopened.error();
  auto titled = reopened->query("SELECT zarnu_title_case(v) FROM t");
  ASSERT_TRUE(titled) << titled.error();
  EXPECT_EQ(titled->scalar(), "Kept");

  auto garbage = *folder / "zarnu-6-0.duckdb";
  // Registering claims the name first, so open_db gets past its check for names in use and fails
  // on the contents instead.
  ASSERT_TRUE(env.register_file(garbage));
  std::ofstream(garbage) << std::string(8192, 'g');
  auto refused = open_db(env, garbage);
  ASSERT_FALSE(refused);
  // Searching backwards from position 0 matches only at the start. The text after the prefix
  // varies, so the whole message is searched for the key's hex.
  EXPECT_EQ(refused.error().rfind("Could not open the working copy. Your source file has not been changed. ", 0), 0u);
  auto key = vault::purpose_key("database");
  ASSERT_TRUE(key);
  EXPECT_EQ(refused.error().find(to_hex(key->bytes())), std::string::npos);
}

}  // namespace
}  // namespace zarnu::engine
