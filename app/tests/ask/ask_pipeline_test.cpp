// The ask pipeline and its step runner over real tabs: names translated, plans merged and stopped, answers kept
// on the tab they were asked on, and the "ask" operation finished on every way out.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "commands/ask.hpp"
#include "commands/bodies.hpp"
#include "commands/fetch.hpp"
#include "commands/view_support.hpp"
#include "llm/scripted.hpp"

namespace zarnu::commands {
namespace {

// Drives the ask code through its entry points: apply_plan for ready plans on the current tab,
// ask_steps for a named tab, and ask or ask_now for a typed question. The Staffed fixture holds
// two equal tabs, 7 and 8, so that work landing on the wrong one is visible. A trace sink gathers
// records in a static list, whose tags show which steps ran and in what order. Questions that need
// a model get a scripted one: Gated waits for the test, Slow waits for a stop and Broken fails.
// After a request the tests check that the model is back in the state and no operation is still
// registered.
TEST(SwapNames, TranslatesWholeWordsInOnePass) {
  const std::vector<NamePair> region = {{"Region", "area"}};
  const std::vector<NamePair> swapped = {{"x", "y"}, {"y", "x"}};
  struct Case {
    std::string text;
    std::vector<NamePair> pairs;
    std::string out;
  };
  // Names match whatever their case, and digits and underscores belong to a word, so region2 and
  // region_code stay untouched. The swapped pair shows why one pass is needed: "y by x" becomes "x
  // by y", while a second pass over the result would turn it back.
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

// Forty rows: ten per department, salaries from 1000 to 1390 in tens stored as text, and cities in
// turn, which gives 14 for Leeds and 13 each for York and Hull.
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
  // The 40 repeats the range(40) in STAFF and has to change with it. The headers are copied here,
  // before the next line moves them away.
  tab.load->value.state = Ingest::Done{headers, 40};
  tab.headers = std::move(headers);
  // The column scan's findings and the sampled values, as a finished scan leaves them.
  engine::ColumnKinds kinds;
  kinds.number_cols = {"salary"};
  tab.kinds->value = kinds;
  // With these values present nothing needs sampling. A later test resets the member to force the
  // sampling to run. salary has no entry, being a number column.
  tab.category_values = std::map<std::string, std::vector<std::string>>{{"department", {"HR", "IT", "Ops", "Sales"}},
                                                                        {"city", {"Hull", "Leeds", "York"}}};
  return tab;
}

// Static, so the trace sinks below can reach the list without capturing anything. It outlives a
// single test, which is why SetUp empties it.
std::vector<trace::Record>& traced() {
  static std::vector<trace::Record> records;
  return records;
}

struct Staffed : ::testing::Test {
  AppState st{support::test_env()};
  // Some tests call this again inside a loop, so it has to restore the records, the sink, the tabs
  // and the current index by itself. It leaves st.tabs.llm alone; those loops put in a new model
  // themselves.
  void SetUp() override {
    traced().clear();
    set_trace_sink([](trace::Record r) { traced().push_back(std::move(r)); });
    st.tabs.tabs.clear();
    st.tabs.tabs.push_back(tab_of(7));
    st.tabs.tabs.push_back(tab_of(8));
    st.tabs.next_id = 8;
    st.tabs.current = 0;
  }
  // The sink is taken out so that later code does not write into the list, and no operation may
  // remain registered.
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
  // A plan of one step answers with its plain sentence. Numbering starts only with two steps.
  auto one = apply_plan({sort("salary")}, st);
  ASSERT_TRUE(one) << one.error().text;
  EXPECT_TRUE(one->ok);
  EXPECT_FALSE(one->say.starts_with("1. ")) << one->say;
  EXPECT_TRUE(one->node.has_value());

