// The workspace over several runs of the command runner: saved, peeked, restored warm or cold, and the working
// files it keeps alive.
#include <gtest/gtest.h>

#include <duckdb.h>

#include <algorithm>

#include "session/scripts.hpp"

namespace zarnu::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const json SORT = {{"type", "sort"}, {"col", "amount"}, {"desc", true}};

// Every working database under the runner's working folder, by the order the runs opened them.
std::vector<fs::path> databases(const CliRunner& cli) {
  std::vector<fs::path> out;
  // The search goes into subfolders because the databases do not lie directly in the working
  // folder.
  for (const auto& e : fs::recursive_directory_iterator(cli.work()))
    if (e.path().extension() == ".duckdb") out.push_back(e.path());
  // Compares the number after the last dash, not the text, because "x-10" would sort before "x-9"
  // as text. Directory order is unspecified, so the tests could not tell the copies apart without
  // this. A name without a number there makes stoull throw.
  std::sort(out.begin(), out.end(), [](const fs::path& x, const fs::path& y) {
    auto n = [](const fs::path& p) {
      const std::string s = p.stem().string();
      return std::stoull(s.substr(s.rfind('-') + 1));
    };
    return n(x) < n(y);
  });
  return out;
}

// The materialised views left in a working database, read with the engine's own API.
std::vector<std::string> view_objects(const fs::path& db) {
  std::vector<std::string> out;
  duckdb_database d = nullptr;
  duckdb_connection c = nullptr;
  // A failed open gives one marker entry, so a comparison with an empty list fails instead of
  // passing for a database that was never read. Call this between runs, when no other process
  // holds the file.
  if (duckdb_open(db.c_str(), &d) != DuckDBSuccess) return {"(cannot open)"};
  duckdb_connect(d, &c);
  duckdb_result r;
  // An underscore matches any single character in LIKE, so each one is escaped. The pattern then
  // finds names that really begin with "__view_".
  if (duckdb_query(c,
                   "SELECT table_name FROM information_schema.tables WHERE table_name LIKE '\\_\\_view\\_%' "
                   "ESCAPE '\\' ORDER BY 1",
                   &r) == DuckDBSuccess) {
    for (idx_t i = 0; i < duckdb_row_count(&r); ++i) {
      // The engine allocates this string for the caller: it is copied into the list first and then
      // given back with duckdb_free.
      char* v = duckdb_value_varchar(&r, 0, i);
      out.emplace_back(v);
      duckdb_free(v);
    }
  }
  // Released in the reverse order of creation. The result is destroyed even when the query failed,
  // and closing the database lets the next run open the file.
  duckdb_destroy_result(&r);
  duckdb_disconnect(&c);
  duckdb_close(&d);
  return out;
}

// All runs in a test share one data folder and one working folder, so what a run leaves behind is
// what the next one finds. The helper below prepares that state, and the tests then start a second
// run on it.
class WorkspaceScripts : public ::testing::Test {
 protected:
  WorkspaceScripts() : files(cli) {
    a = files.people("a.csv");
    b = files.people("b.csv");
    c = files.people("c.csv");
  }
  // Two loaded tabs saved as the workspace (the second current, with widths), then a third opened after it.
  void save_two_then_open_a_third() {
    // The sort must come before the second file opens, so that it lands on the first tab, and its
    // view must be left in that tab's database for the view test. The third file opens after the
    // save, which gives a working database that workspace.json does not name.
    auto r = cli.run({pick_open(), open_file(a), WAIT, op(SORT), WAIT, pick_open(), open_file(b), WAIT,
                      cmd("save_workspace", {{"widths", json::array({json::array({"city", 90})})}}), pick_open(),
                      open_file(c), WAIT},
                     json::array({a.string(), b.string(), c.string()}));
    ASSERT_EQ(r.replies.size(), 12u) << r.errors;
    ASSERT_TRUE(r.replies[8].contains("ok")) << r.replies[8];
    ASSERT_TRUE(fs::exists(cli.data() / "workspace.json"));
  }
  CliRunner cli;
  UserFiles files;
  fs::path a, b, c;
};

