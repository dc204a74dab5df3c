// Reshaping the current view, the split preview and the signed amount, through the command runner.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

// Measures go in by push_back on an explicit array. An empty list still gives [], where a default
// json would stay null, and the two-string entries stay arrays, where a braced list of them would
// be read as an object such as {"amount": "sum"}.
json group(const json& by, const std::vector<json>& measures) {
  json pairs = json::array();
  for (const json& m : measures) pairs.push_back(m);
  return {{"shape", {{"kind", "group"}, {"by", by}, {"measures", pairs}}}};
}
// An empty ids list has to be passed as json::array(), since {} would arrive here as null. With
// skip_blank true a blank cell yields no row: jan in sales() gives 27 rows instead of 40.
json unpivot(const json& ids, const json& values, const std::string& name, const std::string& value, bool skip) {
  return {{"shape", {{"kind", "unpivot"}, {"ids", ids}, {"values", values}, {"name", name}, {"value", value},
                    {"skip_blank", skip}}}};
}
json pair(const std::string& col, const std::string& word) {
  return json::array({col, word});
}
json err(const std::string& text) {
  return {{"err", text}};
}

class ReshapeScripts : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    std::ofstream(path) << text;
    return path;
  }
  // Opens the file, waits for its load, then runs the lines; the replies of those lines.
  std::vector<json> after_open(const std::filesystem::path& path, const std::vector<std::string>& more) {
    std::vector<std::string> lines = {cmd("pick_open", {{"options", json::object()}}),
                                      cmd("open_file", {{"path", path.string()}}), std::string(WAIT)};
    lines.insert(lines.end(), more.begin(), more.end());
    auto r = cli.run(lines, json::array({path.string()}));
    EXPECT_EQ(r.replies.size(), lines.size()) << r.errors;
    // EXPECT lets the function go on, so a run with the wrong number of replies gives back one
    // null for each line asked for. The caller's size check and indexing then still hold, and its
    // checks on the values fail.
    if (r.replies.size() != lines.size()) return std::vector<json>(more.size());
    // Drops the replies to the pick, the open and the first wait, so r[0] in a test answers the
    // first line of more. A WAIT among those lines takes an index of its own.
    return {r.replies.begin() + 3, r.replies.end()};
  }
  // The names of the run's working files that begin with the prefix.
  std::set<std::string> work_files(const std::string& prefix) {
    std::set<std::string> out;
    std::error_code ec;
    // The walk reports trouble through ec instead of throwing, so a work folder that does not
    // exist gives an empty set. Names are gathered without their folders, and the same name in two
    // folders counts once.
    for (auto it = std::filesystem::recursive_directory_iterator(cli.work(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(prefix)) out.insert(name);
    }
    return out;
  }
  // Result databases: "zarnu-{digits}.duckdb" and their companions; an opened file's working copy has a second
  // number.
  std::set<std::string> result_databases() {
    std::set<std::string> out;
    // Position 6 is the first character after "zarnu-". So zarnu-23.duckdb is kept,
    // zarnu-23-0.duckdb is left out for its second dash, and a zarnu-reshape- name is left out
    // because r is not a digit.
    for (const auto& name : work_files("zarnu-"))
      if (name.size() > 6 && std::isdigit(static_cast<unsigned char>(name[6])) && name.find('-', 6) == std::string::npos)
        out.insert(name);
    return out;
  }
  // Twenty regions r01 .. r20 in reverse order, each on two rows, with two month columns and a column whose name
  // begins with two underscores.
  std::filesystem::path sales() {
    std::string text = "id,region,amount,jan,feb,__code\n";
    for (int i = 40; i >= 1; --i) {
      // Integer division puts two ids in a region: 39 and 40 give 20, 1 and 2 give 1.
      const int region = (i + 1) / 2;
      // The first two data lines are 40,r20,40.5,40,80,even and 39,r20,39.5,,78,odd. jan is blank
      // for the 13 ids that 3 divides and feb has no blanks; the expected totals below rest on
      // these counts.
      text += std::to_string(i) + ",r" + (region < 10 ? "0" : "") + std::to_string(region) + "," +
              std::to_string(i) + ".5," + (i % 3 == 0 ? "" : std::to_string(i)) + "," + std::to_string(i * 2) + "," +
              (i % 2 ? "odd" : "even") + "\n";
    }
    return file("sales.csv", text);
  }
  testing::CliRunner cli;
};