  auto two = apply_plan({sort("city"), sort("department")}, st);
  ASSERT_TRUE(two) << two.error().text;
  EXPECT_TRUE(two->say.starts_with("1. ")) << two->say;
  EXPECT_NE(two->say.find("\n2. "), std::string::npos) << two->say;
  // One tag from the single plan and two from the second, since the records add up over the whole
  // test.
  EXPECT_EQ(tags(), (std::vector<std::string>{"op:sort", "op:sort", "op:sort"}));
}

TEST_F(Staffed, AFailedStepStopsTheRunWithItsNumberedLine) {
  // After the sort there is nothing ahead to step to, so the redo fails as step 2. The answer is
  // still ok because step 1 was carried out, and the failed step gets its own numbered line before
  // the closing sentence.
  auto second = apply_plan({sort("salary"), nl::Intent::Redo{}, sort("city")}, st);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_TRUE(second->ok);
  const auto lines = second->say;
  EXPECT_TRUE(lines.starts_with("1. ")) << lines;
  EXPECT_NE(lines.find("\n2. "), std::string::npos) << lines;
  EXPECT_TRUE(lines.ends_with("\nI stopped there, so the last 1 step did not run.")) << lines;

  // Here the redo comes first and fails before anything has succeeded, so ok is false and both
  // sorts are counted as not run.
  auto first = apply_plan({nl::Intent::Redo{}, sort("salary"), sort("city")}, st);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->ok);
  EXPECT_TRUE(first->say.ends_with("\nI stopped there, so the last 2 steps did not run.")) << first->say;
}

TEST_F(Staffed, APlanIsCheckedWholeBeforeAnyStepRuns) {
  // Both ends of the limit: no steps at all, and 65, one more than allowed.
  EXPECT_EQ(apply_plan({}, st).error().text, "Choose between 1 and 64 steps.");
  EXPECT_EQ(apply_plan(std::vector<nl::Intent>(65, sort("salary")), st).error().text, "Choose between 1 and 64 steps.");
  // Only the last step names an unknown column. If steps were checked one at a time, the three
  // sorts before it would already be in the timeline when the refusal came.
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
  // Index 0 is tab 7 and index 1 is tab 8, so the sorts went to the tab named in the call and left
  // the current one alone.
  EXPECT_EQ(steps_of(0), 0u);
  EXPECT_NE(steps_of(1), 0u);

  {
    std::lock_guard lock(st.mutex);
    st.tabs.tabs.erase(st.tabs.tabs.begin() + 1);
  }
  // With its tab closed the run ends with that sentence alone, however many steps it had.
  for (std::size_t n : {1u, 2u}) {
    auto closed = ask_steps(replies::make_steps(std::vector<nl::Intent>(n, sort("salary"))), 8, st);
    ASSERT_FALSE(closed);
    // Equality rules out a numbered line or a "stopped there" ending, for one step as well as for
    // two.
    EXPECT_EQ(closed.error().text, TAB_CLOSED);
  }
  EXPECT_EQ(steps_of(0), 0u);
}

TEST_F(Staffed, ARequestIsCheckedBeforeAnythingRuns) {
  AskCall call;
  call.tab = 7;
  // 16384 characters is just within the limit, so this request passes the length check and is
  // refused for being blank. One more character gives the other sentence.
  call.question = std::string(16384, ' ');
  EXPECT_EQ(ask_now(call, st).error().text, "Ask me something about this file.");
  call.question = std::string(16385, 'a');
  EXPECT_EQ(ask_now(call, st).error().text, "Please shorten this request to 16 KB or less.");
  call.question = " \n\t ";
  EXPECT_EQ(ask_now(call, st).error().text, "Ask me something about this file.");
}

TEST_F(Staffed, ThePreviousRequestIsKeptAfterAnAnswerAndForgottenByClear) {
  // Copies the value out under the lock, so the comparison does not touch the tab afterwards.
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
  // With two tabs, an index of 9 is clamped to 1, so tab 8 is cleared and the request of tab 7
  // survives. The second call, with the index back at 0, is the one that forgets it.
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
    // The rename changes only the shown name; the table still has department. The question's
    // "TEAM" therefore has to be matched without regard to case and translated on the way in, and
    // the answer translated back to "Team" on the way out.
    st.tabs.tabs[0].timeline.apply(state::Op::RenameColumn{"department", "Team"});
  }
  auto out = ask("how many duplicate values are in TEAM?", std::nullopt, std::nullopt, std::nullopt, st);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_TRUE(out->ok) << out->say;
  EXPECT_NE(out->say.find("Team"), std::string::npos) << out->say;
  EXPECT_EQ(out->say.find("department"), std::string::npos) << out->say;
}

// Lets the sink below, which captures nothing, reach the state of the running test. It has to be
// set before that sink is installed.
AppState* cancelling = nullptr;

