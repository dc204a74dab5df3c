/*
 * Pins the JSON text that to_text gives for the reply records, so that a renamed, moved or dropped
 * key fails a test. The records are filled by position, which makes the order of fields in each
 * struct matter here too. Each table turns its records into text while it is being built, and the
 * loop after it only compares. The first test covers tabs, filters, rows, searches and the like,
 * the second the ask box and the console.
 */
#include "replies/records.hpp"

#include "replies/reject_row.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zarnu::replies {
namespace {

// Hand-written texts: every key, in order, null where a value is absent.
TEST(Records, WriteExactlyTheirKeysInOrder) {
  // JSON has no number for NaN or infinity. The GroupOut cases below show both written as null,
  // the same as a value that is absent.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string written, expected;
  };
  // Large numbers must come out digit by digit: 1125899906842624 is two to the 50th, too big for
  // 32 bits, and 4294967295 is the largest unsigned 32-bit value, which a signed one would turn
  // into -1. The filter value is split after \x01 because a hex escape takes in every hex digit
  // that follows, and the b is one. Widths are written as pairs in arrays, not as an object, which
  // keeps their order.
  const Case cases[] = {
      {to_text(TabOut{2, "sales.csv", "/d/sales.csv", true, 10, true, 3, 4}),
       R"({"id":2,"name":"sales.csv","path":"/d/sales.csv","stale":true,"rows":10,"active":true,"steps":3,"current":4})"},
      {to_text(TabOut{0, "Untitled", std::nullopt, false, 0, false, 0, 0}),
       R"({"id":0,"name":"Untitled","path":null,"stale":false,"rows":0,"active":false,"steps":0,"current":0})"},
      {to_text(RogueOut{"amount", 50, 2}), R"({"col":"amount","filled":50,"bad":2})"},
      {to_text(FilterOut{"city", "one_of",
                         "a\x01"
                         "b",
                         "town"}),
       R"({"col":"city","kind":"one_of","value":"a\u0001b","shown":"town"})"},
      {to_text(SortOut{"when", true, "when"}), R"({"col":"when","desc":true,"shown":"when"})"},
      {to_text(PaintOut{7, std::nullopt, "red"}), R"({"rid":7,"col":null,"tone":"red"})"},
      {to_text(PaintOut{7, "name", "red"}), R"({"rid":7,"col":"name","tone":"red"})"},
      {to_text(MaskedOut{"ssn", "hash"}), R"({"col":"ssn","mode":"hash"})"},
      {to_text(RowOut{1125899906842624, {"a", "", "say \"hi\""}}),
       R"({"rid":1125899906842624,"cells":["a","","say \"hi\""]})"},
      {to_text(RowOut{3, {}}), R"({"rid":3,"cells":[]})"},
      {to_text(FindOut{5, 9, 1, true}), R"({"pos":5,"rid":9,"col":1,"wrapped":true})"},
      {to_text(FillDownOut{3, "increment", "-1", 4294967295u}),
       R"({"rows":3,"mode":"increment","value":"-1","node":4294967295})"},
      {to_text(SearchHit{0, "name", 12, "Ann", false}),
       R"({"col":0,"column":"name","pos":12,"text":"Ann","exact":false})"},
      {to_text(SearchFile{1, "b.csv", {SearchHit{2, "c", 3, "x", true}}, true}),
       R"({"tab":1,"file":"b.csv","hits":[{"col":2,"column":"c","pos":3,"text":"x","exact":true}],"capped":true})"},
      {to_text(TabApplyOut{2, "a.csv", std::nullopt}), R"({"id":2,"name":"a.csv","error":null})"},
      {to_text(TabApplyOut{3, "b.csv", "This file has no column called 'x'"}),
       R"({"id":3,"name":"b.csv","error":"This file has no column called 'x'"})"},
      {to_text(GroupOut{"", 4, std::nullopt}), R"({"key":"","count":4,"value":null})"},
      {to_text(GroupOut{"n", 4, nan}), R"({"key":"n","count":4,"value":null})"},
      {to_text(GroupOut{"i", 4, -inf}), R"({"key":"i","count":4,"value":null})"},
      {to_text(GroupOut{"k", 4, 2.5}), R"({"key":"k","count":4,"value":2.5})"},
      {to_text(LoadOut{"/d/a.csv", {{"name", 120}, {"x", 4294967295u}}, std::nullopt}),
       R"({"file":"/d/a.csv","widths":[["name",120],["x",4294967295]],"warning":null})"},
      {to_text(RejectRow{12, "b", "TOO MANY COLUMNS", "1,2,3", "This line has more values than there are columns."}),
       R"({"line":12,"column":"b","kind":"TOO MANY COLUMNS","text":"1,2,3","why":"This line has more values than there are columns."})"},
      {to_text(std::vector<MaskedOut>{{"a", "full"}, {"b", "last4"}}),
       R"([{"col":"a","mode":"full"},{"col":"b","mode":"last4"}])"},
  };
  // EXPECT_EQ goes on after a mismatch, so one run shows every record that differs.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace zarnu::replies

namespace zarnu::replies {
namespace {

// The ask box's and the console's replies: every key in order, null where absent, `more` only when not empty.
TEST(AskRecords, WriteTheirKeysInOrderAndMoreOnlyWhenNotEmpty) {
  // said sets only the text and the ok flag, as the first case shows: its five other keys are null
  // and `more` is missing altogether. The lines below fill each of those fields, so that the
  // second case has a value under every top-level key.
  AskOut full = AskOut::said("Here.", true);
  full.node = 3;
  // The chart is present but its measure is not, so null has to be written inside a nested record
  // as well.
  full.chart = AskChartOut{"region", std::nullopt, "count", "bar", "city"};
  full.ui = UiOut{"open", "sql\tx"};
  full.sql = "SELECT 1";
  // The first row holds one empty cell, which stays an empty text and does not become null.
  full.table = QueryResult{{"a"}, {{""}, {"x"}}, true, 12};
  full.more = {UiOut{"search", "Leeds"}};
  struct Case {
    std::string written, expected;
  };
  // A QueryResult with nothing in it still writes its two lists as [], so a reader can loop over
  // them without a null check. In a suggestion, `blocked` carries the reason as text, and null
  // when there is none.
  const Case cases[] = {
      {to_text(AskOut::said("No.", false)),
       R"({"say":"No.","ok":false,"node":null,"chart":null,"ui":null,"sql":null,"table":null})"},
      {to_text(full),
       R"({"say":"Here.","ok":true,"node":3,)"
       R"("chart":{"col":"region","measure":null,"agg":"count","kind":"bar","split":"city"},)"
       R"("ui":{"kind":"open","value":"sql\tx"},"sql":"SELECT 1",)"
       R"("table":{"cols":["a"],"rows":[[""],["x"]],"truncated":true,"ms":12},)"
       R"("more":[{"kind":"search","value":"Leeds"}]})"},
      {to_text(AskChartOut{"a", "b", "sum", "line", std::nullopt}),
       R"({"col":"a","measure":"b","agg":"sum","kind":"line","split":null})"},
      {to_text(QueryResult{}), R"({"cols":[],"rows":[],"truncated":false,"ms":0})"},
      {to_text(SqlSuggestion{"SELECT 1;", std::nullopt, 4}), R"({"sql":"SELECT 1;","blocked":null,"ms":4})"},
      {to_text(SqlSuggestion{"PRAGMA x;", "Only SELECT queries can run.", 0}),
       R"({"sql":"PRAGMA x;","blocked":"Only SELECT queries can run.","ms":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace zarnu::replies
