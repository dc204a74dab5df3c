// Combining two open tabs and looking values up in another tab, through the command runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "cli_fixture.hpp"
#include "combine/live_cli.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

// Arguments shared by join_check and join_apply. `left` and `other` are tab indexes from 0, and
// append is called with both keys empty.
json check(std::uint64_t left, std::uint64_t other, const std::string& kind, const std::string& lk = "id",
           const std::string& rk = "id") {
  return {{"left", left}, {"other", other}, {"leftKey", lk}, {"rightKey", rk}, {"kind", kind}};
}

// The first key of the reply's object, in the order the line writes them.
std::string first_key(const std::string& line) {
  // Parsed again from the raw line because the replies already parsed have their keys sorted. The
  // reply must hold a non-empty "ok" object.
  const auto reply = nlohmann::ordered_json::parse(line);
  return reply["ok"].begin().key();
}

// Each test gets its own fixture object and so its own CliRunner folders. Input files go under
// "files", outside the data and work folders, so a walk of the working files does not meet them.
class CombineScripts : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of its statement, so the text is on disk before a
  // runner opens it. A repeated name overwrites the earlier file.
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    std::ofstream(path) << text;
    return path;
  }
  // Opens each file in turn, waiting for each load; the pickers' answers go with the script.
  std::vector<std::string> open_all(const std::vector<std::filesystem::path>& paths) {
    // Three lines per file: the picker, which takes the next scripted answer, then the open, then
    // the wait. Three files make 9 lines, so a test's own replies start at index 9. Tabs are
    // numbered in the order given and the last one opened is current.
    std::vector<std::string> lines;
    for (const auto& path : paths)
      for (const auto& l : {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", path.string()}}),
                            std::string(WAIT)})
        lines.push_back(l);
    return lines;
  }
  // Must be given the same paths in the same order as open_all, since each picker takes the next
  // answer.
  json answers(const std::vector<std::filesystem::path>& paths) {
    json out = json::array();
    for (const auto& p : paths) out.push_back(p.string());
    return out;
  }
  // The names of the working files directly in the run's session folder, whose name begins with `prefix`.
  std::set<std::string> work_files(const std::string& prefix) {
    // The walk covers the work folder at any depth and collects bare names, so equal names in two
    // folders count once. Using the error code means that a missing folder gives an empty set and
    // an entry vanishing midway ends the walk instead of throwing.
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(cli.work(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(prefix)) out.insert(name);
    }
    return out;
  }
  // The three tables are made to overlap. Against sales, regions shares ids 2 and 3, has 3 twice
  // and adds 5; the new file keeps 2 as it was, changes 3 from 30 to 33, adds 5 and lacks 1 and 4.
  // Changing a row here changes the counts expected below.
  std::filesystem::path sales() { return file("sales.csv", "id,amount\n1,10\n2,20\n3,30\n4,40\n"); }
  std::filesystem::path regions() { return file("regions.csv", "id,name\n2,North\n3,South\n3,East\n5,West\n"); }
  std::filesystem::path fresh() { return file("new.csv", "id,amount\n2,20\n3,33\n5,50\n"); }
  testing::CliRunner cli;
};