TEST_F(WorkspaceScripts, RestoresWarmWithoutALoadAndTheSweepKeepsWhatItReuses) {
  save_two_then_open_a_third();
  // Listed before the next run starts, because that run's sweep deletes one of them. The order is
  // first, second, third file.
  const auto earlier = databases(cli);
  ASSERT_EQ(earlier.size(), 3u);

  // No file is picked in this run: the restore works from the saved workspace alone. There is also
  // no WAIT between the restore and the status, so a tab that had to load again would show in the
  // reply.
  auto r = cli.run({WAIT, cmd("peek_workspace"), cmd("restore_workspace"), cmd("status"), cmd("get_recipe"),
                    cmd("switch_tab", {{"index", 0}}), cmd("get_recipe"),
                    cmd("fetch_rows", {{"start", 0}, {"count", 2}}), cmd("wipe_work_files"), cmd("status")});
  ASSERT_EQ(r.replies.size(), 10u) << r.errors;
  // The sweep at start-up spared the two copies the workspace names and removed the third.
  EXPECT_TRUE(fs::exists(earlier[0]));
  EXPECT_TRUE(fs::exists(earlier[1]));
  EXPECT_FALSE(fs::exists(earlier[2]));

  EXPECT_EQ(r.replies[1]["ok"], json({{"files", {"a.csv", "b.csv"}}}));
  EXPECT_EQ(
      r.replies[2]["ok"],
      json({{"tabs",
             {{{"file", a.string()}, {"widths", json::array()}, {"warning", nullptr}},
              {{"file", b.string()}, {"widths", json::array({json::array({"city", 90})})}, {"warning", nullptr}}}},
            {"active", 1},
            {"warm", 2}}));
  // Loaded at once: no wait, and no load step.
  const json s = r.replies[3]["ok"];
  EXPECT_EQ(s["ingest"], "done");
  EXPECT_EQ(s["total_rows"], 30);
  ASSERT_EQ(s["tabs"].size(), 2u);
  EXPECT_EQ(s["tabs"][1]["active"], true);
  // The second tab is current and never had a step. The sort belongs to the first tab, so it
  // appears after switching to index 0.
  EXPECT_EQ(r.replies[4]["ok"]["ops"], json::array());
  EXPECT_EQ(r.replies[6]["ok"]["ops"], json::array({SORT}));
  EXPECT_EQ(r.replies[7]["ok"]["rows"].size(), 2u) << r.replies[7];
  // The amounts run from 0 to 29 and the sort is descending, so the row named p29 comes first.
  EXPECT_EQ(r.replies[7]["ok"]["rows"][0]["cells"][0], "p29") << "the sort was not restored";
  // The reused copies belong to an ended run, yet they are open here.
  EXPECT_EQ(r.replies[8]["ok"], "There was nothing left to clear.");
  EXPECT_TRUE(fs::exists(earlier[0]));
  EXPECT_EQ(r.replies[9]["ok"]["ingest"], "done");
}

TEST_F(WorkspaceScripts, AReusedCopyLosesTheViewsAnEarlierRunBuilt) {
  save_two_then_open_a_third();
  // Index 0 is the database opened first, the one of the sorted tab.
  const auto sorted = databases(cli).at(0);
  // Without this check the test could pass for the wrong reason: if no view had been left behind,
  // the empty list at the end would prove nothing.
  ASSERT_FALSE(view_objects(sorted).empty()) << "the sort built no view to leave behind";
  // No status poll: nothing builds a view again before the run ends.
  auto r = cli.run({cmd("restore_workspace")});
  ASSERT_EQ(r.replies.size(), 1u) << r.errors;
  EXPECT_EQ(r.replies[0]["ok"]["warm"], 2) << r.replies[0];
  EXPECT_EQ(view_objects(sorted), std::vector<std::string>{});
}

TEST_F(WorkspaceScripts, AChangedSourceLoadsAgainAndAnOpenFileStopsTheRestore) {
  save_two_then_open_a_third();
  // One source is changed and the other deleted, so neither kept copy can be used: the first must
  // load again and the second has nothing to return to.
  files.people("a.csv", 90);
  fs::remove(b);
  auto r = cli.run({WAIT, cmd("peek_workspace"), cmd("restore_workspace"), WAIT, cmd("status"), cmd("get_recipe")});
  ASSERT_EQ(r.replies.size(), 6u) << r.errors;
  // The file names are still those saved; the restore leaves out the one that is gone.
  EXPECT_EQ(r.replies[1]["ok"], json({{"files", {"a.csv", "b.csv"}}}));
  const json out = r.replies[2]["ok"];
  ASSERT_EQ(out["tabs"].size(), 1u) << out;
  // The changed file does not count as warm, so the script waits before asking for the row count.
  // The 90 rows show that the new content was read and not the old copy with 30.
  EXPECT_EQ(out["warm"], 0);
  EXPECT_EQ(out["active"], 0) << "the saved active tab is gone";
  EXPECT_TRUE(out["tabs"][0]["warning"].get<std::string>().starts_with(a.string() + " has changed since"));
  EXPECT_EQ(r.replies[4]["ok"]["total_rows"], 90);
  EXPECT_EQ(r.replies[5]["ok"]["ops"], json::array({SORT}));

  // Opening one file first is enough to stop the restore, even without waiting for it to load. The
  // answer is an empty list and not an error, and peek offers nothing either.
  auto open_first =
      cli.run({pick_open(), open_file(c), cmd("restore_workspace"), cmd("peek_workspace")}, json::array({c.string()}));
  ASSERT_EQ(open_first.replies.size(), 4u) << open_first.errors;
  EXPECT_EQ(open_first.replies[2]["ok"], json::parse(R"({"tabs":[],"active":0,"warm":0})"));
  EXPECT_EQ(open_first.replies[3]["ok"], json::parse(R"({"files":[]})"));
}

