// The engine must never reach the network: no extension downloads, no remote reads.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/connection.hpp"
#include "fixture.hpp"

namespace fs = std::filesystem;
using zarnu::engine::Connection;

namespace {

using zarnu::engine::test::offline_memory_db;
// Inode numbers of the sockets this process holds open.
std::set<std::string> open_sockets() {
  std::set<std::string> sockets;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // The error_code form keeps a descriptor that closes during the walk from throwing; such an
    // entry is skipped.
    std::error_code ec;
    auto target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.string().starts_with("socket:")) sockets.insert(target.string());
  }
  return sockets;
}

using zarnu::engine::test::TempDir;

}  // namespace

TEST(Offline, ExtensionInstallsAndLoadsAreRefusedAtOnceWithoutTouchingTheNetwork) {
  Connection con = offline_memory_db();
  // Taken after the database is open, so the comparison at the end concerns only the statements
  // below.
  auto before = open_sockets();
  auto start = std::chrono::steady_clock::now();
  for (const char* sql : {"INSTALL httpfs", "LOAD httpfs", "INSTALL spatial FROM community"}) {
    auto result = con.exec(sql);
    ASSERT_FALSE(result) << sql;
    // The wording shows that the build itself refuses extensions; a failed download would also be
    // an error, but with other words.
    EXPECT_NE(result.error().find("compile time flag"), std::string::npos) << sql << ": " << result.error();
  }
  auto remote = con.query("SELECT * FROM read_csv('http://127.0.0.1:9/x.csv')");
  EXPECT_FALSE(remote);
  auto s3 = con.query("SELECT * FROM read_parquet('s3://bucket/x.parquet')");
  EXPECT_FALSE(s3);
  // The limit covers all five statements together, so waiting for a network timeout or retries
  // would exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(open_sockets(), before);
}

TEST(Offline, ConfigurationIsInForceOnTheConnection) {
  Connection con = offline_memory_db();
  // The settings are cast to text so that booleans can be compared as "false".
  auto rows = con.query(
      "SELECT current_setting('autoinstall_known_extensions')::VARCHAR, "
      "current_setting('autoload_known_extensions')::VARCHAR, "
      "current_setting('allow_community_extensions')::VARCHAR, "
      "current_setting('allow_unsigned_extensions')::VARCHAR, "
      "current_setting('disabled_filesystems')::VARCHAR");
  ASSERT_TRUE(rows) << rows.error();
  const auto& row = rows->cells.at(0);
  EXPECT_EQ(row[0], "false");
  EXPECT_EQ(row[1], "false");
  EXPECT_EQ(row[2], "false");
  EXPECT_EQ(row[3], "false");
}

TEST(Offline, LinkedExtensionsWork) {
  TempDir dir;
  Connection con = offline_memory_db();
  // LOAD is accepted for extensions linked into the program, although the same statement is
  // refused for httpfs.
  ASSERT_TRUE(con.exec("LOAD json; LOAD parquet; LOAD icu; LOAD core_functions;"));

  // json_serialize_sql reports a parse failure inside its JSON instead of raising an error, so the
  // test looks for the false error flag.
  auto ast = con.query("SELECT json_serialize_sql('SELECT 1 AS x')::VARCHAR LIKE '%\"error\":false%'");
  ASSERT_TRUE(ast) << ast.error();
  EXPECT_EQ(ast->scalar(), "true");

  std::string csv = (dir.path / "a.csv").string();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the query opens it.
  std::ofstream(csv) << "name,n\n\"Smith, J\",1\nLee,2\n";
  auto rows = con.query("SELECT name, n FROM read_csv(" + zarnu::engine::quote_literal(csv) + ") ORDER BY n");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->cells[0][0], "Smith, J");

  std::string json = (dir.path / "a.json").string();
  std::ofstream(json) << "[{\"a\":1,\"b\":\"x\"},{\"a\":2,\"b\":null}]";
  rows = con.query("SELECT a, b FROM read_json_auto(" + zarnu::engine::quote_literal(json) + ") ORDER BY a");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // A JSON null arrives as a missing value, not as the text null.
  EXPECT_EQ(rows->cells[1][1], std::nullopt);

  std::string parquet = (dir.path / "a.parquet").string();
  // A round trip through the Parquet writer and reader: range(10) is 0 to 9, which sums to 45.
  ASSERT_TRUE(con.exec("COPY (SELECT range AS i FROM range(10)) TO " + zarnu::engine::quote_literal(parquet)));
  rows = con.query("SELECT sum(i) FROM read_parquet(" + zarnu::engine::quote_literal(parquet) + ")");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->scalar(), "45");

  // ICU and the core functions are linked in: time zones and list functions answer.
  rows = con.query(
      "SELECT list_sum([1, 2, 3]), (TIMESTAMPTZ '2024-01-01 00:00:00+00' AT TIME ZONE 'Asia/Tokyo')::VARCHAR");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->cells[0][0], "6");
  // Tokyo is nine hours ahead of UTC, so midnight becomes 09:00. This needs ICU's time zone data.
  EXPECT_EQ(rows->cells[0][1], "2024-01-01 09:00:00");
}
