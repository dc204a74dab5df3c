// The chart suggestion and chart files through the command runner, on generated files; pictures read back by
// pngcheck and coreutils' base64, drawings by xmllint.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

// A 1×1 PNG picture, as the interface's canvas sends it.
const std::string PNG_BASE64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
// The non-ASCII letter and the escaped ampersand make the byte comparison of the saved drawing
// sensitive to any re-encoding or unescaping on the way.
const std::string SVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"4\" "
                        "height=\"4\"/><text>Ümsatz &amp; Co</text></svg>";

// Reads in binary so pictures compare byte for byte. A file that can't be opened comes back as an
// empty string, not as an error.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The exit status of a shell command.
int shell(const std::string& line) {
  // Compare the result only with 0: on POSIX a failing command gives an encoded wait status, not
  // its plain exit code.
  return std::system(line.c_str());
}

// Column and measure are JSON values, not strings, so a test can send null as well as an empty
// name.
std::string pick(const json& col, const json& measure, bool split) {
  return cmd("pick_chart", {{"col", col}, {"measure", measure}, {"split", split}});
}

class ChartScripts : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // path is handed to the runner.
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    std::ofstream(path) << text;
    return path;
  }
  // 400 rows: the region sets the amount (North around 1,000, South 2,000, ...), the colour (seven values) and the
  // note (40 values) follow nothing.
  std::filesystem::path sales() {
    static const char* REGIONS[] = {"North", "South", "East", "West"};
    std::string text = "region,amount,colour,note\n";
    // Row 5, for example, is South,2005,c5,n5: 5 % 4 picks the second region, and 2 * 1000 + 5 % 9
    // gives the amount.
    for (int i = 0; i < 400; ++i)
      text += std::string(REGIONS[i % 4]) + "," + std::to_string((i % 4 + 1) * 1000 + i % 9) + ",c" +
              std::to_string(i % 7) + ",n" + std::to_string(i % 40) + "\n";
    return file("sales.csv", text);
  }
  // Runs the opening lines and then `more` in one runner, returning only the replies to `more`, so
  // r[i] answers more[i]. Every WAIT and op in `more` takes up an index too. `answers` holds what
  // the later file dialogs return, in order.
  std::vector<json> after_open(const std::filesystem::path& path, const std::vector<std::string>& more,
                               json answers = json::array()) {
    std::vector<std::string> lines = {cmd("pick_open", {{"options", json::object()}}),
                                      cmd("open_file", {{"path", path.string()}}), WAIT};
    const std::size_t skip = lines.size();
    lines.insert(lines.end(), more.begin(), more.end());
    // The opening pick_open takes the first dialog answer, so the source path goes ahead of the
    // caller's answers.
    answers.insert(answers.begin(), path.string());
    auto r = cli.run(lines, answers);
    EXPECT_EQ(r.replies.size(), lines.size()) << r.errors;
    std::vector<json> out;
    // Cleared on each call, so `written` holds the raw reply lines of the latest run only, at the
    // same indices as the parsed replies.
    written.clear();
    for (std::size_t i = skip; i < r.replies.size(); ++i) {
      out.push_back(r.replies[i]);
      written.push_back(r.lines[i]);
    }
    // If the runner stopped early, the replies it never gave become JSON nulls. Tests can then
    // index safely and fail on their own expectations.
    out.resize(more.size());
    return out;
  }
  testing::CliRunner cli;
  std::vector<std::string> written;
};

// Amounts within a region differ by at most 8 while regions lie 1,000 apart, so region accounts
// for practically all of the variation and the percentage in the sentence rounds to 100.
TEST_F(ChartScripts, NothingNamedFindsTheCategoryThatDrivesTheMeasure) {
  auto r = after_open(sales(), {pick(nullptr, nullptr, false), pick("", "", false), pick(nullptr, nullptr, false)});
  const json& chart = r[0]["ok"];
  ASSERT_TRUE(chart.is_object()) << r[0];
  std::vector<std::string> keys;
  // nlohmann::json sorts object keys, which would hide the order sent. The raw line is therefore
  // parsed again with ordered_json, which keeps it.
  const auto as_written = nlohmann::ordered_json::parse(written[0]);
  for (const auto& [key, value] : as_written["ok"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"col", "measure", "agg", "kind", "split", "why"}));
  EXPECT_EQ(chart["col"], "region");
  EXPECT_EQ(chart["measure"], "amount");
  EXPECT_EQ(chart["agg"], "sum");
  EXPECT_EQ(chart["kind"], "column");
  EXPECT_EQ(chart["split"], nullptr);
  EXPECT_EQ(chart["why"], "region explains 100% of the differences in amount, more than any other column.");
  // Empty names are no names; the same request answers the same chart.
  EXPECT_EQ(r[1], r[0]);
  EXPECT_EQ(r[2], r[0]);
}

// With no numeric column there is nothing to sum, so the measure is null and rows are counted.
// shade has 5 values and code 40; 5 is one away from six and 40 is 34 away, so shade is chosen.
TEST_F(ChartScripts, AFileWithoutNumbersFallsBackToTheCategoryNearestSixValues) {
  std::string text = "shade,code\n";
  for (int i = 0; i < 200; ++i) text += "s" + std::to_string(i % 5) + ",k" + std::to_string(i % 40) + "\n";
  auto r = after_open(file("words.csv", text), {pick(nullptr, nullptr, false)});
  EXPECT_EQ(r[0]["ok"], json({{"col", "shade"},
                              {"measure", nullptr},
                              {"agg", "count"},
                              {"kind", "donut"},
                              {"split", nullptr},
                              {"why", "Nothing in this file stands out strongly, so this shows how the rows split by shade."}}))
      << r[0];
}

