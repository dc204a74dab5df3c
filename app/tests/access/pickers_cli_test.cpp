// The pickers as the interface calls them, through the command runner with scripted dialog answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "access/support.hpp"
#include "cli_fixture.hpp"

namespace zarnu::access {
namespace {

using nlohmann::json;
using test::put;
using testing::CliRunner;
using testing::cmd;

namespace fs = std::filesystem;

// The refusal open_file gives for a path no pick has granted. Tests compare the whole sentence, so
// a new wording has to be made here too.
constexpr const char* not_picked = "Open the original file with the file picker first.";
// What open_file answers once the grants let a path through: the file opens.
constexpr const char* passed = "(ok {\"ok\":null})";

// Folds a reply into one string so that a single EXPECT_EQ covers both outcomes: the text under
// err, or else the whole reply in "(ok ...)". An unexpected reply thus shows up in full in the
// failure message.
std::string err_of(const json& reply) {
  return reply.is_object() && reply.contains("err") ? reply["err"].get<std::string>() : "(ok " + reply.dump() + ")";
}

// The dialogs the runner was asked to show, from its standard error.
std::vector<json> asked(const std::string& errors) {
  std::vector<json> out;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) {
    // With exceptions turned off, a line that is not JSON parses to a discarded value, which
    // is_object rejects, so other text on standard error is skipped.
    auto v = json::parse(line, nullptr, false);
    if (v.is_object() && v.contains("kind")) out.push_back(v);
  }
  return out;
}

// files is initialised from cli.root(), so cli has to stay declared above it.
struct Picked : ::testing::Test {
  CliRunner cli;
  fs::path files = cli.root() / "files";
  void SetUp() override {
    fs::create_directories(files / "in" / "sub");
    fs::create_directories(files / "out");
    // put creates no folders and does not report a failed write, so the folders have to exist
    // before this loop.
    for (const char* f : {"a.csv", "b.csv", "c.csv", "in/x.csv", "in/sub/y.csv", "out/z.csv"}) put(files / f, "a\n");
  }
  std::string p(const char* name) const { return (files / name).string(); }
  std::string open(const std::string& path) const { return cmd("open_file", {{"path", path}}); }
};

TEST_F(Picked, OpenInEachModeAnswersItsShapeAndGrants) {
  // The second argument holds the dialog answers in order, one for each pick; open_file takes
  // none. Eight answers serve the eight picks, and the six open_file calls after them, replies 8
  // to 13, show which paths those picks granted.
  auto run = cli.run(
      {
          cmd("pick_open", {{"options", json::object()}}),
          cmd("pick_open", {{"options", {{"multiple", true}}}}),
          cmd("pick_open", {{"options", {{"multiple", true}}}}),
          cmd("pick_open", {{"options", {{"directory", true}, {"multiple", true}}}}),
          cmd("pick_open", {{"options", {{"directory", true}, {"access", "write"}}}}),
          cmd("pick_open", {{"options", {{"directory", true}, {"access", "Write"}}}}),
          cmd("pick_open", {{"options", json::object()}}),
          cmd("pick_open", {{"options", {{"multiple", true}}}}),
          open(p("a.csv")),
          open(p("b.csv")),
          open(p("in/x.csv")),
          open(p("in/sub/y.csv")),
          open(p("out/z.csv")),
          open(p("c.csv")),
      },
      json::array({p("a.csv"), json::array({p("b.csv")}), json::array({p("b.csv"), p("c.csv")}), p("in"), p("out"),
                   p("in/sub"), nullptr, nullptr}));
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.replies.size(), 14u) << run.errors;
  EXPECT_EQ(run.replies[0]["ok"], p("a.csv"));
  EXPECT_EQ(run.replies[1]["ok"], json::array({p("b.csv")}));
  EXPECT_EQ(run.replies[2]["ok"], json::array({p("b.csv"), p("c.csv")}));
  // A folder is one path even when several were allowed.
  EXPECT_EQ(run.replies[3]["ok"], p("in"));
  EXPECT_EQ(run.replies[4]["ok"], p("out"));
  EXPECT_EQ(run.replies[5]["ok"], p("in/sub"));
  // Cancelled: null, for several files too.
  EXPECT_TRUE(run.replies[6].contains("ok") && run.replies[6]["ok"].is_null()) << run.lines[6];
  EXPECT_TRUE(run.replies[7].contains("ok") && run.replies[7]["ok"].is_null()) << run.lines[7];
  EXPECT_EQ(err_of(run.replies[8]), passed);
  EXPECT_EQ(err_of(run.replies[9]), passed);
  EXPECT_EQ(err_of(run.replies[10]), passed);
  // "Write" is not "write": in/sub was granted for reading.
  EXPECT_EQ(err_of(run.replies[11]), passed);
  // A folder granted for writing is not one to read from.
  EXPECT_EQ(err_of(run.replies[12]), not_picked);
  // c.csv was the second item of the third pick, so the grant covers the whole list and not just
  // its first entry. The two cancelled picks that followed took nothing away.
  EXPECT_EQ(err_of(run.replies[13]), passed);
}

