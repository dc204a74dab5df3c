// The column summary through the command runner, on generated files.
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

// A multiple of 10 and of 25, so the cities and dates repeat evenly: 150, 90 and 60 rows per city,
// 12 rows per date. It is also above the 200 groups a summary returns, which the code column
// relies on to be cut short.
constexpr int ROWS = 300;

// Each test writes a file under its runner's root, opens it and summarizes columns in the same
// run, then checks the replies by position.
class SummaryScripts : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is returned.
    std::ofstream(path) << text;
    return path;
  }
  static std::string city(int i) { return i % 10 < 5 ? "Oslo" : i % 10 < 8 ? "Rome" : "Paris"; }
  // amount: squares, spread widely, the last one blank; sales: money text; day: 25 dates; code: one per row.
  std::filesystem::path sales() {
    std::string text = "amount,city,sales,day,code,nothing\n";
    for (int i = 0; i < ROWS; ++i) {
      char day[16];
      std::snprintf(day, sizeof day, "2024-02-%02d", i % 25 + 1);
      // Only the last row, 299, has a blank amount. The comma that ends each row leaves its last
      // column, nothing, blank throughout.
      text += (i == ROWS - 1 ? "" : std::to_string(i * i)) + "," + city(i) + ",\"$" + std::to_string(i) + ".00\"," +
              day + ",A-" + std::to_string(1000 + i) + ",\n";
    }
    return file("sales.csv", text);
  }
  std::vector<std::string> open(const std::filesystem::path& path) {
    return {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", path.string()}}), WAIT};
  }
  // A measure that is not given is left out of the arguments altogether rather than sent as null.
  static std::string summarize(const std::string& col, const json& measure = nullptr, const std::string& agg = "count") {
    json args = {{"col", col}, {"agg", agg}};
    if (!measure.is_null()) args["measure"] = measure;
    return cmd("summarize", args);
  }
  // The replies to `more`, run after opening the file.
  std::vector<json> after_open(const std::filesystem::path& path, const std::vector<std::string>& more) {
    auto lines = open(path);
    const std::size_t skip = lines.size();
    lines.insert(lines.end(), more.begin(), more.end());
    auto r = cli.run(lines, json::array({path.string()}));
    EXPECT_EQ(r.replies.size(), lines.size()) << r.errors;
    std::vector<json> out;
    for (std::size_t i = skip; i < r.replies.size(); ++i) out.push_back(r.replies[i]);
    // If the run ended early, the list is padded with null replies, so a test can index one for
    // each of its lines and fail on a check instead of reading past the end.
    out.resize(more.size());
    return out;
  }
  testing::CliRunner cli;
};

