// Near-duplicate rows and the dedupe preview through the command runner, on generated files: tidy groups of a
// name and a date, close ones when asked, the refusals of empty, masked, policy-locked and hidden columns, the
// row limit; and the preview's counts checked against the rows a recorded dedupe step then removes.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

class NearDupesScripts : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    std::ofstream(path) << text;
    return path;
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
    for (std::size_t i = skip; i < r.replies.size(); ++i) out.push_back(r.replies[i]);
    out.resize(more.size());
    return out;
  }
  static std::string near(const json& cols, bool closely) {
    return cmd("near_duplicates", {{"cols", cols}, {"closely", closely}});
  }
  static std::string preview(const json& cols) { return cmd("preview_dedupe", {{"cols", cols}}); }
  testing::CliRunner cli;
};

// A row as the reply lists it: its id, its place (the row id, for a view in file order) and its cells.
json row(int rid, const json& values) { return {{"rid", rid}, {"pos", rid}, {"values", values}}; }

TEST_F(NearDupesScripts, GroupsANameAndADateAndRefusesWhatItMustNotShow) {
  std::filesystem::create_directories(cli.data());
  std::ofstream(cli.data() / "redaction-policy.json") << R"({"columns": ["secret*"], "mode": "last4"})";
  const std::string text =
      "name,date,city,secret_name,note\n"
      "Norvale Inc,2021-03-04,Leeds,a,x\n"          // 0
      "Jonathan Pereira,1990-01-02,York,b,x\n"      // 1
      "\"NORVALE, Inc.\",2021/03/04,Leeds,c,x\n"    // 2
      "Jonathon Pereira,1990-01-02,York,d,x\n"      // 3
      "Jonathan Pereira,1990-01-03,York,e,x\n"      // 4: another day
      "Ann Lee,2000-01-01,Hull,f,x\n"               // 5, 6: exact repeats only
      "Ann Lee,2000-01-01,Hull,g,x\n"
      ",,Hull,h,x\n"                                // 7, 8: blank
      ",,Hull,i,x\n"
      "norvale inc,2021-03-04,Leeds,j,x\n";         // 9
  auto r = after_open(file("people.csv", text),
                      {near(json::array({"name", "date"}), false), near(json::array({"name", "date"}), true), near(json::array(), false),
                       op({{"type", "mask"}, {"col", "city"}, {"mode", "full"}}), WAIT, near(json::array({"name", "city"}), false),
                       near(json::array({"secret_name"}), true), op({{"type", "drop_column"}, {"col", "note"}}), WAIT,
                       near(json::array({"name", "note"}), false), op({{"type", "rename_column"}, {"col", "name"}, {"to", "who"}}),
                       WAIT, near(json::array({"who", "date"}), false)});
  const json norvale = {{"close", false},
                        {"kept", row(0, {"Norvale Inc", "2021-03-04"})},
                        {"others", {row(2, {"NORVALE, Inc.", "2021/03/04"}), row(9, {"norvale inc", "2021-03-04"})}},
                        {"hidden", 0},
                        {"remove", {2, 9}}};
  const json pereira = {{"close", true},
                        {"kept", row(1, {"Jonathan Pereira", "1990-01-02"})},
                        {"others", json::array({row(3, {"Jonathon Pereira", "1990-01-02"})})},
                        {"hidden", 0},
                        {"remove", json::array({3})}};
  EXPECT_EQ(r[0], json({{"ok", {{"groups", json::array({norvale})}, {"total_groups", 1}, {"total_rows", 2}}}}));
  EXPECT_EQ(r[1], json({{"ok", {{"groups", json::array({norvale, pereira})}, {"total_groups", 2}, {"total_rows", 3}}}}));
  EXPECT_EQ(r[2], json({{"err", "Choose the columns that identify a record, for example a name and a date."}}));
  EXPECT_EQ(r[5], json({{"err", "city is masked, so rows cannot be told apart by it. Choose other columns."}}));
  EXPECT_EQ(r[6], json({{"err", "secret_name is masked, so rows cannot be told apart by it. Choose other columns."}}));
  EXPECT_EQ(r[9], json({{"err", "This file has no column called 'note'"}}));
  // Found under its new name; the rows still carry the cells.
  EXPECT_EQ(r[12]["ok"]["total_groups"], 1) << r[12].dump();
}

