// A running bad-values list or number plan as status shows it, stopped by cancel, and the next one answering as
// usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

#include "commands/bodies.hpp"
#include "support/env.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::loaded_tab;

// What each command answers, as the one text a test compares.
struct Command {
  const char* name;  // its cancellable name
  // Gives the two commands, whose result types differ, one signature, so that a single loop can
  // test both. Errors are passed on unchanged.
  std::function<Result<std::string>(const std::string& col, AppState& st)> run;
};

// These names are the ones status lists and cancel takes; they are not the names of the functions
// called.
const Command COMMANDS[] = {
    {"badvalues",
     [](const std::string& col, AppState& st) -> Result<std::string> {
       auto out = bad_values(col, std::nullopt, st);
       if (!out) return std::unexpected(out.error());
       return "total " + std::to_string(out->total);
     }},
    {"number",
     [](const std::string& col, AppState& st) -> Result<std::string> {
       auto out = number_plan(col, false, st);
       if (!out) return std::unexpected(out.error());
       return out->says;
     }},
};

TEST(BadValuesCancel, ARunningCommandShowsItsProgressStopsOnCancelAndTheNextAnswers) {
  for (const Command& command : COMMANDS) {
    SCOPED_TRACE(command.name);
    AppState st{support::test_env()};
    st.tabs.tabs[0] = loaded_tab(7, 2'000'000, true);
    // launch::async guarantees a thread of its own; a deferred task would not start until get().
    // The future is declared after st, so on an early return it is destroyed first and waits for
    // the command while st still exists.
    auto running = std::async(std::launch::async, [&] { return command.run("c", st); });

    std::optional<replies::ProgressOut> seen;
    std::vector<std::string> cancellable;
    // Also stops when the command has ended, so a run too quick to be seen fails at once below
    // instead of polling until the time is up.
    ASSERT_TRUE(eventually([&] {
      auto out = status(st);
      if (!out) return false;
      for (const auto& p : out->progress)
        if (p.name == command.name) seen = p;
      // Taken from the same status reply as the progress entry, so both describe one moment.
      cancellable = out->cancellable;
      return seen.has_value() || running.wait_for(0s) == std::future_status::ready;
    }));
    ASSERT_TRUE(seen) << "the command ended before it was seen";
    EXPECT_EQ(seen->tab, 7u);
    EXPECT_EQ(seen->total, 100u);
    EXPECT_NE(std::find(cancellable.begin(), cancellable.end(), command.name), cancellable.end());

    EXPECT_EQ(cancel(command.name, st).value(), true);
    ASSERT_EQ(running.wait_for(180s), std::future_status::ready);
    auto answer = running.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, "cancelled");
    // By the time the answer is out, the command has withdrawn both its entries.
    EXPECT_TRUE(st.cancels.running().empty());
    EXPECT_TRUE(st.cancels.progress().empty());

    // Column a holds i % 7: whole numbers only.
    auto next = command.run("a", st);
    ASSERT_TRUE(next) << next.error().text;
    // Run on the same state, so a cancel that lingered after the first run would show here.
    EXPECT_EQ(*next, std::string(command.name) == "number" ? "Every value in a is already a number" : "total 0");
  }
}

}  // namespace
}  // namespace zarnu::commands
