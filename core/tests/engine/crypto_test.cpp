// Encrypted working copies and sealed Parquet files, written through the OpenSSL provider.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "engine/connection.hpp"
#include "fixture.hpp"

namespace fs = std::filesystem;
using zarnu::engine::Connection;
using zarnu::engine::quote_literal;

namespace {

// Marker text put into the rows and then searched for in the raw bytes on disk.
const std::string kSecret = "Confidential-Row-Text-7f3a";
const std::string kKey = "4f2b8c1d9e0a7b6c5d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c";

using zarnu::engine::test::any_file_holds;
using zarnu::engine::test::offline_memory_db;
using zarnu::engine::test::TempDir;

// The database is always attached under the name w, which the statements below rely on. Path and
// key go through quote_literal, so a quote in either cannot end the literal early.
std::string attach(const fs::path& file, const std::string& key) {
  return "ATTACH " + quote_literal(file.string()) + " AS w (ENCRYPTION_KEY " + quote_literal(key) + ")";
}

}  // namespace

TEST(Crypto, EncryptedDatabaseRoundTripsAndHoldsNoClearText) {
  TempDir dir;
  fs::path file = dir.path / "work.duckdb";
  {
    Connection con = offline_memory_db();
    ASSERT_TRUE(con.exec(attach(file, kKey)));
    ASSERT_TRUE(con.exec("CREATE TABLE w.t AS SELECT '" + kSecret + "-' || range AS s FROM range(5000)"));
    // CHECKPOINT moves the rows into the database file and DETACH closes it, so the search that
    // follows sees the finished file.
    ASSERT_TRUE(con.exec("CHECKPOINT w; DETACH w;"));
  }
  // The whole directory is searched, which also covers any file the engine leaves beside the
  // database.
  EXPECT_FALSE(any_file_holds(dir.path, kSecret));
  {
    // A new in-memory connection has nothing attached, so the rows can only come from the file.
    Connection con = offline_memory_db();
    ASSERT_TRUE(con.exec(attach(file, kKey)));
    auto rows = con.query("SELECT count(*), min(s) FROM w.t");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->cells[0][0], "5000");
    // The values are compared as text, and the one ending in "-0" sorts first among the 5000.
    EXPECT_EQ(rows->cells[0][1], kSecret + "-0");
  }
  {
    Connection con = offline_memory_db();
    std::string wrong = kKey;
    // One changed character is enough to make a different key, and attaching must then fail, as it
    // must with no key at all.
    wrong[0] = '5';
    EXPECT_FALSE(con.exec(attach(file, wrong)));
    EXPECT_FALSE(con.exec("ATTACH " + quote_literal(file.string()) + " AS w"));
  }
}

TEST(Crypto, SealedParquetEndsInPareAndNeedsItsKey) {
  TempDir dir;
  fs::path file = dir.path / "rows.parquet";
  // 32 bytes, standard Base64.
  const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  {
    Connection con = offline_memory_db();
    // The key is registered on the connection under the name k1; COPY and read_parquet refer to it
    // by that name only.
    ASSERT_TRUE(con.exec("PRAGMA add_parquet_key('k1', '" + key + "')"));
    ASSERT_TRUE(con.exec("COPY (SELECT '" + kSecret + "' || range AS s FROM range(1000)) TO " +
                         quote_literal(file.string()) + " (FORMAT parquet, ENCRYPTION_CONFIG {footer_key: 'k1'})"));
    auto rows = con.query("SELECT count(*) FROM read_parquet(" + quote_literal(file.string()) +
                          ", encryption_config = {footer_key: 'k1'})");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->scalar(), "1000");
  }
  std::string bytes = zarnu::engine::test::contents(file);
  // Checked first because size() - 4 is unsigned and would wrap around for a shorter file.
  ASSERT_GE(bytes.size(), 4u);
  // Parquet files with an encrypted footer end in PARE, where those with a plain footer end in
  // PAR1.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "PARE");
  EXPECT_EQ(bytes.find(kSecret), std::string::npos);
  {
    // The key registered earlier belonged to another in-memory database, so this one starts
    // without it and the plain read must fail.
    Connection con = offline_memory_db();
    EXPECT_FALSE(con.query("SELECT count(*) FROM read_parquet(" + quote_literal(file.string()) + ")"));
    // The same name with a different key value: the file must be refused because of the key
    // itself, not for an unknown name.
    ASSERT_TRUE(con.exec("PRAGMA add_parquet_key('k1', 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh4=')"));
    EXPECT_FALSE(con.query("SELECT count(*) FROM read_parquet(" + quote_literal(file.string()) +
                           ", encryption_config = {footer_key: 'k1'})"));
  }
}

TEST(Crypto, NoncesAreFreshForEveryWrite) {
  // Two writes of the same rows under the same key must differ: a fixed or predictable
  // nonce would make them identical.
  TempDir dir;
  const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  Connection con = offline_memory_db();
  ASSERT_TRUE(con.exec("PRAGMA add_parquet_key('k1', '" + key + "')"));
  // Both files come from one connection, one key and one constant row, so neither the data nor the
  // settings can account for a difference.
  for (const char* name : {"a.parquet", "b.parquet"})
    ASSERT_TRUE(con.exec("COPY (SELECT 42 AS x) TO " + quote_literal((dir.path / name).string()) +
                         " (FORMAT parquet, ENCRYPTION_CONFIG {footer_key: 'k1'})"));
  EXPECT_NE(zarnu::engine::test::contents(dir.path / "a.parquet"),
            zarnu::engine::test::contents(dir.path / "b.parquet"));
}
