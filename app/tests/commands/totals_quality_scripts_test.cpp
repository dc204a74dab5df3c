// Totals, the quality bars and the date plan through the command runner, on generated files.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

class AnalysisScripts : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    std::ofstream(path) << text;
    return path;
  }
  // The replies to `more`, run after opening the file and waiting for its load and scan.
  std::vector<json> after_open(const std::filesystem::path& path, const std::vector<std::string>& more) {
    std::vector<std::string> lines = {cmd("pick_open", {{"options", json::object()}}),
                                      cmd("open_file", {{"path", path.string()}}), WAIT};
    const std::size_t skip = lines.size();
    lines.insert(lines.end(), more.begin(), more.end());
    auto r = cli.run(lines, json::array({path.string()}));
    EXPECT_EQ(r.replies.size(), lines.size()) << r.errors;
    std::vector<json> out;
    for (std::size_t i = skip; i < r.replies.size(); ++i) {
      out.push_back(r.replies[i]);
      raw.push_back(r.lines[i]);
    }
    out.resize(more.size());
    raw.resize(more.size());
    return out;
  }
  // The keys of reply i's answer, in the order written.
  std::vector<std::string> keys(std::size_t i) const {
    std::vector<std::string> out;
    const auto reply = nlohmann::ordered_json::parse(raw.at(i));
    for (const auto& [key, value] : reply["ok"].items()) out.push_back(key);
    return out;
  }
  static std::string filter(const std::string& col, const std::string& kind, const std::string& value) {
    return op({{"type", "filter"}, {"col", col}, {"kind", kind}, {"value", value}});
  }
  static std::string totals(const std::string& col) { return cmd("column_totals", {{"col", col}}); }
  static std::string row(const json& cols, const std::string& agg = "sum") {
    return cmd("totals_row", {{"cols", cols}, {"agg", agg}});
  }
  static std::string quality(const json& cols) { return cmd("column_quality", {{"cols", cols}}); }
  static std::string plan(const std::string& col, const json& reading, const std::string& pattern) {
    return cmd("date_plan", {{"col", col}, {"reading", reading}, {"pattern", pattern}});
  }
  testing::CliRunner cli;
  std::vector<std::string> raw;  // the replies to `more` as written
};

TEST_F(AnalysisScripts, ColumnTotalsReadMoneyAndSkipWhatIsNoNumber) {
  const auto csv = file("money.csv",
                        "v,blank,g\n\"$1,200.50\",,a\n300,,a\nabc,,a\n,,a\n(25),,b\n\"1,20\",,b\nNaN,,b\nInf,,b\n");
  auto r = after_open(csv, {totals("v"), totals("blank"), filter("v", "one_of", "300"), WAIT, totals("v"),
                            filter("g", "equals", "a"), WAIT, totals("g"), totals("nope")});
  // $1,200.50, 300 and (25) are numbers; abc, 1,20 (not grouped in threes), NaN and Inf are filled but not.
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  EXPECT_EQ(r[0]["ok"]["count"], 7);
  EXPECT_EQ(r[0]["ok"]["numeric"], 3);
  EXPECT_DOUBLE_EQ(r[0]["ok"]["sum"].get<double>(), 1475.5);
  EXPECT_DOUBLE_EQ(r[0]["ok"]["avg"].get<double>(), 1475.5 / 3);
  EXPECT_EQ(keys(0), (std::vector<std::string>{"count", "numeric", "sum", "avg"}));
  EXPECT_EQ(r[1], json::parse(R"({"ok":{"count":0,"numeric":0,"sum":null,"avg":null}})"));
  // A pick of values on the column itself narrows the status line.
  EXPECT_EQ(r[4], json::parse(R"({"ok":{"count":1,"numeric":1,"sum":300.0,"avg":300.0}})"));
  EXPECT_EQ(r[7], json::parse(R"({"ok":{"count":1,"numeric":0,"sum":null,"avg":null}})"));
  EXPECT_EQ(r[8], json({{"err", "This file has no column called 'nope'"}}));
}