// Replies are checked by position, so a request added in the middle shifts the indexes after it.
// The first eight requests see the file as opened, replies 8 and 9 belong to the drop and the
// rename, and the last three requests run after both.
TEST_F(ReshapeScripts, PreviewsAGroupSummaryAndAnUnpivotAndRefusesBadRequests) {
  auto r = after_open(
      sales(),
      {cmd("reshape_preview", group({"region"}, {pair("amount", "sum"), pair("jan", "distinct")})),
       cmd("reshape_preview", group({"__code"}, {})),
       cmd("reshape_preview", unpivot({"id"}, {"feb", "jan"}, " month ", "value", false)),
       cmd("reshape_preview", unpivot(json::array(), {"jan"}, "month", "value", true)),
       cmd("reshape_preview", {{"shape", {{"kind", "pivot"}}}}),
       cmd("reshape_preview", {{"shape", {{"kind", "unpivot"}, {"ids", json::array()}, {"values", {"jan"}},
                                         {"name", "m"}, {"value", "v"}}}}),
       cmd("reshape_apply", {{"shape", json::array({"group", json::array()})}}),
       cmd("reshape_preview", group({"region"}, {pair("amount", "Sum")})),
       op({{"type", "drop_column"}, {"col", "feb"}}),
       op({{"type", "rename_column"}, {"col", "region"}, {"to", "area"}}),
       cmd("reshape_preview", group({"region"}, {pair("feb", "sum")})),
       cmd("reshape_preview", group({"area"}, {})),
       cmd("reshape_preview", group({"region"}, {}))});
  ASSERT_EQ(r.size(), 13u);

  const json g = r[0]["ok"];
  ASSERT_TRUE(g.is_object()) << r[0];
  EXPECT_EQ(g["cols"], json({"region", "rows", "sum of amount", "different values of jan"}));
  EXPECT_EQ(g["total"], 20);
  // A preview carries the first eight rows while total counts the whole result, here 20 regions.
  // The groups come in the order of their key, although the file begins with r20.
  ASSERT_EQ(g["rows"].size(), 8u);
  // Ids 1 and 2 are r01: 1.5 + 2.5; jan is blank on every third id.
  EXPECT_EQ(g["rows"][0], json({"r01", "2", "4", "2"}));
  // r02 holds ids 3 and 4: 3.5 + 4.5 is 8, and jan is blank for id 3, which leaves one different
  // value because a blank is not counted. r08 works the same way with ids 15 and 16, where 15.5 +
  // 16.5 is 32.
  EXPECT_EQ(g["rows"][1], json({"r02", "2", "8", "1"}));
  EXPECT_EQ(g["rows"][7], json({"r08", "2", "32", "1"}));

  EXPECT_EQ(r[1]["ok"], json::parse(R"({"cols":["__code","rows"],"rows":[["even","20"],["odd","20"]],"total":2})"));

  const json u = r[2]["ok"];
  ASSERT_TRUE(u.is_object()) << r[2];
  EXPECT_EQ(u["cols"], json({"id", "month", "value"}));
  EXPECT_EQ(u["total"], 80);
  // The file's order: id 40 first, feb before jan as picked, a blank value kept.
  EXPECT_EQ(u["rows"], json::parse(R"([["40","feb","80"],["40","jan","40"],["39","feb","78"],["39","jan",""],)"
                                   R"(["38","feb","76"],["38","jan","38"],["37","feb","74"],["37","jan","37"]])"));
  EXPECT_EQ(r[3]["ok"]["total"], 27) << "the 13 blank months are left out";
  // Id 39 has a blank jan and is skipped, so the second row comes from id 38. Without id columns a
  // row is just the name and the value.
  EXPECT_EQ(r[3]["ok"]["rows"][1], json({"jan", "38"}));

  EXPECT_EQ(r[4], err("invalid args `shape` for command `reshape_preview`: unknown variant `pivot`, expected `group` or "
                      "`unpivot`"));
  EXPECT_EQ(r[5], err("invalid args `shape` for command `reshape_preview`: missing field `skip_blank`"));
  // An array is read as the kind followed by its fields in order. This one gives by and stops
  // before measures, so one field is found where two are needed.
  EXPECT_EQ(r[6], err("invalid args `shape` for command `reshape_apply`: invalid length 1, expected struct variant "
                      "Reshape::Group with 2 elements"));
  EXPECT_EQ(r[7], err("Sum is not something a group can work out."));
  // Requests name the underlying columns; a dropped one is gone.
  EXPECT_EQ(r[10], err("This file has no column called 'feb'"));
  EXPECT_EQ(r[11], err("This file has no column called 'area'"));
  EXPECT_EQ(r[12]["ok"]["total"], 20) << r[12];
}

