// Cell edits over a sorted, filtered view through the command runner: the edited cell at its position, undo and
// redo read back at once, and no built view left in a closed tab's working copy.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

std::string fetch(std::uint64_t start, std::size_t count) {
  return cmd("fetch_rows", {{"start", start}, {"count", count}});
}

class ViewEditScripts : public ::testing::Test {
 protected:
  ViewEditScripts() {
    std::filesystem::create_directories(cli.root() / "files");
    csv = cli.root() / "files" / "people.csv";
    std::ofstream out(csv);
    // Names sort in the reverse of the file's order; one row in ten is in group g3.
    out << "name,grp,note\n";
    for (int i = 0; i < 3000; ++i) out << "n" << 9999 - i << ",g" << i % 10 << ",note " << i << "\n";
  }
  // The lines after the file is opened, sorted by name and filtered to group g3.
  std::vector<std::string> script(std::vector<std::string> lines) {
    lines.insert(lines.begin(),
                 {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", csv.string()}}), WAIT,
                  op({{"type", "sort"}, {"col", "name"}, {"desc", false}}),
                  op({{"type", "filter"}, {"col", "grp"}, {"kind", "equals"}, {"value", "g3"}}), WAIT});
    return lines;
  }
  std::vector<json> run(std::vector<std::string> lines) {
    lines = script(std::move(lines));
    auto result = cli.run(lines, json::array({csv.string()}));
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    for (std::size_t i = 0; i < std::min<std::size_t>(6, result.replies.size()); ++i)
      EXPECT_TRUE(result.replies[i].contains("ok")) << i << ": " << result.replies[i];
    result.replies.erase(result.replies.begin(),
                         result.replies.begin() + std::min<std::size_t>(6, result.replies.size()));
    return result.replies;
  }
  // Several kept builds: an edit's, a sort's and, jumped back to, the edit's again.
  static std::vector<std::string> kept_builds() {
    return {op({{"type", "edit"}, {"rid", 2973}, {"col", "note"}, {"value", "a"}}), WAIT,
            op({{"type", "sort"}, {"col", "note"}, {"desc", true}}), WAIT, cmd("jump", {{"id", 3}}), WAIT};
  }
  // The view objects in every working copy left in the working folder, each opened with the engine.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cli.work())) {
      if (entry.path().extension() != ".duckdb") continue;
      auto con = engine::open_db(support::test_env(), entry.path());
      EXPECT_TRUE(con) << con.error();
      if (!con) continue;
      auto rows = con->query("SELECT table_name FROM information_schema.tables WHERE table_name LIKE '\\_\\_view\\_%' "
                             "ESCAPE '\\'");
      EXPECT_TRUE(rows) << rows.error();
      if (rows)
        for (const auto& row : rows->cells) out.push_back(row[0].value_or(""));
    }
    return out;
  }
  testing::CliRunner cli;
  std::filesystem::path csv;
};

TEST_F(ViewEditScripts, AnEditReadsBackAtItsPositionAndUndoAndRedoAtOnce) {
  // Group g3 sorted by name: rows 2993, 2983, 2973, ... of the file; position 2 is row 2973.
  const std::string edit = op({{"type", "edit"}, {"rid", 2973}, {"col", "note"}, {"value", "changed"}});
  auto r = run({fetch(2, 1), edit, WAIT, cmd("status"), fetch(2, 1), cmd("jump", {{"id", 2}}), cmd("status"),
                fetch(2, 1), cmd("jump", {{"id", 3}}), cmd("status"), fetch(2, 1)});
  ASSERT_EQ(r.size(), 11u);
  ASSERT_EQ(r[0]["ok"]["rows"][0]["rid"], 2973) << r[0];
  EXPECT_EQ(r[0]["ok"]["rows"][0]["cells"], json({"n7026", "g3", "note 2973"}));
  EXPECT_EQ(r[3]["ok"]["view_state"], "ready");
  EXPECT_EQ(r[3]["ok"]["view_rows"], 300);
  EXPECT_EQ(r[4]["ok"]["rows"][0]["cells"], json({"n7026", "g3", "changed"}));
  // Undo and redo: ready at the first poll, without a wait.
  EXPECT_EQ(r[6]["ok"]["view_state"], "ready");
  EXPECT_EQ(r[7]["ok"]["rows"][0]["cells"], json({"n7026", "g3", "note 2973"}));
  EXPECT_EQ(r[9]["ok"]["view_state"], "ready");
  EXPECT_EQ(r[10]["ok"]["rows"][0]["cells"], json({"n7026", "g3", "changed"}));
}

TEST_F(ViewEditScripts, AClosedTabLeavesNoBuiltViewInItsWorkingCopy) {
  auto lines = kept_builds();
  lines.push_back(cmd("close_tab", {{"index", 0}}));
  auto r = run(lines);
  ASSERT_EQ(r.size(), 7u);
  EXPECT_TRUE(r[6].contains("ok")) << r[6];
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ViewEditScripts, AKilledRunnersBuildsAreGoneWhenTheNextRunReusesItsCopy) {
  // The workspace is saved, so the next run reopens the killed run's working copy instead of loading again.
  auto lines = script(kept_builds());
  lines.push_back(cmd("save_workspace", {{"widths", json::array()}}));
  auto killed = cli.run_killed(lines, lines.size(), json::array({csv.string()}));
  ASSERT_EQ(killed.replies.size(), lines.size()) << killed.errors;
  ASSERT_EQ(killed.status, -1) << "the runner ended on its own";
  EXPECT_TRUE(killed.replies.back().contains("ok")) << killed.lines.back();
  ASSERT_FALSE(leftovers().empty()) << "the killed run left no build behind to clear";
  auto next = cli.run({cmd("restore_workspace"), cmd("status")});
  ASSERT_EQ(next.replies.size(), 2u) << next.errors;
  EXPECT_EQ(next.replies[0]["ok"]["warm"], 1) << next.lines[0];
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace zarnu::commands
