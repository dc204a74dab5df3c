// Similar values through the command runner, on generated files: a company column's groups, found again under a
// new name; masked, policy-locked and hidden columns refused; 50,000 distinct values grouped and 50,001 refused.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

// Generates CSV files, opens each in the command runner and compares the similar_values replies
// with exact groups or refusals. after_open puts the opening lines ahead of the test's own and
// strips their replies, so r[i] answers the i-th line of the list a test passes, counting edits
// and WAIT lines. Each edit is followed by WAIT before the next similar_values, which is meant to
// see the changed view.
class SimilarScripts : public ::testing::Test {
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
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(r.replies.size(), lines.size()) << r.errors;
    std::vector<json> out;
    for (std::size_t i = skip; i < r.replies.size(); ++i) out.push_back(r.replies[i]);
    // Pads with null replies when the run gave too few, so that the tests can index up to
    // more.size() and fail on the comparison instead of reading past the end.
    out.resize(more.size());
    return out;
  }
  static std::string similar(const std::string& col) { return cmd("similar_values", {{"col", col}}); }
  testing::CliRunner cli;
};

TEST_F(SimilarScripts, GroupsACompanyColumnAndRefusesWhatItMustNotShow) {
  // An ofstream does not create directories, and the policy has to be in place before the runner
  // starts.
  std::filesystem::create_directories(cli.data());
  std::ofstream(cli.data() / "redaction-policy.json") << R"({"columns": ["secret*"], "mode": "last4"})";
  // The quoted name keeps its comma inside one field. Solo Corp has no partner, and the empty and
  // dashes-only values must form no group.
  const std::vector<std::pair<std::string, int>> companies = {
      {"Norvale Inc", 5},       {"\"NORVALE, Inc.\"", 3}, {"Jonathan Pereira", 3}, {"Jonathon Pereira", 1},
      {"Brightwater Ltd", 4},   {"Brightwater Limited", 2}, {"Solo Corp", 2},      {"", 2},
      {"---", 1}};
  std::string text = "company,contact,secret_name,note\n";
  for (const auto& [name, n] : companies)
    for (int i = 0; i < n; ++i) text += name + "," + name + "," + name + ",x\n";

  auto r = after_open(file("companies.csv", text),
                      {similar("company"), op({{"type", "rename_column"}, {"col", "company"}, {"to", "firm"}}), WAIT,
                       similar("firm"), op({{"type", "mask"}, {"col", "contact"}, {"mode", "full"}}), WAIT,
                       similar("contact"), similar("secret_name"), op({{"type", "drop_column"}, {"col", "note"}}), WAIT,
                       similar("note"), similar("nowhere")});
  // Groups run from most rows to fewest, 5+3, 4+2 and 3+1, and so do the values inside each. Only
  // the pair that differs by a letter is marked close; the others differ in case, punctuation or
  // Ltd against Limited.
  const json groups = json::parse(R"([
    {"values":[{"value":"Norvale Inc","count":5},{"value":"NORVALE, Inc.","count":3}],"rows":8,"close":false},
    {"values":[{"value":"Brightwater Ltd","count":4},{"value":"Brightwater Limited","count":2}],"rows":6,"close":false},
    {"values":[{"value":"Jonathan Pereira","count":3},{"value":"Jonathon Pereira","count":1}],"rows":4,"close":true}
  ])");
  EXPECT_EQ(r[0], json({{"ok", groups}}));
  EXPECT_EQ(r[3], json({{"ok", groups}}));
  EXPECT_EQ(r[6], json({{"err", "contact is masked. Unmask it before grouping its values."}}));
  // No step masks this column: the policy's secret* pattern alone causes the refusal.
  EXPECT_EQ(r[7], json({{"err", "secret_name is masked. Unmask it before grouping its values."}}));
  // A dropped column is refused in the same words as one that never existed.
  EXPECT_EQ(r[10], json({{"err", "This file has no column called 'note'"}}));
  EXPECT_EQ(r[11], json({{"err", "This file has no column called 'nowhere'"}}));
}

TEST_F(SimilarScripts, GroupsFiftyThousandValuesAndRefusesOneMore) {
  // fifty: 25,000 names each written two ways, "Name 0" once more; more: 50,001 values, masked later on.
  std::string text = "fifty,more,other\n";
  // The bound is inclusive, giving 50,001 rows. In the last one k wraps to 0 and repeats "Name 0",
  // so fifty stays at 50,000 different values while more reaches 50,001.
  for (int i = 0; i <= 50'000; ++i) {
    const int k = i % 50'000;
    text += (k < 25'000 ? "Name " + std::to_string(k) : "NAME " + std::to_string(k - 25'000) + "!") + ",v" +
            std::to_string(i) + ",v" + std::to_string(i) + "\n";
  }
  auto r = after_open(file("many.csv", text),
                      {similar("fifty"), similar("more"), op({{"type", "mask"}, {"col", "other"}, {"mode", "full"}}),
                       WAIT, similar("other")});
  // A refusal has no "ok" key, so this gives null and the array check below stops the test.
  const json& groups = r[0]["ok"];
  ASSERT_TRUE(groups.is_array()) << r[0].dump().substr(0, 300);
  // There are 25,000 pairs to group, but the reply carries only 1,000 of them.
  ASSERT_EQ(groups.size(), 1000u);
  EXPECT_EQ(groups[0], json::parse(R"({"values":[{"value":"Name 0","count":2},{"value":"NAME 0!","count":1}],"rows":3,"close":false})"));
  // With equal counts the order agrees with byte order: "NAME 1!" comes before "Name 1", and also
  // before "NAME 10!" because '!' sorts below '0'.
  EXPECT_EQ(groups[1], json::parse(R"({"values":[{"value":"NAME 1!","count":1},{"value":"Name 1","count":1}],"rows":2,"close":false})"));
  EXPECT_EQ(r[1], json({{"err", "more has more than 50,000 different values, so it looks like an ID or free text rather "
                                "than names to tidy. Try a column such as a company, city or category."}}));
  // Refused for its mask before its values are counted.
  EXPECT_EQ(r[4], json({{"err", "other is masked. Unmask it before grouping its values."}}));
}

}  // namespace
}  // namespace zarnu::commands