TEST_F(AnalysisScripts, TheTotalsRowTakesTheScannedNumericColumnsAndLiftsTheirPicks) {
  // order_id: numbers, but an identifier; amount: money; qty: 1 to 40; mostly: numbers but every tenth "n/a".
  std::string text = "order_id,amount,qty,city,mostly,day\n";
  for (int i = 0; i < 40; ++i)
    text += std::to_string(1000 + i) + "," + (i % 2 == 0 ? "\"$1,200.50\"" : "(25)") + "," + std::to_string(i + 1) + "," +
            (i % 2 == 0 ? "Oslo" : "Rome") + "," + (i % 10 == 0 ? "n/a" : std::to_string(i + 1)) + ",2024-01-" +
            std::to_string(10 + i % 19) + "\n";
  const auto csv = file("sales.csv", text);
  auto r = after_open(csv, {row(json::array()), row(json::array(), "count"), row(json::array(), "max"),
                            op({{"type", "rename_column"}, {"col", "qty"}, {"to", "quantity"}}), WAIT,
                            row(json::array({"quantity", "city", "quantity"}), "avg"),
                            filter("quantity", "one_of", "5"), filter("amount", "one_of", "(25)"), WAIT,
                            row(json::array({"quantity", "amount"})), row(json::array()), row(json::array({"quantity"})),
                            filter("quantity", "lt", "10"), filter("city", "one_of", "Oslo"), WAIT,
                            row(json::array({"quantity", "amount"})), row(json::array({"quantity", "nope"}))});
  EXPECT_EQ(r[0], json::parse(R"({"ok":[["amount",23510.0],["qty",820.0],["mostly",756.0]]})"));
  EXPECT_EQ(r[1], r[0]) << "an unknown word sums";
  EXPECT_EQ(r[2], json::parse(R"({"ok":[["amount",1200.5],["qty",40.0],["mostly",40.0]]})"));
  // Asked by the shown name, answered by the underlying one; a column without numbers totals null.
  EXPECT_EQ(r[5], json::parse(R"({"ok":[["qty",20.5],["city",null],["qty",20.5]]})"));
  // Picks on the listed columns do not narrow the row, nor do they when the scan lists the columns.
  EXPECT_EQ(r[9], json::parse(R"({"ok":[["qty",820.0],["amount",23510.0]]})"));
  EXPECT_EQ(r[10], r[0]);
  // The pick on amount stays for a row that lists only qty: the rows of (25), qty 2, 4, ..., 40.
  EXPECT_EQ(r[11], json::parse(R"({"ok":[["qty",420.0]]})"));
  // A filter of another kind narrows it, and so does a pick on a column not listed: qty 1, 3, 5, 7, 9.
  EXPECT_EQ(r[15], json::parse(R"({"ok":[["qty",25.0],["amount",6002.5]]})"));
  EXPECT_EQ(r[16], json({{"err", "This file has no column called 'nope'"}}));
}

TEST_F(AnalysisScripts, QualityBarsCountTheFirstSixtyShownUnmaskedColumns) {
  std::string head;
  for (int c = 0; c < 70; ++c) head += (c ? ",n" : "n") + std::to_string(c);
  std::string text = head + "\n";
  for (int i = 0; i < 5; ++i) {
    for (int c = 0; c < 70; ++c) text += (c ? "," : "") + std::to_string(i * c);
    text += "\n";
  }
  json asked = json::array();
  for (int c = 69; c >= 0; --c) asked.push_back("n" + std::to_string(c));
  auto r = after_open(file("wide.csv", text), {quality(asked)});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  ASSERT_EQ(r[0]["ok"].size(), 60u);
  EXPECT_EQ(r[0]["ok"][0], json::parse(R"({"col":"n69","total":5,"blank":0,"bad":0})"));
  EXPECT_EQ(r[0]["ok"][59]["col"], "n10") << "in request order";
}

