// Saved sessions over two runs of the command runner with the same data folder.
#include <gtest/gtest.h>

#include "session/file.hpp"
#include "session/scripts.hpp"

namespace zarnu::testing {
namespace {

using nlohmann::json;

const json SORT = {{"type", "sort"}, {"col", "amount"}, {"desc", true}};
const json DROP_CITY = {{"type", "drop_column"}, {"col", "city"}};

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each cli.run is a run of its own over one data folder, and a file picked in an earlier run still
// counts as picked in a later one. That is why load() picks just the session file: save_two() has
// already picked both sources.
class SessionScripts : public ::testing::Test {
 protected:
  SessionScripts() : files(cli) {
    a = files.people("a.csv");
    b = files.people("b.csv");
  }
  // Two loaded tabs, the first current with a named sort, the second with a dropped column, saved as a session.
  void save_two() {
    // The order matters, because steps and names go to the current tab: the sort and its name are
    // given before the second file opens. Switching back to index 0 just before saving makes the
    // first tab the active one, and the widths are stored with it.
    auto r = cli.run(
        {pick_open(), open_file(a), WAIT, op(SORT), cmd("rename_node", {{"id", 1}, {"name", "biggest"}}), pick_open(),
         open_file(b), WAIT, op(DROP_CITY), cmd("switch_tab", {{"index", 0}}), pick_save(),
         cmd("save_session", {{"dest", saved.string()}, {"widths", json::array({json::array({"name", 140})})}})},
        json::array({a.string(), b.string(), saved.string()}));
    ASSERT_EQ(r.replies.size(), 12u) << r.errors;
    ASSERT_TRUE(r.replies[11].contains("ok")) << r.replies[11];
  }
  // Replies 0 and 1 are the pick and the load, so after[i] answers at reply i + 2. The count is
  // checked with EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  CliResult load(const std::filesystem::path& file, std::vector<std::string> after = {}) {
    std::vector<std::string> script{pick_open(), cmd("load_session", {{"path", file.string()}})};
    script.insert(script.end(), after.begin(), after.end());
    auto r = cli.run(script, json::array({file.string()}));
    EXPECT_EQ(r.replies.size(), script.size()) << r.errors;
    return r;
  }
  // Members are initialised in the order declared here: files needs cli, and saved needs files.
  // Moving one of them up would use an object before it is built.
  CliRunner cli;
  UserFiles files;
  std::filesystem::path a, b, saved = files / "work.zarnu";
};

TEST_F(SessionScripts, TwoTabsReopenWithTheirStepsNamesCurrentStepsAndWidths) {
  save_two();
  // The file starts with an eight-byte mark, and the source's name cannot be found anywhere in its
  // bytes.
  EXPECT_EQ(read_all(saved).substr(0, 8), "ZARNUENC");
  EXPECT_EQ(read_all(saved).find("a.csv"), std::string::npos) << "the session is readable on disk";

  auto r = load(saved, {WAIT, cmd("status"), cmd("get_recipe"), cmd("switch_tab", {{"index", 1}}), cmd("get_recipe")});
  ASSERT_EQ(r.replies.size(), 7u);
  // Widths return to the tab that was current at the save, and the other tab gets an empty list. A
  // warm count of 0 goes with the WAIT that follows: the sources are loaded again before the steps
  // are read.
  EXPECT_EQ(r.replies[1]["ok"],
            json({{"tabs",
                   {{{"file", a.string()}, {"widths", json::array({json::array({"name", 140})})}, {"warning", nullptr}},
                    {{"file", b.string()}, {"widths", json::array()}, {"warning", nullptr}}}},
                  {"active", 0},
                  {"warm", 0}}));
  const json s = r.replies[3]["ok"];
  ASSERT_EQ(s["tabs"].size(), 2u) << s;
  EXPECT_EQ(s["tabs"][0]["active"], true);
  EXPECT_EQ(s["tabs"][0]["name"], "a.csv");
  EXPECT_EQ(s["tabs"][1]["name"], "b.csv");
  // Node 0 is the loaded file and node 1 the sort, so the tab comes back standing on its named
  // step.
  EXPECT_EQ(s["current"], 1);
  EXPECT_EQ(s["nodes"][1]["name"], "biggest");
  EXPECT_EQ(r.replies[4]["ok"]["ops"], json::array({SORT}));
  EXPECT_EQ(r.replies[6]["ok"]["ops"], json::array({DROP_CITY}));
}

TEST_F(SessionScripts, AMovedSourceIsSkippedAndAChangedOneWarns) {
  save_two();
  std::filesystem::rename(a, files / "moved.csv");
  // The size has to be taken before the file is rewritten, since the warning quotes the old one.
  // With 30 rows the file has 357 bytes, and with 300 rows 3,997, which is why the new size is
  // given in KB.
  const auto saved_size = std::filesystem::file_size(b);
  files.people("b.csv", 300);
  auto r = load(saved);
  const json tabs = r.replies[1]["ok"]["tabs"];
  ASSERT_EQ(tabs.size(), 1u) << r.replies[1];
  EXPECT_EQ(tabs[0]["file"], b.string());
  const std::string warning = tabs[0]["warning"];
  EXPECT_TRUE(warning.starts_with(b.string() + " has changed since this session was saved (" +
                                  std::to_string(saved_size) + " bytes then, "))
      << warning;
  EXPECT_TRUE(warning.ends_with(" KB now). The steps have been restored, but they may no longer mean the same thing."))
      << warning;
  // The saved active tab was the first file, now skipped. The index has to point into the list
  // that came back, which holds just the second file.
  EXPECT_EQ(r.replies[1]["ok"]["active"], 0);

  // With one source left the session still opens, but with none left the load fails as a whole,
  // and the error names the first missing path.
  std::filesystem::rename(b, files / "moved-b.csv");
  EXPECT_EQ(err_of(load(saved).replies[1]),
            "The file this session was built on is no longer at " + a.string() + ". Open it again to carry on.");
}

TEST_F(SessionScripts, OlderPlaintextOpensAndADamagedFileIsRefusedPlainly) {
  session::Session rec;
  // The record is built by hand and written as plain text, with the real file's size so that it
  // agrees with the disk. It has a root without a step and one dropped column on top of it, which
  // is current.
  rec.source = session::Source{a.string(), std::filesystem::file_size(a), 30};
  rec.nodes = {session::SavedNode{0, std::nullopt, std::nullopt, std::nullopt},
               session::SavedNode{1, 0, state::Op{state::Op::DropColumn{"city"}}, std::nullopt}};
  rec.current = 1;
  const std::string text = session::file_text(session::SessionFile::make({rec}, 0));
  // Swaps the first match of a piece of text. The piece must occur exactly as file_text() spaces
  // it: if find() came back empty-handed, replace() would throw std::out_of_range.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const auto old = files.text("old.zarnu", text);
  // The key is repeated with the same value, so no reading of it would differ, and the file is
  // refused all the same.
  const auto repeated = files.text("repeated.zarnu", with("\"active\": 0", "\"active\": 0, \"active\": 0"));
  const auto unknown = files.text("unknown.zarnu", with("\"drop_column\"", "\"teleport\""));
  // The record has steps 0 and 1, so 2 is well-formed JSON that points past the end. It gets the
  // message about damage, unlike the two files above.
  const auto damaged = files.text("damaged.zarnu", with("\"current\": 1", "\"current\": 2"));

  auto r = cli.run({pick_open(), cmd("load_session", {{"path", old.string()}}), WAIT, cmd("get_recipe")},
                   json::array({old.string()}));
  ASSERT_EQ(r.replies.size(), 4u) << r.errors;
  // The source itself was never picked in this data folder.
  EXPECT_EQ(err_of(r.replies[1]), "Open the original file with the file picker first.");

  // Picking the source first is the one thing that lets the same session open. The save at the end
  // has no pick_save before it and is refused for that reason.
  r = cli.run({pick_open(), pick_open(), cmd("load_session", {{"path", old.string()}}), WAIT, cmd("get_recipe"),
               cmd("save_session", {{"dest", (files / "x.zarnu").string()}, {"widths", json::array()}})},
              json::array({a.string(), old.string()}));
  ASSERT_EQ(r.replies.size(), 6u) << r.errors;
  EXPECT_EQ(r.replies[2]["ok"]["tabs"].size(), 1u) << r.replies[2];
  EXPECT_EQ(r.replies[4]["ok"]["ops"], json::array({{{"type", "drop_column"}, {"col", "city"}}}));
  EXPECT_EQ(err_of(r.replies[5]), "Choose where to save this file using Save As.")
      << "a session is written only where the user chose";

  // The source was picked in the run above, so these refusals come from the session text itself.
  EXPECT_EQ(err_of(load(repeated).replies[1]), "that file is not a Zarnu session");
  EXPECT_EQ(err_of(load(unknown).replies[1]), "that file is not a Zarnu session");
  EXPECT_EQ(err_of(load(damaged).replies[1]),
            "This session file is damaged, so it cannot be opened (it points at a step that is not there).");
}

TEST_F(SessionScripts, NothingToSaveAndNoWritingOverAnOpenSource) {
  auto r =
      cli.run({pick_save(), cmd("save_session", {{"dest", saved.string()}, {"widths", json::array()}}), pick_open(),
               open_file(a), WAIT, pick_save(), cmd("save_session", {{"dest", a.string()}, {"widths", json::array()}})},
              json::array({saved.string(), a.string(), a.string()}));
  ASSERT_EQ(r.replies.size(), 7u) << r.errors;
  EXPECT_EQ(err_of(r.replies[1]), "Open a file first.");
  EXPECT_TRUE(err_of(r.replies[6]).starts_with("a.csv is open in Zarnu.")) << r.replies[6];
  // Choosing a destination does not create it: the refused save must leave no empty file behind.
  EXPECT_FALSE(std::filesystem::exists(saved));
}

}  // namespace
}  // namespace zarnu::testing
