// A running similar-values search stopped by cancel while its values are counted and while they are grouped, and
// the next search answering as usual.
#include <gtest/gtest.h>

#include <future>

#include "commands/bodies.hpp"
#include "support/env.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A loaded tab whose column `a` holds i % 7 and `c` the SQL expression over i.
Tab tab_of(std::uint64_t rows, const std::string& c) {
  test::work_root();
  Tab tab;
  tab.number = 3;
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec("CREATE TABLE t AS SELECT i::BIGINT AS __rid, (i % 7)::VARCHAR AS a, " + c +
                        " AS c FROM range(" + std::to_string(rows) + ") r(i); CREATE VIEW data AS SELECT * FROM t;");
  EXPECT_TRUE(made) << made.error();
  tab.conn = std::move(*con);
  tab.load->value.state = Ingest::Done{{"a", "c"}, rows};
  tab.headers = {"a", "c"};
  return tab;
}

// The percentage the "similar" work has reached, once status shows it.
std::optional<std::uint64_t> reached(AppState& st) {
  auto out = status(st);
  if (out)
    for (const auto& p : out->progress)
      if (p.name == "similar") return p.done;
  return std::nullopt;
}

TEST(SimilarCancel, StopsWhileCountingAndWhileGroupingAndTheNextAnswers) {
  struct Stage {
    const char* what;
    std::uint64_t rows;
    std::string values;
    std::uint64_t seen_at;  // the percentage reached before the cancel is sent: past 80 the values are grouped
  };
  const Stage stages[] = {
      // Two million distinct values to count.
      {"counting", 2'000'000, "md5(i::VARCHAR)", 0},
      // 50,000 values of one first letter and length sharing nearly all their letters: every pair is scored.
      {"grouping", 50'000, "'a' || replace(replace(lpad(bin(i), 16, '0'), '0', 'a'), '1', 'b')", 81},
  };
  for (const Stage& stage : stages) {
    AppState st{support::test_env()};
    st.tabs.tabs[0] = tab_of(stage.rows, stage.values);
    auto running = std::async(std::launch::async, [&] { return similar_values("c", st); });
    std::optional<std::uint64_t> done;
    ASSERT_TRUE(eventually([&] {
      done = reached(st);
      return (done && *done >= stage.seen_at) || running.wait_for(0s) == std::future_status::ready;
    }));
    ASSERT_TRUE(done && *done >= stage.seen_at) << stage.what << ": ended before it was seen";
    EXPECT_EQ(cancel("similar", st).value(), true) << stage.what;
    ASSERT_EQ(running.wait_for(180s), std::future_status::ready) << stage.what;
    auto answer = running.get();
    ASSERT_FALSE(answer) << stage.what;
    EXPECT_EQ(answer.error().text, "cancelled") << stage.what;
    EXPECT_TRUE(st.cancels.running().empty()) << stage.what;

    auto next = similar_values("a", st);
    ASSERT_TRUE(next) << next.error().text;
    EXPECT_TRUE(next->empty()) << stage.what;
  }
}

}  // namespace
}  // namespace zarnu::commands
