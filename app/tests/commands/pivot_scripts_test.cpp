// The pivot and the pivot suggestion through the command runner, on generated files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

const std::vector<std::string> REGIONS = {"North", "South", "East", "West"};

class PivotScripts : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    std::ofstream(path) << text;
    return path;
  }
  // 120 rows: four regions and six years, 30 and 20 rows each; twelve products; amount 3 i.
  std::filesystem::path sales() {
    std::string text = "region,product,amount,year\n";
    for (int i = 0; i < 120; ++i)
      text += REGIONS[i % 4] + ",P" + std::string(1, static_cast<char>('a' + i % 12)) + "," + std::to_string(3 * i) +
              "," + std::to_string(2020 + i % 6) + "\n";
    return file("sales.csv", text);
  }
  static std::string pivot(const std::string& rows, const std::string& cols, const json& measure,
                           const std::string& agg, const json& unpick = nullptr) {
    json args = {{"rowCol", rows}, {"colCol", cols}, {"agg", agg}};
    if (!measure.is_null()) args["measure"] = measure;
    if (!unpick.is_null()) args["unpick"] = unpick;
    return cmd("pivot", args);
  }
  // The replies to `more`, run after opening the file.
  std::vector<json> after_open(const std::filesystem::path& path, const std::vector<std::string>& more) {
    std::vector<std::string> lines = {cmd("pick_open", {{"options", json::object()}}),
                                      cmd("open_file", {{"path", path.string()}}), WAIT};
    const std::size_t skip = lines.size();
    lines.insert(lines.end(), more.begin(), more.end());
    auto r = cli.run(lines, json::array({path.string()}));
    EXPECT_EQ(r.replies.size(), lines.size()) << r.errors;
    std::vector<json> out;
    written.clear();
    for (std::size_t i = skip; i < r.replies.size(); ++i) {
      out.push_back(r.replies[i]);
      written.push_back(r.lines[i]);
    }
    out.resize(more.size());
    return out;
  }
  static json one_of(const std::string& col, const std::string& a, const std::string& b) {
    return {{"type", "filter"}, {"col", col}, {"kind", "one_of"}, {"value", a + "\x01" + b}};
  }
  testing::CliRunner cli;
  std::vector<std::string> written;  // the reply lines of `more` as the runner wrote them
};

TEST_F(PivotScripts, AnswersItsTenFieldsAndSettlesTheWord) {
  auto r = after_open(sales(), {pivot("region", "year", "amount", "sum"), pivot("region", "year", nullptr, "sum"),
                                pivot("region", "year", "amount", "total")});
  const json& sum = r[0]["ok"];
  ASSERT_TRUE(sum.is_object()) << r[0];
  std::vector<std::string> keys;
  const auto as_written = nlohmann::ordered_json::parse(written[0]);
  for (const auto& [key, value] : as_written["ok"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"rows", "cols", "cells", "row_totals", "col_totals", "grand", "more_rows",
                                            "more_cols", "agg", "measure"}));
  // Equal counts everywhere: labels in byte order.
  const std::vector<std::string> regions = {"East", "North", "South", "West"};
  EXPECT_EQ(sum["rows"], json(regions));
  EXPECT_EQ(sum["cols"], json({"2020", "2021", "2022", "2023", "2024", "2025"}));
  std::map<std::pair<std::string, int>, double> cell;
  std::map<std::string, double> by_region;
  std::map<int, double> by_year;
  for (int i = 0; i < 120; ++i) {
    cell[{REGIONS[i % 4], 2020 + i % 6}] += 3 * i;
    by_region[REGIONS[i % 4]] += 3 * i;
    by_year[2020 + i % 6] += 3 * i;
  }
  json cells = json::array(), row_totals = json::array(), col_totals = json::array();
  for (const std::string& region : regions) {
    json line = json::array();
    for (int year = 2020; year <= 2025; ++year) {
      auto at = cell.find({region, year});
      line.push_back(at == cell.end() ? json(nullptr) : json(at->second));  // a region keeps to three years
    }
    cells.push_back(line);
    row_totals.push_back(by_region[region]);
  }
  for (int year = 2020; year <= 2025; ++year) col_totals.push_back(by_year[year]);
  EXPECT_EQ(sum["cells"], cells);
  EXPECT_EQ(sum["row_totals"], row_totals);
  EXPECT_EQ(sum["col_totals"], col_totals);
  EXPECT_EQ(sum["grand"], 3.0 * 119 * 120 / 2);
  EXPECT_EQ(sum["more_rows"], false);
  EXPECT_EQ(sum["more_cols"], false);
  EXPECT_EQ(sum["agg"], "sum");
  EXPECT_EQ(sum["measure"], "amount");

  // Without a measure, or with a word that is none of the aggregates, rows are counted.
  for (const json& counted : {r[1], r[2]}) {
    ASSERT_TRUE(counted.contains("ok")) << counted;
    EXPECT_EQ(counted["ok"]["agg"], "count");
    EXPECT_EQ(counted["ok"]["row_totals"], json({30.0, 30.0, 30.0, 30.0}));
    EXPECT_EQ(counted["ok"]["cells"][0], json({10.0, nullptr, 10.0, nullptr, 10.0, nullptr}));
    EXPECT_EQ(counted["ok"]["grand"], 120.0);
  }
  EXPECT_EQ(r[1]["ok"]["measure"], nullptr);
  EXPECT_EQ(r[2]["ok"]["measure"], "amount");
}

