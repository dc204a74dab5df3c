/*
 * Builds the SQL expression for each way of masking a column and checks it twice, first as exact
 * text and then by the value DuckDB gives for it. For the values, masked puts the expression over
 * a one-row table and hands back the single cell. Hash masks also need a key, which a process
 * looks up through its data directory and then keeps, so the template with a known key is checked
 * inside in_child. The last test uses the key of its own process and recomputes the tokens with
 * OpenSSL, so that the database is not its own witness.
 */
#include "redact/mask_sql.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "files/hex.hpp"
#include "redact/modes.hpp"
#include "redact/token_key.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"
#include "support/env.hpp"

namespace zarnu::redact {
namespace {

using Cell = std::optional<std::string>;

engine::Connection db() {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << (con ? "" : con.error());
  // The move is spelled out because a dereferenced result is not a local name, and the language
  // would not move it by itself.
  return std::move(*con);
}

// The masked value of one input, the expression run over a one-row table.
Cell masked(engine::Connection& con, std::string_view mode, const Cell& input) {
  auto sql = mask_sql("v", mode);
  EXPECT_TRUE(sql) << (sql ? "" : sql.error());
  // A lone question mark is not an expected value in any case here, so a mask or query that failed
  // also fails the caller's comparison, which prints the mode.
  if (!sql) return "?";
  // Both the quoted literal and the bare NULL go through the cast to VARCHAR, so the expression
  // meets a text column v whichever input it gets.
  const std::string value = input ? engine::quote_literal(*input) : "NULL";
  auto rows = con.query("SELECT " + *sql + " FROM (SELECT CAST(" + value + " AS VARCHAR) AS v) t");
  EXPECT_TRUE(rows) << (rows ? "" : rows.error());
  if (!rows || rows->empty()) return "?";
  return rows->cells[0][0];
}

// The token the key gives a value, computed apart from the database.
std::string token_of(std::string_view key, std::string_view value) {
  // The key goes in as its hexadecimal text, directly followed by the value, just as concat does
  // in the hash template. The first 16 digits, 8 bytes of the digest, make the token.
  const std::string text = std::string(key) + std::string(value);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex = to_hex(std::span<const std::uint8_t>(digest, sizeof digest)).substr(0, 16);
  // toupper is defined only for values that fit an unsigned char, hence the inner cast. The
  // template calls upper, so the digits must match in case.
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// Whole strings are compared, so a changed space or a reordered WHEN fails even if the masked
// values would stay the same.
TEST(ViewMaskSql, TemplatesByteForByte) {
  const std::string full = "CASE WHEN x IS NULL THEN NULL ELSE repeat('*', length(x)) END";
  // The trimmed zip code with a leading zero put back when exactly four digits are left: 2139
  // becomes 02139. The zip3 template needs this text three times, for the list of prefixes, the
  // part shown and the number of stars.
  const std::string t = "CASE WHEN regexp_matches(trim(x), '^[0-9]{4}$') THEN concat('0', trim(x)) ELSE trim(x) END";
  struct Case {
    std::string mode, expected;
  };
  // Modes are matched by exact spelling. Full, partial and the empty word are not modes, and they
  // get the text of full: an unknown mode hides the whole value instead of giving an error.
  const std::vector<Case> cases = {
      {"full", full},
      {"Full", full},
      {"partial", full},
      {"", full},
      {"year",
       "CASE WHEN x IS NULL THEN NULL WHEN regexp_matches(x, '^[0-9]{4}[-/]') THEN concat(left(x, 4), '-**-**') "
       "WHEN regexp_matches(x, '[-/][0-9]{4}$') THEN concat(right(x, 4), '-**-**') ELSE repeat('*', length(x)) "
       "END"},
      {"shift",
       "CASE WHEN x IS NULL THEN NULL WHEN TRY_CAST(trim(x) AS DATE) IS NOT NULL THEN strftime(TRY_CAST(trim(x) AS "
       "DATE) + INTERVAL '14 days', '%Y-%m-%d') ELSE repeat('*', length(x)) END"},
      {"first",
       "CASE WHEN x IS NULL THEN NULL WHEN length(x) <= 1 THEN x ELSE concat(left(x, 1), repeat('*', length(x) - "
       "1)) END"},
      {"last4",
       "CASE WHEN x IS NULL THEN NULL WHEN length(x) <= 4 THEN repeat('*', length(x)) ELSE concat(repeat('*', "
       "length(x) - 4), right(x, 4)) END"},
      {"email",
       "CASE WHEN x IS NULL THEN NULL WHEN position('@' IN x) > 1 THEN concat(left(x, 1), '****', substr(x, "
       "position('@' IN x))) ELSE '****' END"},
      {"network",
       R"(CASE WHEN x IS NULL THEN NULL WHEN regexp_matches(x, '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$') THEN concat(regexp_extract(x, '^([0-9]+\.[0-9]+)\.', 1), '.*.*') ELSE repeat('*', length(x)) END)"},
      {"initials",
       R"(CASE WHEN x IS NULL THEN NULL ELSE list_aggregate(list_transform(string_split_regex(trim(x), '\s+'), w -> CASE WHEN length(w) = 0 THEN '' ELSE concat(left(w, 1), repeat('*', length(w) - 1)) END), 'string_agg', ' ') END)"},
      {"age_bracket",
       "CASE WHEN x IS NULL THEN NULL WHEN TRY_CAST(trim(x) AS INTEGER) IS NULL THEN repeat('*', length(x)) WHEN "
       "TRY_CAST(trim(x) AS INTEGER) >= 90 THEN '90+' WHEN TRY_CAST(trim(x) AS INTEGER) < 0 THEN '0' ELSE "
       "concat(CAST((TRY_CAST(trim(x) AS INTEGER) // 10) * 10 AS VARCHAR), '-', CAST((TRY_CAST(trim(x) AS INTEGER) "
       "// 10) * 10 + 9 AS VARCHAR)) END"},
      {"zip3", "CASE WHEN x IS NULL THEN NULL WHEN length(trim(x)) >= 3 THEN CASE WHEN left(" + t +
                   ", 3) IN ('036','059','063','102','203','556','692','790','821','823','830','831','878','879','"
                   "884','890','893') THEN '000**' ELSE concat(left(" +
                   t + ", 3), repeat('*', greatest(0, length(" + t + ") - 3))) END ELSE repeat('*', length(x)) END"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_sql("x", c.mode).value_or("?"), c.expected) << c.mode;

  support::TempDir dir;
  const std::string key(64, 'a');
  // The file ends in a line break, but the expected SQL holds the bare 64 characters, so the break
  // has to be trimmed before the key is pasted in.
  support::write_text(dir / "token.key", key + "\n");
  support::in_child([&]() -> std::string {
    set_data_dir(dir.path());
    const std::string expected = "CASE WHEN x IS NULL THEN NULL WHEN x = '' THEN x ELSE upper(substr(sha256(concat('" +
                                 key + "', x)), 1, 16)) END";
    // An empty text says that the check held; any other text tells what went wrong.
    return mask_sql("x", "hash") == expected ? "" : "hash template differs";
  });
}

TEST(ViewMaskSql, ValuesOnDuckDB) {
  engine::Connection con = db();
  struct Case {
    std::string mode;
    Cell input, expected;
  };
  // Some rows traced: 37 // 10 is 3, which gives 30 and 30 + 9, so 30-39. February 2024 has 29
  // days, so the 20th plus 14 days is 5 March. 90210-1234 has ten characters, three shown and
  // seven starred. The date 5 May 1987 has no dash or slash next to its year and is hidden whole.
  // An email gets four stars whatever its length, so jane.doe and j look alike.
  const std::vector<Case> cases = {
      {"full", "secret", "******"},
      {"no such mode", "secret", "******"},
      {"year", "1987-05-02", "1987-**-**"},
      {"year", "02/05/1987", "1987-**-**"},
      {"year", "5 May 1987", "**********"},
      {"shift", "2024-12-25", "2025-01-08"},
      {"shift", " 2024-02-20 ", "2024-03-05"},
      {"shift", "soon", "****"},
      {"first", "Anna", "A***"},
      {"first", "A", "A"},
      {"last4", "4111111111111111", "************1111"},
      {"last4", "123", "***"},
      {"email", "jane.doe@example.org", "j****@example.org"},
      {"email", "j@x.io", "j****@x.io"},
      {"email", "@x.io", "****"},
      {"email", "no at sign", "****"},
      {"network", "192.168.1.20", "192.168.*.*"},
      {"network", "2001:db8::1", "***********"},
      {"initials", "Nell  Ovard", "N*** O****"},
      {"initials", " ada ", "a**"},
      {"age_bracket", "37", "30-39"},
      {"age_bracket", "5", "0-9"},
      {"age_bracket", "-3", "0"},
      {"age_bracket", "90", "90+"},
      {"age_bracket", " 104", "90+"},
      {"age_bracket", "forty", "*****"},
      {"zip3", "2139", "021**"},
      {"zip3", "03601", "000**"},
      {"zip3", "6300", "000**"},  // 06300 once its zero is back
      {"zip3", "90210", "902**"},
      {"zip3", "90210-1234", "902*******"},
      {"zip3", "12", "**"},
  };
  // Each row above has an input, so it can be dereferenced for the message; NULL is run separately
  // below.
  for (const auto& c : cases) EXPECT_EQ(masked(con, c.mode, c.input), c.expected) << c.mode << " of " << *c.input;
  // NULL stays NULL in each mode. An empty text has no characters to star and stays empty, except
  // for email: without an @ after the first character its ELSE branch gives the fixed four stars.
  for (std::string_view mode : MODES) {
    EXPECT_EQ(masked(con, mode, std::nullopt), std::nullopt) << mode;
    EXPECT_EQ(masked(con, mode, ""), mode == "email" ? "****" : "") << mode;
  }
}

TEST(ViewMaskSql, HashTokensAreKeyedAndEqualAcrossColumns) {
  engine::Connection con = db();
  auto key = token_key();
  ASSERT_TRUE(key) << key.error();
  // The two addresses swap columns between the first and second row, so a token that depended on
  // its column or row would show. The third row holds the two inputs that are not hashed, an empty
  // text and a NULL.
  ASSERT_TRUE(
      con.exec("CREATE TABLE t AS SELECT * FROM (VALUES ('ann@x.io', 'bob@y.io'), ('bob@y.io', "
               "'ann@x.io'), ('', NULL)) v(a, b)"));
  auto a = mask_sql("a", "hash");
  auto b = mask_sql("b", "hash");
  ASSERT_TRUE(a && b);
  auto rows = con.query("SELECT " + *a + ", " + *b + " FROM t");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  const Cell ann = rows->cells[0][0], bob = rows->cells[0][1];
  EXPECT_EQ(ann, token_of(*key, "ann@x.io"));
  EXPECT_EQ(bob, token_of(*key, "bob@y.io"));
  EXPECT_NE(ann, bob);
  // Equal values give equal tokens in either column, so hashed columns can still be matched with
  // each other.
  EXPECT_EQ(rows->cells[1][0], bob);
  EXPECT_EQ(rows->cells[1][1], ann);
  EXPECT_EQ(rows->cells[2][0], "");
  EXPECT_EQ(rows->cells[2][1], std::nullopt);
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->size(), 16u);
  EXPECT_EQ(ann->find_first_not_of("0123456789ABCDEF"), std::string::npos) << *ann;
}

}  // namespace
}  // namespace zarnu::redact