TEST_F(AnalysisScripts, QualityBarsLeaveOutMaskedDroppedAndUnknownColumnsAndAnswerShownNames) {
  std::filesystem::create_directories(cli.data());
  std::ofstream(cli.data() / "redaction-policy.json") << R"({"columns": ["secret*"], "mode": "last4"})";
  // note: text filled in 39 rows of 40; sparse: text in 30; label: text with two stray spaces.
  std::string text = "note,sparse,secret_code,email,gone,label\n";
  for (int i = 0; i < 40; ++i)
    text += std::string(i == 7 ? "" : "fine") + "," + (i < 30 ? "word" : "") + ",code" + std::to_string(i) + ",a" +
            std::to_string(i) + "@example.com,x," + (i < 2 ? " spaced" : "plain") + "\n";
  auto r = after_open(file("people.csv", text),
                      {op({{"type", "mask"}, {"col", "email"}, {"mode", "full"}}), op({{"type", "drop_column"}, {"col", "gone"}}),
                       op({{"type", "rename_column"}, {"col", "label"}, {"to", "title"}}), WAIT,
                       quality({"title", "note", "secret_code", "email", "gone", "nope", "sparse", "title"}),
                       quality(json::array())});
  ASSERT_TRUE(r[4].contains("ok")) << r[4];
  EXPECT_EQ(r[4]["ok"], json::parse(R"([{"col":"title","total":40,"blank":0,"bad":2},)"
                                    // Nearly full text: its one blank is a cell to fix.
                                    R"({"col":"note","total":40,"blank":0,"bad":1},)"
                                    R"({"col":"sparse","total":40,"blank":10,"bad":0},)"
                                    R"({"col":"title","total":40,"blank":0,"bad":2}])"));
  EXPECT_EQ(r[5], json({{"ok", json::array()}}));
}

