// The model's query answers, the column facts and the duplicate-row answers over real tabs, with scripted models.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/ask_facts.hpp"
#include "commands/bodies.hpp"
#include "commands/duplicates.hpp"
#include "commands/sql_answers.hpp"
#include "commands/view.hpp"
#include "commands/view_support.hpp"
#include "llm/scripted.hpp"
#include "nl/schema.hpp"

namespace zarnu::commands {
namespace {

using test::eventually;

// A loaded tab whose `data` is the select (which must give "__rid"), with those headers.
Tab tab_of(std::uint64_t number, const std::string& select, std::vector<std::string> headers, std::uint64_t rows) {
  // Builds a tab as if a file had just finished loading, without reading one. The select is stored
  // as table t with the view `data` over it, and the load state is set straight to Done. The
  // checks here use EXPECT because the ASSERT macros cannot be used in a function that returns a
  // value.
  test::work_root();
  Tab tab;
  tab.number = number;
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec("CREATE TABLE t AS " + select + "; CREATE VIEW data AS SELECT * FROM t;");
  EXPECT_TRUE(made) << made.error();
  tab.conn = std::move(*con);
  // The headers are copied into the load state before the next line moves them into the tab.
  // Swapping the two lines would leave Done with no headers.
  tab.load->value.state = Ingest::Done{headers, rows};
  tab.headers = std::move(headers);
  return tab;
}

// Staff: department (4 values), salary (numbers), city (3 values), 40 rows.
const char* STAFF =
    "SELECT i::BIGINT AS __rid, (['Sales','Ops','IT','HR'])[i % 4 + 1] AS department, (1000 + i * 10)::VARCHAR AS "
    "salary, (['Leeds','York','Hull'])[i % 3 + 1] AS city FROM range(40) r(i)";

// Application state holding one loaded staff tab. Its number is 7 while its index is 0, so mixing
// up the two would show. Salaries are stored as text and run from 1000 to 1390 in tens.
struct Staffed {
  AppState st{support::test_env()};
  Staffed() {
    // Clearing first makes sure the staff tab is the one at index 0, which tab() and the current
    // index rely on.
    st.tabs.tabs.clear();
    st.tabs.tabs.push_back(tab_of(7, STAFF, {"department", "salary", "city"}, 40));
    st.tabs.next_id = 7;
    st.tabs.current = 0;
  }
  Tab& tab() { return st.tabs.tabs[0]; }
  std::string relation() {
    // The state's mutex is held while the view's SQL is worked out, and the caller gets a string
    // of its own that it can use after the lock is gone.
    std::lock_guard lock(st.mutex);
    auto rel = view_relation(tab());
    EXPECT_TRUE(rel) << rel.error().text;
    return rel ? rel->sql : "";
  }
  // Another connection to the same in-memory database, so it sees the tab's `data` view while the
  // tab keeps its own connection.
  engine::Connection second() {
    auto con = tab().conn->share();
    EXPECT_TRUE(con) << con.error();
    return std::move(*con);
  }
};

// Keeps just the model and drops the handle to its forward pass. A test that wants to read the
// prompts calls scripted::spelt itself.
std::optional<llm::Llm> spelt_model(const std::vector<std::string>& replies) {
  return std::optional<llm::Llm>(scripted::spelt(replies).model);
}

// Each stage clears the condition reported before it, so the order of the checks in ask_facts is
// seen one message at a time: loading, then no visible columns, then, once the connection is gone,
// no open file.
TEST(AskFacts, FailInOrderAndCarryTheTabAndItsVisibleColumns) {
  Staffed s;
  {
    std::lock_guard slot(s.tab().load->mutex);
    s.tab().load->value.state = Ingest::Running{};
  }
  s.tab().timeline.apply(state::Op::DropColumn{"department"});
  // This node, with two columns dropped, is remembered so that the test can step back to it after
  // the third drop has hidden everything.
  const std::uint32_t city_only = s.tab().timeline.apply(state::Op::DropColumn{"salary"});
  s.tab().timeline.apply(state::Op::DropColumn{"city"});
  // Loading is reported before the lack of visible columns.
  EXPECT_EQ(ask_facts(s.st).error().text, "Still reading the file. Try again in a moment.");
  {
    std::lock_guard slot(s.tab().load->mutex);
    s.tab().load->value.state = Ingest::Done{{"department", "salary", "city"}, 40};
  }
  EXPECT_EQ(ask_facts(s.st).error().text, "No columns are showing. Show at least one column first.");
  // Moving the timeline back undoes the last drop, leaving city alone visible. The facts still
  // list all three headers and still count the hidden salary column as numeric.
  s.tab().timeline.current = city_only;
  auto facts = ask_facts(s.st);
  ASSERT_TRUE(facts) << facts.error().text;
  EXPECT_EQ(facts->cols, std::vector<std::string>{"city"});
  EXPECT_EQ(facts->headers, (std::vector<std::string>{"department", "salary", "city"}));
  EXPECT_EQ(facts->tab, 7u);
  EXPECT_EQ(facts->rows, 40u);
  EXPECT_TRUE(facts->kinds.number_cols.contains("salary"));
  // No category values yet: they are gathered by category_values_for, not by ask_facts.
  EXPECT_FALSE(facts->values);

  s.tab().conn.reset();
  EXPECT_EQ(ask_facts(s.st).error().text, "Open a file first.");
}

TEST(AskFacts, CategoryValuesAreGatheredOnceAndMaskedOnesNeverLeaveTheCache) {
  Staffed s;
  auto facts = ask_facts(s.st);
  ASSERT_TRUE(facts) << facts.error().text;
  auto values = category_values_for(s.st, *facts);
  ASSERT_TRUE(values) << values.error().text;
  ASSERT_TRUE(values->contains("city"));
  // The first call stores what it gathered on the tab, which is where later requests find it.
  ASSERT_TRUE(s.tab().category_values);
  EXPECT_EQ(*s.tab().category_values, *values);

  // A second request finds them cached: a changed cache is what it answers.
  (*s.tab().category_values)["city"] = {"Cached"};
  auto again = ask_facts(s.st);
  ASSERT_TRUE(again && again->values);
  EXPECT_EQ(category_values_for(s.st, *again)->at("city"), std::vector<std::string>{"Cached"});
  (*s.tab().category_values)["city"] = values->at("city");

  // A column masked after the values were cached is left out of the schema and the description.
  s.tab().timeline.apply(state::Op::Mask{"city", "full"});
  auto masked = ask_facts(s.st);
  ASSERT_TRUE(masked);
  EXPECT_TRUE(masked->masked.contains("city"));
  const nl::Schema schema = ask_schema(*masked, *category_values_for(s.st, *masked), true);
  EXPECT_FALSE(schema.values.contains("city"));
  EXPECT_TRUE(schema.values.contains("department"));
  const std::string said = describe_file(schema, 40);
  EXPECT_EQ(said.find("Leeds"), std::string::npos) << said;
  EXPECT_NE(said.find("department holds "), std::string::npos) << said;

  // Nor do they reach the model's prompt.
  auto spelt = scripted::spelt({"SELECT city FROM view;"});
  // The raw pointer is taken before the model is moved into the state. The model still owns the
  // pass, so the pointer stays good as long as that model lives.
  llm::Spelled* forward = spelt.forward;
  s.st.tabs.llm.emplace(std::move(spelt.model));
  auto written = sql_from_text("count by city", s.st);
  ASSERT_TRUE(written) << written.error().text;
  ASSERT_EQ(forward->prompts().size(), 1u);
  // The pass records token numbers, so the prompt is decoded back to text before searching it.
  // Finding Sales there proves that values are sent at all, which gives the absence of Leeds its
  // meaning.
  const std::string prompt = scripted::tiny_tokenizer().decode(forward->prompts()[0]);
  EXPECT_EQ(prompt.find("Leeds"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Sales"), std::string::npos) << prompt;

  // A tab closed meanwhile gets nothing, and the answer still comes.
  AskFacts gone = std::move(*masked);
  // Both are needed to reach this path: cached values would be returned as they are, and tab
  // number 99 matches no open tab.
  gone.values.reset();
  gone.tab = 99;
  EXPECT_TRUE(category_values_for(s.st, gone));
}

TEST(AskFacts, AsSentenceAndTheDescriptionFollowTheirTables) {
  struct Case {
    std::string in, out;
  };
  // One run of closing punctuation is removed, then blanks, then a full stop is added. In "fine;
  // ." the blank ends the run, so the semicolon stays. Text with nothing left gives an empty
  // string rather than a lone full stop, and capitalising the sharp s yields two letters.
  for (const Case& c : {Case{"  no dates here;.  ", "No dates here."}, Case{"!!", ""}, Case{"fine; .", "Fine;."},
                        Case{"", ""}, Case{"ßig!", "SSig."}})
    EXPECT_EQ(as_sentence(c.in), c.out) << c.in;

  std::vector<std::string> cols;
  nl::NameSet numeric;
  for (int i = 1; i <= 12; ++i) {
    cols.push_back("n" + std::to_string(i));
    numeric.insert("n" + std::to_string(i));
  }
  cols.push_back("kind");
  // The lists are cut at different lengths: 8 of the 12 numeric columns are named, leaving "4
  // more", and 5 of the 7 values of kind, leaving "2 more". The name "price" is not a column, so
  // it is counted under Money but not named.
  nl::Schema schema = nl::Schema::make(cols, numeric)
                          .with_values({{"kind", {"a", "b", "c", "d", "e", "f", "g"}}, {"gone", {"x"}}})
                          .with_kinds({}, {"price", "n1"})
                          .with_ids({});
  EXPECT_EQ(describe_file(schema, 1234),
            "1,234 rows and 13 columns. Numbers: n1, n2, n3, n4, n5, n6, n7, n8 and 4 more. Money: n1 and 1 more. "
            "kind holds a, b, c, d, e, and 2 more. gone holds x.");
}

// One row with one column is read out as name and value, while one row with two columns is merely
// counted. An empty expected sentence marks a query that must be refused, here because it calls a
// table function. The last query joins 40 rows with themselves, giving 1600, of which 200 are kept
// and the table is marked as truncated.
TEST(SqlAnswer, SentencesForEachShapeOfResult) {
  Staffed s;
  const std::string rel = s.relation();
  auto con = s.second();
  struct Case {
    std::string sql, say;
    std::size_t rows;
    bool truncated;
  };
  const Case cases[] = {
      {"SELECT 1234 AS total FROM view LIMIT 1", "total: 1234", 1, false},
      {"SELECT department, city FROM view LIMIT 1", "1 row. Nothing in the file was changed.", 1, false},
      {"SELECT * FROM view WHERE city = 'Nowhere'", "No rows match that.", 0, false},
      {"SELECT city FROM view", "40 rows. Nothing in the file was changed.", 40, false},
      {"SELECT a.city FROM view a, view b, range(1)", "", 0, false},
      {"SELECT a.city FROM view a, view b", "Here are the first 200 rows. Nothing in the file was changed.", 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto out = sql_answer(con, rel, c.sql);
    if (c.say.empty()) {
      EXPECT_FALSE(out);
      continue;
    }
    ASSERT_TRUE(out);
    EXPECT_EQ(out->say, c.say);
    EXPECT_TRUE(out->ok);
    EXPECT_EQ(out->sql, c.sql);
    ASSERT_TRUE(out->table);
    EXPECT_EQ(out->table->rows.size(), c.rows);
    EXPECT_EQ(out->table->truncated, c.truncated);
  }
  // The reserved columns are not part of "view"; the data table is never reached.
  EXPECT_FALSE(sql_answer(con, rel, "SELECT __rid FROM view"));
  EXPECT_FALSE(sql_answer(con, rel, "SELECT * FROM data"));
}

TEST(SqlAnswer, TheGroupByMendFollowsTheEnginesErrorsAtMostThreeTimes) {
  Staffed s;
  auto con = s.second();
  // city is selected but not grouped, which the engine rejects. The mend drops the column it
  // complains about and tries again, leaving one row for each of the four departments.
  auto mended = sql_answer(con, s.relation(), "SELECT department, city, count(*) AS n FROM view GROUP BY department");
  ASSERT_TRUE(mended);
  ASSERT_TRUE(mended->sql);
  EXPECT_EQ(mended->sql->find("city"), std::string::npos) << *mended->sql;
  EXPECT_EQ(mended->table->cols, (std::vector<std::string>{"department", "n"}));
  EXPECT_EQ(mended->table->rows.size(), 4u);

  auto wide = tab_of(2,
                     "SELECT i::BIGINT AS __rid, 'a' AS alpha, 'b' AS bravo, 'c' AS charlie, 'd' AS delta, 'e' AS echo "
                     "FROM range(3) r(i)",
                     {"alpha", "bravo", "charlie", "delta", "echo"}, 3);
  auto wide_con = wide.conn->share();
  ASSERT_TRUE(wide_con);
  // Three columns are ungrouped here, so three mends are just enough. The query after it adds
  // bravo as a fourth and fails.
  auto three =
      sql_answer(*wide_con, "data", "SELECT alpha, charlie, delta, echo, count(*) AS n FROM view GROUP BY alpha");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->table->cols, (std::vector<std::string>{"alpha", "n"}));
  EXPECT_FALSE(sql_answer(*wide_con, "data",
                          "SELECT alpha, bravo, charlie, delta, echo, count(*) AS n FROM view GROUP BY alpha"));
}

TEST(AnswerWithSql, TheRepliesInOrderAndTheMends) {
  Staffed s;
  const std::string rel = s.relation();
  auto con = s.second();
  const std::vector<std::string> cols = {"department", "salary", "city"};
  const nl::Schema schema = nl::Schema::make(cols, {"salary"}).with_values({{"city", {"Leeds", "York", "Hull"}}});
  std::optional<std::vector<nl::Intent>> plan;
  // Each call gets a new model with a single reply, and the plan is reset first, so what a check
  // sees in plan was written by that call and not by an earlier one.
  const auto ask = [&](const std::string& reply, const std::string& request) {
    auto model = spelt_model({reply});
    plan.reset();
    return answer_with_sql(model, con, rel, request, cols, schema, 40, plan, std::nullopt);
  };
  std::optional<llm::Llm> none;
  EXPECT_FALSE(answer_with_sql(none, con, rel, "what?", cols, schema, 40, plan, std::nullopt));

  auto asked = ask("-- ASK: Which city?", "how many?");
  ASSERT_TRUE(asked);
  EXPECT_EQ(replies::to_text(*asked),
            R"({"say":"Which city?","ok":true,"node":null,"chart":null,"ui":null,"sql":null,"table":null})");

  // A plan is handed back through the plan argument and the return value stays empty, which tells
  // the caller to run steps instead of showing an answer. An unknown action, as in the next reply,
  // gives a failed answer and no plan.
  EXPECT_FALSE(ask("-- DO\n{\"action\":\"sort\",\"col\":\"salary\",\"desc\":true}", "sort by salary"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, (std::vector<nl::Intent>{nl::Intent::Sort{"salary", true}}));
  auto bad_plan = ask("-- DO\n{\"action\":\"frobnicate\"}", "do it");
  ASSERT_TRUE(bad_plan);
  EXPECT_FALSE(bad_plan->ok);
  EXPECT_FALSE(plan);

  auto described = ask("-- DESCRIBE", "what is this file?");
  ASSERT_TRUE(described);
  EXPECT_EQ(described->say.rfind("40 rows and 3 columns. Numbers: salary.", 0), 0u) << described->say;

  auto refused = ask("-- CANNOT ANSWER: there are no dates", "when?");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->say, "I cannot answer that from this file: there are no dates.");
  EXPECT_FALSE(refused->ok);

  // Mended: STARTS WITH as a call and the bare numeric column read as a number under its own name.
  auto table = ask("SELECT city, salary FROM view WHERE city STARTS WITH 'Le' ORDER BY salary DESC LIMIT 2;",
                   "which Leeds salaries are highest?");
  ASSERT_TRUE(table);
  ASSERT_TRUE(table->sql);
  EXPECT_NE(table->sql->find("starts_with(city, 'Le')"), std::string::npos) << *table->sql;
  EXPECT_NE(table->sql->find("TRY_CAST(\"salary\" AS DOUBLE) AS \"salary\""), std::string::npos) << *table->sql;
  EXPECT_EQ(table->table->cols, (std::vector<std::string>{"city", "salary"}));
  // The decimal in "1390.0" shows that the text salary was read as a number. It comes from row 39,
  // the last of the Leeds rows and so the best paid.
  EXPECT_EQ(table->table->rows.front(), (std::vector<std::string>{"Leeds", "1390.0"}));

  // Not a question, and a plain filter: grid steps, no answer.
  EXPECT_FALSE(ask("SELECT * FROM view WHERE city = 'York';", "show rows where city is York"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, (std::vector<nl::Intent>{nl::Intent::Filter{"city", "equals", "York"}}));
  // Not a question but no plain filter: a table.
  auto grouped = ask("SELECT city, count(*) AS n FROM view GROUP BY city ORDER BY city;", "count rows by city");
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->table->rows.size(), 3u);

  // Refused by the guard, empty, or failing: no answer.
  EXPECT_FALSE(ask("SELECT * FROM data;", "what is in data?"));
  EXPECT_FALSE(ask("SELECT * FROM read_csv('/etc/passwd');", "what is there?"));
  EXPECT_FALSE(ask("", "what?"));
  EXPECT_FALSE(ask("SELECT nope FROM view;", "what is nope?"));
}

TEST(Duplicates, CountsAndListingsWithTheirTables) {
  AppState st{support::test_env()};
  // 100 rows of which 3 repeat an earlier one; row 7 alone twice more.
  auto tab = tab_of(1,
                    "SELECT i::BIGINT AS __rid, (CASE WHEN i >= 97 THEN 7 ELSE i END)::VARCHAR AS id, CASE WHEN i % 10 "
                    "= 0 THEN NULL ELSE 'e' || (i % 5) END AS email FROM range(100) r(i)",
                    {"id", "email"}, 100);
  auto con = tab.conn->share();
  ASSERT_TRUE(con);
  const std::string rel = "data";
  const std::vector<std::string> cols = {"id", "email"};
  // Just the listed columns are compared. Rows 97 to 99 take the id 7, so by id three rows repeat.
  // With email included row 97 alone would match row 7, since the other two have different emails.
  auto counted = duplicates_answer(*con, rel, {"id"}, std::nullopt, "count");
  ASSERT_TRUE(counted) << counted.error().text;
  EXPECT_EQ(counted->say,
            "3 rows repeat an earlier one exactly, so 97 of the 100 are different. Nothing in the file "
            "was changed.");
  EXPECT_FALSE(counted->table);
  auto listed = duplicates_answer(*con, rel, {"id"}, std::nullopt, "show");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->say,
            "3 rows repeat an earlier one exactly. Here are the 1 that repeat, with how often. Nothing "
            "in the file was changed; ask me to remove duplicates when you are ready.");
  ASSERT_TRUE(listed->table);
  EXPECT_EQ(listed->table->cols, (std::vector<std::string>{"id", "times_seen"}));
  // One entry stands for the whole group: row 7 and its three repeats make 4 sightings.
  EXPECT_EQ(listed->table->rows, (std::vector<std::vector<std::string>>{{"7", "4"}}));
  EXPECT_FALSE(listed->table->truncated);
  ASSERT_TRUE(listed->sql);
  // The query handed back names the view, not the relation it was given, so it can be run again in
  // the SQL console.
  EXPECT_NE(listed->sql->find("FROM view"), std::string::npos);

  // One column: NULL is one value of it; the label is the column's "value".
  auto email = duplicates_answer(*con, rel, cols, std::string("email"), "count");
  ASSERT_TRUE(email);
  EXPECT_EQ(email->say,
            "94 email values repeat an earlier one exactly, so 6 of the 100 are different. Nothing in "
            "the file was changed.");

  // The singular.
  auto one = tab_of(
      2, "SELECT i::BIGINT AS __rid, (CASE WHEN i = 4 THEN 3 ELSE i END)::VARCHAR AS id FROM range(5) r(i)", {"id"}, 5);
  auto one_con = one.conn->share();
  ASSERT_TRUE(one_con);
  EXPECT_EQ(duplicates_answer(*one_con, "data", {"id"}, std::nullopt, "count")->say,
            "1 row repeats an earlier one exactly, so 4 of the 5 are different. Nothing in the file was changed.");
  EXPECT_EQ(duplicates_answer(*one_con, "data", {"id"}, std::nullopt, "show")->say.rfind("1 row repeats an earlier", 0),
            0u);
  // The relation may be a bracketed select as well as a name. Leaving out id 3 removes both
  // copies, so 3 different rows remain.
  auto none = duplicates_answer(*one_con, "(SELECT * FROM data WHERE id <> '3')", {"id"}, std::nullopt, "show");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->say, "No row repeats: all 3 are different.");

  // More than 200 repeated combinations: cut at 200, and the sentence says so.
  auto many = tab_of(3, "SELECT i::BIGINT AS __rid, (i % 250)::VARCHAR AS id FROM range(500) r(i)", {"id"}, 500);
  auto many_con = many.conn->share();
  ASSERT_TRUE(many_con);
  auto cut = duplicates_answer(*many_con, "data", {"id"}, std::nullopt, "show");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->say,
            "250 rows repeat an earlier one exactly. Here are the first 200 that repeat, with how often. "
            "Nothing in the file was changed; ask me to remove duplicates when you are ready.");
  EXPECT_TRUE(cut->table->truncated);
  EXPECT_EQ(cut->table->rows.size(), 200u);

