// Matching the key values of two open tabs that spell their vendors differently, through the command runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::WAIT;

// `left` and `other` are tab positions counted from 0 in the order the files were opened, not tab
// ids.
json match(std::uint64_t left, std::uint64_t other, const std::string& lk = "vendor",
           const std::string& rk = "vendor") {
  return {{"left", left}, {"other", other}, {"leftKey", lk}, {"rightKey", rk}};
}

class MatchScripts : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of its statement, so the text is fully written before
  // the path is returned. Reusing a name within one test overwrites the earlier file.
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    std::ofstream(path) << text;
    return path;
  }
  // A one-column file of the keys k0, k1, … of that many distinct values.
  std::filesystem::path keys(const std::string& name, std::size_t distinct) {
    std::string text = "key\n";
    for (std::size_t i = 0; i < distinct; ++i) text += "k" + std::to_string(i) + "\n";
    return file(name, text);
  }
  // Each file adds three lines: the pick, the open and a wait for loading. Two files make six, so
  // a test's own first command has index 6, which the tests take from `lines.size()` as `first`.
  std::vector<std::string> open_all(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> lines;
    for (const auto& path : paths)
      for (const auto& l : {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", path.string()}}),
                            std::string(WAIT)})
        lines.push_back(l);
    return lines;
  }
  // Holds one path for each `pick_open` line, in the same order as `open_all` writes them. A test
  // that adds another pick must append its path here as well.
  json answers(const std::vector<std::filesystem::path>& paths) {
    json out = json::array();
    for (const auto& p : paths) out.push_back(p.string());
    return out;
  }
  // The search for '-' starts at 6, just past "zarnu-", so "zarnu-3.duckdb" counts while a name
  // with a further dash, such as "zarnu-3-0.duckdb", does not. A folder that cannot be read ends
  // the walk and gives whatever was collected so far.
  std::set<std::string> result_databases() {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(cli.work(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("zarnu-") && name.ends_with(".duckdb") && name.find('-', 6) == std::string::npos)
        out.insert(name);
    }
    return out;
  }
  // Left rows: Acme Inc ×2 (tidy), Globex ×1 (exact), Initech Systems ×3 (a typo away), a blank and Umbrella (none).
  // The left has a column MATCH and the right one named amount, so the result's names must step aside.
  std::filesystem::path orders() {
    // The amounts 1 to 8 are unique, so a result row can be traced back to its left row by amount
    // alone.
    return file("orders.csv",
                "vendor,amount,MATCH\nAcme Inc,1,x\nGlobex,2,x\nInitech Systems,3,x\nAcme Inc,4,x\n,5,x\n"
                "Initech Systems,6,x\nUmbrella,7,x\nInitech Systems,8,x\n");
  }
  std::filesystem::path vendors() {
    // Globex stands three times with different cities, which lets a test see one left row
    // multiply. Hooli has no counterpart in the orders.
    return file("vendors.csv", "vendor,city,amount\nAcme Incorporated,Paris,10\nGlobex,Oslo,20\n"
                                       "Globex,Rome,30\nGlobex,Lima,40\nInitech Sytems,Bonn,50\nHooli,Nice,60\n");
  }
  testing::CliRunner cli;
};

TEST_F(MatchScripts, PreviewCountsLeftRowsAndSamplesCloseBeforeTidy) {
  const std::vector<std::filesystem::path> paths = {orders(), vendors()};
  auto lines = open_all(paths);
  const std::size_t first = lines.size();
  lines.push_back(cmd("match_preview", match(0, 1)));
  // The other way round: every right value of Globex is one left row, and Hooli matches nothing.
  lines.push_back(cmd("match_preview", match(1, 0)));
  auto r = cli.run(lines, answers(paths));
  // The replies are indexed by line number below, so a run that ended early must stop the test
  // here.
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  // Compares the raw reply line, which pins the order of the keys too, not just their values. The
  // four kinds cover every left row: 1 + 2 + 3 + 2 = 8.
  EXPECT_EQ(r.lines[first], R"({"ok":{"rows":8,"exact":1,"tidy":2,"close":3,"none":2,"samples":[)"
                            R"(["Initech Systems","Initech Sytems","close, check"],)"
                            R"(["Acme Inc","Acme Incorporated","same after tidying"]]}})");
  const json back = r.replies[first + 1]["ok"];
  EXPECT_EQ(back["rows"], 6);
  EXPECT_EQ(back["exact"], 3);
  EXPECT_EQ(back["tidy"], 1);
  EXPECT_EQ(back["close"], 1);
  EXPECT_EQ(back["none"], 1);
}

