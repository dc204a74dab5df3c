// The personal-data scan, the leak list and word-list redaction through the command runner, over files picked
// through the scripted dialog.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

// Each test writes a file, runs one script over it and checks the replies by position. run keeps
// the raw reply lines in lines_, which ordered reads afterwards, so ordered speaks only of the
// latest run.
class PrivacyScripts : public ::testing::Test {
 protected:
  std::filesystem::path put(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    // Binary mode writes the text byte for byte, without changing line ends.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Opens the file, waits for its load, runs the lines and gives back their replies alone.
  std::vector<json> run(const std::filesystem::path& file, std::vector<std::string> lines) {
    // Three lines go in front of the caller's: pick the file, open it, wait for the load.
    // Everything that counts replies has to allow for these three.
    lines.insert(lines.begin(),
                 {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", file.string()}}), WAIT});
    // The second argument is what the scripted dialog answers with, so the path picked is the path
    // opened.
    auto result = cli.run(lines, json::array({file.string()}));
    // Each line must have exactly one reply, the waits included, or the positions the tests use
    // would slip.
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    lines_ = result.lines;
    // Without the three opening replies there is nothing to cut off. The empty result then stops
    // the caller at its own size check.
    if (result.replies.size() < 3) return {};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(result.replies[i].contains("ok")) << result.replies[i];
    return {result.replies.begin() + 3, result.replies.end()};
  }
  // The reply line of script line i as written, its keys in their order.
  nlohmann::ordered_json ordered(std::size_t i) const {
    return i + 3 < lines_.size() ? nlohmann::ordered_json::parse(lines_[i + 3]) : nlohmann::ordered_json();
  }
  testing::CliRunner cli;
  std::vector<std::string> lines_;
};

// Forty rows with an address, a phone number ending in 1000 to 1039 and one of four first names
// each. Town is the same on every row, which gives the scan a column with nothing personal in it.
std::string people() {
  std::string csv = "id,email,phone,customer,town,note\n";
  const char* names[] = {"Ann", "Bob", "Cleo", "Dan"};
  for (int i = 0; i < 40; ++i)
    csv += std::to_string(i) + ",user" + std::to_string(i) + "@mail.example.org,+44 20 7946 " +
           std::to_string(1000 + i) + "," + names[i % 4] + ",Oslo,n" + std::to_string(i) + "\n";
  return csv;
}

// Looks a column up by the name it was loaded with, not the one shown, and gives a null json when
// the list lacks it.
json column(const json& list, const std::string& col) {
  for (const auto& entry : list)
    if (entry["col"] == col) return entry;
  return json();
}

TEST_F(PrivacyScripts, TheScanListsVisibleSourceColumnsInDisplayOrderWithTheModeMenu) {
  auto file = put("people.csv", people());
  auto r = run(file, {op({{"type", "add_column"}, {"name", "copy"}, {"expr", "email"}}),
                      op({{"type", "split"}, {"col", "email"}, {"sep", "@"}, {"into", {"user", "domain"}}}),
                      op({{"type", "drop_column"}, {"col", "note"}}),
                      op({{"type", "rename_column"}, {"col", "town"}, {"to", "City"}}),
                      op({{"type", "mask"}, {"col", "phone"}, {"mode", "hash"}}),
                      op({{"type", "move_column"}, {"col", "customer"}, {"to", 0}}), cmd("scan_pii")});
  ASSERT_EQ(r.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) ASSERT_TRUE(r[i].contains("ok")) << i << ": " << r[i];
  // The six steps take replies 0 to 5, so the scan's plan is reply 6.
  const json plan = r[6]["ok"];
  std::vector<std::string> cols;
  for (const auto& entry : plan["columns"]) cols.push_back(entry["col"]);
  // No formula column, split part or hidden column, in the grid's order.
  EXPECT_EQ(cols, (std::vector<std::string>{"customer", "id", "email", "phone", "town"})) << plan["columns"];

  // Every key in order, "shown" last.
  const json email = column(plan["columns"], "email");
  std::vector<std::string> keys;
  // Reply 6 again, this time with its key order intact. The first column is customer, which was
  // moved to the front.
  const nlohmann::ordered_json written = ordered(6);
  for (const auto& [key, value] : written["ok"]["columns"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"col", "kind", "label", "mode", "samples", "masked", "locked", "shown"}));
  EXPECT_EQ(email["kind"], "email");
  EXPECT_EQ(email["label"], "Email address");
  // The mode is the mask the scan suggests for this kind. What is applied now stands under masked,
  // which is null for a column in the clear.
  EXPECT_EQ(email["mode"], "email");
  EXPECT_EQ(email["samples"].size(), 2u);
  EXPECT_EQ(email["masked"], nullptr);
  EXPECT_EQ(email["locked"], false);

  // A masked column is judged by its values as loaded, and reports its mask.
  const json phone = column(plan["columns"], "phone");
  EXPECT_EQ(phone["kind"], "phone");
  // The suggestion stays last4 although the column is hashed: the mask in place does not change
  // what the scan proposes.
  EXPECT_EQ(phone["mode"], "last4");
  EXPECT_EQ(phone["masked"], "hash");
  EXPECT_TRUE(phone["samples"][0].get<std::string>().starts_with("+44")) << phone;

  // Single first names under a personal name: found by the pass over the rows.
  const json customer = column(plan["columns"], "customer");
  EXPECT_EQ(customer["kind"], "personal data") << customer;
  EXPECT_EQ(customer["label"], "Potential personal data");
  EXPECT_EQ(customer["mode"], "full");

  const json town = column(plan["columns"], "town");
  // No kind was found, yet the column is still listed with a mode, so the user can choose to mask
  // it. Its col stays town after the rename, and only shown says City.
  EXPECT_EQ(town["kind"], nullptr);
  EXPECT_EQ(town["label"], "");
  EXPECT_EQ(town["mode"], "full");
  EXPECT_EQ(town["shown"], "City");
  // Samples are not made unique: the same town comes twice because the rows repeat it.
  EXPECT_EQ(town["samples"], json::array({"Oslo", "Oslo"}));

  ASSERT_EQ(plan["modes"].size(), 11u);
  // The menu's order is part of the answer: keeping the domain comes first and hiding the whole
  // value last.
  EXPECT_EQ(plan["modes"][0], json::parse(R"j({"value":"email","label":"Keep the domain (a****@example.com)"})j"));
  EXPECT_EQ(plan["modes"][10], json::parse(R"j({"value":"full","label":"Hide the whole value (*****)"})j"));
}

TEST_F(PrivacyScripts, TheLeakListFlagsHiddenColumnsAndListsPartialMasksByTheirShownNames) {
  auto file = put("people.csv", people());
  auto r = run(file, {op({{"type", "mask"}, {"col", "email"}, {"mode", "email"}}),
                      op({{"type", "rename_column"}, {"col", "email"}, {"to", "Mail"}}),
                      op({{"type", "mask"}, {"col", "customer"}, {"mode", "full"}}),
                      op({{"type", "drop_column"}, {"col", "phone"}}), cmd("export_leaks")});
  // Four steps and the list, which is reply 4.
  ASSERT_EQ(r.size(), 5u);
  // Customer is missing from the list because it is hidden in full. For Mail the suggested mode is
  // full, the step up from the partial mask it has, and no samples are sent for either entry.
  const json leaks = r[4]["ok"];
  ASSERT_TRUE(leaks.is_array()) << r[4];
  // The hidden phone numbers would still be read: they are listed although an export would not write them.
  EXPECT_EQ(leaks, json::parse(R"([
    {"col":"email","kind":"partial mask","label":"Partially masked, keeps the domain and the first character",
     "mode":"full","samples":[],"masked":"email","locked":false,"shown":"Mail"},
    {"col":"phone","kind":"personal data","label":"Potential personal data","mode":"full","samples":[],
     "masked":null,"locked":false,"shown":"phone"}])"));
}

TEST_F(PrivacyScripts, MasksFollowTheirColumnsThroughRenames) {
  auto file = put("pair.csv", "a,b,c\nann@mail.example.org,bob@mail.example.org,carl@mail.example.org\n");
  // b becomes c and a becomes b: a mask on a must not stand for the column now shown as b's neighbour.
  auto r = run(file, {op({{"type", "rename_column"}, {"col", "b"}, {"to", "x"}}),
                      op({{"type", "rename_column"}, {"col", "a"}, {"to", "b"}}),
                      op({{"type", "mask"}, {"col", "b"}, {"mode", "full"}}),
                      op({{"type", "mask"}, {"col", "c"}, {"mode", "hash"}}),
                      op({{"type", "rename_column"}, {"col", "c"}, {"to", "token"}}), cmd("export_leaks")});
  // By now the column loaded as a is shown as b and masked in full, the one loaded as b is shown
  // as x and raw, and the one loaded as c is hashed and shown as token. Only the raw one may be
  // listed.
  ASSERT_EQ(r.size(), 6u);
  const json leaks = r[5]["ok"];
  ASSERT_EQ(leaks.size(), 1u) << leaks;
  // col keeps the loaded name while shown carries the present one. The pair tells this column
  // apart from the masked one that now goes by b.
  EXPECT_EQ(leaks[0]["col"], "b");
  EXPECT_EQ(leaks[0]["shown"], "x");
  EXPECT_EQ(leaks[0]["kind"], "personal data");
}

TEST_F(PrivacyScripts, WithTheWarningOffTheLeakListIsEmpty) {
  std::filesystem::create_directories(cli.data());
  auto file = put("people.csv", people());
  // The setting is changed after the file is open and in the same session, so the next list has to
  // follow it without a restart.
  auto r = run(file, {cmd("settings_set", {{"settings", {{"warn_before_export", false}}}}), cmd("export_leaks")});
  ASSERT_EQ(r.size(), 2u);
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  // An empty list under ok, not an error: there is nothing to warn about.
  EXPECT_EQ(r[1], json({{"ok", json::array()}}));
}

TEST_F(PrivacyScripts, APolicyKeepsAColumnHoldingALockedKindMaskedFromTheLoadOn) {
  std::filesystem::create_directories(cli.data());
  // The kind is written in capitals here and comes back as ssn below, so policy kinds are matched
  // without regard to case.
  std::ofstream(cli.data() / "redaction-policy.json")
      << R"({"columns": ["secret*"], "kinds": ["SSN"], "mode": "last4", "note": "Ask IT."})";
  std::string csv = "name,secret_code,ref\n";
  for (int i = 0; i < 30; ++i)
    csv += "n" + std::to_string(i) + ",code" + std::to_string(1000 + i) + ",123-45-" + std::to_string(6000 + i) + "\n";
  auto file = put("staff.csv", csv);
  // The status and the first page come before any step, so what they show is the policy's doing
  // alone.
  auto r = run(file, {cmd("status"), cmd("fetch_rows", {{"start", 0}, {"count", 1}}),
                      op({{"type", "unmask"}, {"col", "ref"}}), op({{"type", "mask"}, {"col", "ref"}, {"mode", "full"}}),
                      op({{"type", "unmask"}, {"col", "ref"}}), cmd("scan_pii")});
  ASSERT_EQ(r.size(), 6u);
  // Both locks are in place at once: secret_code by its heading and ref by the numbers in it.
  EXPECT_EQ(r[0]["ok"]["masked"], json::parse(R"([{"col":"ref","mode":"last4"},{"col":"secret_code","mode":"last4"}])"))
      << r[0];
  // The eight characters of code1000 become four stars and 1000, the eleven of 123-45-6000 seven
  // stars and 6000. The name column is untouched.
  EXPECT_EQ(r[1]["ok"]["rows"][0]["cells"], json::array({"n0", "****1000", "*******6000"})) << r[1];
  EXPECT_EQ(r[2], json({{"err", "Your organisation keeps ssn hidden, so ref cannot be shown here."}}));
  // A lock sets a lower limit, not a fixed mask: hiding the whole value is allowed.
  EXPECT_TRUE(r[3].contains("ok")) << r[3];
  // The stronger mask does not loosen the lock. Taking it off is refused with the same words as
  // before.
  EXPECT_EQ(r[4], r[2]);
  const json ref = column(r[5]["ok"]["columns"], "ref");
  EXPECT_EQ(ref["kind"], "ssn");
  EXPECT_EQ(ref["locked"], true);
  // The policy's own mode is reported for a locked column.
  EXPECT_EQ(ref["mode"], "last4");
  EXPECT_EQ(column(r[5]["ok"]["columns"], "secret_code")["locked"], true);
  EXPECT_EQ(column(r[5]["ok"]["columns"], "name")["locked"], false);
}

TEST_F(PrivacyScripts, AWordListBecomesOneStepPerWordLongestFirst) {
  auto file = put("memo.csv", "who,text\nAnn Lee,Ann Lee met Bob and Cy\nBob,Cy saw Ann\n");
  // Five entries, four of them usable: the spaces and the tab around words are trimmed and the
  // blank one is dropped.
  const json words = json::array({"  Bob ", "Ann", "Ann Lee", " ", "Cy\t"});
  auto redact = [&](const json& list, const std::string& with) {
    return cmd("apply_wordlist_redact", {{"col", "text"}, {"words", list}, {"replacement", with},
                                         {"wholeWord", false}, {"caseSensitive", true}});
  };
  // Nine lines in all. The second and third calls are meant to fail, and the last page shows that
  // they left no mark on the table.
  auto r = run(file, {redact(words, ""), cmd("get_recipe"), WAIT, cmd("fetch_rows", {{"start", 0}, {"count", 2}}),
                      cmd("status"), redact(json::array({" ", "\t"}), "x"),
                      cmd("apply_wordlist_redact", {{"col", "nowhere"}, {"words", {"Ann"}}, {"replacement", " # "},
                                                    {"wholeWord", true}, {"caseSensitive", false}}),
                      cmd("apply_wordlist_redact", {{"col", nullptr}, {"words", {"bob"}}, {"replacement", " # "},
                                                    {"wholeWord", true}, {"caseSensitive", false}}),
                      cmd("fetch_rows", {{"start", 0}, {"count", 2}})});
  ASSERT_EQ(r.size(), 9u);
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  const json ops = r[1]["ok"]["ops"];
  // One step per usable word, so each can be undone on its own.
  ASSERT_EQ(ops.size(), 4u) << ops;
  std::vector<std::string> finds;
  for (const auto& o : ops) finds.push_back(o["find"]);
  // Longest first; Bob and Ann, of one length, in the order given.
  EXPECT_EQ(finds, (std::vector<std::string>{"Ann Lee", "Bob", "Ann", "Cy"}));
  EXPECT_EQ(ops[0]["with"], "[REDACTED]");
  EXPECT_EQ(ops[0]["col"], "text");
  // The reply is the last word's step.
  EXPECT_EQ(r[0]["ok"], r[4]["ok"]["current"]);
  // Four steps and the origin they started from.
  EXPECT_EQ(r[4]["ok"]["nodes"].size(), 5u);
  // The first cell still reads Ann Lee, because the step was limited to the text column.
  EXPECT_EQ(r[3]["ok"]["rows"][0]["cells"],
            json::array({"Ann Lee", "[REDACTED] met [REDACTED] and [REDACTED]"}));
  // A list with nothing but blanks is refused instead of adding no step in silence.
  EXPECT_EQ(r[5], json({{"err", "Add at least one word or phrase to look for."}}));
  EXPECT_EQ(r[6], json({{"err", "This file has no column called 'nowhere'"}}));
  // Whole cells in every column, the replacement's spaces kept.
  ASSERT_TRUE(r[7].contains("ok")) << r[7];
  // With no column given, the search covers them all and ignores case, so bob finds the cell Bob
  // in who. The text cell holds no such word and keeps what the earlier steps made of it.
  EXPECT_EQ(r[8]["ok"]["rows"][1]["cells"], json::array({" # ", "[REDACTED] saw [REDACTED]"}));
}

TEST_F(PrivacyScripts, UndoTakesBackTheLastWordAlone) {
  auto file = put("memo.csv", "text\nAnn met Bob and Cyd\n");
  // The steps get the ids 1 to 4 in the order they are applied, longest word first: Annie, Bob,
  // Cyd, Ann. Jumping to 3 therefore lands just after Cyd and undoes Ann alone.
  auto r = run(file, {cmd("apply_wordlist_redact", {{"col", "text"}, {"words", {"Bob", "Cyd", "Annie", "Ann"}},
                                                     {"replacement", " - "}, {"wholeWord", false},
                                                     {"caseSensitive", false}}),
                      cmd("status"), cmd("jump", {{"id", 3}}), WAIT, cmd("fetch_rows", {{"start", 0}, {"count", 1}})});
  ASSERT_EQ(r.size(), 5u);
  // Annie (longest, matching nothing), Bob, Cyd, then Ann: four steps in a row, the last current.
  EXPECT_EQ(r[0], json({{"ok", 4}}));
  const json nodes = r[1]["ok"]["nodes"];
  ASSERT_EQ(nodes.size(), 5u) << nodes;
  // Each step hangs on the one before it, in one chain from the origin, so going back one means
  // going back one word.
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(nodes[i]["parent"], i - 1) << nodes;
  // One undo brings Ann back and leaves the others redacted.
  EXPECT_EQ(r[4]["ok"]["rows"][0]["cells"], json::array({"Ann met  -  and  - "})) << r[4];
}

}  // namespace
}  // namespace zarnu::commands