TEST_F(Picked, EarlierItemsStayGrantedWhenALaterOneFails) {
  // One dialog answers with three items, handled in order: a.csv is granted, the URL fails the
  // command, and b.csv is not reached. A caller that sees this error may therefore still hold
  // access to the earlier items.
  auto run = cli.run({cmd("pick_open", {{"options", {{"multiple", true}}}}), open(p("a.csv")), open(p("b.csv"))},
                     json::array({json::array({p("a.csv"), "file:///etc/passwd", p("b.csv")})}));
  ASSERT_EQ(run.replies.size(), 3u) << run.errors;
  EXPECT_EQ(err_of(run.replies[0]), "Choose a file on this computer.");
  EXPECT_EQ(err_of(run.replies[1]), passed);
  EXPECT_EQ(err_of(run.replies[2]), not_picked);
}

TEST_F(Picked, OptionsOfAWrongShapeFailBeforeAnyDialog) {
  // Leaving a key out is fine, as the empty options in other tests show, but null for multiple or
  // filters is an error. The filter here lacks its extensions, and the last entry puts a bare
  // string in place of the whole options value.
  const json bad[] = {
      json::object({{"multiple", nullptr}}),
      json::object({{"directory", "yes"}}),
      json::object({{"filters", nullptr}}),
      json::object({{"filters", json::array({json::object({{"name", "CSV"}})})}}),
      json::object({{"title", 3}}),
      json("a.csv"),
  };
  std::vector<std::string> script;
  for (const auto& o : bad) script.push_back(cmd("pick_open", {{"options", o}}));
  script.push_back(cmd("pick_save", {{"options", bad[0]}}));
  script.push_back(cmd("pick_open", json::object()));
  // An answer is ready in case a dialog does open; it would then leave its record on standard
  // error, where the last check looks for it.
  auto run = cli.run(script, json::array({p("a.csv")}));
  ASSERT_EQ(run.replies.size(), script.size()) << run.errors;
  // The bound leaves out the last of the eight commands, whose message differs because options
  // itself is missing. The prefix stops at pick_ so that it fits both pick_open and pick_save.
  for (std::size_t i = 0; i + 1 < script.size(); ++i)
    EXPECT_TRUE(err_of(run.replies[i]).starts_with("invalid args `options` for command `pick_")) << run.lines[i];
  EXPECT_EQ(err_of(run.replies.back()),
            "invalid args `options` for command `pick_open`: command pick_open missing required key options");
  EXPECT_TRUE(asked(run.errors).empty()) << run.errors;
}