TEST_F(CombineScripts, TargetsChecksOfEveryKindAndRefusals) {
  const std::vector<std::filesystem::path> paths = {sales(), regions(), fresh()};
  auto lines = open_all(paths);
  // Taken before the test's own lines are added, so that replies can be addressed from 0.
  const std::size_t first = lines.size();
  // The replies are checked by position, so a line put in the middle shifts the indexes after it.
  // new.csv was opened last and is the current tab, which matters to the two requests that give no
  // usable `left`.
  for (const auto& l :
       {cmd("join_targets"), cmd("join_check", check(0, 1, "inner")), cmd("join_check", check(0, 1, "left")),
        cmd("join_check", check(0, 1, "right")), cmd("join_check", check(0, 1, "full")),
        cmd("join_check", check(0, 1, "append", "", "")), cmd("join_check", check(0, 2, "compare")),
        cmd("join_check", check(0, 1, "Inner")), cmd("join_check", check(7, 7, "inner")),
        cmd("join_check", {{"other", 2}, {"leftKey", "id"}, {"rightKey", "id"}, {"kind", "inner"}}),
        cmd("join_check", check(0, 9, "inner")), cmd("join_check", check(0, 1, "inner", "ID", "id")),
        cmd("join_check", check(0, 1, "left", "id", "nope")),
        cmd("join_check", {{"other", 0}, {"leftKey", "id"}, {"rightKey", "id"}, {"kind", "inner"}, {"left", nullptr}}),
        cmd("join_check", check(0, 1, "inner", "amount", "name"))})
    lines.push_back(l);
  auto r = cli.run(lines, answers(paths));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  const auto reply = [&](std::size_t i) { return r.replies[first + i]; };

  EXPECT_EQ(reply(0), json::parse(R"({"ok":[{"index":0,"name":"sales.csv","columns":["id","amount"]},)"
                                  R"({"index":1,"name":"regions.csv","columns":["id","name"]},)"
                                  R"({"index":2,"name":"new.csv","columns":["id","amount"]}]})"));
  struct Counts {
    const char* kind;
    std::uint64_t lm, rm, result;
  };
  for (std::size_t i = 0; i < 4; ++i) {
    // Sales rows 2 and 3 match, and so do three regions rows: 2, 3 and 3. Inner gives those 3
    // pairs; left adds sales 1 and 4 for 5; right adds regions 5 for 4; full adds all three for 6.
    static constexpr Counts TABLE[] = {{"inner", 2, 3, 3}, {"left", 2, 3, 5}, {"right", 2, 3, 4}, {"full", 2, 3, 6}};
    const json out = reply(1 + i)["ok"];
    ASSERT_TRUE(out.is_object()) << TABLE[i].kind << reply(1 + i);
    EXPECT_FALSE(out.contains("compare"));
    // With no comparison made the key is absent, not null, and the counts come first.
    EXPECT_EQ(first_key(r.lines[first + 1 + i]), "left_rows");
    EXPECT_EQ(out["left_rows"], 4);
    EXPECT_EQ(out["right_rows"], 4);
    EXPECT_EQ(out["left_matched"], TABLE[i].lm) << TABLE[i].kind;
    EXPECT_EQ(out["right_matched"], TABLE[i].rm) << TABLE[i].kind;
    EXPECT_EQ(out["left_unmatched"], 4 - TABLE[i].lm);
    EXPECT_EQ(out["right_unmatched"], 4 - TABLE[i].rm);
    EXPECT_EQ(out["result_rows"], TABLE[i].result) << TABLE[i].kind;
    // The key column appears once, from the left, and the other tab adds just its remaining
    // column.
    EXPECT_EQ(out["columns"], json::array({"id", "amount", "name"}));
    EXPECT_EQ(out["preview_rows"].size(), TABLE[i].result);
  }
  // Searched for rather than indexed, so the order of the joined rows is left open. The second
  // regions row with id 3 must show up, not only the first.
  const json inner_rows = reply(1)["ok"]["preview_rows"];
  EXPECT_NE(std::find(inner_rows.begin(), inner_rows.end(), json::array({"3", "30", "East"})), inner_rows.end());

  const json append = reply(5)["ok"];
  // 4 + 4 rows. Append matches no keys, so matched and unmatched are both 0 here, unlike in a
  // join, where they add up to the side's rows.
  EXPECT_EQ(append["result_rows"], 8);
  EXPECT_EQ(append["left_matched"], 0);
  EXPECT_EQ(append["right_unmatched"], 0);
  // Columns are lined up by name: the two ids share one, while amount and name each stay.
  EXPECT_EQ(append["columns"], json::array({"id", "amount", "name"}));
  EXPECT_EQ(append["preview_rows"].size(), 8u);

  const json compare = reply(6)["ok"];
  ASSERT_TRUE(compare.is_object()) << reply(6);
  EXPECT_EQ(first_key(r.lines[first + 6]), "compare");
  // By id: 5 is added, 1 and 4 are removed, 3 changed from 30 to 33, and 2 is the same.
  EXPECT_EQ(compare["compare"]["added"], 1);
  EXPECT_EQ(compare["compare"]["removed"], 2);
  EXPECT_EQ(compare["compare"]["changed"], 1);
  EXPECT_EQ(compare["compare"]["unchanged"], 1);
  EXPECT_EQ(compare["left_rows"], 4);
  EXPECT_EQ(compare["right_rows"], 3);
  // Ids 2 and 3 are in both files, whether changed or not.
  EXPECT_EQ(compare["left_matched"], 2);
  EXPECT_EQ(compare["left_unmatched"], 2);
  EXPECT_EQ(compare["right_unmatched"], 1);
  // One row for each id found on either side: 1 + 2 + 1 + 1.
  EXPECT_EQ(compare["result_rows"], 5);
  EXPECT_EQ(compare["columns"], json::array({"id", "status", "amount", "amount (other)"}));
  // The changed row comes first although ids 1 and 2 precede it in the file.
  EXPECT_EQ(compare["preview_rows"][0], json::array({"3", "changed", "30", "33"}));

  // Kinds are matched with their case, so "Inner" is not taken for "inner".
  EXPECT_EQ(reply(7), json({{"err", "unknown join type 'Inner'"}}));
  const json self = {{"err", "Pick a different file to join with. A file cannot be joined to itself."}};
  EXPECT_EQ(reply(8), self);  // before the range test
  EXPECT_EQ(reply(9), self);  // the current tab is the left one
  // Only indexes 0 to 2 exist.
  EXPECT_EQ(reply(10), json({{"err", "That tab is no longer open."}}));
  // Column names are matched with their case too, and the message lists the columns of the side
  // whose key was wrong: here the left, in the next check the right.
  EXPECT_EQ(reply(11), json({{"err", "There is no \"ID\" column to join on. The columns are: id, amount."}}));
  EXPECT_EQ(reply(12), json({{"err", "There is no \"nope\" column to join on. The columns are: id, name."}}));
  // A null `left` is read like a missing one.
  EXPECT_EQ(reply(13)["ok"]["result_rows"], 2);  // new.csv with sales.csv: ids 2 and 3
  // No key value in common: nothing to preview, the columns still named.
  EXPECT_EQ(reply(14), json::parse(R"({"ok":{"left_rows":4,"right_rows":4,"left_matched":0,"right_matched":0,)"
                                   R"("left_unmatched":4,"right_unmatched":4,"result_rows":0,)"
                                   R"("columns":["id","amount","id 2"],"preview_rows":[]}})"));
}