TEST_F(MatchScripts, SamplesAreTheEightCloseOnesWithTheMostRowsAndNeverAnExactOne) {
  // Eleven names a letter off on the right, the kth of them on k left rows; three the same after tidying on 20
  // rows each, more than any close one; an exact one on 100 rows; one without a partner on 5.
  const std::vector<std::pair<std::string, std::string>> close = {
      {"Alderbrook", "Alderbrouk"},   {"Bramblewood", "Bramblewoud"}, {"Copperfield", "Copperfiald"},
      {"Driftwater", "Driftwatir"},   {"Elmsworthy", "Elmsworthi"},   {"Fairhavens", "Fairhavons"},
      {"Glenmorely", "Glenmoraly"},   {"Hollowbrook", "Hollowbraok"}, {"Ironbridge", "Ironbridga"},
      {"Juniperhill", "Juniperhall"}, {"Kingsburyton", "Kingsburytan"}};
  const std::vector<std::pair<std::string, std::string>> tidy = {
      {"Lakeside Co", "LAKESIDE COMPANY"}, {"Meadow Ltd", "meadow limited"}, {"Newport Corp", "Newport Corporation"}};
  std::string left = "name\n", right = "name\n";
  const auto rows = [&](const std::string& v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) left += v + "\n";
  };
  // The comma keeps both statements inside the loop: k + 1 left rows of the misspelt pair and one
  // right row.
  for (std::size_t k = 0; k < close.size(); ++k) rows(close[k].first, k + 1), right += close[k].second + "\n";
  for (const auto& [l, r] : tidy) rows(l, 20), right += r + "\n";
  rows("Zenith", 100);
  rows("Orphanage", 5);
  right += "Zenith\n";
  const std::vector<std::filesystem::path> paths = {file("ledger.csv", left), file("suppliers.csv", right)};
  auto lines = open_all(paths);
  lines.push_back(cmd("match_preview", match(0, 1, "name", "name")));
  auto r = cli.run(lines, answers(paths));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  const json out = r.replies.back()["ok"];
  // The close rows are 1 + 2 + ... + 11 = 66 and the tidy ones 3 × 20 = 60; with 100 exact and 5
  // unmatched that makes 231.
  EXPECT_EQ(out["rows"], 231);
  EXPECT_EQ(out["exact"], 100);
  EXPECT_EQ(out["tidy"], 60);
  EXPECT_EQ(out["close"], 66);
  EXPECT_EQ(out["none"], 5);
  json want = json::array();
  // Counts down from the pair with the most rows: `k` is 10 in the first pass and 3 in the last,
  // giving eight samples on 11 down to 4 rows. The three smallest close pairs drop out, and the
  // tidy ones get no place despite their 20 rows each.
  for (std::size_t k = close.size(); k-- > close.size() - 8;)
    want.push_back({close[k].first, close[k].second, "close, check"});
  EXPECT_EQ(out["samples"], want);
}