TEST_F(Staffed, ACancelBetweenTwoStepsStopsTheRun) {
  // The cancel comes as the first step ends, when that step's registration is already finished.
  cancelling = &st;
  // Replaces the sink from SetUp but keeps its recording, so tags() still works. The cancel is
  // sent on the first record, which is the end of the first sort.
  set_trace_sink([](trace::Record r) {
    traced().push_back(std::move(r));
    cancelling->cancels.cancel("ask");
  });
  auto out = ask_steps(replies::make_steps({sort("salary"), sort("city"), sort("department")}), 7, st);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "cancelled");
  // Only the first sort left a record, so neither of the other two steps was run after the cancel.
  EXPECT_EQ(tags(), std::vector<std::string>{"op:sort"});
  // The completed step stays recorded.
  EXPECT_NE(steps_of(0), 0u);
}

TEST_F(Staffed, TwoChartsKeepTheSecondAndTwoInterfaceActionsGiveUiAndMore) {
  const nl::Intent by_city = nl::Intent::Chart{"city", std::nullopt, "count", "bar", std::nullopt};
  const nl::Intent by_department = nl::Intent::Chart{"department", std::nullopt, "count", "bar", std::nullopt};
  auto charts = apply_plan({by_city, by_department}, st);
  ASSERT_TRUE(charts) << charts.error().text;
  // An answer has room for one chart, and the later step overwrites the earlier one.
  ASSERT_TRUE(charts->chart) << charts->say;
  EXPECT_EQ(charts->chart->col, "department");
  EXPECT_FALSE(charts->node);

  auto actions = apply_plan({nl::Intent::Find{"Leeds"}, nl::Intent::Find{"York"}}, st);
  ASSERT_TRUE(actions) << actions.error().text;
  ASSERT_TRUE(actions->ui) << actions->say;
  ASSERT_EQ(actions->more.size(), 1u) << actions->say;
  // Interface actions are kept in order: the first in ui, the rest in more. Nothing is overwritten
  // as with charts.
  EXPECT_EQ(actions->ui->value, "Leeds");
  EXPECT_EQ(actions->more[0].value, "York");
  EXPECT_EQ(steps_of(0), 0u);
}

// The scripted replies, each new prompt held at the gate until the test opens it.
class Gated final : public llm::Forward {
 public:
  // Turns the replies into token ids and leaves the spelling out to llm::Spelled, with IM_END as
  // the closing token. An empty list makes a model that has no reply to give.
  explicit Gated(const std::vector<std::string>& replies) {
    const tokenizer::Tokenizer tok = scripted::tiny_tokenizer();
    std::vector<std::vector<std::uint32_t>> ids;
    for (const auto& r : replies) ids.push_back(tok.encode(r));
    inner_ = std::make_unique<llm::Spelled>(std::move(ids), tiny::IM_END, scripted::VOCABULARY);
  }
  std::expected<void, Failure> run(std::span<const std::uint32_t> ids, std::uint32_t position,
                                   std::vector<float>& out) override {
    // Position 0 marks the start of a new prompt; later passes go straight through. The counter
    // rises before the wait, so a test can see that the model has been reached while it is still
    // held. If the gate is not opened in time, the expectation fails and the pass goes on.
    if (position == 0) {
      ++prompts;
      EXPECT_TRUE(test::eventually([&] { return open.load(); }));
    }
    return inner_->run(ids, position, out);
  }
  void clear() override {}
  void cut(std::uint32_t) override {}
  std::atomic<int> prompts{0};
  std::atomic<bool> open{false};

 private:
  std::unique_ptr<llm::Spelled> inner_;
};

// Holds every pass until the request's flag is set (a minute at most), as a long generation on the CPU would.
class Slow final : public llm::Forward {
 public:
  // Waits until the flag given to set_stop turns true. With no flag set it runs to the deadline.
  // It then scores the end token highest, so generation finishes instead of asking for more
  // passes.
  std::expected<void, Failure> run(std::span<const std::uint32_t>, std::uint32_t, std::vector<float>& out) override {
    ++passes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!stop_ || !stop_->load()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    out = scripted::scores({{tiny::IM_END, 1.0f}});
    return {};
  }
  void clear() override {}
  void cut(std::uint32_t) override {}
  void set_stop(const std::atomic<bool>* stop) override { stop_ = stop; }
  std::atomic<int> passes{0};

 private:
  // Borrowed, not owned; null until set_stop is called.
  const std::atomic<bool>* stop_ = nullptr;
};

