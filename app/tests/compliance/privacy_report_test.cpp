// The privacy report keeps to the tab it scanned while the tabs mutex was released between the scan and the write.
#include <gtest/gtest.h>

#include "commands/bodies.hpp"
#include "commands/view_support.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::commands {
namespace {

TEST(PrivacyReportTab, TheReportDescribesTheScannedTabOrNoneOnceItIsClosed) {
  AppState st(support::test_env());
  st.tabs.tabs.clear();
  st.tabs.tabs.push_back(test::loaded_tab(1, 10));
  st.tabs.tabs.push_back(test::loaded_tab(2, 20));
  st.tabs.tabs[0].own_name = "first";
  st.tabs.tabs[1].own_name = "second";
  support::TempDir dir;

  // The check runs with the tabs mutex held, after the scan: the moment another command could have run.
  auto switched = [&](const std::string&) -> Done {
    st.tabs.current = 1;
    return {};
  };
  ASSERT_TRUE(export_privacy_report((dir / "a.txt").string(), "2.0.1", switched, st));
  const std::string text = support::read_text(dir / "a.txt");
  EXPECT_NE(text.find("\nFile: first\nRows: 10\n"), std::string::npos) << text;

  st.tabs.current = 0;
  auto closed = [&](const std::string&) -> Done {
    st.tabs.tabs.erase(st.tabs.tabs.begin());
    return {};
  };
  const auto answer = export_privacy_report((dir / "b.txt").string(), "2.0.1", closed, st);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "Open a file first.");
  EXPECT_FALSE(std::filesystem::exists(dir / "b.txt"));
}

}  // namespace
}  // namespace zarnu::commands
