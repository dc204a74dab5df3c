// The ask box's answer families over real tabs: the cell format, the pivot's rules, the rogue sentences, stepping
// forward past removed steps, the filters that would leave no row and a redaction that stops partway.
#include <gtest/gtest.h>

#include <mutex>

#include "commands/ask.hpp"
#include "commands/ask_families.hpp"
#include "commands/bodies.hpp"
#include "commands/view_support.hpp"

namespace zarnu::commands {
namespace {

// Checks the sentences, flags and timeline effects of the ask answers against small tabs built in
// an in-memory database. Most tests go through the Families fixture, which places one tab numbered
// 7 in an AppState and sends a single intent through ask_steps. The redaction tests instead build
// a FamilyCall by hand and call the family function directly. For those the order matters: the
// shared connection and the facts are taken first, then st.mutex is locked and stays held while
// the function works on the tab. The rogue sentences use a fresh AppState and a one-column tab per
// case.
TEST(FmtMeasure, WholeNumbersBelowATrillionTimesAThousandHaveNoDecimals) {
  // The switch to two decimals comes at 1e15 in size, on both sides of zero: 999999999999999 is
  // written whole, 1e15 gets ".00". Negative zero loses its sign. 0.125 is exact in binary, so it
  // is a true tie and goes to the even digit, 0.12. 1.005 is stored slightly below its written
  // value and so gives 1.00.
  const std::vector<std::pair<double, std::string>> cases = {{1200.0, "1200"},
                                                             {-3.0, "-3"},
                                                             {2.5, "2.50"},
                                                             {0.0, "0"},
                                                             {-0.0, "0"},
                                                             {0.125, "0.12"},
                                                             {1e15, "1000000000000000.00"},
                                                             {999999999999999.0, "999999999999999"},
                                                             {-1e15, "-1000000000000000.00"},
                                                             {1.005, "1.00"},
                                                             {1e16, "10000000000000000.00"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(fmt_measure(value), text) << value;
}

// A tab over rows made by the query, its headers and number columns as a finished scan leaves them.
Tab tab_of(std::uint64_t number, const std::string& rows, std::vector<std::string> headers,
           std::set<std::string> numbers) {
  test::work_root();
  Tab tab;
  tab.number = number;
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec("CREATE TABLE t AS " + rows + "; CREATE VIEW data AS SELECT * FROM t;");
  EXPECT_TRUE(made) << made.error();
  tab.conn = std::move(*con);
  auto count = tab.conn->query("SELECT count(*) FROM t");
  // A failed count or an empty scalar becomes 0 here, so a broken table shows up as a tab with no
  // rows and not as an exception from stoull.
  const std::uint64_t n = count ? std::stoull(count->scalar().value_or("0")) : 0;
  // The headers are copied into the finished state here and moved into the tab on the next line.
  // Swapping the two lines would hand Done an emptied vector.
  tab.load->value.state = Ingest::Done{headers, n};
  tab.headers = std::move(headers);
  engine::ColumnKinds kinds;
  // The test rows hold their numbers as VARCHAR, so this set is what marks a column as numeric. A
  // column left out of it, such as contact, is refused as a pivot measure.
  kinds.number_cols = std::move(numbers);
  tab.kinds->value = kinds;
  // An empty map is still a value: the tab counts as having its category values, with none listed,
  // which differs from an optional that holds nothing.
  tab.category_values = std::map<std::string, std::vector<std::string>>{};
  return tab;
}

// List indexes start at 1 in DuckDB, hence the "+ 1". The 30 rows give 10 per region and 15 per
// status, with even i Open and odd i Closed. Amounts run from 0 to 290 in tens, and each contact
// contains an "@". The totals and the empty filters expected below depend on these figures.
const char* SALES =
    "SELECT i::BIGINT AS __rid, (['North','South','East'])[i % 3 + 1] AS region, (['Open','Closed'])[i % 2 + 1] AS "
    "status, (i * 10)::VARCHAR AS amount, 'user' || i || '@example.com' AS contact FROM range(30) r(i)";

struct Families : ::testing::Test {
  AppState st{support::test_env()};
  void SetUp() override { use(tab_of(7, SALES, {"region", "status", "amount", "contact"}, {"amount"})); }
  // Replaces the whole tab list under the lock. The tab number, next_id and the 7 passed to
  // ask_steps in run() have to agree, or the steps would look for a tab that is not there.
  void use(Tab tab) {
    std::lock_guard lock(st.mutex);
    st.tabs.tabs.clear();
    st.tabs.tabs.push_back(std::move(tab));
    st.tabs.next_id = 7;
    st.tabs.current = 0;
  }
  // Whatever a test did, no operation may still be registered as running when it ends.
  void TearDown() override { EXPECT_TRUE(st.cancels.running().empty()); }
  // Wraps one intent as a plan of one step. On an error it records the failure and returns a
  // default AskOut, so the caller's checks go on without reading an empty result.
  replies::AskOut run(nl::Intent intent) {
    auto out = ask_steps(replies::make_steps({std::move(intent)}), 7, st);
    EXPECT_TRUE(out) << out.error().text;
    return out ? *out : replies::AskOut{};
  }
  // Takes no lock itself. Tests that change the timeline through it hold st.mutex around the
  // change.
  Tab& tab() { return st.tabs.tabs[0]; }
};

TEST_F(Families, APivotNeedsTwoColumnsANumberMeasureAndAKnownAggregate) {
  using P = nl::Intent::Pivot;
  struct Case {
    P pivot;
    std::string say;
    bool ok;
  };
  // The refusals cover the same column twice, an unknown column, a text measure and an unknown
  // aggregate. Aggregate names are matched with their case, so "Sum" is refused although "sum" is
  // accepted.
  const std::vector<Case> cases = {
      {P{"region", "region", std::nullopt, std::nullopt}, "Name two different columns from this file for the pivot.",
       false},
      {P{"region", "nowhere", std::nullopt, std::nullopt}, "Name two different columns from this file for the pivot.",
       false},
      {P{"region", "status", "contact", "sum"}, "'contact' is not a number column.", false},
      {P{"region", "status", "amount", "mean"}, "I cannot pivot using 'mean'.", false},
      {P{"region", "status", "amount", "Sum"}, "I cannot pivot using 'Sum'.", false},
      // Without a measure rows are counted whatever the aggregate says.
      {P{"region", "status", std::nullopt, "sum"}, "Pivoted region by status.", true},
      {P{"region", "status", "amount", std::nullopt}, "Pivoted region by status.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.say);
    const auto out = run(c.pivot);
    EXPECT_EQ(out.say, c.say);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.table.has_value(), c.ok);
  }
  // The "sum" has no measure to work on, so the cells are row counts. The status columns come out
  // in alphabetical order, Closed before Open, although the first row of the data is Open. The
  // last row adds up the columns: 15 + 15 = 30.
  const auto counted = run(P{"region", "status", std::nullopt, "sum"});
  ASSERT_TRUE(counted.table);
  EXPECT_EQ(counted.table->cols, (std::vector<std::string>{"region", "Closed", "Open", "Total"}));
  EXPECT_EQ(counted.table->rows.back(), (std::vector<std::string>{"Total", "15", "15", "30"}));
  // A measure without an aggregate is summed, so the bottom right cell is the sum of the amounts
  // and not the 30 rows.
  const auto summed = run(P{"region", "status", "amount", std::nullopt});
  ASSERT_TRUE(summed.table);
  // 0 + 10 + ... + 290.
  EXPECT_EQ(summed.table->rows.back().back(), "4350");
  EXPECT_FALSE(summed.table->truncated);
}

TEST_F(Families, StepForwardSkipsRemovedStepsAndNeverClaimsAMoveItDidNotMake) {
  {
    // The lock lives only in this block, so it is released before run() goes through the ask code.
    std::lock_guard lock(st.mutex);
    auto& line = tab().timeline;
    line.apply(state::Op::Sort{"amount", true});  // 1
    line.current = 0;
    line.apply(state::Op::Sort{"region", false});  // 2, a second branch from the origin
    line.current = 0;
    // Only node 2 is left as a child of the origin. Stepping forward has to pass over the removed
    // node 1 and land on 2.
    ASSERT_TRUE(line.remove(1));
  }
  const auto forward = run(nl::Intent::Redo{});
  EXPECT_EQ(forward.say, "Stepped forward one action.");
  EXPECT_EQ(forward.node, 2u);
  EXPECT_EQ(tab().timeline.current, 2u);
  // Node 2 was applied while the origin was current, so one step back leads to 0 and not to node
  // 1, which has the number before it.
  const auto back = run(nl::Intent::Undo{});
  EXPECT_EQ(back.node, 0u);
  {
    std::lock_guard lock(st.mutex);
    // Now both branches are gone. The redo must say so, report ok as false and leave the current
    // step at the origin.
    ASSERT_TRUE(tab().timeline.remove(2));
  }
  const auto none = run(nl::Intent::Redo{});
  EXPECT_EQ(none.say, "There is nothing to step forward to.");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(tab().timeline.current, 0u);
  const auto origin = run(nl::Intent::Undo{});
  EXPECT_EQ(origin.say, "There is nothing to step back to.");
  EXPECT_FALSE(origin.ok);
}

TEST_F(Families, AFilterThatWouldHideEveryRowIsRefusedInItsOwnWords) {
  using F = nl::Intent::Filter;
  const std::string tail =
      ", so I have not filtered anything — that would have hidden every row. Try a different value.";
  struct Case {
    nl::Intent intent;
    std::string say;
    bool ok;
  };
  // Nothing matches because the statuses are only Open and Closed, the largest amount is 290 and
  // each contact has an "@". The rule uses the same condition as the filter above it, but there it
  // looks for rows that break the rule. Finding none is then good news, so ok is true.
  const std::vector<Case> cases = {
      {F{"status", "equals", "Pending"}, "No row has status = \"Pending\"" + tail, false},
      {F{"amount", "gt", "500"}, "No row is left when amount is above \"500\"" + tail, false},
      {F{"contact", "not_contains", "@"}, "No row is left when contact does not contain \"@\"" + tail, false},
      {nl::Intent::Rule{"contact", "not_contains", "@", "every contact has an @"},
       "Every row follows the rule: every contact has an @.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.say);
    const auto out = run(c.intent);
    EXPECT_EQ(out.say, c.say);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_FALSE(out.node);
  }
  // Only the origin is in the timeline, so neither the three refusals nor the rule left a step
  // behind.
  EXPECT_EQ(tab().timeline.nodes.size(), 1u);
  // A filter that keeps rows is recorded.
  EXPECT_EQ(run(F{"amount", "gt", "280"}).node, 1u);
}

TEST_F(Families, ARedactionThatStopsPartwaySaysWhatItMasked) {
  auto con = tab().conn->share();
  ASSERT_TRUE(con);
  // The schema names a column the tab no longer has, so its mask is refused after the first is applied.
  const nl::Schema schema = nl::Schema::make({"region", "ghost", "contact"}, {});
  // Taken before st.mutex is locked further down, since this call is given the whole state while
  // the family function is given the tab under the lock.
  auto facts = ask_facts(st, 7);
  ASSERT_TRUE(facts) << facts.error().text;
  const std::string relation = "data", request = "redact region, ghost and contact";
  const Flag flag = std::make_shared<std::atomic<bool>>(false);
  const FamilyCall call{*con, relation, schema, *facts, request, std::chrono::steady_clock::now(), flag};
  std::lock_guard lock(st.mutex);
  // The columns are masked in the order given: region succeeds, ghost is refused, and contact is
  // never reached. The work already done is kept, so the result is a reply that tells of it and
  // not an error.
  auto partial = redaction_family(call, tab(), nl::Intent::RedactColumns{{"region", "ghost", "contact"}});
  ASSERT_TRUE(partial.reply) << partial.reply.error().text;
  EXPECT_TRUE(partial.reply->say.starts_with("Masked 1 column (region), then stopped: ")) << partial.reply->say;
  // The exact reason after the colon is left open, but there has to be one.
  EXPECT_GT(partial.reply->say.size(), std::string("Masked 1 column (region), then stopped: ").size());
  EXPECT_FALSE(partial.reply->ok);
  // The reply is not ok, yet it carries the current node, because the mask on region was recorded
  // and remains in force.
  EXPECT_EQ(partial.reply->node, tab().timeline.current);
  EXPECT_TRUE(tab().timeline.view().masks.contains("region"));
  EXPECT_FALSE(tab().timeline.view().masks.contains("contact"));

  // A failure of the first mask is its own sentence, and nothing more is masked.
  auto first = redaction_family(call, tab(), nl::Intent::RedactColumns{{"ghost", "contact"}});
  ASSERT_FALSE(first.reply);
  EXPECT_FALSE(first.reply.error().text.starts_with("Masked")) << first.reply.error().text;
  EXPECT_FALSE(tab().timeline.view().masks.contains("contact"));
}

TEST_F(Families, RedactionRulesMatchTheirWordExactlyAndMaskEachColumnOnce) {
  auto con = tab().conn->share();
  ASSERT_TRUE(con);
  auto facts = ask_facts(st, 7);
  ASSERT_TRUE(facts) << facts.error().text;
  const nl::Schema schema = nl::Schema::make({"region", "status", "amount", "contact"}, {"amount"});
  const std::string relation = "data", request = "redact";
  const Flag flag = std::make_shared<std::atomic<bool>>(false);
  const FamilyCall call{*con, relation, schema, *facts, request, std::chrono::steady_clock::now(), flag};
  std::lock_guard lock(st.mutex);
  // Only the exact word "hipaa" names the health rule.
  auto capitals = redaction_family(call, tab(), nl::Intent::RedactRule{"HIPAA"});
  ASSERT_TRUE(capitals.reply) << capitals.reply.error().text;
  EXPECT_EQ(capitals.reply->say, "Redacted 1 column under GDPR: contact.");
  EXPECT_EQ(capitals.tag, "op:redact_rule");
  // "region" and "Region" resolve to the same column, so it is masked and counted once. The
  // unknown name is passed over without stopping the rest.
  auto twice = redaction_family(call, tab(), nl::Intent::RedactColumns{{"region", "Region", "nowhere at all"}});
  ASSERT_TRUE(twice.reply) << twice.reply.error().text;
  EXPECT_EQ(twice.reply->say, "Redacted 1 column: region.");
  // The origin, the mask on contact and the mask on region. A second mask for "Region" would have
  // made a fourth node.
  EXPECT_EQ(tab().timeline.nodes.size(), 3u);
  // With no usable name left the outcome is still a reply with ok false, not an error.
  auto none = redaction_family(call, tab(), nl::Intent::RedactColumns{{"nowhere at all"}});
  ASSERT_TRUE(none.reply);
  EXPECT_EQ(none.reply->say, "I could not find the specified columns to redact.");
  EXPECT_FALSE(none.reply->ok);
}

TEST_F(Families, AColumnThePolicyLocksIsMaskedForEveryCheck) {
  {
    std::lock_guard lock(st.mutex);
    // Locks contact as an email column without applying a mask step, so the timeline holds no
    // redaction of its own for it.
    tab().timeline.kind_locks = std::map<std::string, std::string>{{"contact", "email"}};
  }
  auto con = tab().conn->share();
  ASSERT_TRUE(con);
  auto facts = ask_facts(st, 7);
  ASSERT_TRUE(facts) << facts.error().text;
  const nl::Schema schema = nl::Schema::make({"region", "status", "amount", "contact"}, {"amount"});
  const std::string relation = "data", request = "redact";
  const Flag flag = std::make_shared<std::atomic<bool>>(false);
  const FamilyCall call{*con, relation, schema, *facts, request, std::chrono::steady_clock::now(), flag};
  std::lock_guard lock(st.mutex);
  // contact is the one column with personal data, and the lock already counts as its mask, so the
  // search comes back with nothing to do.
  auto found = redaction_family(call, tab(), nl::Intent::Redact{});
  ASSERT_TRUE(found.reply) << found.reply.error().text;
  EXPECT_EQ(found.reply->say, "I found no personal data to mask in the columns on screen.");
  // The unmask goes on to recording, which answers for the policy.
  EXPECT_FALSE(check_before_recording(call, tab(), state::Op::Unmask{"contact"}, nl::Intent::Unmask{"contact"}));
  // region is neither locked nor masked, so the check answers at once and the unmask never reaches
  // recording.
  const auto plain = check_before_recording(call, tab(), state::Op::Unmask{"region"}, nl::Intent::Unmask{"region"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->reply->say, "region is not masked, so there was nothing to unmask.");
}

// The sentences of a fix, by what the column holds.
TEST(RogueSentences, CountsAndEndingsFollowWhatWasFound) {
  struct Case {
    std::vector<std::string> prices;
    nl::Intent intent;
    std::string say;
  };
  const std::vector<std::string> one_bad = {"n/a", "10", "20", "30", "40", "50", "60", "70", "80", "90", "11", "12"};
  const std::vector<std::string> two_bad = {"n/a", "none", "20", "30", "40", "50", "60", "70", "80", "90", "11", "12"};
  using Fix = nl::Intent::FixRogue;
  using Show = nl::Intent::Rogue;
  // The noun follows the count, "1 amount" against "3 amounts", while "now read" and "are not
  // numbers" stay as they are. An empty replacement is reported as "blank" and any text in quotes.
  // A part with nothing to report is left out together with its joining "and".
  const std::vector<Case> cases = {
      {{"$1,200", "$2,500", "$3,000", "n/a", "10", "20", "30", "40", "50", "60", "70", "80"},
       Fix{"price", ""},
       "Turned price into numbers: 3 amounts like $1,200 now read as 1200, and 1 value that are not numbers are now "
       "blank. Step back to undo."},
      {{"$1,200", "n/a", "none", "10", "20", "30", "40", "50", "60", "70", "80", "90"},
       Fix{"price", "0"},
       "Turned price into numbers: 1 amount like $1,200 now read as 1200, and 2 values that are not numbers are now "
       "\"0\". Step back to undo."},
      {one_bad, Fix{"price", ""},
       "Turned price into numbers: 1 value that are not numbers are now blank. Step back to undo."},
      {{"$1,200", "$2,500", "10", "20", "30", "40", "50", "60", "70", "80", "90", "11"},
       Fix{"price", ""},
       "Turned price into numbers: 2 amounts like $1,200 now read as 1200. Step back to undo."},
      {one_bad, Show{"price", false},
       "Showing 1 row with a problem in price: 1 non-numeric text. Edit them here, or ask me to fix them."},
      {two_bad, Show{"price", true}, "Hid 2 rows with a problem in price: 2 non-numeric text."},
      {{"10", "20", "30", "40", "50", "60", "70", "80", "90", "11", "12", "13"},
       Show{"price", false},
       "Every value in price fits its pattern. Nothing to show."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.say);
    std::string values;
    // Builds the VALUES list, for example "(0, 'n/a'), (1, '10')", with the index as the row id.
    // Prices are pasted in unescaped, so a case must not contain a single quote.
    for (std::size_t i = 0; i < c.prices.size(); ++i)
      values += (i ? ", (" : "(") + std::to_string(i) + ", '" + c.prices[i] + "')";
    // A new state for each case, because a fix or a hide changes the tab and would alter what the
    // next case finds.
    AppState st{support::test_env()};
    st.tabs.tabs.clear();
    st.tabs.tabs.push_back(
        tab_of(3, "SELECT col0::BIGINT AS __rid, col1 AS price FROM (VALUES " + values + ")", {"price"}, {}));
    // The 3 is the number given to the tab just above. The result is ok in each of these cases,
    // including the one where there is nothing to show.
    auto out = ask_steps(replies::make_steps({c.intent}), 3, st);
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(out->say, c.say);
    EXPECT_TRUE(out->ok);
  }
}

}  // namespace
}  // namespace zarnu::commands