  EXPECT_FALSE(duplicates_answer(*many_con, "data", {"nope"}, std::nullopt, "count"));
}

TEST(SqlConsole, RunSqlWaitsForTheViewAndIsCancelledWithMemoryGivenBack) {
  Staffed s;
  s.tab().timeline.apply(state::Op::Sort{"salary", true});
  // Nothing has started the sorted view's build.
  EXPECT_EQ(run_sql("SELECT * FROM view", s.st).error().text, "Still preparing the view. Try again in a moment.");
  // Back at the start of the timeline there is no sort to build, so the view can be queried
  // straight away.
  s.tab().timeline.current = 0;

  auto ran = run_sql("SELECT city FROM view", s.st);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->rows.size(), 40u);

  // A long query the guard lets through (over the view alone: 40 rows six times over), cancelled once it runs.
  auto long_run = std::async(std::launch::async, [&] {
    return run_sql("SELECT count(*) FROM view a, view b, view c, view d, view e, view f "
                   "WHERE md5(a.city || b.city || c.city || d.city || e.city || f.city) = 'z'",
                   s.st);
  });
  // Cancelling before the request has registered itself would find nothing to stop, so the test
  // waits until it shows up as running.
  ASSERT_TRUE(eventually([&] { return !s.st.cancels.running().empty(); }));
  s.st.cancels.cancel("sql");
  auto stopped = long_run.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "cancelled");
  EXPECT_TRUE(s.st.cancels.running().empty());
}

