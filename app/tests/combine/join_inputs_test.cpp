// Gathering two tabs for a combination, key checks, key values and the merged name.
#include "commands/join_inputs.hpp"

#include <gtest/gtest.h>

#include "commands/view_support.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using test::loaded_tab;

TEST(JoinInputs, SelfJoinFirstThenRangeThenLoadingLeftFirst) {
  OpenTabs tabs;
  tabs.tabs.clear();
  tabs.tabs.push_back(loaded_tab(1, 3));
  tabs.tabs.push_back(loaded_tab(2, 3));
  tabs.current = 1;
  // Gives the refusal's text, or the empty string when the inputs are accepted, so an expected ""
  // below means success.
  const auto sentence = [&](std::optional<std::size_t> left, std::size_t other) {
    auto in = prepare_join_inputs(tabs, left, other);
    return in ? std::string() : in.error().text;
  };
  const std::string self = "Pick a different file to join with. A file cannot be joined to itself.";
  // Both indices are out of range here, since two tabs are open, yet the self-join text comes
  // back: equality is tested before range.
  EXPECT_EQ(sentence(7, 7), self);
  // With no left index the current tab stands in for it. That is tab 1, so naming 1 as the other
  // side is a self join too.
  EXPECT_EQ(sentence(std::nullopt, 1), self);
  EXPECT_EQ(sentence(std::nullopt, 2), "That tab is no longer open.");
  EXPECT_EQ(sentence(5, 0), "That tab is no longer open.");
  EXPECT_EQ(sentence(std::nullopt, 0), "");

  // Both sides are loading at first, so the sentence shows which one is looked at first. Once the
  // left is done, the same call names the right.
  for (auto& tab : tabs.tabs) tab.load->value.state = Ingest::Running{};
  tabs.tabs[0].own_name = "left.csv";
  tabs.tabs[1].own_name = "right.csv";
  EXPECT_EQ(sentence(0, 1), "left.csv is still loading, try again shortly");
  tabs.tabs[0].load->value.state = Ingest::Done{{"a", "b", "c"}, 3};
  EXPECT_EQ(sentence(0, 1), "right.csv is still loading, try again shortly");
}

// Keys match by exact case, so "A" does not find column a. When both keys are missing, as with x
// and y, the refusal names the left one.
TEST(JoinInputs, KeysAreExactAndTheLeftIsNamedFirst) {
  OpenTabs tabs;
  tabs.tabs.clear();
  tabs.tabs.push_back(loaded_tab(1, 3));
  tabs.tabs.push_back(loaded_tab(2, 3));
  auto in = prepare_join_inputs(tabs, 0, 1);
  ASSERT_TRUE(in) << in.error().text;
  EXPECT_TRUE(keys_present(*in, "a", "b"));
  const auto refusal = [&](const char* l, const char* r) { return keys_present(*in, l, r).error().text; };
  EXPECT_EQ(refusal("A", "b"), "There is no \"A\" column to join on. The columns are: a, b, c.");
  EXPECT_EQ(refusal("x", "y"), "There is no \"x\" column to join on. The columns are: a, b, c.");
  EXPECT_EQ(refusal("a", "B"), "There is no \"B\" column to join on. The columns are: a, b, c.");
}

TEST(JoinInputs, KeyValuesUpTo200000AndAQuotedName) {
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  auto folder = support::test_env().session();
  ASSERT_TRUE(folder);
  // `distinct` values with NULL among them: NULL reads as the empty text, one value of its own.
  const auto write = [&](const std::string& name, std::uint64_t distinct) {
    // For 200,000 distinct, the range gives 200,005 rows. The first two are NULL and the rest are
    // taken modulo 199,999, which yields 199,999 numbers; the empty text makes 200,000. The quotes
    // in the column name are doubled for SQL, while key_values gets the plain name.
    const auto path = *folder / name;
    EXPECT_TRUE(support::test_env().register_file(path));
    auto made = con->exec("COPY (SELECT CASE WHEN i < 2 THEN NULL ELSE (i % " + std::to_string(distinct - 1) +
                          ")::VARCHAR END AS \"say \"\"k\"\"\" FROM range(" + std::to_string(distinct + 5) +
                          ") r(i)) TO '" + path.string() + "' (FORMAT PARQUET)");
    EXPECT_TRUE(made) << made.error();
    return path;
  };
  auto all = key_values(*con, write("keys-a.parquet", 200'000), "say \"k\"");
  ASSERT_TRUE(all) << all.error().text;
  EXPECT_EQ(all->size(), 200'000u);
  // The counts add up to every row written, the two NULL rows included, so no row is dropped while
  // grouping.
  std::int64_t rows = 0;
  for (const auto& [value, n] : *all) rows += n;
  EXPECT_EQ(rows, 200'005);
  // One value past the limit is refused outright instead of being cut to the first 200,000.
  auto many = key_values(*con, write("keys-b.parquet", 200'001), "say \"k\"");
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().text,
            "say \"k\" has more than 200,000 different values, so it looks like free text rather than names. Pick a "
            "column such as a company, vendor or person.");
}

TEST(JoinInputs, MergedNameAndKinds) {
  // Each side loses its last extension and no more, so q1.final.tsv gives q1.final. The result
  // ends in .csv whatever the inputs were.
  const struct {
    const char *left, *right, *merged;
  } cases[] = {{"sales.csv", "regions.parquet", "sales_regions.csv"},
               {"Untitled", "regions.parquet", "Untitled_regions.csv"},
               {"q1.final.tsv", "x", "q1.final_x.tsv"},
               {"data.backup.csv", "other.csv", "data.backup_other.csv"},
               {"notes", "more", "notes_more.csv"}};
  for (const auto& c : cases) EXPECT_EQ(merged_name(c.left, c.right), c.merged) << c.left;
  for (const char* kind : {"inner", "left", "right", "full", "append", "compare"}) EXPECT_TRUE(join_kind(kind));
  // Kinds are neither trimmed nor case-folded, and the refusal quotes the text exactly as it was
  // given.
  for (const char* kind : {"Inner", " inner", "outer", ""})
    EXPECT_EQ(join_kind(kind).error().text, "unknown join type '" + std::string(kind) + "'");
}

}  // namespace
}  // namespace zarnu::commands