TEST_F(MatchScripts, ApplyOpensEveryLeftRowWithItsMatchAndClosingItRemovesItsDatabase) {
  const std::vector<std::filesystem::path> paths = {orders(), vendors()};
  auto lines = open_all(paths);
  const std::size_t first = lines.size();
  // The replies are read by offset: 0 is the preview, 1 the apply, 2 the wait, 3 the status, 4 the
  // targets, 5 the rows and 6 the close. Inserting a command shifts all that follow it.
  for (const auto& l : {cmd("match_preview", match(0, 1)), cmd("match_apply", match(0, 1)), std::string(WAIT),
                        cmd("status"), cmd("join_targets"), cmd("fetch_rows", {{"start", 0}, {"count", 256}}),
                        cmd("close_tab", {{"index", 2}})})
    lines.push_back(l);
  auto r = cli.run(lines, answers(paths));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  const auto reply = [&](std::size_t i) { return r.replies[first + i]; };
  // Globex stands on three right rows, so its one left row comes three times: 8 left rows give 10.
  EXPECT_EQ(reply(1), json({{"ok", 10}}));
  const json tabs = reply(3)["ok"]["tabs"];
  ASSERT_EQ(tabs.size(), 3u) << reply(3);
  EXPECT_EQ(tabs[2]["name"], "orders_vendors_matched.csv");
  EXPECT_EQ(tabs[2]["active"], true);
  EXPECT_EQ(tabs[2]["rows"], 10);
  const json targets = reply(4)["ok"];
  ASSERT_EQ(targets.size(), 3u) << reply(4);
  // Name clashes are judged without regard to case: the left's "MATCH" turns the added column into
  // "match 2". The right's "amount" becomes "amount 2", while "city" is free and keeps its name.
  EXPECT_EQ(targets[2]["columns"],
            json::array({"vendor", "amount", "MATCH", "match 2", "vendor (matched)", "city", "amount 2"}));

  const json rows = reply(5)["ok"]["rows"];
  // The fetch asks for 256 rows, so the whole result arrives at once.
  ASSERT_EQ(rows.size(), 10u) << reply(5);
  // Each left amount with its kind, matched value and city; the grid shows NULL as an empty cell.
  std::multiset<std::vector<std::string>> got;
  for (const auto& row : rows) {
    const json& c = row["cells"];
    // Cells 1, 3, 4 and 5 are the amount, the kind, the matched value and the city. A multiset
    // leaves the row order open yet still counts repeated rows.
    got.insert({c[1].get<std::string>(), c[3].get<std::string>(), c[4].is_null() ? "" : c[4].get<std::string>(),
                c[5].is_null() ? "" : c[5].get<std::string>()});
  }
  const std::multiset<std::vector<std::string>> want = {
      {"1", "same after tidying", "Acme Incorporated", "Paris"}, {"4", "same after tidying", "Acme Incorporated", "Paris"},
      {"2", "exact", "Globex", "Oslo"},                          {"2", "exact", "Globex", "Rome"},
      {"2", "exact", "Globex", "Lima"},                          {"3", "close, check", "Initech Sytems", "Bonn"},
      {"6", "close, check", "Initech Sytems", "Bonn"},           {"8", "close, check", "Initech Sytems", "Bonn"},
      {"5", "no match", "", ""},                                 {"7", "no match", "", ""}};
  EXPECT_EQ(got, want);

  EXPECT_EQ(reply(6), json({{"ok", nullptr}}));
  EXPECT_EQ(result_databases(), std::set<std::string>{}) << "closing the tab removed its database";
}