// An apply makes its result the current tab, so the switch to tab 0 is needed before the unpivot:
// the grouped tab has no id, jan or feb. The last apply has no switch before it and works on the
// unpivoted tab. Tabs are closed from the highest index down, so that closing one does not move
// those still to be closed.
TEST_F(ReshapeScripts, ApplyOpensTheWholeResultAsTheCurrentTab) {
  auto r = after_open(sales(), {cmd("reshape_apply", group({"region"}, {pair("amount", "avg")})), WAIT,
                                cmd("status"), cmd("fetch_rows", {{"start", 0}, {"count", 256}}),
                                cmd("switch_tab", {{"index", 0}}),
                                cmd("reshape_apply", unpivot({"id"}, {"jan", "feb"}, "month", "value", false)), WAIT,
                                cmd("status"), cmd("fetch_rows", {{"start", 0}, {"count", 256}}),
                                cmd("reshape_apply", group(json::array(), {pair("value", "sum")})), WAIT,
                                cmd("status"), cmd("close_tab", {{"index", 3}}), cmd("close_tab", {{"index", 2}}),
                                cmd("close_tab", {{"index", 1}})});
  ASSERT_EQ(r.size(), 15u);
  EXPECT_EQ(r[0], json({{"ok", 20}}));
  const json tabs = r[2]["ok"]["tabs"];
  ASSERT_EQ(tabs.size(), 2u) << r[2];
  EXPECT_EQ(tabs[1]["name"], "sales_grouped.csv");
  EXPECT_EQ(tabs[1]["active"], true);
  EXPECT_EQ(tabs[1]["rows"], 20);
  const json rows = r[3]["ok"]["rows"];
  ASSERT_EQ(rows.size(), 20u) << r[3];
  // The average for r01 is (1.5 + 2.5) / 2, which is 2, and for r20 it is (39.5 + 40.5) / 2, which
  // is 40.
  EXPECT_EQ(rows[0]["cells"], json({"r01", "2", "2"}));
  EXPECT_EQ(rows[19]["cells"], json({"r20", "2", "40"}));

  EXPECT_EQ(r[5], json({{"ok", 80}}));
  EXPECT_EQ(r[7]["ok"]["tabs"][2]["name"], "sales_unpivoted.csv");
  const json turned = r[8]["ok"]["rows"];
  ASSERT_EQ(turned.size(), 80u) << r[8];
  // This time the values were picked as jan, feb, so jan comes first within an id. The blank jan
  // of id 39 is kept as row 2, which puts its feb at row 3.
  EXPECT_EQ(turned[0]["cells"], json({"40", "jan", "40"}));
  EXPECT_EQ(turned[1]["cells"], json({"40", "feb", "80"}));
  EXPECT_EQ(turned[3]["cells"], json({"39", "feb", "78"}));
  EXPECT_EQ(turned[79]["cells"], json({"1", "feb", "2"}));

  // A result tab reshaped again.
  EXPECT_EQ(r[9], json({{"ok", 1}}));
  EXPECT_EQ(r[11]["ok"]["tabs"][3]["name"], "sales_unpivoted_grouped.csv");
  EXPECT_EQ(work_files("zarnu-reshape-"), std::set<std::string>{}) << "the staged results are gone";
  // Closing the result tabs removes their databases.
  for (std::size_t i = 12; i < 15; ++i) EXPECT_EQ(r[i], json({{"ok", nullptr}})) << i;
  EXPECT_EQ(result_databases(), std::set<std::string>{});
}