// A pass that holds until the request's flag is set (a minute at most), as a long generation on the CPU would.
class Slow final : public llm::Forward {
 public:
  std::expected<void, Failure> run(std::span<const std::uint32_t>, std::uint32_t, std::vector<float>& out) override {
    // Counted before the wait, so that the test can tell a pass has begun while it is still being
    // held.
    ++passes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!stop_ || !stop_->load()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // One score for each token in the vocabulary, with token 70 the highest, gives the sampler a
    // valid result. The pass reports success even when stopped, so it is left to the caller to
    // notice the flag.
    out.assign(scripted::VOCABULARY, 0.0f);
    out[70] = 1.0f;
    return {};
  }
  void clear() override {}
  void cut(std::uint32_t) override {}
  void set_stop(const std::atomic<bool>* stop) override { stop_ = stop; }
  // Atomic because the test's thread reads it while the generating thread adds to it.
  std::atomic<int> passes{0};

 private:
  // Borrowed from the request, not owned. While it is null the pass waits out its full minute.
  const std::atomic<bool>* stop_ = nullptr;
};

TEST(SqlConsole, SqlFromTextIsCancelledAndTheModelGoesBack) {
  Staffed s;
  auto forward = std::make_unique<Slow>();
  Slow* slow = forward.get();
  auto model = llm::Llm::with_forward(scripted::tiny_tokenizer(), std::move(forward), 10);
  ASSERT_TRUE(model);
  s.st.tabs.llm.emplace(std::move(*model));
  auto writing = std::async(std::launch::async, [&] { return sql_from_text("total salary by city", s.st); });
  // Waiting for the first pass means that the cancel arrives in the middle of generation, when the
  // model has been taken out for use.
  ASSERT_TRUE(eventually([&] { return slow->passes > 0; }));
  s.st.cancels.cancel("sql");
  auto stopped = writing.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "cancelled");
  // Taken before looking at the model slot, which requests share. A cancelled request must put the
  // model back, or later ones would find none.
  std::lock_guard lock(s.st.mutex);
  EXPECT_TRUE(s.st.tabs.llm);
  EXPECT_TRUE(s.st.cancels.running().empty());
}

}  // namespace
}  // namespace zarnu::commands