// Asked for its first rows, the join answers with the merged tab's status and page, as status and fetch_rows
// answer them next.
TEST_F(CombineScripts, ApplyAskedForFirstRowsBringsTheMergedTabsStatusAndPage) {
  const std::vector<std::filesystem::path> paths = {sales(), regions()};
  auto lines = open_all(paths);
  const std::size_t first = lines.size();
  json args = check(0, 1, "left");
  // This turns the answer from a bare row count into an object with value, status and rows.
  args["firstRows"] = 256;
  for (const auto& l : {cmd("join_apply", args), cmd("status"), cmd("fetch_rows", {{"start", 0}, {"count", 256}})})
    lines.push_back(l);
  auto r = cli.run(lines, answers(paths));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  const json made = r.replies[first]["ok"];
  ASSERT_TRUE(made.is_object()) << r.replies[first];
  EXPECT_EQ(made["value"], 5);
  // Only keys describing the tabs and their contents are compared below; timings such as last_ms
  // can differ between two calls.
  const json status = r.replies[first + 1]["ok"];
  for (const char* key : {"file", "headers", "total_rows", "view_rows", "current", "nodes", "tabs"})
    EXPECT_EQ(made["status"][key], status[key]) << key;
  EXPECT_EQ(made["status"]["tabs"][2]["name"], "sales_regions.csv");
  // Equal only because fetch_rows asks from row 0 for the same 256 rows as firstRows.
  EXPECT_EQ(made["rows"], r.replies[first + 2]["ok"]);
  EXPECT_EQ(made["rows"]["rows"].size(), 5u);
}

