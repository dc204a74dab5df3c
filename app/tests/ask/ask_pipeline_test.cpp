// The ask pipeline and its step runner over real tabs: names translated, plans merged and stopped, answers kept
// on the tab they were asked on, and the "ask" operation finished on every way out.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "commands/ask.hpp"
#include "commands/bodies.hpp"
#include "commands/view_support.hpp"

namespace zarnu::commands {
namespace {

TEST(SwapNames, TranslatesWholeWordsInOnePass) {
  const std::vector<NamePair> region = {{"Region", "area"}};
  const std::vector<NamePair> swapped = {{"x", "y"}, {"y", "x"}};
  struct Case {
    std::string text;
    std::vector<NamePair> pairs;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"total by REGION", region, "total by area"},
      {"regional totals and region_code", region, "regional totals and region_code"},
      {"region2 and (region)", region, "region2 and (area)"},
      {"sum of y by x", swapped, "sum of x by y"},
      // The longest name wins where one name holds another.
      {"order date and order", {{"order", "o"}, {"order date", "od"}}, "od and o"},
      // A letter outside ASCII is a word character too.
      {"régionx région", {{"région", "zone"}}, "régionx zone"},
      {"Größe gesamt", {{"größe", "size"}}, "size gesamt"},
      // "İ" lowers to two characters of another byte length: nothing is replaced.
      {"İ region", region, "İ region"},
      {"no pairs", {}, "no pairs"},
      {"empty from", {{"", "x"}}, "empty from"},
  };
  for (const auto& c : cases) EXPECT_EQ(swap_names(c.text, c.pairs), c.out) << c.text;
}

const char* STAFF =
    "SELECT i::BIGINT AS __rid, (['Sales','Ops','IT','HR'])[i % 4 + 1] AS department, (1000 + i * 10)::VARCHAR AS "
    "salary, (['Leeds','York','Hull'])[i % 3 + 1] AS city FROM range(40) r(i)";

Tab tab_of(std::uint64_t number) {
  test::work_root();
  Tab tab;
  tab.number = number;
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec(std::string("CREATE TABLE t AS ") + STAFF + "; CREATE VIEW data AS SELECT * FROM t;");
  EXPECT_TRUE(made) << made.error();
  tab.conn = std::move(*con);
  std::vector<std::string> headers = {"department", "salary", "city"};
  tab.load->value.state = Ingest::Done{headers, 40};
  tab.headers = std::move(headers);
  // The column scan's findings and the sampled values, as a finished scan leaves them.
  engine::ColumnKinds kinds;
  kinds.number_cols = {"salary"};
  tab.kinds->value = kinds;
  tab.category_values = std::map<std::string, std::vector<std::string>>{{"department", {"HR", "IT", "Ops", "Sales"}},
                                                                        {"city", {"Hull", "Leeds", "York"}}};
  return tab;
}

std::vector<trace::Record>& traced() {
  static std::vector<trace::Record> records;
  return records;
}

struct Staffed : ::testing::Test {
  AppState st{support::test_env()};
  void SetUp() override {
    traced().clear();
    set_trace_sink([](trace::Record r) { traced().push_back(std::move(r)); });
    st.tabs.tabs.clear();
    st.tabs.tabs.push_back(tab_of(7));
    st.tabs.tabs.push_back(tab_of(8));
    st.tabs.next_id = 8;
    st.tabs.current = 0;
  }
  void TearDown() override {
    set_trace_sink(nullptr);
    EXPECT_TRUE(st.cancels.running().empty());
  }
  // The tab's current step: 0 while nothing was recorded.
  std::uint32_t steps_of(std::size_t at) {
    std::lock_guard lock(st.mutex);
    return st.tabs.tabs[at].timeline.current;
  }
  std::vector<std::string> tags() {
    std::vector<std::string> out;
    for (const auto& r : traced()) out.push_back(r.tag);
    return out;
  }
};

nl::Intent sort(std::string col) {
  return nl::Intent::Sort{std::move(col), true};
}

TEST_F(Staffed, APlanRunsItsStepsAsNumberedLines) {
  auto one = apply_plan({sort("salary")}, st);
  ASSERT_TRUE(one) << one.error().text;
  EXPECT_TRUE(one->ok);
  EXPECT_FALSE(one->say.starts_with("1. ")) << one->say;
  EXPECT_TRUE(one->node.has_value());

  auto two = apply_plan({sort("city"), sort("department")}, st);
  ASSERT_TRUE(two) << two.error().text;
  EXPECT_TRUE(two->say.starts_with("1. ")) << two->say;
  EXPECT_NE(two->say.find("\n2. "), std::string::npos) << two->say;
  EXPECT_EQ(tags(), (std::vector<std::string>{"op:sort", "op:sort", "op:sort"}));
}

TEST_F(Staffed, AFailedStepStopsTheRunWithItsNumberedLine) {
  auto second = apply_plan({sort("salary"), nl::Intent::Redo{}, sort("city")}, st);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_TRUE(second->ok);
  const auto lines = second->say;
  EXPECT_TRUE(lines.starts_with("1. ")) << lines;
  EXPECT_NE(lines.find("\n2. "), std::string::npos) << lines;
  EXPECT_TRUE(lines.ends_with("\nI stopped there, so the last 1 step did not run.")) << lines;

  auto first = apply_plan({nl::Intent::Redo{}, sort("salary"), sort("city")}, st);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->ok);
  EXPECT_TRUE(first->say.ends_with("\nI stopped there, so the last 2 steps did not run.")) << first->say;
}

