// Near-duplicate rows stopped by cancel while their rows are read and while they are grouped, and the dedupe
// preview stopped while it counts; the next call answering as usual.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "commands/bodies.hpp"
#include "support/env.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A loaded tab whose column `a` holds i % 7 and `c` the SQL expression over i, computed as it is read.
Tab tab_of(std::uint64_t rows, const std::string& c) {
  test::work_root();
  Tab tab;
  tab.number = 3;
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec("CREATE VIEW data AS SELECT i::BIGINT AS __rid, (i % 7)::VARCHAR AS a, " + c +
                        " AS c FROM range(" + std::to_string(rows) + ") r(i)");
  EXPECT_TRUE(made) << made.error();
  tab.conn = std::move(*con);
  tab.load->value.state = Ingest::Done{{"a", "c"}, rows};
  tab.headers = {"a", "c"};
  return tab;
}

// The percentage the named work has reached, once status shows it.
std::optional<std::uint64_t> reached(AppState& st, const std::string& name) {
  auto out = status(st);
  if (out)
    for (const auto& p : out->progress)
      if (p.name == name) return p.done;
  return std::nullopt;
}

std::string nested_md5(int depth) {
  std::string e = "i::VARCHAR";
  for (int k = 0; k < depth; ++k) e = "md5(" + e + ")";
  return e;
}

TEST(NearDupesCancel, StopsWhileReadingGroupingAndCountingAndTheNextAnswers) {
  using Answer = std::expected<std::uint64_t, Failure>;
  struct Stage {
    const char* what;
    const char* name;
    std::uint64_t rows;
    std::string values;
    std::uint64_t seen_at;  // the percentage reached before the cancel is sent: past 70 the tuples are compared
    std::function<Answer(AppState&)> run;
  };
  const auto near = [](AppState& st) -> Answer {
    auto found = near_duplicates({"c"}, true, st);
    if (!found) return std::unexpected(found.error());
    return found->total_groups;
  };
  const Stage stages[] = {
      {"reading", "neardupes", 500'000, nested_md5(40), 0, near},
      // 6,000 values of one first letter and length sharing nearly all their letters: every pair is scored.
      {"grouping", "neardupes", 6'000, "'a' || replace(replace(lpad(bin(i), 64, '0'), '0', 'a'), '1', 'b')", 71, near},
      {"counting", "dedupe", 30'000'000, "md5(i::VARCHAR)", 0,
       [](AppState& st) { return preview_dedupe({"c"}, st); }},
  };
  for (const Stage& stage : stages) {
    AppState st{support::test_env()};
    st.tabs.tabs[0] = tab_of(stage.rows, stage.values);
    auto running = std::async(std::launch::async, [&] { return stage.run(st); });
    std::optional<std::uint64_t> done;
    ASSERT_TRUE(eventually([&] {
      done = reached(st, stage.name);
      return (done && *done >= stage.seen_at) || running.wait_for(0s) == std::future_status::ready;
    }));
    ASSERT_TRUE(done && *done >= stage.seen_at) << stage.what << ": ended before it was seen";
    EXPECT_EQ(cancel(stage.name, st).value(), true) << stage.what;
    ASSERT_EQ(running.wait_for(180s), std::future_status::ready) << stage.what;
    auto answer = running.get();
    ASSERT_FALSE(answer) << stage.what;
    EXPECT_EQ(answer.error().text, "cancelled") << stage.what;
    EXPECT_TRUE(st.cancels.running().empty()) << stage.what;

    // a repeats exactly: no near duplicates, and all but 7 rows for the preview.
    auto next = near_duplicates({"a"}, false, st);
    if (stage.rows <= 500'000) {
      ASSERT_TRUE(next) << next.error().text;
      EXPECT_EQ(next->total_groups, 0u) << stage.what;
    }
    auto counted = preview_dedupe({"a"}, st);
    ASSERT_TRUE(counted) << counted.error().text;
    EXPECT_EQ(*counted, stage.rows - 7) << stage.what;
  }
}

}  // namespace
}  // namespace zarnu::commands