TEST_F(CombineScripts, ApplyOpensTheMergedTabAndClosingItRemovesItsDatabase) {
  const std::vector<std::filesystem::path> paths = {sales(), regions()};
  auto lines = open_all(paths);
  const std::size_t first = lines.size();
  // Working files are measured twice, before and after the close, at offsets 5 and 7. The wait
  // stands before the status so that the merged tab has finished loading when its rows are
  // counted.
  for (const auto& l : {cmd("join_check", check(0, 1, "left")), cmd("join_apply", check(0, 1, "left")),
                        std::string(WAIT), cmd("status"), cmd("fetch_rows", {{"start", 0}, {"count", 256}}),
                        cmd("work_files_info"), cmd("close_tab", {{"index", 2}}), cmd("work_files_info")})
    lines.push_back(l);
  auto r = cli.run(lines, answers(paths));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  // Three matched pairs and two sales rows without a match.
  EXPECT_EQ(r.replies[first + 1], json({{"ok", 5}}));
  const json status = r.replies[first + 3]["ok"];
  ASSERT_EQ(status["tabs"].size(), 3u) << status;
  EXPECT_EQ(status["tabs"][2]["name"], "sales_regions.csv");
  EXPECT_EQ(status["tabs"][2]["active"], true);
  EXPECT_EQ(status["tabs"][2]["rows"], 5);
  const json rows = r.replies[first + 4]["ok"]["rows"];
  ASSERT_EQ(rows.size(), 5u) << r.replies[first + 4];
  // A multiset keeps the doubled id 3 and ignores row order.
  std::multiset<std::string> ids;
  for (const auto& row : rows) ids.insert(row["cells"][0].get<std::string>());
  EXPECT_EQ(ids, (std::multiset<std::string>{"1", "2", "3", "3", "4"}));

  // Closing the result tab removes its database ("zarnu-{ns}.duckdb") and what the engine kept beside it.
  EXPECT_EQ(r.replies[first + 6], json({{"ok", nullptr}}));
  // Compared as fewer, not by a fixed number, because the engine may keep further files beside the
  // database.
  EXPECT_LT(r.replies[first + 7]["ok"]["files"], r.replies[first + 5]["ok"]["files"]);
  std::set<std::string> results;
  // Position 6 is just past "zarnu-". A second hyphen after it marks another kind of working file,
  // such as "zarnu-join-", so only result databases are collected.
  for (const auto& name : work_files("zarnu-"))
    if (name.ends_with(".duckdb") && name.find('-', 6) == std::string::npos) results.insert(name);
  EXPECT_EQ(results, std::set<std::string>{});
}

TEST_F(CombineScripts, SnapshotsAreReusedForUnchangedViewsAndReplacedOtherwise) {
  const std::vector<std::filesystem::path> paths = {sales(), regions()};
  auto base = open_all(paths);
  // Every call starts a new process that opens both tabs again, so each case stands alone. The
  // files are listed after that process has ended, and leftovers of an earlier call under other
  // names would raise the count.
  const auto run = [&](std::vector<std::string> more) {
    auto lines = base;
    lines.insert(lines.end(), more.begin(), more.end());
    auto r = cli.run(lines, answers(paths));
    EXPECT_EQ(r.replies.size(), lines.size()) << r.errors;
    // Starts after the opening lines, so it is the case's own commands that must succeed.
    for (std::size_t i = base.size(); i < r.replies.size(); ++i) EXPECT_TRUE(r.replies[i].contains("ok")) << r.replies[i];
    return work_files("zarnu-join-");
  };
  const auto once = run({cmd("join_check", check(0, 1, "inner"))});
  // One snapshot for each side of the join.
  EXPECT_EQ(once.size(), 2u);
  // A second check, of another kind and keys, writes nothing.
  const auto twice = run({cmd("join_check", check(0, 1, "inner")), cmd("join_check", check(0, 1, "append", "", ""))});
  EXPECT_EQ(twice.size(), 2u);
  // A filter on the right tab makes a new pair and the old one goes.
  const auto filtered = run({cmd("join_check", check(0, 1, "inner")),
                             op({{"type", "filter"}, {"col", "name"}, {"kind", "one_of"}, {"value", "East"}}),
                             std::string(WAIT), cmd("join_check", check(0, 1, "inner"))});
  // The filter lands on regions, the tab opened last and so the current one. Without the clean-up
  // the count would exceed two.
  EXPECT_EQ(filtered.size(), 2u);
  // After clearing working files the next check writes a new pair.
  const auto wiped = run({cmd("join_check", check(0, 1, "inner")), cmd("wipe_work_files"),
                          cmd("join_check", check(0, 1, "inner"))});
  EXPECT_EQ(wiped.size(), 2u);
}

