// Recipes and notes through the command runner.
#include <gtest/gtest.h>

#include "session/scripts.hpp"

namespace zarnu::testing {
namespace {

using nlohmann::json;

// These steps have the same shape as the ones in the replies, so a test can send one with op() and
// later compare it whole with what get_recipe or load_recipe gives back.
const json SORT = {{"type", "sort"}, {"col", "amount"}, {"desc", true}};
const json DROP_CITY = {{"type", "drop_column"}, {"col", "city"}};
const json RENAME = {{"type", "rename_column"}, {"col", "name"}, {"to", "who"}};

// Counts the steps of a successful reply. The reply is const, so operator[] cannot add a missing
// key: "ok" and "ops" must be there before this is called.
std::size_t ops_of(const json& reply) {
  return reply["ok"]["ops"].size();
}

// Replies are read by position, so a line added to the script moves every index after it. The
// paths in the last argument answer the picker calls in order, seven picks and seven paths here,
// and a new pick needs its own path in the same place.
TEST(RecipeScripts, SaveLoadAndApplyWithLimitAndKeep) {
  CliRunner cli;
  UserFiles files(cli);
  const auto csv = files.people("people.csv");
  const auto saved = files / "steps.json";
  const auto bare = files.text("bare.json", R"([{"type":"drop_column","col":"city"}])");
  const auto other = files.text("other.json", R"({"hello":"world"})");
  // 16,777,217 bytes, one more than 16 MiB. The body is all spaces, so an error that speaks of
  // size shows that the length stopped it and not the content.
  const auto big = files.text("big.json", std::string(16 * 1024 * 1024 + 1, ' '));
  // The first step would succeed by itself and the second names a missing column, so a recipe
  // applied halfway would show up as an extra step afterwards.
  const json bad_second = {{"ops", json::array({{{"type", "drop_column"}, {"col", "amount"}},
                                                {{"type", "drop_column"}, {"col", "nosuch"}}})}};
  const json two = {{"ops", json::array({DROP_CITY, {{"type", "drop_column"}, {"col", "amount"}}})}};
  auto r = cli.run(
      {pick_open(), open_file(csv), WAIT, op(SORT), op(DROP_CITY), op(RENAME),
       // 5: the first three steps, of which only the first and third are kept.
       pick_save(), cmd("save_recipe", {{"dest", saved.string()}, {"limit", 3}, {"keep", {0, 2, 5}}, {"name", "mine"}}),
       pick_open(), cmd("load_recipe", {{"path", saved.string()}}),
       // 10
       cmd("get_recipe"), cmd("get_recipe", {{"nodeId", 99}}), cmd("get_recipe", {{"nodeId", 1}, {"limit", 0}}),
       cmd("save_recipe", {{"dest", saved.string()}, {"keep", json::array()}}),
       // 13: a refused second step leaves the tree as it was.
       cmd("apply_recipe", {{"recipe", bad_second}}), cmd("get_recipe"),
       cmd("apply_recipe", {{"recipe", json{{"ops", json::array()}}}}),
       // 16: keep wins over limit.
       cmd("apply_recipe", {{"recipe", two}, {"limit", 2}, {"keep", {1}}}), cmd("get_recipe"),
       // 18
       pick_open(), cmd("load_recipe", {{"path", bare.string()}}), pick_open(),
       cmd("load_recipe", {{"path", other.string()}}), pick_open(), cmd("load_recipe", {{"path", big.string()}}),
       cmd("load_recipe", {{"path", files.text("never-picked.json", "[]").string()}}),
       // 25: writing over the open file is refused even when granted.
       pick_save(), cmd("save_recipe", {{"dest", csv.string()}}), cmd("tab_recipe", {{"tab", 99}}), cmd("status")},
      json::array(
          {csv.string(), saved.string(), saved.string(), bare.string(), other.string(), big.string(), csv.string()}));
  ASSERT_EQ(r.replies.size(), 30u) << r.errors;
  for (std::size_t i : {3u, 4u, 5u, 7u}) EXPECT_TRUE(r.replies[i].contains("ok")) << i << r.replies[i];

  const json loaded = r.replies[9]["ok"];
  EXPECT_EQ(loaded["name"], "mine");
  // Worked through: limit 3 leaves positions 0, 1 and 2, keep takes 0 and 2 of those, and 5
  // matches nothing and is passed over without an error. The sort and the rename remain.
  EXPECT_EQ(loaded["ops"], json::array({SORT, RENAME}));
  EXPECT_EQ(ops_of(r.replies[10]), 3u);
  EXPECT_EQ(err_of(r.replies[11]), "That step is no longer in the timeline.");
  // A limit of 0 means no steps at all, not "no limit": step 1 is the sort, yet the list is empty.
  EXPECT_EQ(ops_of(r.replies[12]), 0u);
  EXPECT_EQ(err_of(r.replies[13]), "Choose at least one step to save.");

  EXPECT_EQ(err_of(r.replies[14]), "Recipe not applied. This file has no column called 'nosuch'");
  // The whole reply is compared, not just the count, so a changed name or order would be caught
  // too.
  EXPECT_EQ(r.replies[15], r.replies[10]) << "the refused recipe left a step behind";
  EXPECT_EQ(err_of(r.replies[16]), "This recipe has no steps in it.");
  EXPECT_TRUE(r.replies[17]["ok"].is_number()) << r.replies[17];
  // With keep {1} just the second step of the recipe runs, taking the count from 3 to 4. Had limit
  // 2 decided, dropping the city column would have run first and been refused, since an earlier
  // step already removed it.
  EXPECT_EQ(r.replies[18]["ok"]["ops"].back(), two["ops"][1]);
  EXPECT_EQ(ops_of(r.replies[18]), 4u);

  // A bare array of steps loads too, and comes back wrapped with version 1 and a null name.
  EXPECT_EQ(r.replies[20]["ok"],
            json::parse(R"({"version":1,"name":null,"ops":[{"type":"drop_column","col":"city"}]})"));
  EXPECT_EQ(err_of(r.replies[22]), "This file is not a Zarnu recipe.");
  EXPECT_EQ(err_of(r.replies[24]), "cannot read recipe: This file is too large for this operation.");
  // The path was never handed out by the picker, which is enough to refuse it although the file
  // exists and holds a valid empty list.
  EXPECT_EQ(err_of(r.replies[25]), "Open the original file with the file picker first.");
  EXPECT_TRUE(err_of(r.replies[27]).starts_with("people.csv is open in Zarnu.")) << r.replies[27];
  EXPECT_EQ(err_of(r.replies[28]), "That tab is no longer open.");
}

TEST(RecipeScripts, AnotherTabsStepsAndNotesWithinTheirCap) {
  CliRunner cli;
  UserFiles files(cli);
  const auto a = files.people("a.csv");
  const auto b = files.people("b.csv");
  const auto notes = files / "notes.txt";
  // The two files sit on either side of the cap: 2,000,001 characters are refused and 2,000,000
  // load in full.
  const auto big = files.text("big.txt", std::string(2'000'001, 'x'));
  const auto edge = files.text("edge.txt", std::string(2'000'000, 'y'));
  auto r = cli.run(
      {pick_open(), open_file(a), WAIT, op(SORT), pick_open(), open_file(b), WAIT, cmd("status"),
       // 8
       pick_save(), cmd("save_notes", {{"dest", notes.string()}, {"text", "line one\nzwei ü"}}), pick_open(),
       cmd("load_notes", {{"path", notes.string()}}), pick_open(), cmd("load_notes", {{"path", big.string()}}),
       pick_open(), cmd("load_notes", {{"path", edge.string()}}),
       // 16
       pick_save(), cmd("save_notes", {{"dest", a.string()}, {"text", "x"}}), cmd("tab_recipe", {{"tab", 2}})},
      json::array({a.string(), b.string(), notes.string(), notes.string(), big.string(), edge.string(), a.string()}));
  ASSERT_EQ(r.replies.size(), 19u) << r.errors;
  // The script has to name the tab before any reply is seen, so id 2 is written into its last
  // line. The status reply confirms that this is the first tab before the steps are compared.
  const json tabs = r.replies[7]["ok"]["tabs"];
  ASSERT_EQ(tabs.size(), 2u) << r.replies[7];
  // The first tab's steps, while the second is current.
  ASSERT_EQ(tabs[0]["id"], 2);
  EXPECT_EQ(r.replies[18]["ok"]["ops"], json::array({SORT}));
  EXPECT_TRUE(r.replies[9].contains("ok")) << r.replies[9];
  EXPECT_EQ(r.replies[11]["ok"], "line one\nzwei ü");
  EXPECT_EQ(err_of(r.replies[13]), "That file is too big to add to your notes.");
  EXPECT_EQ(r.replies[15]["ok"].get<std::string>().size(), 2'000'000u);
  EXPECT_TRUE(err_of(r.replies[17]).starts_with("a.csv is open in Zarnu.")) << r.replies[17];
  // The error text alone would not prove that the file was left alone, so its first line is read
  // back from disk.
  std::ifstream kept(a);
  std::string header;
  std::getline(kept, header);
  EXPECT_EQ(header, "name,city,amount") << "the open file was written over";
}

}  // namespace
}  // namespace zarnu::testing