TEST_F(Picked, TheDialogIsBuiltFromTheOptions) {
  // A filter may be an object with named fields or a positional array; one of each is sent, and
  // both have to be accepted.
  json filters = json::array({{{"name", "CSV"}, {"extensions", {"csv", "tsv"}}}, json::array({"All", {"*"}})});
  auto run = cli.run(
      {
          cmd("pick_open",
              {{"options", {{"title", "Open a table"}, {"defaultPath", p("in/x.csv")}, {"filters", filters}}}}),
          cmd("pick_save", {{"options", {{"defaultPath", p("nowhere/report.csv")}}}}),
          // The six values as an array, in their order.
          cmd("pick_open", {{"options", json::array({"Pick", p("a.csv"), json::array(), false, false, nullptr})}}),
      },
      json::array({nullptr, nullptr, nullptr}));
  ASSERT_EQ(run.replies.size(), 3u) << run.errors;
  for (const auto& r : run.replies) EXPECT_TRUE(r.contains("ok") && r["ok"].is_null()) << r.dump();
  auto d = asked(run.errors);
  ASSERT_EQ(d.size(), 3u) << run.errors;
  EXPECT_EQ(d[0]["kind"], "open");
  EXPECT_EQ(d[0]["title"], "Open a table");
  EXPECT_EQ(d[0]["default_path"], p("in/x.csv"));
  // A folder that does not exist is not where the dialog opens; the name is still proposed.
  EXPECT_EQ(d[1]["kind"], "save");
  EXPECT_EQ(d[1]["default_path"], "report.csv");
  EXPECT_EQ(d[2]["title"], "Pick");
  EXPECT_EQ(d[2]["default_path"], p("a.csv"));
}

TEST_F(Picked, SaveGrantsTheChosenPathButNeverPrivateStorage) {
  const std::string in_data = (cli.data() / "mine.csv").string();
  // The answers are a new file in an existing folder, a file in the data folder, one in the
  // per-user private folder, one whose folder is missing, and a cancel. The private folder's name
  // ends in the effective user id, so it has to be built at run time.
  auto run = cli.run(
      {
          cmd("pick_save", {{"options", json::object()}}),
          cmd("pick_save", {{"options", json::object()}}),
          cmd("pick_save", {{"options", json::object()}}),
          cmd("pick_save", {{"options", json::object()}}),
          cmd("pick_save", {{"options", json::object()}}),
      },
      json::array({p("out/new.csv"), in_data,
                   (cli.work() / ("zarnu-private-" + std::to_string(::geteuid())) / "w.csv").string(),
                   p("nowhere/x.csv"), nullptr}));
  ASSERT_EQ(run.replies.size(), 5u) << run.errors;
  EXPECT_EQ(run.replies[0]["ok"], p("out/new.csv"));
  EXPECT_EQ(err_of(run.replies[1]), "Choose an output outside Zarnu's private storage.");
  EXPECT_EQ(err_of(run.replies[2]), "Choose an output outside Zarnu's private storage.");
  // The chosen file need not exist, as out/new.csv shows, but its folder must: for nowhere the
  // system's own error text comes back.
  EXPECT_EQ(err_of(run.replies[3]), "No such file or directory");
  EXPECT_TRUE(run.replies[4].contains("ok") && run.replies[4]["ok"].is_null());
}

TEST_F(Picked, ReadGrantsAreStoredSealedOnlyWithADataFolder) {
  auto first = cli.run({cmd("pick_open", {{"options", json::object()}})}, json::array({p("a.csv")}));
  ASSERT_EQ(first.replies.size(), 1u) << first.errors;
  std::stringstream stored;
  // A missing file leaves stored empty, so the header check below fails instead of passing
  // unnoticed.
  stored << std::ifstream(cli.data() / "file-grants.json", std::ios::binary).rdbuf();
  EXPECT_EQ(stored.str().substr(0, 8), "ZARNUENC");
  EXPECT_EQ(stored.str().find("a.csv"), std::string::npos) << "a granted path is readable in the grants file";

  // A later run over the same data folder still may read it.
  auto second = cli.run({open(p("a.csv")), open(p("b.csv"))});
  EXPECT_EQ(err_of(second.replies.at(0)), passed);
  EXPECT_EQ(err_of(second.replies.at(1)), not_picked);

  // Cleared so that the last check can tell whether the run without a data folder writes a grants
  // file.
  fs::remove_all(cli.data());
  // The final false runs without a data folder. The run before refused b.csv, so its opening here
  // must come from the pick in this same run.
  auto bare =
      cli.run({cmd("pick_open", {{"options", json::object()}}), open(p("b.csv"))}, json::array({p("b.csv")}), false);
  ASSERT_EQ(bare.replies.size(), 2u) << bare.errors;
  EXPECT_EQ(bare.replies[0]["ok"], p("b.csv"));
  EXPECT_EQ(err_of(bare.replies[1]), passed);
  EXPECT_FALSE(fs::exists(cli.data() / "file-grants.json"));
}

}  // namespace
}  // namespace zarnu::access
