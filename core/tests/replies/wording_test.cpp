/*
 * Checks how failures and file paths are put into words for the user. plain strips the error class
 * in front and the LINE part behind, and rewords a missing column together with the names
 * suggested for it. err picks the text to show for an exception, a JSON error or a string, and
 * path_str makes a path valid UTF-8. The rules are tried on hand-written texts first and then on
 * errors from a real in-memory database, so a change in the engine's wording shows up as well.
 */
#include "replies/wording.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::replies {
namespace {

TEST(Plain, RewordsByTheRulesInOrder) {
  struct Case {
    std::string in, out;
  };
  // Suggestions are joined with commas and a final "or": a, b or c. Without any, the sentence ends
  // after the name. LINE is cut only when it starts a new line, so a text that begins with it
  // stays whole. White space is trimmed before the class is looked for, which is why the last case
  // keeps its prefix: once trimmed, no space follows the colon.
  const Case cases[] = {
      {"Binder Error: Referenced column \"amount\" not found in FROM clause!\nCandidate bindings: \"amount_due\", "
       "\"account\"\n\nLINE 1: SELECT amount FROM data\n               ^",
       "This file has no column called 'amount'. Did you mean amount_due or account?"},
      {"Referenced column x not found. Candidate bindings: a, b, c",
       "This file has no column called 'x'. Did you mean a, b or c?"},
      {"Referenced column x not found. Candidate bindings: \"only\"",
       "This file has no column called 'x'. Did you mean only?"},
      {"Referenced column \"x\" not found in FROM clause!", "This file has no column called 'x'"},
      {"Binder Error: Referenced column \"x\" was not found because the FROM clause is missing",
       "This file has no column called 'x'"},
      // Without " not found" the whole rest is the name, stripped of its outer quotes only.
      {"Referenced column \"a b\"\"", "This file has no column called 'a b'"},
      // Only the text between the first and a second list counts.
      {"Referenced column y not found Candidate bindings: p Candidate bindings: q",
       "This file has no column called 'y'. Did you mean p?"},
      {"Catalog Error: Table with name nope does not exist!", "Table with name nope does not exist!"},
      // A class of 20 bytes or more keeps its prefix; so does a text with a line break before " Error: ".
      {"AVeryLongClassNameXY Error: kept", "AVeryLongClassNameXY Error: kept"},
      {"AVeryLongClassNameX Error: dropped", "dropped"},
      {"first line\nIO Error: second", "first line\nIO Error: second"},
      {"LINE 1: not cut", "LINE 1: not cut"},
      {"  text\nLINE 1: cut  ", "text"},
      {"cancelled", "cancelled"},
      {"Open a file first.", "Open a file first."},
      {"", ""},
      {" \t\n ", ""},
      {"Binder Error:  \n", "Binder Error:"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.in), c.out) << c.in;
}

TEST(Plain, WordsTheEnginesOwnErrors) {
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  // Two of the names resemble amount and one does not, which makes the engine's choice of
  // suggestions predictable.
  ASSERT_TRUE(con->exec("CREATE TABLE data (amount_due VARCHAR, account VARCHAR, total VARCHAR);"));

  auto close = con->query("SELECT amount FROM data");
  ASSERT_FALSE(close);
  EXPECT_EQ(plain(close.error()), "This file has no column called 'amount'. Did you mean amount_due or account?")
      << close.error();

  auto far = con->query("SELECT zzzzzzzzzzzzqqq FROM data");
  ASSERT_FALSE(far);
  EXPECT_EQ(plain(far.error()), "This file has no column called 'zzzzzzzzzzzzqqq'. Did you mean total?") << far.error();

  // Without a FROM clause there are no columns to suggest, and the engine words the error
  // differently.
  auto bare = con->query("SELECT nope");
  ASSERT_FALSE(bare);
  EXPECT_EQ(plain(bare.error()), "This file has no column called 'nope'") << bare.error();

  auto table = con->query("SELECT * FROM missing_table");
  ASSERT_FALSE(table);
  std::string worded = plain(table.error());
  // Only the start is compared, as the engine may add a suggestion of its own after it.
  EXPECT_TRUE(worded.starts_with("Table with name missing_table does not exist!")) << table.error();
  EXPECT_EQ(worded.find("LINE"), std::string::npos) << worded;
}

TEST(Err, ShowsEachKindOfFailureByItsOwnText) {
  try {
    try {
      throw std::runtime_error("Binder Error: Referenced column \"q\" not found in FROM clause!\nLINE 1: x");
    } catch (...) {
      // Thrown inside the handler so that the first exception is attached to the new one. err must
      // show the outer sentence alone, without the engine's text.
      std::throw_with_nested(std::runtime_error("The summary could not be made."));
    }
  } catch (const std::exception& e) {
    EXPECT_EQ(err(e), "The summary could not be made.");
  }
  EXPECT_EQ(err(json::Error{"missing field `op`", json::Position{1, 2}}), "missing field `op` at line 1 column 2");
  // A string goes through the same rewording as plain, so its error class is dropped.
  EXPECT_EQ(err(std::string("Catalog Error: gone")), "gone");
  EXPECT_EQ(err("Open a file first."), "Open a file first.");
}

TEST(PathStr, ReplacesBytesThatAreNotText) {
  // Each bad byte gets its own replacement character, U+FFFD, which is EF BF BD in UTF-8: two bad
  // bytes become six.
  EXPECT_EQ(path_str(std::filesystem::path("/tmp/a\xFF\xFE.csv")), "/tmp/a\xEF\xBF\xBD\xEF\xBF\xBD.csv");
  EXPECT_EQ(path_str(std::filesystem::path("/tmp/caf\xC3\xA9.csv")), "/tmp/caf\xC3\xA9.csv");
  EXPECT_EQ(path_str("\xFF"), "\xEF\xBF\xBD");
  EXPECT_EQ(path_str(std::string("ok")), "ok");
}

}  // namespace
}  // namespace zarnu::replies
