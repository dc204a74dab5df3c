// The quality bars' check as status shows it, stopped by cancel and followed by one that answers; the totals row
// before and after the column scan has decided the kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "commands/bodies.hpp"
#include "support/env.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::loaded_tab;

TEST(QualityCancel, ARunningCheckShowsItsProgressStopsOnCancelAndTheNextAnswers) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(7, 2'000'000, true);
  const std::vector<std::string> cols = {"a", "b", "c", "c", "b", "a"};
  // If an ASSERT below returns early, the future's destructor still waits for the thread, while
  // cols and st, declared before it, are alive.
  auto running = std::async(std::launch::async, [&] { return column_quality(cols, st); });

  std::optional<replies::ProgressOut> seen;
  std::vector<std::string> cancellable;
  ASSERT_TRUE(eventually([&] {
    auto out = status(st);
    if (!out) return false;
    for (const auto& p : out->progress)
      if (p.name == "quality") seen = p;
    cancellable = out->cancellable;
    // A check that ends unseen stops the polling too, and the ASSERT on seen then reports it.
    return seen.has_value() || running.wait_for(0s) == std::future_status::ready;
  }));
  ASSERT_TRUE(seen) << "the check ended before it was seen";
  EXPECT_EQ(seen->tab, 7u);
  EXPECT_NE(std::find(cancellable.begin(), cancellable.end(), "quality"), cancellable.end());

  EXPECT_EQ(cancel("quality", st).value(), true);
  ASSERT_EQ(running.wait_for(180s), std::future_status::ready);
  auto answer = running.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "cancelled");
  EXPECT_TRUE(st.cancels.running().empty());
  EXPECT_TRUE(st.cancels.progress().empty());

  auto next = column_quality({"a"}, st);
  ASSERT_TRUE(next) << next.error().text;
  // Column a is filled in all 2,000,000 rows, so both other counts are zero.
  EXPECT_EQ(*next, (std::vector<engine::Quality>{{"a", 2'000'000, 0, 0}}));
}

TEST(TotalsRow, WithoutColumnsItTotalsTheScannedNumericColumnsOnceTheScanHasDecided) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(3, 10);
  // No scan has filled the tab's kinds yet. An empty column list then gives an empty row, not an
  // error.
  auto before = totals_row({}, "sum", st);
  ASSERT_TRUE(before) << before.error().text;
  EXPECT_TRUE(before->empty());

  engine::ColumnKinds kinds;
  kinds.number_cols = {"b"};
  kinds.mostly_cols = {"a"};
  kinds.money_cols = {"c"};
  kinds.id_cols = {"c"};  // an identifier is never totalled
  {
    // The slot is written under its own mutex, and the block releases it before totals_row is
    // called, so the lock is not held across that call.
    std::lock_guard slot(st.tabs.tabs[0].kinds->mutex);
    st.tabs.tabs[0].kinds->value = kinds;
  }
  auto after = totals_row({}, "max", st);
  ASSERT_TRUE(after) << after.error().text;
  // Rows 0 to 9 give a = i % 7 a maximum of 6 and b = i a maximum of 9. The answer puts a before
  // b, as the headers do, although b is the plain number column and a the mostly numeric one. c is
  // left out because being an identifier outweighs being money.
  EXPECT_EQ(*after, (std::vector<std::pair<std::string, std::optional<double>>>{{"a", 6.0}, {"b", 9.0}}));
}

}  // namespace
}  // namespace zarnu::commands