TEST_F(NearDupesScripts, ReadsFiveHundredThousandRowsAndRefusesOneMore) {
  std::string text = "n,name\n";
  for (int i = 0; i < 500'000; ++i) text += std::to_string(i) + ",v" + std::to_string(i) + "\n";
  // The last row repeats the one before it, spelled otherwise: found only if every row was read.
  text += "500000,V499999.\n";
  auto r = after_open(file("many.csv", text),
                      {near(json::array({"name"}), false), op({{"type", "filter"}, {"col", "n"}, {"kind", "not_equals"}, {"value", "7"}}),
                       WAIT, near(json::array({"name"}), true)});
  EXPECT_EQ(r[0], json({{"err", "This is 500001 rows, more than can be compared at once (500000). Narrow it with a "
                                "filter first."}}));
  // The filtered view is built: positions close up behind the row taken out.
  const json last = {{"close", false},
                     {"kept", {{"rid", 499'999}, {"pos", 499'998}, {"values", json::array({"v499999"})}}},
                     {"others", json::array({json{{"rid", 500'000}, {"pos", 499'999}, {"values", json::array({"V499999."})}}})},
                     {"hidden", 0},
                     {"remove", json::array({500'000})}};
  EXPECT_EQ(r[3], json({{"ok", {{"groups", json::array({last})}, {"total_groups", 1}, {"total_rows", 1}}}}))
      << r[3].dump().substr(0, 300);
}

TEST_F(NearDupesScripts, PreviewCountsWhatTheDedupeStepThenRemoves) {
  // 40 rows: k repeats every 4 rows, (k, j) every 8, whole rows every 16, and one NULL-like blank k every 10.
  std::string text = "id,k,j,w,secret\n";
  for (int i = 0; i < 40; ++i) {
    const std::string k = i % 10 == 9 ? "" : std::to_string(i % 4);
    text += std::to_string(i) + "," + k + "," + std::to_string(i % 8) + "," + std::to_string(i % 16) + "," + k + "\n";
  }
  auto r = after_open(file("repeats.csv", text),
                      {preview(json::array({"k"})), preview(json::array({"k", "j"})), preview(json::array({"id"})), preview(json::array({"nowhere"})),
                       op({{"type", "mask"}, {"col", "secret"}, {"mode", "full"}}), WAIT, preview(json::array({"secret"})),
                       op({{"type", "drop_column"}, {"col", "id"}}), WAIT, preview(json::array()), cmd("status"),
                       op({{"type", "dedupe"}, {"cols", json::array({"k"})}}), WAIT, cmd("status"), preview(json::array({"j"})),
                       op({{"type", "dedupe"}, {"cols", json::array({"j"})}}), WAIT, cmd("status")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
  // k takes 5 values (0-3 and the blank): 35 rows repeat one.
  EXPECT_EQ(r[0], json({{"ok", 35}}));
  EXPECT_EQ(r[2], json({{"ok", 0}}));
  EXPECT_EQ(r[3], json({{"err", "This file has no column called 'nowhere'"}}));
  // The mask hides the values, not the repeats.
  EXPECT_EQ(r[6], r[0]);
  // (k, j): j decides k but for the four blanks, which stand apart: 12 keys.
  EXPECT_EQ(r[1], json({{"ok", 28}}));
  // Whole rows once id is gone: w decides the rest but for the blanks, 20 rows in all.
  EXPECT_EQ(r[9], json({{"ok", 20}}));
  EXPECT_EQ(r[10]["ok"]["view_rows"], 40);
  // Recorded, the step leaves the 5 rows the preview left; a second dedupe is judged together with the first.
  EXPECT_EQ(r[13]["ok"]["view_rows"], 40 - 35);
  EXPECT_EQ(r[14], json({{"ok", 1}}));
  EXPECT_EQ(r[17]["ok"]["view_rows"], 5 - 1);
}

}  // namespace
}  // namespace zarnu::commands