TEST_F(CombineScripts, SnapshotsFollowTheTabNotItsPosition) {
  // Once tab 1 is closed this file moves into index 1, so the second check sends exactly the same
  // arguments as the first but means another tab.
  const auto third = file("third.csv", "id,name\n1,Only\n");
  const std::vector<std::filesystem::path> paths = {sales(), regions(), third};
  auto lines = open_all(paths);
  const std::size_t first = lines.size();
  for (const auto& l : {cmd("join_check", check(0, 1, "inner")), cmd("close_tab", {{"index", 1}}),
                        cmd("join_check", check(0, 1, "inner"))})
    lines.push_back(l);
  auto r = cli.run(lines, answers(paths));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  EXPECT_EQ(r.replies[first]["ok"]["result_rows"], 3);
  const json after = r.replies[first + 2]["ok"];
  // Regions has 4 rows and this file 1, so a snapshot reused by index would show up here.
  EXPECT_EQ(after["right_rows"], 1) << after;
  EXPECT_EQ(after["preview_rows"], json::parse(R"([["1","10","Only"]])"));
}

// The parameter says whether working copies are encrypted; the helpers and the runner come from
// CombineScripts.
class LookupScripts : public CombineScripts,
                      public ::testing::WithParamInterface<bool> {};

TEST_P(LookupScripts, SentencesAndTheFirstMatchInTheOtherTabsSortedView) {
  const bool encrypted = GetParam();
  // Stored by a run of its own, so the setting is already in the data folder when the live session
  // starts.
  if (encrypted) {
    auto set = cli.run({cmd("settings_set", {{"settings", {{"encrypt_working_copies", true}}}})});
    ASSERT_EQ(set.replies.size(), 1u) << set.errors;
  }
  // Both tabs have a column called id; prices' first column is id, so every order row looks its own id up.
  const auto orders = file("orders.csv", "id,qty\na,1\nb,2\nc,3\n");
  // Key a occurs twice, with 10 and then 5, to show which match is taken; c is missing, to show
  // what no match gives.
  const auto prices = file("prices.csv", "id,price,note\na,10,first\nb,20,only\na,5,second\n");
  const std::vector<std::filesystem::path> paths = {prices, orders};
  // Questions go one at a time because the expression in one reply becomes part of a later line,
  // which a script written in advance cannot do.
  testing::LiveCli live(cli, answers(paths));
  for (const auto& line : open_all(paths)) ASSERT_TRUE(live.ask(line).contains("ok")) << line;
  // `key` names a column of the current tab, and `take` counts the other tab's columns from 1, so
  // 2 brings back price.
  const auto lookup = [&](const std::string& table, const std::string& key, std::uint64_t take) {
    return live.ask(cmd("lookup_expr", {{"table", table}, {"key", key}, {"take", take}}));
  };
  // The complaint is about the key, so the table was found despite the spaces and capitals around
  // its name.
  EXPECT_EQ(lookup(" Prices.CSV ", "nope", 2),
            json({{"err", "There is no \"nope\" column to join on. The columns are: id, qty."}}));
  // The current tab is not offered as a table to look up in, even though it is open.
  EXPECT_EQ(lookup("orders.csv", "id", 2), json({{"err", "orders.csv is not open. These are: prices.csv"}}));
  // With three columns the valid range is 1 to 3, so both ends are tried just outside it.
  EXPECT_EQ(lookup("prices.csv", "id", 0),
            json({{"err", "prices.csv has 3 columns, so there is no column 0 to bring back"}}));
  EXPECT_EQ(lookup("prices.csv", "id", 4),
            json({{"err", "prices.csv has 3 columns, so there is no column 4 to bring back"}}));

  // Prices sorted by note, last first: a's first match is then 5 (second), not 10.
  for (const auto& line : {cmd("switch_tab", {{"index", 0}}), op({{"type", "sort"}, {"col", "note"}, {"desc", true}}),
                           std::string(WAIT), cmd("switch_tab", {{"index", 1}})})
    ASSERT_TRUE(live.ask(line).contains("ok")) << line;
  const json price = lookup(" Prices.CSV ", "id", 2), note = lookup("prices.csv", "id", 3);
  ASSERT_TRUE(price.contains("ok")) << price;
  ASSERT_TRUE(note.contains("ok")) << note;
  // Two lookups into one unchanged view share one snapshot.
  EXPECT_EQ(work_files("zarnu-lookup-").size(), 1u);

  // The expressions recorded as steps pass the guard, with the snapshot sealed or not.
  for (const auto& [name, expr] : {std::pair{"price", price["ok"]}, std::pair{"note", note["ok"]}}) {
    // The expression is passed back exactly as it was answered.
    const json added = live.ask(op({{"type", "add_column"}, {"name", name}, {"expr", expr}}));
    ASSERT_TRUE(added.contains("ok")) << added;
  }
  ASSERT_TRUE(live.ask(WAIT).contains("ok"));
  const json page = live.ask(cmd("fetch_rows", {{"start", 0}, {"count", 10}}));
  const json rows = page["ok"]["rows"];
  ASSERT_EQ(rows.size(), 3u) << page;
  // The sorted view puts "second" above "first", so a gets 5. It also stays one row, where a join
  // would have made two.
  EXPECT_EQ(rows[0]["cells"], json::array({"a", "1", "5", "second"}));
  EXPECT_EQ(rows[1]["cells"], json::array({"b", "2", "20", "only"}));
  // A key without a match keeps its row and gets empty cells.
  EXPECT_EQ(rows[2]["cells"], json::array({"c", "3", "", ""}));
  // Sealed when working copies are encrypted: an encrypted Parquet file ends in PARE, a plain one in PAR1.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cli.work())) {
    // The earlier count of one snapshot ensures that this loop has a file to look at; other
    // working files are passed over.
    if (!entry.path().filename().string().starts_with("zarnu-lookup-")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The marker is the file's last four bytes, so it is read back from the end.
    in.seekg(-4, std::ios::end);
    std::string tail(4, '\0');
    in.read(tail.data(), 4);
    EXPECT_EQ(tail, encrypted ? "PARE" : "PAR1");
  }

  // With the current tab alone open.
  auto solo = open_all({orders});
  // A new process with only orders open. There are no other tabs to list, so the message tells the
  // user to open the file instead.
  solo.push_back(cmd("lookup_expr", {{"table", "prices.csv"}, {"key", "id"}, {"take", 1}}));
  auto alone = cli.run(solo, answers({orders}));
  ASSERT_EQ(alone.replies.size(), solo.size()) << alone.errors;
  EXPECT_EQ(alone.replies.back(),
            json({{"err", "prices.csv is not open. Open it in another tab first, then look it up."}}));
}

// Runs the lookup test once with each setting and names the two runs after it.
INSTANTIATE_TEST_SUITE_P(WorkingCopies, LookupScripts, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

}  // namespace
}  // namespace zarnu::commands