TEST_F(WorkspaceScripts, SavingWithNothingOpenDeletesTheFileButALoadingFileKeepsIt) {
  save_two_then_open_a_third();
  auto big = files / "big.csv";
  {
    // The inner block closes the stream, so the whole table is on disk before the run opens it.
    std::ofstream out(big);
    out << "a,b,c,d\n";
    for (int i = 0; i < 1'500'000; ++i) out << i << ",some text here," << i * 3 << ",more text\n";
  }
  // There is no WAIT after the open, and 1.5 million rows take long enough that the save arrives
  // during the load. At that moment no loaded tab exists, and the earlier workspace must survive.
  auto loading = cli.run({pick_open(), open_file(big), cmd("save_workspace", {{"widths", json::array()}})},
                         json::array({big.string()}));
  ASSERT_EQ(loading.replies.size(), 3u) << loading.errors;
  EXPECT_TRUE(loading.replies[2].contains("ok")) << loading.replies[2];
  EXPECT_TRUE(fs::exists(cli.data() / "workspace.json"));

  // A new run with no file opened at all: here the same command does remove the workspace.
  auto empty = cli.run({cmd("save_workspace", {{"widths", json::array()}}), cmd("peek_workspace")});
  ASSERT_EQ(empty.replies.size(), 2u) << empty.errors;
  EXPECT_FALSE(fs::exists(cli.data() / "workspace.json"));
  EXPECT_EQ(empty.replies[1]["ok"], json::parse(R"({"files":[]})"));
}

TEST(WorkFileScripts, CountsThisRunsWorkingFilesAndAppliesARecipeToTabs) {
  CliRunner cli;
  UserFiles files(cli);
  const auto a = files.people("a.csv");
  const auto b = files.text("b.csv", "name,amount\nx,1\ny,2\n");
  const json recipe = {{"ops", json::array({SORT, {{"type", "drop_column"}, {"col", "city"}}})}};
  auto r = cli.run(
      {pick_open(), open_file(a), WAIT, pick_open(), open_file(b), WAIT, cmd("work_files_info"), cmd("wipe_work_files"),
       // 8: tab 2 is a.csv, tab 3 b.csv, which has no city.
       cmd("apply_recipe_tabs", {{"recipe", recipe}, {"tabs", {3, 99, 2, 2}}}), cmd("tab_recipe", {{"tab", 3}}),
       cmd("tab_recipe", {{"tab", 2}}),
       cmd("apply_recipe_tabs", {{"recipe", recipe}, {"keep", json::array()}, {"tabs", {2}}}),
       cmd("apply_recipe_tabs", {{"recipe", recipe}, {"keep", {0}}, {"tabs", json::array()}}),
       cmd("apply_recipe_tabs", {{"recipe", recipe}, {"keep", {0}}, {"tabs", {3}}})},
      json::array({a.string(), b.string()}));
  ASSERT_EQ(r.replies.size(), 14u) << r.errors;
  const json info = r.replies[6]["ok"];
  EXPECT_EQ(info["open_files"], 2);
  // A lower bound, since the folder may hold more files than one database for each open tab.
  EXPECT_GE(info["files"].get<int>(), 2) << info;
  const fs::path dir = info["dir"].get<std::string>();
  EXPECT_TRUE(fs::is_directory(dir));
  // The reported folder lies two levels below the working folder.
  EXPECT_EQ(dir.parent_path().parent_path(), cli.work());
  EXPECT_EQ(r.replies[7]["ok"], "There was nothing left to clear.");

  const std::string no_city = "This file has no column called 'city'";
  // Results follow the order asked for. Tab 99 does not exist and gets no entry. Tab 2 is listed
  // twice and is handled twice: the first pass drops the city column, so the second pass finds it
  // missing and fails.
  EXPECT_EQ(r.replies[8]["ok"], json::parse(R"([{"id":3,"name":"b.csv","error":")" + no_city +
                                            R"("},{"id":2,"name":"a.csv","error":null},{"id":2,"name":"a.csv",)"
                                            R"("error":")" +
                                            no_city + R"("}])"));
  // The second file has an amount column, so the sort alone would have worked. The failed drop
  // takes the sort back with it: a tab gets the whole recipe or none of it.
  EXPECT_EQ(r.replies[9]["ok"]["ops"], json::array()) << "a refused tab kept a step";
  // The steps appear once, so the refused second pass over this tab added no second sort.
  EXPECT_EQ(r.replies[10]["ok"]["ops"], recipe["ops"]);
  EXPECT_EQ(err_of(r.replies[11]), "This recipe has no steps in it.");
  EXPECT_EQ(err_of(r.replies[12]), "Choose at least one tab.");
  // With keep {0} just the sort is left, which the file without a city column can take.
  EXPECT_EQ(r.replies[13]["ok"], json::parse(R"([{"id":3,"name":"b.csv","error":null}])"));
}

}  // namespace
}  // namespace zarnu::testing