TEST_F(MatchScripts, RefusalsInOrder) {
  const std::vector<std::filesystem::path> paths = {orders(), vendors()};
  auto lines = open_all(paths);
  const std::size_t first = lines.size();
  // The commands run in this order, and the checks below address them as 0 to 7. The final status
  // shows how many tabs are open after all the refusals.
  for (const auto& l :
       {cmd("match_preview", {{"other", 1}, {"leftKey", "vendor"}, {"rightKey", "vendor"}}),
        cmd("match_apply", {{"other", 1}, {"leftKey", "vendor"}, {"rightKey", "vendor"}, {"left", nullptr}}),
        cmd("match_preview", match(0, 2)), cmd("match_apply", match(0, 1, "Vendor", "nope")),
        cmd("match_preview", match(0, 1, "vendor", "nope")),
        cmd("match_apply", {{"other", "1"}, {"leftKey", "vendor"}, {"rightKey", "vendor"}}),
        cmd("match_preview", {{"other", 1}, {"rightKey", "vendor"}}), cmd("status")})
    lines.push_back(l);
  auto r = cli.run(lines, answers(paths));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  // A reply without "err" gives an empty string, so a command that unexpectedly succeeds fails its
  // comparison.
  const auto err = [&](std::size_t i) { return r.replies[first + i].value("err", std::string()); };
  const std::string self = "Pick a different file to join with. A file cannot be joined to itself.";
  EXPECT_EQ(err(0), self);  // the current tab is the left one
  // A null `left` means the same as a missing one. The file opened last, tab 1, is current, so
  // `other` 1 names the same tab.
  EXPECT_EQ(err(1), self);
  EXPECT_EQ(err(2), "That tab is no longer open.");
  // Both keys are wrong here, and the left one is reported. "Vendor" differs from "vendor" only in
  // case and is still refused, so key names must match exactly.
  EXPECT_EQ(err(3), "There is no \"Vendor\" column to join on. The columns are: vendor, amount, MATCH.");
  EXPECT_EQ(err(4), "There is no \"nope\" column to join on. The columns are: vendor, city, amount.");
  EXPECT_TRUE(err(5).starts_with("invalid args `other` for command `match_apply`: ")) << err(5);
  // With no `left` and `other` 1 this would also be a file joined to itself, but the missing key
  // is reported first: arguments are decoded before the tabs are compared.
  EXPECT_TRUE(err(6).starts_with("invalid args `leftKey` for command `match_preview`: ")) << err(6);
  EXPECT_EQ(r.replies[first + 7]["ok"]["tabs"].size(), 2u) << "no refusal opened a tab";
  EXPECT_EQ(result_databases(), std::set<std::string>{});
}

TEST_F(MatchScripts, AKeyOfMoreThan200000ValuesIsRefusedOnEitherSide) {
  // The first file is one value over the limit and the second exactly on it, so only the first can
  // cause the refusals. Its header line is not a value.
  const std::vector<std::filesystem::path> paths = {keys("over.csv", 200'001), keys("limit.csv", 200'000)};
  auto lines = open_all(paths);
  const std::size_t first = lines.size();
  // Swapping the two tabs puts the oversized column on the left first and then on the right.
  for (const auto& l : {cmd("match_preview", match(0, 1, "key", "key")), cmd("match_preview", match(1, 0, "key", "key"))})
    lines.push_back(l);
  // At the limit on both sides: a copy of it as a third tab.
  const auto copy = keys("limit2.csv", 200'000);
  // The third file is opened after the refusals and becomes tab 2, to be matched with tab 1.
  for (const auto& l : {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", copy.string()}}),
                        std::string(WAIT), cmd("match_preview", match(1, 2, "key", "key"))})
    lines.push_back(l);
  auto all = answers(paths);
  // The extra pick comes last in the script, so its answer goes last too.
  all.push_back(copy.string());
  auto r = cli.run(lines, all);
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  const json too_many = {{"err", "key has more than 200,000 different values, so it looks like free text rather than "
                                 "names. Pick a column such as a company, vendor or person."}};
  EXPECT_EQ(r.replies[first], too_many);      // the left side
  EXPECT_EQ(r.replies[first + 1], too_many);  // the right side
  const json passed = r.replies.back()["ok"];
  ASSERT_TRUE(passed.is_object()) << r.replies.back();
  EXPECT_EQ(passed["rows"], 200'000);
  // Both files hold k0 to k199999, so each left row has exactly one equal partner. Exact matches
  // are not sampled, which leaves the sample list empty.
  EXPECT_EQ(passed["exact"], 200'000);
  EXPECT_EQ(passed["samples"], json::array());
}

}  // namespace
}  // namespace zarnu::commands