// Asked for its first rows, the step answers with the new tab's status and page, as status and fetch_rows answer
// them next, beside its own reply.
TEST_F(ReshapeScripts, ApplyAskedForFirstRowsBringsTheNewTabsStatusAndPage) {
  json grouped = group({"region"}, {pair("amount", "avg")});
  grouped["firstRows"] = 5;
  // No WAIT stands between the apply and the two requests after it, so the new tab has to be
  // readable as soon as the apply has answered.
  auto r = after_open(sales(), {cmd("reshape_apply", grouped), cmd("status"), cmd("fetch_rows", {{"start", 0}, {"count", 5}})});
  ASSERT_EQ(r.size(), 3u);
  const json& made = r[0]["ok"];
  ASSERT_TRUE(made.is_object()) << r[0];
  EXPECT_EQ(made["value"], 20);
  // What a status says of the view, without the background work that moves on between two polls.
  for (const char* key : {"file", "headers", "total_rows", "view_rows", "current", "nodes", "sort", "tabs", "masked"})
    EXPECT_EQ(made["status"][key], r[1]["ok"][key]) << key;
  EXPECT_EQ(made["status"]["tabs"][1]["active"], true);
  EXPECT_EQ(made["rows"], r[2]["ok"]);
  ASSERT_EQ(made["rows"]["rows"].size(), 5u);
  EXPECT_EQ(made["rows"]["rows"][0]["cells"], json({"r01", "2", "2"}));
}

// The count of unreadable lines is the tab's own: a result tab has none, and its source keeps its count on every poll.
TEST_F(ReshapeScripts, EachTabReportsItsOwnRejectedLines) {
  // Bob has one field and the Cid line has four where the header has two, so both are rejected.
  // Ann and Eve with amount 1 and Fay with 2 remain, which makes two groups.
  auto broken = file("broken.csv", "name,amount\nAnn,1\nBob\nCid,2,Rome,extra\nEve,1\nFay,2\n");
  auto r = after_open(broken, {cmd("status"), cmd("status"),
                               cmd("reshape_apply", group({"amount"}, {pair("amount", "sum")})), WAIT, cmd("status"),
                               cmd("switch_tab", {{"index", 0}}), cmd("status")});
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0]["ok"]["rejected"], 2) << r[0];
  EXPECT_EQ(r[1]["ok"]["rejected"], 2) << r[1];
  EXPECT_EQ(r[2], json({{"ok", 2}}));
  EXPECT_EQ(r[4]["ok"]["tabs"][1]["active"], true) << r[4];
  EXPECT_EQ(r[4]["ok"]["rejected"], 0) << r[4];
  EXPECT_EQ(r[4]["ok"]["view_rows"], 2) << r[4];  // the groups 1 and 2, known with the new table
  EXPECT_EQ(r[6]["ok"]["tabs"][0]["active"], true) << r[6];
  EXPECT_EQ(r[6]["ok"]["rejected"], 2) << r[6];
}