TEST_F(Staffed, APlanIsCheckedWholeBeforeAnyStepRuns) {
  EXPECT_EQ(apply_plan({}, st).error().text, "Choose between 1 and 64 steps.");
  EXPECT_EQ(apply_plan(std::vector<nl::Intent>(65, sort("salary")), st).error().text, "Choose between 1 and 64 steps.");
  auto refused = apply_plan({sort("salary"), sort("city"), sort("department"), sort("nowhere")}, st);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().text.empty());
  EXPECT_EQ(steps_of(0), 0u);
  EXPECT_TRUE(traced().empty());
}

TEST_F(Staffed, StepsLandOnTheirOwnTabWhicheverIsCurrent) {
  // The run was asked on tab 8 while tab 7 is current.
  auto out = ask_steps(replies::make_steps({sort("salary"), sort("city")}), 8, st);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(steps_of(0), 0u);
  EXPECT_NE(steps_of(1), 0u);

  {
    std::lock_guard lock(st.mutex);
    st.tabs.tabs.erase(st.tabs.tabs.begin() + 1);
  }
  auto closed = ask_steps(replies::make_steps({sort("salary")}), 8, st);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->say, "That file was closed before the answer was ready, so nothing was changed.");
  EXPECT_FALSE(closed->ok);
  EXPECT_EQ(steps_of(0), 0u);
}

TEST_F(Staffed, ARequestIsCheckedBeforeAnythingRuns) {
  AskCall call;
  call.tab = 7;
  call.question = std::string(16384, ' ');
  EXPECT_EQ(ask_now(call, st).error().text, "Ask me something about this file.");
  call.question = std::string(16385, 'a');
  EXPECT_EQ(ask_now(call, st).error().text, "Please shorten this request to 16 KB or less.");
  call.question = " \n\t ";
  EXPECT_EQ(ask_now(call, st).error().text, "Ask me something about this file.");
}

TEST_F(Staffed, ThePreviousRequestIsKeptAfterAnAnswerAndForgottenByClear) {
  const auto previous = [&] {
    std::lock_guard lock(st.mutex);
    return st.tabs.tabs[0].previous_request;
  };
  auto counted = ask("how many duplicate rows are there?", std::nullopt, std::nullopt, std::string("city"), st);
  ASSERT_TRUE(counted) << counted.error().text;
  EXPECT_TRUE(counted->ok);
  EXPECT_EQ(previous(), "how many duplicate rows are there?");
  {
    std::lock_guard lock(st.mutex);
    EXPECT_EQ(st.tabs.tabs[0].ask_column, "city");
  }
  // A refusal leaves the remembered request, and a request without a column clears the ask column.
  auto bad = ask(std::string(16385, 'a'), std::nullopt, std::nullopt, std::nullopt, st);
  ASSERT_FALSE(bad);
  EXPECT_EQ(previous(), "how many duplicate rows are there?");
  {
    std::lock_guard lock(st.mutex);
    EXPECT_FALSE(st.tabs.tabs[0].ask_column);
    st.tabs.current = 9;  // past the end: clear_ask clamps it and clears the last tab
  }
  clear_ask(st);
  EXPECT_EQ(previous(), "how many duplicate rows are there?");
  {
    std::lock_guard lock(st.mutex);
    EXPECT_EQ(st.tabs.current, 1u);
    st.tabs.current = 0;
  }
  clear_ask(st);
  EXPECT_FALSE(previous());
}

TEST_F(Staffed, AColumnNamedByItsShownNameIsAnsweredUnderIt) {
  {
    std::lock_guard lock(st.mutex);
    st.tabs.tabs[0].timeline.apply(state::Op::RenameColumn{"department", "Team"});
  }
  auto out = ask("how many duplicate values are in TEAM?", std::nullopt, std::nullopt, std::nullopt, st);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_TRUE(out->ok) << out->say;
  EXPECT_NE(out->say.find("Team"), std::string::npos) << out->say;
  EXPECT_EQ(out->say.find("department"), std::string::npos) << out->say;
}

AppState* cancelling = nullptr;

TEST_F(Staffed, ACancelBetweenTwoStepsStopsTheRun) {
  // The cancel comes as the first step ends, when that step's registration is already finished.
  cancelling = &st;
  set_trace_sink([](trace::Record r) {
    traced().push_back(std::move(r));
    cancelling->cancels.cancel("ask");
  });
  auto out = ask_steps(replies::make_steps({sort("salary"), sort("city"), sort("department")}), 7, st);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "cancelled");
  EXPECT_EQ(tags(), std::vector<std::string>{"op:sort"});
  // The completed step stays recorded.
  EXPECT_NE(steps_of(0), 0u);
}

}  // namespace
}  // namespace zarnu::commands