TEST_F(AnalysisScripts, DatePlanReadsSlashedDatesAndWritesThePatternAndEveryPreset) {
  const auto csv = file("dates.csv",
                        "d,both,amb,hidden\n13/04/2026,04/13/2026,03/04/2026,x\n03/04/2026,13/04/2026,05/06/2026,y\n"
                        "soon,,07/08/2026,z\n");
  auto r = after_open(csv, {plan("d", nullptr, "%Y-%m-%d"), plan("d", "mdy", "%d/%m/%Y"), plan("d", nullptr, "%d/%m/%Y"),
                            plan("both", nullptr, "%Y-%m-%d"), plan("both", "mdy", "%Y-%m-%d"),
                            plan("amb", "DMY", "%Y-%m-%d"), plan("amb", "mdy", "%Q"),
                            op({{"type", "drop_column"}, {"col", "hidden"}}), WAIT, plan("hidden", nullptr, "%Y-%m-%d")});
  const json& d = r[0]["ok"];
  ASSERT_TRUE(d.is_object()) << r[0];
  EXPECT_EQ(keys(0), (std::vector<std::string>{"col", "reading", "reading_word", "must_choose", "chosen", "day_first",
                                               "month_first", "ambiguous", "filled", "unreadable", "changes", "says",
                                               "unreadable_says", "from", "example", "pattern", "sorts_as_text",
                                               "error", "presets"}));
  EXPECT_EQ(d["col"], "d");
  EXPECT_EQ(d["reading"], "dmy");
  EXPECT_EQ(d["reading_word"], "day/month/year");
  EXPECT_EQ(d["must_choose"], false);
  EXPECT_EQ(d["chosen"], false);
  EXPECT_EQ(d["day_first"], 1);
  EXPECT_EQ(d["month_first"], 0);
  EXPECT_EQ(d["ambiguous"], 1);
  EXPECT_EQ(d["filled"], 3);
  EXPECT_EQ(d["unreadable"], 1);  // soon
  EXPECT_NE(d["unreadable_says"], "");
  EXPECT_EQ(d["changes"], 2);
  EXPECT_EQ(d["from"], "13/04/2026");
  EXPECT_EQ(d["example"], "2026-04-13");
  EXPECT_EQ(d["pattern"], "%Y-%m-%d");
  EXPECT_EQ(d["sorts_as_text"], false);
  EXPECT_EQ(d["error"], nullptr);
  ASSERT_EQ(d["presets"].size(), 8u);
  EXPECT_EQ(nlohmann::ordered_json::parse(raw[0])["ok"]["presets"][0].dump(),
            R"({"id":"iso","pattern":"%Y-%m-%d","note":"ISO, sorts correctly","sample":"2026-09-10",)"
            R"("example":"2026-04-13","sorts_as_text":false})");
  EXPECT_EQ(d["presets"][3]["example"], "13 Apr 2026");
  EXPECT_EQ(d["presets"][6]["id"], "clock12");
  EXPECT_EQ(d["presets"][6]["sorts_as_text"], true);

  // A chosen reading is marked and used: read month first, 03/04/2026 is the 4th of March and changes when written
  // day first, which it does not when the data's own reading stands; the data's verdict stays.
  const json& d_mdy = r[1]["ok"];
  ASSERT_TRUE(d_mdy.is_object()) << r[1];
  EXPECT_EQ(d_mdy["reading"], "mdy");
  EXPECT_EQ(d_mdy["reading_word"], "month/day/year");
  EXPECT_EQ(d_mdy["chosen"], true);
  EXPECT_EQ(d_mdy["must_choose"], false);
  EXPECT_EQ(d_mdy["changes"], 1);
  EXPECT_EQ(d_mdy["sorts_as_text"], true);
  EXPECT_EQ(r[2]["ok"]["changes"], 0);
  EXPECT_EQ(r[2]["ok"]["chosen"], false);

  const json& both = r[3]["ok"];
  EXPECT_EQ(both["must_choose"], true);
  EXPECT_EQ(both["reading"], "dmy");
  EXPECT_EQ(both["filled"], 2);
  EXPECT_TRUE(both["says"].get<std::string>().starts_with("This column is written both ways:")) << both["says"];
  const json& both_mdy = r[4]["ok"];
  EXPECT_EQ(both_mdy["must_choose"], true);
  EXPECT_EQ(both_mdy["chosen"], true);
  EXPECT_EQ(both_mdy["reading_word"], "month/day/year");

  // Only ambiguous dates: the user must choose; "DMY" is no choice.
  const json& amb = r[5]["ok"];
  EXPECT_EQ(amb["must_choose"], true);
  EXPECT_EQ(amb["chosen"], false);
  EXPECT_EQ(amb["reading"], "dmy");
  EXPECT_EQ(amb["ambiguous"], 3);
  EXPECT_EQ(amb["example"], "2026-04-03");

  // A pattern that cannot be used is told in the reply, and the presets are still all there, read month first.
  const json& bad = r[6]["ok"];
  ASSERT_TRUE(bad.is_object()) << r[6];
  EXPECT_TRUE(bad["error"].is_string() && !bad["error"].get<std::string>().empty()) << bad["error"];
  EXPECT_EQ(bad["changes"], 0);
  EXPECT_EQ(bad["example"], "");
  EXPECT_EQ(bad["pattern"], "%Q");
  ASSERT_EQ(bad["presets"].size(), 8u);
  EXPECT_EQ(bad["presets"][0]["example"], "2026-03-04");
  EXPECT_EQ(bad["presets"][7]["id"], "iso_stamp");

  EXPECT_EQ(r[9], json({{"err", "This file has no column called 'hidden'"}}));
}

TEST_F(AnalysisScripts, NoFileAndAFileStillLoading) {
  std::string text = "a,b\n";
  for (int i = 0; i < 1'500'000; ++i) text += std::to_string(i) + ",some text here\n";
  const auto big = file("big.csv", text);
  const std::vector<std::string> asks = {totals("a"), row(json::array()), quality({"a"}), plan("a", nullptr, "%Y")};
  std::vector<std::string> lines = asks;
  lines.insert(lines.end(), {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", big.string()}})});
  lines.insert(lines.end(), asks.begin(), asks.end());
  auto r = cli.run(lines, json::array({big.string()}));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  for (std::size_t i = 0; i < asks.size(); ++i) {
    EXPECT_EQ(r.replies[i], json({{"err", "Open a file first."}})) << asks[i];
    EXPECT_EQ(r.replies[asks.size() + 2 + i], json({{"err", "Still reading the file. Try again in a moment."}})) << asks[i];
  }
}

}  // namespace
}  // namespace zarnu::commands
