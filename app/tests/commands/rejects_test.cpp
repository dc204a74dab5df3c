// The rejected-line bodies on a tab in C++: the refusals before a file is there, and where recovered values land.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "view/rows.hpp"
#include "view_support.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;

TEST(RejectBodies, RefuseWhileLoadingAndWithoutAFile) {
  AppState st{support::test_env()};
  EXPECT_EQ(recover_edited(2, {"a"}, st).error(), "Open a file first.");
  EXPECT_EQ(repair_plan({2}, st).error(), "Open a file first.");
  EXPECT_EQ(recover_lines({2}, false, st).error(), "Open a file first.");
  EXPECT_EQ(st.tabs.cur().timeline.nodes.size(), 1u);

  st.tabs.tabs[0] = test::loaded_tab(1, 3);
  st.tabs.cur().load->value.state = Ingest::Running{};
  const std::string reading = "Still reading the file. Try again in a moment.";
  EXPECT_EQ(rejects(0, 10, st).error(), reading);
  EXPECT_EQ(repair_plan({2}, st).error(), reading);
  EXPECT_EQ(recover_lines({2}, true, st).error(), reading);
  EXPECT_EQ(recover_edited(2, {"a"}, st).error(), reading);
  // A tab without rejected lines has none to page.
  st.tabs.cur().load->value.state = Ingest::Done{{"a", "b", "c"}, 3};
  auto page = rejects(5, 10, st);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->total, 0u);
  EXPECT_TRUE(page->rows.empty());
  EXPECT_EQ(page->note, std::nullopt);
}

// The rows of the tab's current view by row id: the id and the named columns.
std::vector<std::vector<std::string>> view_rows(Tab& tab, const std::string& columns) {
  auto rows = view::rows_sql_with(tab.headers, tab.timeline.view(), {});
  EXPECT_TRUE(rows) << rows.error();
  auto got = tab.conn->query("SELECT __rid::VARCHAR, " + columns + " FROM (" + *rows + ") ORDER BY __rid");
  EXPECT_TRUE(got) << got.error();
  std::vector<std::vector<std::string>> out;
  for (const auto& row : got->cells) {
    out.emplace_back();
    for (const auto& cell : row) out.back().push_back(cell.value_or("<null>"));
  }
  return out;
}

TEST(RejectBodies, SurplusValuesLandOnTheirOwnRowsAcrossTwoRecoveries) {
  (void)test::work_root();
  fs::path csv = test::work_root() / "surplus.csv";
  std::ofstream(csv, std::ios::binary) << "a,b,c\n1,2,3\nx,y,z,w\np,\"q \"\"r\"\"\",s,t\nu,v,w,last\n";
  AppState st{support::test_env()};
  ASSERT_TRUE(start_open(csv.string(), st));
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(st.mutex);
    return ingest_done(st.tabs.cur()).first && background_work() == 0;
  }));
  ASSERT_TRUE(recover_lines({3}, true, st));
  // The second recovery's rows follow the first's, by line number; its values are on them only.
  ASSERT_TRUE(recover_lines({5, 4}, true, st));
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  const std::string base = std::to_string(state::ADDED_ROW_BASE);
  const std::string second = std::to_string(state::ADDED_ROW_BASE + 1),
                    third = std::to_string(state::ADDED_ROW_BASE + 2);
  // The first recovery's "column 4" is a computed column of the view now, so the second one's is "column 4 (2)":
  // each holds its values on its own rows.
  EXPECT_EQ(view_rows(tab, "a, b, c, \"column 4\", \"column 4 (2)\""),
            (std::vector<std::vector<std::string>>{{"0", "1", "2", "3", "", ""},
                                                   {base, "x", "y", "z", "w", ""},
                                                   {second, "p", "q \"r\"", "s", "", "t"},
                                                   {third, "u", "v", "w", "", "last"}}));
}

}  // namespace
}  // namespace zarnu::commands