class Broken final : public llm::Forward {
 public:
  std::expected<void, Failure> run(std::span<const std::uint32_t>, std::uint32_t, std::vector<float>&) override {
    return std::unexpected(Failure("The model's weights cannot be read."));
  }
  void clear() override {}
  void cut(std::uint32_t) override {}
};

llm::Llm model_of(std::unique_ptr<llm::Forward> forward, std::uint32_t version = 10) {
  auto model = llm::Llm::with_forward(scripted::tiny_tokenizer(), std::move(forward), version);
  EXPECT_TRUE(model);
  return std::move(*model);
}

// A request the rules hand to the model at once: no action word, so no menu question comes first.
const char* HANDED_OVER = "which names earn more than the average salary of their department?";

TEST_F(Staffed, ThePlanOfTheModelRunsAsNumberedLinesWithThePreviousRequestGiven) {
  auto spelt = scripted::spelt({"-- DO\n{\"action\":\"sort\",\"col\":\"salary\",\"desc\":true}\n"
                                "{\"action\":\"filter\",\"col\":\"city\",\"op\":\"equals\",\"value\":\"York\"}"});
  // Taken before the model is moved into the state, which then owns the object. The pointer serves
  // to read the prompts afterwards.
  llm::Spelled* forward = spelt.forward;
  st.tabs.llm.emplace(std::move(spelt.model));
  {
    std::lock_guard lock(st.mutex);
    st.tabs.tabs[0].previous_request = "total salary by city";
    st.tabs.tabs[1].previous_request = "the other tab's request";
  }
  auto out = ask(HANDED_OVER, std::nullopt, std::nullopt, std::nullopt, st);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_TRUE(out->ok);
  EXPECT_TRUE(out->say.starts_with("1. ")) << out->say;
  EXPECT_NE(out->say.find("\n2. "), std::string::npos) << out->say;
  EXPECT_EQ(out->node, 2u);
  // The plan is traced with its number of steps before the steps themselves are.
  EXPECT_EQ(tags(), (std::vector<std::string>{"plan:2", "op:sort", "op:filter"}));
  // One prompt was enough. It has to contain the earlier request of this tab and nothing of the
  // other tab's.
  ASSERT_EQ(forward->prompts().size(), 1u);
  const std::string prompt = scripted::tiny_tokenizer().decode(forward->prompts()[0]);
  EXPECT_NE(prompt.find("total salary by city"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("the other tab"), std::string::npos) << prompt;
  EXPECT_TRUE(st.tabs.llm);
}

TEST_F(Staffed, AnAnswerStaysWithTheTabItWasAskedOn) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "switched");
    // The loop runs the scene twice on one fixture, so the tabs changed or erased in the first
    // round are put back here.
    SetUp();
    auto forward = std::make_unique<Gated>(std::vector<std::string>{
        "-- DO\n{\"action\":\"sort\",\"col\":\"salary\",\"desc\":true}\n{\"action\":\"filter\",\"col\":\"city\",\"op\":\"equals\",\"value\":\"York\"}"});
    Gated* gate = forward.get();
    st.tabs.llm.emplace(model_of(std::move(forward)));
    auto asking = std::async(std::launch::async, [&] { return ask(HANDED_OVER, std::nullopt, std::nullopt, std::nullopt, st); });
    // Waits until the model holds the prompt. The tab is then closed or switched in the middle of
    // the request, and only after that is the gate opened.
    ASSERT_TRUE(test::eventually([&] { return gate->prompts > 0; }));
    {
      std::lock_guard lock(st.mutex);
      if (close)
        st.tabs.tabs.erase(st.tabs.tabs.begin());
      else
        st.tabs.current = 1;
    }
    gate->open = true;
    auto out = asking.get();
    std::lock_guard lock(st.mutex);
    // Tab 8 is last in both rounds, whether tab 7 was erased or only left. It must have gained no
    // step and no remembered request.
    Tab& other = st.tabs.tabs.back();
    EXPECT_EQ(other.number, 8u);
    EXPECT_EQ(other.timeline.current, 0u);
    EXPECT_FALSE(other.previous_request);
    EXPECT_TRUE(st.tabs.llm);
    if (close) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().text, TAB_CLOSED);
      continue;
    }
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_TRUE(out->ok) << out->say;
    Tab& own = st.tabs.tabs.front();
    EXPECT_EQ(own.timeline.current, 2u);
    EXPECT_EQ(own.previous_request, HANDED_OVER);
  }
}