TEST_F(PivotScripts, UnpickLiftsTheNamedColumnsValuePicksForThatPivotOnly) {
  // North is i % 4 = 0, South 1, East 2, West 3; 2020 is i % 6 = 0, 2021 is 1.
  auto r = after_open(
      sales(), {op(one_of("region", "North", "South")), op(one_of("year", "2020", "2021")),
                op({{"type", "filter"}, {"col", "region"}, {"kind", "not_equals"}, {"value", "West"}}),
                op({{"type", "rename_column"}, {"col", "region"}, {"to", "area"}}), WAIT,
                pivot("area", "year", nullptr, "count", json({"area"})), pivot("area", "year", nullptr, "count"),
                pivot("area", "year", nullptr, "count", json({"year"}))});
  const json& lifted = r[5]["ok"];
  ASSERT_TRUE(lifted.is_object()) << r[5];
  // The pick on the region is lifted, its other filter and the pick on the year stay.
  EXPECT_EQ(lifted["rows"], json({"East", "North", "South"}));
  EXPECT_EQ(lifted["cols"], json({"2020", "2021"}));  // 20 rows against 10
  EXPECT_EQ(lifted["cells"], json::parse("[[10.0,null],[10.0,null],[null,10.0]]"));
  EXPECT_EQ(lifted["grand"], 30.0);

  const json& picked = r[6]["ok"];
  ASSERT_TRUE(picked.is_object()) << r[6];
  EXPECT_EQ(picked["rows"], json({"North", "South"}));
  EXPECT_EQ(picked["cols"], json({"2020", "2021"}));
  EXPECT_EQ(picked["cells"], json::parse("[[10.0,null],[null,10.0]]"));

  const json& years = r[7]["ok"];
  ASSERT_TRUE(years.is_object()) << r[7];
  EXPECT_EQ(years["rows"], json({"North", "South"}));
  EXPECT_EQ(years["cols"], json({"2020", "2021", "2022", "2023", "2024", "2025"}));
  EXPECT_EQ(years["grand"], 60.0);
}

TEST_F(PivotScripts, ColumnsNotInTheViewAreRefused) {
  const std::string refused = "This file has no column called 'product'";
  auto r = after_open(sales(), {cmd("pivot", {{"rowCol", "region"}, {"agg", "count"}}),
                                op({{"type", "drop_column"}, {"col", "product"}}), WAIT,
                                pivot("product", "year", nullptr, "count"), pivot("year", "product", nullptr, "count"),
                                pivot("year", "region", "product", "sum"), pivot("year", "region", "amount", "max")});
  EXPECT_EQ(r[0], json({{"err", "invalid args `colCol` for command `pivot`: command pivot missing required key colCol"}}));
  for (int i : {3, 4, 5}) EXPECT_EQ(r[i], json({{"err", refused}})) << i;
  ASSERT_TRUE(r[6].contains("ok")) << r[6];
  EXPECT_EQ(r[6]["ok"]["grand"], 357.0);
}

// zone (3 values) is the only text column of few values, m2 and m1 hold 5 numbers each, big1 and big2 the same
// 100 numbers; then fillers of one value up to 40 columns, and a 41st column of 3 texts.
std::string suggestion_file() {
  std::string text = "zone,m2,m1,big1,big2";
  for (int c = 1; c <= 35; ++c) text += ",f" + std::to_string(c);
  text += ",late\n";
  for (int i = 0; i < 100; ++i) {
    text += "z" + std::to_string(i % 3) + "," + std::to_string(i % 5) + "," + std::to_string(i * 3 % 5) + "," +
            std::to_string(1000 + i) + "," + std::to_string(1000 + i * 7 % 100);
    for (int c = 1; c <= 35; ++c) text += ",x";
    text += ",l" + std::to_string(i % 3) + "\n";
  }
  return text;
}

TEST_F(PivotScripts, SuggestionByItsRulesKeptUntilTheViewChanges) {
  auto r = after_open(file("wide.csv", suggestion_file()),
                      {cmd("pivot_suggest"), cmd("pivot_suggest"), op(one_of("zone", "z0", "z0")), WAIT,
                       cmd("pivot_suggest")});
  const json& first = r[0]["ok"];
  ASSERT_TRUE(first.is_object()) << r[0];
  // One text label only: number columns join; m1 before m2 by name; the zone has the fewest values.
  EXPECT_EQ(first["row_col"], "m1");
  EXPECT_EQ(first["col_col"], "zone");
  EXPECT_EQ(first["measure"], "big2");  // of equal counts, the one further right
  ASSERT_EQ(first["cols"].size(), 40u);  // late, the 41st, is not examined
  EXPECT_EQ(first["cols"][0], json::parse(R"({"col":"zone","distinct":3,"numeric":false,"measurable":false})"));
  EXPECT_EQ(first["cols"][1], json::parse(R"({"col":"m2","distinct":5,"numeric":true,"measurable":true})"));
  EXPECT_EQ(first["cols"][3]["col"], "big1");
  EXPECT_EQ(first["cols"][3]["distinct"], first["cols"][4]["distinct"]);
  EXPECT_EQ(first["cols"][39], json::parse(R"({"col":"f35","distinct":1,"numeric":false,"measurable":false})"));
  EXPECT_EQ(r[1], r[0]);

  // After a filter the view is counted again: one zone left.
  const json& filtered = r[4]["ok"];
  ASSERT_TRUE(filtered.is_object()) << r[4];
  EXPECT_EQ(filtered["cols"][0]["distinct"], 1);
  EXPECT_EQ(filtered["measure"], nullptr);  // 34 rows: no column has more than 40 values
}

TEST_F(PivotScripts, NoFileOpen) {
  auto r = cli.run({cmd("pivot_suggest"), pivot("a", "b", nullptr, "count")});
  ASSERT_EQ(r.replies.size(), 2u) << r.errors;
  EXPECT_EQ(r.replies[0], json({{"err", "Open a file first."}}));
  EXPECT_EQ(r.replies[1], json({{"err", "Open a file first."}}));
}

}  // namespace
}  // namespace zarnu::commands