// The request names the column as renamed, area, while the expected answer gives region in both
// `col` and the sentence. Dropped columns are refused by name, whether asked for as category or as
// measure.
TEST_F(ChartScripts, NamesAreTheGridsAndOnlyWhatTheViewShows) {
  auto r = after_open(sales(), {op({{"type", "rename_column"}, {"col", "region"}, {"to", "area"}}), WAIT,
                                pick("area", "amount", false), pick("area", nullptr, false),
                                op({{"type", "drop_column"}, {"col", "colour"}}), WAIT, pick("colour", nullptr, false),
                                pick(nullptr, "colour", false),
                                op({{"type", "drop_column"}, {"col", "area"}}), op({{"type", "drop_column"}, {"col", "amount"}}),
                                op({{"type", "drop_column"}, {"col", "note"}}), WAIT, pick(nullptr, nullptr, false)});
  EXPECT_EQ(r[2]["ok"], json({{"col", "region"},
                              {"measure", "amount"},
                              {"agg", "sum"},
                              {"kind", "bar"},
                              {"split", nullptr},
                              {"why", "total amount for each region."}}))
      << r[2];
  // Without a measure the four values are shown as shares of the whole, so the sentence gives the
  // value count instead of a total.
  EXPECT_EQ(r[3]["ok"]["why"], "region has only 4 values, so this shows how the whole splits up.") << r[3];
  EXPECT_EQ(r[6]["err"], "This file has no column called 'colour'");
  EXPECT_EQ(r[7]["err"], "This file has no column called 'colour'");
  // All four columns are dropped by now. Having nothing to chart is a successful null reply, not
  // an error.
  ASSERT_TRUE(r[12].contains("ok")) << r[12];
  EXPECT_EQ(r[12]["ok"], nullptr);
}

TEST_F(ChartScripts, SaveChartWritesThePictureOrTheDrawing) {
  const auto csv = sales();
  const std::string before = slurp(csv);
  // The upper-case extension checks that the picture format is recognised whatever the case.
  const auto png = cli.root() / "files" / "report.PNG";
  const auto svg = cli.root() / "files" / "chart.svg";
  // sales.csv is a regular file, so a path beneath it can't be created and the write itself must
  // fail.
  const auto blocked = cli.root() / "files" / "sales.csv" / "inside.svg";
  const std::string url = "data:image/png;base64," + PNG_BASE64;
  auto save = [](const std::filesystem::path& dest, const json& png_arg) {
    return cmd("save_chart", {{"dest", dest.string()}, {"svg", SVG}, {"png", png_arg}});
  };
  const std::string pick_save = cmd("pick_save", {{"options", json::object()}});
  // Each save follows a pick_save answered with the same destination, so the dialog answers must
  // stay in the order of the saves. Save replies sit at the odd indices 1 to 11.
  auto r = after_open(csv,
                      {pick_save, save(png, url), pick_save, save(png, nullptr), pick_save, save(png, "data:,Zm9"),
                       pick_save, save(svg, url), pick_save, save(csv, nullptr), pick_save, save(blocked, nullptr)},
                      json::array({png.string(), png.string(), png.string(), svg.string(), csv.string(),
                                   blocked.string()}));
  ASSERT_TRUE(r[1].contains("ok")) << r[1];
  EXPECT_EQ(r[1]["ok"], nullptr);
  // The bytes are the payload as coreutils decodes it, and a whole picture to an independent reader.
  const auto expected = cli.root() / "expected.png";
  ASSERT_EQ(shell("printf '%s' '" + PNG_BASE64 + "' | base64 -d > '" + expected.string() + "'"), 0);
  const std::string picture = slurp(png);
  EXPECT_EQ(picture, slurp(expected));
  EXPECT_EQ(shell("pngcheck -q '" + png.string() + "' > /dev/null"), 0);

  // Refused pictures leave the earlier file as it was.
  EXPECT_EQ(r[3]["err"], "the chart could not be turned into a picture");
  EXPECT_EQ(r[5]["err"], "the picture data was not readable");
  // Checked after both refusals, so a save that emptied the file before validating its picture
  // would show here.
  EXPECT_EQ(slurp(png), picture);

  // Any other extension takes the drawing as it came, whatever the picture holds.
  ASSERT_TRUE(r[7].contains("ok")) << r[7];
  EXPECT_EQ(slurp(svg), SVG);
  EXPECT_EQ(shell("xmllint --noout '" + svg.string() + "'"), 0);

  // The open tab's source is not written over.
  EXPECT_TRUE(r[9]["err"].get<std::string>().starts_with("sales.csv is open in Zarnu.")) << r[9];
  // The refusal alone would not prove the source survived, so its bytes are compared with those
  // read before the run.
  EXPECT_EQ(slurp(csv), before);
  EXPECT_TRUE(r[11]["err"].get<std::string>().starts_with("could not save the chart: ")) << r[11];
}

}  // namespace
}  // namespace zarnu::commands