TEST_F(Staffed, EveryWayOutFinishesTheRequestAndGivesTheModelBack) {
  struct Case {
    std::string name, question;
    // A factory and not a model, because each case moves its own model into the state.
    std::function<std::unique_ptr<llm::Forward>()> forward;
    bool cancel = true;  // cancelled once registered; else answered with ok false
  };
  const auto slow = [] { return std::make_unique<Slow>(); };
  const auto silent = [] { return std::unique_ptr<llm::Forward>(std::make_unique<Gated>(std::vector<std::string>{})); };
  // The two silent cases are to be cancelled during work on the data, so their model has nothing
  // to say. The slow ones are cancelled during a pass of the model, each reached by a different
  // kind of question.
  const std::vector<Case> cases = {
      {"cancelled while the values are sampled", "sort by salary descending", silent},
      {"cancelled while the percentage is counted", "what percentage of rows have department Sales?", silent},
      {"cancelled while the model settles a slot", "sort by salary", slow},
      {"cancelled while the model writes its query", HANDED_OVER, slow},
      {"cancelled while the model asks back", "chart of bonus", slow},
      {"a model that fails", HANDED_OVER, [] { return std::make_unique<Broken>(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The case name decides whether the data is made slow, so rewording "sampled" or "percentage"
    // in a name changes what the case tests.
    const bool slow_data = c.name.find("sampled") != std::string::npos || c.name.find("percentage") != std::string::npos;
    if (slow_data) {
      std::lock_guard lock(st.mutex);
      Tab& tab = st.tabs.tabs[0];
      // Every read of the data takes a while, so the cancel lands while it runs.
      ASSERT_TRUE(tab.conn->exec("CREATE OR REPLACE VIEW data AS SELECT t.* FROM t WHERE (SELECT count(*) FROM "
                                 "range(60000000) r(x) WHERE x % 7 = 9) = 0"));
      if (c.name.find("sampled") != std::string::npos) tab.category_values.reset();
    }
    auto forward = c.forward();
    // No prompt has to be held in these cases, so the gate is opened beforehand.
    if (auto* gate = dynamic_cast<Gated*>(forward.get())) gate->open = true;
    // A model that holds its pass is cancelled once the pass has begun, the others once the request is registered.
    Slow* slow = dynamic_cast<Slow*>(forward.get());
    st.tabs.llm.emplace(model_of(std::move(forward)));
    auto asking = std::async(std::launch::async, [&] { return ask(c.question, std::nullopt, std::nullopt, std::nullopt, st); });
    if (c.cancel) {
      // Cancelling earlier would miss: before the request is registered there is nothing under
      // "ask" to stop. For Slow the test also waits for the first pass, so the cancel hits the
      // model and not the work before it.
      ASSERT_TRUE(test::eventually([&] { return slow ? slow->passes > 0 : !st.cancels.running().empty(); }));
      st.cancels.cancel("ask");
    }
    auto out = asking.get();
    if (c.cancel) {
      ASSERT_FALSE(out) << out->say;
      EXPECT_EQ(out.error().text, "cancelled");
      EXPECT_TRUE(traced().empty());
    } else {
      // A model failure is not passed on as an error: the request ends with an answer whose ok is
      // false, traced as "refused". A cancel, in contrast, is an error and leaves no record.
      ASSERT_TRUE(out) << out.error().text;
      EXPECT_FALSE(out->ok) << out->say;
      EXPECT_EQ(tags(), std::vector<std::string>{"refused"});
    }
    EXPECT_TRUE(st.cancels.running().empty());
    std::lock_guard lock(st.mutex);
    // The model is back in the state and the timeline is still at its origin, after a cancel as
    // well as after a failure.
    EXPECT_TRUE(st.tabs.llm);
    EXPECT_EQ(st.tabs.tabs[0].timeline.current, 0u);
  }
  // A request whose tab is gone ends before anything is registered or borrowed.
  SetUp();
  st.tabs.llm.emplace(model_of(std::make_unique<Broken>()));
  AskCall gone;
  gone.question = "sort by salary";
  gone.tab = 99;
  EXPECT_EQ(ask_now(gone, st).error().text, TAB_CLOSED);
  EXPECT_TRUE(st.tabs.llm);
}

}  // namespace
}  // namespace zarnu::commands