TEST_F(ReshapeScripts, GroupsOverMaskedOrLockedColumnsAreRefusedBeforeAnythingIsWritten) {
  std::filesystem::create_directories(cli.data());
  std::ofstream(cli.data() / "redaction-policy.json") << R"({"columns": ["secret*"], "mode": "last4"})";
  const auto path = file("people.csv", "name,customer,secret_code,amount\nann,c1,1234,5\nbob,c2,5678,6\n");
  const std::string masked =
      " is masked, so its values cannot be told apart or added up. Unmask it first, or pick another column.";
  auto r = after_open(path, {op({{"type", "mask"}, {"col", "customer"}, {"mode", "full"}}),
                             cmd("reshape_preview", group({"name", "customer"}, {})),
                             cmd("reshape_apply", group({"name"}, {pair("customer", "distinct")})),
                             // No step masks it: the policy does.
                             cmd("reshape_apply", group(json::array(), {pair("secret_code", "distinct")})),
                             cmd("reshape_preview", group({"secret_code"}, {})),
                             cmd("status"),
                             // An unpivot reshapes the masked texts as the view shows them.
                             cmd("reshape_preview", unpivot({"name"}, {"customer"}, "field", "text", false))});
  ASSERT_EQ(r.size(), 7u);
  EXPECT_TRUE(r[0].contains("ok")) << r[0];
  // The refusal reads the same whether the masked column is a group key or a measure, and whether
  // a step or the policy masks it.
  EXPECT_EQ(r[1], err("customer" + masked));
  EXPECT_EQ(r[2], err("customer" + masked));
  EXPECT_EQ(r[3], err("secret_code" + masked));
  EXPECT_EQ(r[4], err("secret_code" + masked));
  EXPECT_EQ(r[5]["ok"]["tabs"].size(), 1u);
  EXPECT_EQ(work_files("zarnu-reshape-"), std::set<std::string>{});
  EXPECT_EQ(result_databases(), std::set<std::string>{});
  // Index 2 is the value column, after name and field. The check fixes that c1 is not shown, not
  // what the mask looks like.
  const json shown = r[6]["ok"]["rows"];
  ASSERT_EQ(shown.size(), 2u) << r[6];
  EXPECT_NE(shown[0][2], "c1");
}

TEST_F(ReshapeScripts, SplitPreviewCountsCapsAndSamples) {
  std::string pieces;
  for (int i = 1; i <= 20; ++i) pieces += (i > 1 ? "," : "") + std::to_string(i);
  // Quotes keep a comma list within one cell. The seven tags cells split into 2, 4, 1, 20, 3, 5
  // and 2 pieces, and the letters in plain let the filter pick rows later.
  const auto path = file("tags.csv", "tags,plain\n\"a,b\",x\n\"a,b,c,d\",y\nx,z\n\"" + pieces +
                                         "\",w\n\"p,q,r\",v\n\"1,2,3,4,5\",u\n\"k,l\",t\n");
  auto r = after_open(path, {cmd("preview_split", {{"col", "tags"}, {"sep", ""}}),
                             cmd("preview_split", {{"col", "plain"}, {"sep", ","}}),
                             cmd("preview_split", {{"col", "tags"}, {"sep", ","}}),
                             op({{"type", "rename_column"}, {"col", "tags"}, {"to", "labels"}}),
                             op({{"type", "filter"}, {"col", "plain"}, {"kind", "one_of"}, {"value", "x\x01" "y\x01" "z"}}), WAIT,
                             cmd("preview_split", {{"col", "labels"}, {"sep", ","}}),
                             cmd("preview_split", {{"col", "gone"}, {"sep", ","}}),
                             cmd("preview_split", {{"col", "tags"}})});
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0], json::parse(R"({"ok":{"parts":0,"sample":[]}})"));
  EXPECT_EQ(r[1]["ok"]["parts"], 1);
  EXPECT_EQ(r[1]["ok"]["sample"].size(), 5u);
  EXPECT_EQ(r[1]["ok"]["sample"][0].size(), 1u);

  const json capped = r[2]["ok"];
  ASSERT_TRUE(capped.is_object()) << r[2];
  // The cell with 20 pieces is held to 12 parts, and the twelfth keeps the rest unsplit, from 12
  // to 20. The next cell, 1,2,3,4,5, has five pieces and is filled up with empty strings to the
  // same width.
  EXPECT_EQ(capped["parts"], 12);
  ASSERT_EQ(capped["sample"].size(), 5u) << "the five values with the most pieces";
  const json first = capped["sample"][0];
  ASSERT_EQ(first.size(), 12u);
  EXPECT_EQ(first[0], "1");
  EXPECT_EQ(first[11], "12,13,14,15,16,17,18,19,20");
  EXPECT_EQ(capped["sample"][1][4], "5");
  EXPECT_EQ(capped["sample"][1][5], "");

  // Over the rows the filter keeps, by the name the rename gave.
  const json kept = r[6]["ok"];
  ASSERT_TRUE(kept.is_object()) << r[6];
  // The rows kept have tags of 2, 4 and 1 pieces. The widest sets parts to 4 and leads the sample,
  // and the shorter ones are filled up with empty strings.
  EXPECT_EQ(kept["parts"], 4);
  EXPECT_EQ(kept["sample"], json::parse(R"([["a","b","c","d"],["a","b","",""],["x","","",""]])"));
  EXPECT_EQ(r[7], err("This file has no column called 'gone'"));
  EXPECT_TRUE(r[8]["err"].get<std::string>().starts_with("invalid args `sep` for command `preview_split`")) << r[8];
}