// Covers three ways of grouping: number ranges for amount, values ranked by size for city, and
// keys in order for day. The other two summaries use a measure with an unknown aggregate and a
// measure on a histogram.
TEST_F(SummaryScripts, BinsGroupsByValueAndByKey) {
  const auto csv = sales();
  auto r = after_open(csv, {summarize("amount"), summarize("city", "sales", "sum"), summarize("city", "sales", "total"),
                            summarize("day"), summarize("amount", "sales", "count")});

  const json& bins = r[0]["ok"];
  ASSERT_TRUE(bins.is_object()) << r[0];
  EXPECT_EQ(bins["col"], "amount");
  EXPECT_EQ(bins["total"], ROWS);
  EXPECT_EQ(bins["empty"], 1);
  EXPECT_EQ(bins["numeric"], true);
  EXPECT_EQ(bins["kind"], "whole");
  EXPECT_EQ(bins["kind_label"], "WHOLE NUMBER");
  EXPECT_EQ(bins["chart"], "histogram");
  EXPECT_EQ(bins["groups"], json::array());
  EXPECT_EQ(bins["truncated"], false);
  ASSERT_EQ(bins["bins"].size(), 24u);
  // Row 299 is blank, so the largest amount is 298 squared, 88804. It is both the upper edge of
  // the last bin and a value inside it, so that bin has to include its upper edge.
  const double top = (ROWS - 2) * (ROWS - 2);
  std::uint64_t counted = 0;
  for (const auto& b : bins["bins"]) counted += b["count"].get<std::uint64_t>();
  EXPECT_EQ(counted, ROWS - 1u);  // the blank is in no bin
  EXPECT_EQ(bins["bins"][0]["lo"], 0.0);
  EXPECT_DOUBLE_EQ(bins["bins"][23]["hi"].get<double>(), top);
  EXPECT_GE(bins["bins"][23]["count"].get<int>(), 1);  // the largest value is in the last bin
  EXPECT_EQ(bins["max"], top);
  EXPECT_EQ(bins["headlines"][0], json({{"label", "rows"}, {"value", std::to_string(ROWS)}}));
  EXPECT_EQ(bins["headlines"][1]["label"], "median");
  EXPECT_EQ(bins["options"], json({"histogram", "column", "area", "line", "lollipop", "box"}));

  // Groups by their sums, largest first; the measure read as money.
  std::map<std::string, double> sums;
  std::map<std::string, int> counts;
  // The expected sums are worked out from the row numbers, as sales is "$" and the row number:
  // 22050 for Oslo, 13590 for Rome and 9210 for Paris. Together they make 44850, the sum of 0 to
  // 299.
  for (int i = 0; i < ROWS; ++i) {
    sums[city(i)] += i;
    counts[city(i)] += 1;
  }
  const json& summed = r[1]["ok"];
  ASSERT_TRUE(summed.is_object()) << r[1];
  EXPECT_EQ(summed["measure"], "sales");
  EXPECT_EQ(summed["agg"], "sum");
  EXPECT_EQ(summed["kind"], "category");
  EXPECT_EQ(summed["chart"], "bar");
  EXPECT_EQ(summed["why"], "Ranked from largest to smallest.");
  EXPECT_EQ(summed["groups"], json::parse(R"([{"key":"Oslo","count":150,"value":)" + std::to_string(int(sums["Oslo"])) +
                                          R"(.0},{"key":"Rome","count":90,"value":)" +
                                          std::to_string(int(sums["Rome"])) + R"(.0},{"key":"Paris","count":60,"value":)" +
                                          std::to_string(int(sums["Paris"])) + ".0}]"));
  // An unknown word counts.
  EXPECT_EQ(r[2]["ok"]["agg"], "count");
  // A plain count has no measured value, so value is null and only count is filled.
  EXPECT_EQ(r[2]["ok"]["groups"][0]["value"], nullptr);

  const json& days = r[3]["ok"];
  ASSERT_TRUE(days.is_object()) << r[3];
  EXPECT_EQ(days["kind"], "date");
  EXPECT_EQ(days["chart"], "line");
  // Each of the 25 dates has 12 rows, so the counts are all tied and cannot explain the order
  // checked below.
  ASSERT_EQ(days["groups"].size(), 25u);
  EXPECT_EQ(days["groups"][0]["key"], "2024-02-01");
  EXPECT_EQ(days["groups"][24]["key"], "2024-02-25");  // by key, not by count
  EXPECT_EQ(days["headlines"][1], json({{"label", "earliest"}, {"value", "2024-02-01"}}));

  // A measure counted plays no part in a histogram, but is named.
  EXPECT_EQ(r[4]["ok"]["bins"].size(), 24u);
  EXPECT_EQ(r[4]["ok"]["measure"], "sales");
  EXPECT_EQ(r[4]["ok"]["agg"], "count");
}

