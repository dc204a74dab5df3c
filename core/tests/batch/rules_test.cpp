// The rule reader, the literals of the rule queries, and each rule word checked on a loaded file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/rules.hpp"
#include "batch/support.hpp"
#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "state/timeline.hpp"
#include "text/propagate.hpp"
#include "support/env.hpp"
#include "workspace/discard.hpp"

namespace zarnu::batch {
namespace {

// Runs the decoder through read_argument, so the error texts compared below are the ones that
// reader produces. The text must be well-formed JSON, because the parse throws on anything else
// before a rule is read.
std::expected<std::vector<Rule>, std::string> rules(const std::string& text) {
  return json::read_argument(nlohmann::json::parse(text), [](const json::Node& n) -> json::Result<std::vector<Rule>> {
    std::vector<Rule> out;
    ZARNU_PROPAGATE(json::decode(n, out));
    return out;
  });
}

// The object and the array form give the same Rule. An unknown key such as extra is ignored, and a
// value left out reads as the empty string in both forms.
TEST(BatchRules, ReadAsObjectsOrArrays) {
  auto read = rules(R"([{"col":"a","must":"unique","extra":1},["b","one_of","x,y"],["c","number"]])");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].value, "");
  EXPECT_EQ((*read)[1].value, "x,y");
  EXPECT_EQ((*read)[2].must, "number");

  // A key that is absent and a key set to null fail with different messages, and the texts are
  // compared whole.
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {R"([{"col":"a"}])", "missing field `must`"},
           {R"([{"col":"a","must":null}])", "invalid type: null, expected a string"},
           {R"([5])", "invalid type: integer `5`, expected struct Rule"},
           {R"({"col":"a"})", "invalid type: map, expected a sequence"}}) {
    auto bad = rules(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error(), error) << text;
  }
}

TEST(BatchRules, LiteralsAndSentences) {
  EXPECT_EQ(quoted("O'Brien"), "'O''Brien'");
  // The list is split at commas and each part is trimmed before it is quoted. Empty parts are
  // kept, so a,,b gives three literals and an empty text still gives one.
  EXPECT_EQ(good_sql(" Open , Closed"), "'Open', 'Closed'");
  EXPECT_EQ(good_sql("a,,b"), "'a', '', 'b'");
  EXPECT_EQ(good_sql(""), "''");
  EXPECT_EQ(rule_words(Rule{"state", "one_of", "Open, Closed"}), "state is not one of Open, Closed");
  EXPECT_EQ(rule_words(Rule{"code", "matches", "^[A-Z]+$"}), "code does not look like ^[A-Z]+$");
}

// Each test loads the same five rows into a working database of its own and keeps the headers as
// loaded, because check takes them as a separate argument.
class BatchCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto csv = test::csv(dir_, "t.csv",
                               "id,amount,state,day,code,who\n"
                               "a,12.5,Open,2024-01-02,AB,O'Brien\n"
                               "a,,Closed,,CD,x\n"
                               "b,n/a,open,soon,e1,\n"
                               ",7,Open,2024-02-30,,y\n"
                               ",8,Open,2024-03-01,ZZ,y\n");
    db_ = *support::test_env().session() / "batch-check.db";
    auto con = engine::open_db(support::test_env(), db_);
    ASSERT_TRUE(con) << con.error();
    con_.emplace(std::move(*con));
    auto rows = engine::ingest(*con_, csv);
    ASSERT_TRUE(rows) << rows.error();
    headers_ = *engine::table_columns(*con_);
  }
  // The connection goes first, so the database is no longer open through it when its file is
  // discarded.
  void TearDown() override {
    con_.reset();
    workspace::discard(support::test_env(), db_);
  }

  support::TempDir dir_;
  std::filesystem::path db_;
  std::optional<engine::Connection> con_;
  std::vector<std::string> headers_;
};

// Blank cells fail unique and not_blank but not the other words: the empty amount, day and code
// are missing from the counts below.
TEST_F(BatchCheck, EachRuleWordCountsItsFailingRows) {
  const std::vector<Rule> all{
      {"id", "unique", ""},             // a, a, b and two nulls: three beyond the first of each
      {"amount", "number", ""},         // n/a
      {"day", "date", ""},              // soon and 2024-02-30
      {"state", "one_of", "Open, Closed"},  // open
      {"code", "matches", "^[A-Z]{2}$"},    // e1
      {"who", "not_blank", ""},         // the empty cell
      {"who", "one_of", "O'Brien,x,y"},  // every value allowed
      {"state", "positive", ""},        // not a rule word: never tested
      {"nope", "not_blank", ""},
      {"code", "matches", "("},         // a pattern the engine refuses
  };
  // Ten rules give eight problems, in rule order: the passing one_of and the unknown word positive
  // add nothing. The 3 for id fits five rows less the two distinct ids a and b, both nulls
  // counting as repeats. A missing column and a check that could not finish carry a count of 0, so
  // a count of 0 does not mean that a rule passed.
  const std::vector<Problem> want{
      {"id", "id is repeated", 3},
      {"amount", "amount is not a number", 1},
      {"day", "day is not a date", 2},
      {"state", "state is not one of Open, Closed", 1},
      {"code", "code does not look like ^[A-Z]{2}$", 1},
      {"who", "who is empty", 1},
      {"nope", "there is no column called nope", 0},
      {"code", std::string(CHECK_INCOMPLETE), 0},
  };
  EXPECT_EQ(check(*con_, headers_, state::Timeline().view(), all), want);
  EXPECT_TRUE(check(*con_, headers_, state::Timeline().view(), {}).empty());
  // Whether a column exists is decided by the headers passed in: the table does have id, yet an
  // empty header list reports it as absent.
  EXPECT_EQ(check(*con_, {}, state::Timeline().view(), std::vector<Rule>{{"id", "unique", ""}}),
            (std::vector<Problem>{{"id", "there is no column called id", 0}}));
}

TEST_F(BatchCheck, ARenamedColumnIsCheckedUnderItsFileName) {
  state::Timeline timeline;
  // The rename lives in the timeline and the loaded table keeps amount. The rule on amount
  // therefore still finds its n/a cell, and the rule on the new name total finds no column.
  timeline.apply(state::Op{state::Op::RenameColumn{"amount", "total"}});
  const std::vector<Rule> both{{"amount", "number", ""}, {"total", "number", ""}};
  EXPECT_EQ(check(*con_, headers_, timeline.view(), both),
            (std::vector<Problem>{{"amount", "amount is not a number", 1},
                                  {"total", "there is no column called total", 0}}));
}

}  // namespace
}  // namespace zarnu::batch