TEST_F(ReshapeScripts, SignedAmountRecordedAsAComputedColumn) {
  // The net is the credit less the debit, with a blank side counting as nothing: 0 - 12.50 is
  // -12.5, (50) is read as minus fifty and gives -50, and 75 - 25 is 50.
  const auto path = file("ledger.csv", "out,in,memo\n$12.50,,a\n,(50),b\n25,75,c\n");
  std::vector<std::string> lines = {cmd("pick_open", {{"options", json::object()}}),
                                    cmd("open_file", {{"path", path.string()}}), std::string(WAIT),
                                    cmd("signed_amount_expr", {{"debit", "out"}, {"credit", "in"}})};
  // The expression has to be known before it can go into the add_column step, so the lines run
  // once to get it and then again, from the pick onwards, with the steps that use it.
  auto first = cli.run(lines, json::array({path.string()}));
  ASSERT_EQ(first.replies.size(), lines.size()) << first.errors;
  const json expr = first.replies[3]["ok"];
  ASSERT_TRUE(expr.is_string()) << first.replies[3];

  lines.push_back(op({{"type", "add_column"}, {"name", "net"}, {"expr", expr}}));
  lines.push_back(WAIT);
  lines.push_back(cmd("fetch_rows", {{"start", 0}, {"count", 10}}));
  lines.push_back(op({{"type", "rename_column"}, {"col", "in"}, {"to", "money in"}}));
  for (const auto& [debit, credit] : std::vector<std::pair<std::string, std::string>>{
           {"out", "money in"}, {"net", "out"}, {"nope", "net"}, {"out", "in"}})
    lines.push_back(cmd("signed_amount_expr", {{"debit", debit}, {"credit", credit}}));
  auto r = cli.run(lines, json::array({path.string()}));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  EXPECT_TRUE(r.replies[4].contains("ok")) << r.replies[4];
  const json rows = r.replies[6]["ok"]["rows"];
  ASSERT_EQ(rows.size(), 3u) << r.replies[6];
  std::vector<double> net;
  // Cell 3 is the new column, after out, in and memo. Comparing numbers instead of texts leaves
  // the way they are written open, and these values have exact doubles.
  for (const auto& row : rows) net.push_back(std::stod(row["cells"][3].get<std::string>()));
  EXPECT_EQ(net, (std::vector<double>{-12.5, -50, 50}));
  // Neither the shown name after a rename nor the name of a computed column is accepted. With two
  // unknown names, as in nope and net, the debit is the one reported.
  EXPECT_EQ(r.replies[8], err("There is no column called money in."));
  EXPECT_EQ(r.replies[9], err("There is no column called net."));
  EXPECT_EQ(r.replies[10], err("There is no column called nope."));
  EXPECT_TRUE(r.replies[11].contains("ok")) << "source names stay usable after a rename";
}

}  // namespace
}  // namespace zarnu::commands