// Steps and waits give replies too, so the summaries sit at 0, 1, 4 and 8 to 11. Each wait lets
// the view settle after the steps, so the next summary reads the renamed or filtered rows.
TEST_F(SummaryScripts, UniqueAndEmptyKindsRenamesAndFilters) {
  const auto csv = sales();
  auto r = after_open(
      csv, {summarize("code"), summarize("nothing"),
            op({{"type", "rename_column"}, {"col", "city"}, {"to", "town"}}), WAIT, summarize("town"),
            op({{"type", "filter"}, {"col", "town"}, {"kind", "one_of"}, {"value", "Oslo"}}),
            op({{"type", "filter"}, {"col", "amount"}, {"kind", "lt"}, {"value", "100"}}), WAIT, summarize("town"),
            summarize("code"), summarize("nope"), summarize("town", "nope", "sum")});
  const json& code = r[0]["ok"];
  ASSERT_TRUE(code.is_object()) << r[0];
  EXPECT_EQ(code["kind"], "unique");
  EXPECT_EQ(code["kind_label"], "IDENTIFIER");
  EXPECT_EQ(code["chart"], "none");
  EXPECT_EQ(code["why"], "Almost every row has its own value, so there is nothing to group.");
  EXPECT_EQ(code["options"], json::array());
  EXPECT_EQ(code["truncated"], true);  // 300 codes, 200 groups
  // The codes run from A-1000 to A-1299, each six characters long, hence the single length of 6.
  EXPECT_EQ(code["headlines"], json::parse(R"([{"label":"rows","value":"300"},{"label":"all different","value":"yes"},)"
                                           R"({"label":"blank","value":"0"},{"label":"length","value":"6"}])"));

  const json& nothing = r[1]["ok"];
  ASSERT_TRUE(nothing.is_object()) << r[1];
  EXPECT_EQ(nothing["kind"], "empty");
  EXPECT_EQ(nothing["numeric"], false);
  EXPECT_EQ(nothing["chart"], "none");
  EXPECT_EQ(nothing["why"], "This column is empty.");

  // Found by its new name, answered by its own.
  EXPECT_EQ(r[4]["ok"]["col"], "city");
  EXPECT_EQ(r[4]["ok"]["total"], ROWS);

  // The pick on the column itself is taken off; the amount filter (squares below 100: rows 0 to 9) stays.
  const json& towns = r[8]["ok"];
  ASSERT_TRUE(towns.is_object()) << r[8];
  // Ten rows pass the amount filter: five Oslo, three Rome and two Paris. Had the filter on the
  // city itself been kept, only the five Oslo rows would be left, and the other cities could not
  // be offered as choices.
  EXPECT_EQ(towns["total"], 10);
  EXPECT_EQ(towns["groups"], json::parse(R"([{"key":"Oslo","count":5,"value":null},{"key":"Rome","count":3,"value":null},)"
                                         R"({"key":"Paris","count":2,"value":null}])"));
  EXPECT_EQ(towns["chart"], "donut");
  // Other columns are narrowed by both filters.
  EXPECT_EQ(r[9]["ok"]["total"], 5);

  // An unknown column and an unknown measure are refused with the same sentence, which names the
  // one that was not found.
  EXPECT_EQ(r[10], json({{"err", "This file has no column called 'nope'"}}));
  EXPECT_EQ(r[11], json({{"err", "This file has no column called 'nope'"}}));
}

// Builds its own lines because after_open waits for the load. The first summary runs before any
// file is open, and the second comes straight after the open, while 1.5 million rows are still
// being read.
TEST_F(SummaryScripts, NoFileAndAFileStillLoading) {
  std::string text = "a,b\n";
  for (int i = 0; i < 1'500'000; ++i) text += std::to_string(i) + ",some text here\n";
  const auto big = file("big.csv", text);
  const std::vector<std::string> lines = {summarize("a"), cmd("pick_open", {{"options", json::object()}}),
                                          cmd("open_file", {{"path", big.string()}}), summarize("a")};
  auto r = cli.run(lines, json::array({big.string()}));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  EXPECT_EQ(r.replies[0], json({{"err", "Open a file first."}}));
  EXPECT_EQ(r.replies[3], json({{"err", "Still reading the file. Try again in a moment."}}));
}

}  // namespace
}  // namespace zarnu::commands
