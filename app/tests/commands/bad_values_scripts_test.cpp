// The bad-values list and the number plan through the command runner, on generated files.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

// Writes CSV files with planted faults, runs bad_values and number_plan on them through the
// command runner, and compares the JSON replies with counts worked out from the planting. The
// builders in the fixture decide which rows are bad; after_open puts the opening lines in front of
// a test's own lines and hands back only the replies to the latter. A reply is matched to its line
// by index alone, and WAIT takes a slot too, so a line added in the middle shifts every later
// r[n].
constexpr int SMALL = 20;
// Rows that carry values; big() adds one more, whose id is 10000. Half of this number, 5,000, has
// to stay above the cap of 1,000 rows for the capped case to mean anything.
constexpr int BIG = 10'000;

class BadValuesScripts : public ::testing::Test {
 protected:
  // The stream is a temporary, so the text is flushed and the file closed before the path is
  // returned. A second call with the same name overwrites the first file.
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    std::ofstream(path) << text;
    return path;
  }
  // Pads to two digits so that text order is number order: unpadded, "id7" would sort after "id12"
  // and the descending sort would not reverse the rows. Holds for 0 to 99.
  static std::string two(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }
  // Twenty rows. id: id00 .. id19; mail: bad at rows 3, 7 and 12; note: words, one blank (5% of the rows);
  // word: words, a placeholder and a number; n4 and n5: numbers with 4 and 5 words among them.
  std::filesystem::path small() {
    std::string text = "id,mail,note,word,n4,n5\n";
    for (int i = 0; i < SMALL; ++i) {
      const bool bad_mail = i == 3 || i == 7 || i == 12;
      text += "id" + two(i) + "," + (bad_mail ? "bad" + std::to_string(i) : "u" + std::to_string(i) + "@example.com") +
              "," + (i == 5 ? "" : "note " + std::to_string(i)) + "," +
              (i == 2   ? "n/a"
               : i == 4 ? "12"
                        : "apple") +
              "," + (i < 4 ? "word" : std::to_string(i)) + "," + (i < 5 ? "word" : std::to_string(i)) + "\n";
    }
    return file("small.csv", text);
  }
  // 10,001 rows, the last one blank but for its id and notes. qty: numbers with 1,234 unreadable values of six kinds;
  // amount: numbers; email: addresses; contact_email: 1,000 bad addresses; backup_email: 5,000 bad ones;
  // notes: words with 12 digit-only values and 3 placeholders.
  std::filesystem::path big() {
    std::string text = "id,qty,amount,email,contact_email,backup_email,notes\n";
    for (int i = 0; i < BIG; ++i) {
      // The bands hold 500, 400, 200, 100, 30 and 4 rows, 1,234 together. No two counts are equal,
      // so the order by frequency has no ties, and "Inf" as the rarest is the one left out of five
      // examples.
      const std::string qty = i < 500    ? "n/a"
                              : i < 900  ? "unknown"
                              : i < 1100 ? "-"
                              : i < 1200 ? "tbd"
                              : i < 1230 ? "NaN"
                              : i < 1234 ? "Inf"
                                         : std::to_string(i);
      const std::string mail = "u" + std::to_string(i) + "@example.com";
      const std::string notes = i < 12 ? "123" : i < 15 ? "N/A" : "note " + std::to_string(i);
      // The bad contact addresses are the last 1,000 rows, nope9000 to nope9999. The bad backup
      // addresses are the even rows: bad0, bad2, bad4 and so on.
      text += std::to_string(i) + "," + qty + "," + std::to_string(i) + ".5," + mail + "," +
              (i >= 9000 ? "nope" + std::to_string(i) : mail) + "," + (i % 2 ? mail : "bad" + std::to_string(i)) + "," +
              notes + "\n";
    }
    // Five empty fields, qty to backup_email. They show that blanks count neither as filled nor as
    // bad there: the plans say 10,000 filled, not 10,001.
    text += std::to_string(BIG) + ",,,,,,note last\n";
    return file("big.csv", text);
  }
  // A null force leaves the key out altogether, so the command is also run without it, which is
  // not the same request as an explicit false.
  static std::string bad_values(const std::string& col, const json& force = nullptr) {
    json args = {{"col", col}};
    if (!force.is_null()) args["force"] = force;
    return cmd("bad_values", args);
  }
  static std::string number_plan(const std::string& col, const json& force = nullptr) {
    json args = {{"col", col}};
    if (!force.is_null()) args["force"] = force;
    return cmd("number_plan", args);
  }
  // The replies to `more`, run after opening the file.
  std::vector<json> after_open(const std::filesystem::path& path, const std::vector<std::string>& more) {
    std::vector<std::string> lines = {cmd("pick_open", {{"options", json::object()}}),
                                      cmd("open_file", {{"path", path.string()}}), WAIT};
    // The number of opening replies to drop, taken before the test's own lines are appended.
    const std::size_t skip = lines.size();
    lines.insert(lines.end(), more.begin(), more.end());
    auto r = cli.run(lines, json::array({path.string()}));
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_EQ(r.replies.size(), lines.size()) << r.errors;
    std::vector<json> out;
    for (std::size_t i = skip; i < r.replies.size(); ++i) out.push_back(r.replies[i]);
    // If the run ended early, the missing replies become null, so a test's r[n] stays in range and
    // fails on its content instead of reading past the end.
    out.resize(more.size());
    return out;
  }
  // Compared as a whole object, so a missing or an additional key fails the test as well as a
  // wrong value.
  static json row(int pos, int rid, const std::string& text, const std::string& why, const std::string& kind) {
    return {{"pos", pos}, {"rid", rid}, {"text", text}, {"why", why}, {"kind", kind}};
  }
  testing::CliRunner cli;
};

TEST_F(BadValuesScripts, RowsInViewOrderWithReasonsRenamesAndDrops) {
  // Replies: 0 to 4 before the sort, 7 on the sorted view, 11 and 12 after the rename and the
  // drop; 5, 6, 8, 9 and 10 belong to the operations and waits.
  auto r = after_open(
      small(), {bad_values("id"), bad_values("mail"), bad_values("note"), bad_values("word", true),
                bad_values("word", false), op({{"type", "sort"}, {"col", "id"}, {"desc", true}}), WAIT,
                bad_values("mail"), op({{"type", "rename_column"}, {"col", "mail"}, {"to", "address"}}),
                op({{"type", "drop_column"}, {"col", "note"}}), WAIT, bad_values("address"), bad_values("note")});
  // A clean column.
  EXPECT_EQ(r[0], json({{"ok", {{"total", 0}, {"capped", false}, {"rows", json::array()}}}}));

  // In row order, "pos" the row id of a view read straight from the rows.
  const json& mail = r[1]["ok"];
  // On an error reply, looking up "ok" yields null; stopping here prints that reply instead of
  // throwing on the lookups below.
  ASSERT_TRUE(mail.is_object()) << r[1];
  EXPECT_EQ(mail["total"], 3);
  EXPECT_EQ(mail["capped"], false);
  ASSERT_EQ(mail["rows"].size(), 3u);
  // The ids are read from the reply, and the checks use their distances (7 - 3 = 4, 12 - 3 = 9),
  // so the test does not depend on the number the first row has.
  const json rid3 = mail["rows"][0]["rid"], rid7 = mail["rows"][1]["rid"], rid12 = mail["rows"][2]["rid"];
  EXPECT_EQ(mail["rows"][0], row(rid3.get<int>(), rid3.get<int>(), "bad3", "Missing @ symbol", "invalid_email"));
  EXPECT_EQ(rid7.get<int>() - rid3.get<int>(), 4);
  EXPECT_EQ(rid12.get<int>() - rid3.get<int>(), 9);
  EXPECT_EQ(mail["rows"][2]["text"], "bad12");

  // The one blank of twenty rows is rare, and so bad in a text column.
  const json& note = r[2]["ok"];
  ASSERT_TRUE(note.is_object()) << r[2];
  EXPECT_EQ(note["total"], 1);
  EXPECT_EQ(note["rows"][0]["text"], "");
  EXPECT_EQ(note["rows"][0]["why"], "Blank value");
  EXPECT_EQ(note["rows"][0]["kind"], "blank");
  // The blank is in row 5, two rows after bad3.
  EXPECT_EQ(note["rows"][0]["rid"].get<int>() - rid3.get<int>(), 2);

  // Forced, a text column lists every value that is no number; unforced, only its anomalies.
  const json& forced = r[3]["ok"];
  ASSERT_TRUE(forced.is_object()) << r[3];
  // All rows but row 4, which holds "12": 18 times "apple" and one "n/a".
  EXPECT_EQ(forced["total"], SMALL - 1);
  for (const json& bad : forced["rows"]) {
    EXPECT_NE(bad["text"], "12");
    EXPECT_EQ(bad["why"], bad["text"] == "n/a" ? "Placeholder" : "Not a number") << bad;
    EXPECT_EQ(bad["kind"], bad["text"] == "n/a" ? "placeholder" : "non_numeric") << bad;
  }
  // "n/a" in row 2, then "12" in row 4. The unforced check words its reasons differently:
  // "Placeholder text" here, "Placeholder" when forced.
  EXPECT_EQ(r[4]["ok"]["total"], 2);
  EXPECT_EQ(r[4]["ok"]["rows"][0]["why"], "Placeholder text");
  EXPECT_EQ(r[4]["ok"]["rows"][1]["why"], "Numbers in text column");

  // Sorted by id, descending: the rows come in that order, "pos" their positions in it.
  const json& sorted = r[7]["ok"];
  ASSERT_TRUE(sorted.is_object()) << r[7];
  ASSERT_EQ(sorted["rows"].size(), 3u);
  std::vector<std::string> texts;
  for (const json& bad : sorted["rows"]) texts.push_back(bad["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"bad12", "bad7", "bad3"}));
  const int first = sorted["rows"][0]["pos"];
  // In descending order row i has 19 - i rows above it: 7 for bad12, 12 for bad7 and 16 for bad3,
  // hence the gaps of 5 and 9.
  EXPECT_EQ(sorted["rows"][1]["pos"].get<int>() - first, 5);
  EXPECT_EQ(sorted["rows"][2]["pos"].get<int>() - first, 9);
  EXPECT_EQ(first, (SMALL - 1 - 12) + (rid3.get<int>() - 3));  // positions count as row ids do
  // The row id stays with its row when the sort moves it; only "pos" changes.
  EXPECT_EQ(sorted["rows"][0]["rid"], rid12);

  // Found by its new name; a dropped column is not there.
  EXPECT_EQ(r[11]["ok"]["total"], 3) << r[11];
  EXPECT_EQ(r[12], json({{"err", "This file has no column called 'note'"}}));
}

TEST_F(BadValuesScripts, ManyBadRowsAreCappedAtAThousand) {
  auto r = after_open(big(), {bad_values("contact_email"), bad_values("backup_email"), bad_values("qty")});
  const json& exactly = r[0]["ok"];
  ASSERT_TRUE(exactly.is_object()) << r[0];
  EXPECT_EQ(exactly["total"], 1000);
  // Exactly 1,000 bad rows all fit, so "capped" means that rows were left out, not that the limit
  // was reached.
  EXPECT_EQ(exactly["capped"], false);
  ASSERT_EQ(exactly["rows"].size(), 1000u);
  EXPECT_EQ(exactly["rows"][0]["text"], "nope9000");
  EXPECT_EQ(exactly["rows"][999]["text"], "nope9999");

  const json& capped = r[1]["ok"];
  ASSERT_TRUE(capped.is_object()) << r[1];
  // The total goes on counting after the list has stopped at 1,000 rows.
  EXPECT_EQ(capped["total"], BIG / 2);
  EXPECT_EQ(capped["capped"], true);
  ASSERT_EQ(capped["rows"].size(), 1000u);
  EXPECT_EQ(capped["rows"][0]["text"], "bad0");
  // Bad rows are the even ones, so list index 999 is file row 2 * 999 = 1998.
  EXPECT_EQ(capped["rows"][999]["text"], "bad1998");
  EXPECT_EQ(capped["rows"][0]["why"], "Missing @ symbol");

  const json& qty = r[2]["ok"];
  ASSERT_TRUE(qty.is_object()) << r[2];
  // The blank of the last row would make it 1,235. The column is checked for numbers without being
  // forced.
  EXPECT_EQ(qty["total"], 1234);
  EXPECT_EQ(qty["capped"], true);
  // "pos" and "rid" are copied from the reply itself, so this pins only the text, the reason and
  // the kind.
  EXPECT_EQ(qty["rows"][0], row(qty["rows"][0]["pos"], qty["rows"][0]["rid"], "n/a", "Placeholder", "placeholder"));
  // Indexes 0 to 499 are "n/a"; 600 falls among the "unknown" values, which are not treated as
  // placeholders here.
  EXPECT_EQ(qty["rows"][600]["why"], "Not a number");
}

TEST_F(BadValuesScripts, NumberPlans) {
  auto r = after_open(big(), {number_plan("amount"), number_plan("amount", true), number_plan("email"),
                              number_plan("qty"), number_plan("notes"), number_plan("nope")});
  EXPECT_EQ(r[0], json::parse(R"({"ok":{"col":"amount","filled":10000,"bad":0,"says":"Every value in amount is )"
                              R"(already a number","examples":[],"mostly_bad":false,"error":null,"archetype":"number",)"
                              R"("categories":[],"convertible":0}})"));
  // Forcing a column that already reads as numbers changes nothing in the reply.
  EXPECT_EQ(r[1], r[0]);
  EXPECT_EQ(r[2]["ok"]["says"], "Every value in email looks clean") << r[2];
  EXPECT_EQ(r[2]["ok"]["archetype"], "email");
  EXPECT_EQ(r[2]["ok"]["bad"], 0);

  // The five most frequent unreadable values, never the blank; "NaN" is no number either.
  EXPECT_EQ(r[3], json::parse(R"({"ok":{"col":"qty","filled":10000,"bad":1234,"says":"1,234 of 10,000 values cannot )"
                              R"(be read as numbers.","examples":[{"text":"n/a","count":500},{"text":"unknown",)"
                              R"("count":400},{"text":"-","count":200},{"text":"tbd","count":100},{"text":"NaN",)"
                              R"("count":30}],"mostly_bad":false,"error":null,"archetype":"number","categories":)"
                              R"([{"id":"non_numeric","label":"Non-numeric text","count":1234}],"convertible":0}})"));

  const json& notes = r[4]["ok"];
  ASSERT_TRUE(notes.is_object()) << r[4];
  EXPECT_EQ(notes["archetype"], "text");
  // 12 digit-only values and 3 placeholders; the counts in the examples and in the categories each
  // add up to the same 15.
  EXPECT_EQ(notes["says"], "15 anomalies found in notes");
  EXPECT_EQ(notes["bad"], 15);
  EXPECT_EQ(notes["mostly_bad"], false);
  EXPECT_EQ(notes["examples"], json::parse(R"([{"text":"123","count":12},{"text":"N/A","count":3}])"));
  EXPECT_EQ(notes["categories"], json::parse(R"([{"id":"digits","label":"Numbers in text","count":12},)"
                                             R"({"id":"placeholder","label":"Placeholder text","count":3}])"));
  EXPECT_EQ(r[5], json({{"err", "This file has no column called 'nope'"}}));
}

TEST_F(BadValuesScripts, MostlyBadPastAFifth) {
  auto r = after_open(small(), {number_plan("n4"), number_plan("n5"), number_plan("word", true),
                                number_plan("mail", true)});
  EXPECT_EQ(r[0]["ok"]["says"], "4 of 20 values cannot be read as numbers.") << r[0];
  // 4 of 20 is exactly a fifth, which is not yet mostly bad; the 5 of 20 in n5 is.
  EXPECT_EQ(r[0]["ok"]["mostly_bad"], false);
  EXPECT_EQ(r[0]["ok"]["examples"], json::parse(R"([{"text":"word","count":4}])"));
  EXPECT_EQ(r[1]["ok"]["mostly_bad"], true) << r[1];
  // Forced, the text column is planned as numbers, and the archetype in the reply says so.
  EXPECT_EQ(r[2]["ok"]["archetype"], "number") << r[2];
  EXPECT_EQ(r[2]["ok"]["bad"], SMALL - 1);
  EXPECT_EQ(r[2]["ok"]["mostly_bad"], true);
  EXPECT_EQ(r[2]["ok"]["examples"], json::parse(R"([{"text":"apple","count":18},{"text":"n/a","count":1}])"));
  // Twenty values seen once each: the five shown are the first in text order, run after run.
  EXPECT_EQ(r[3]["ok"]["examples"], json::parse(R"([{"text":"bad12","count":1},{"text":"bad3","count":1},)"
                                                R"({"text":"bad7","count":1},{"text":"u0@example.com","count":1},)"
                                                R"({"text":"u10@example.com","count":1}])"))
      << r[3];
}

TEST_F(BadValuesScripts, NoFileAndAFileStillLoading) {
  std::string text = "a,b\n";
  // Large enough that the load is still going on when the two commands after open_file arrive; a
  // small file could be finished by then.
  for (int i = 0; i < 1'500'000; ++i) text += std::to_string(i) + ",some text here\n";
  const auto path = file("big.csv", text);
  // Built by hand rather than through after_open, because the first two commands must come before
  // any file is opened and the last two must not be preceded by a WAIT.
  const std::vector<std::string> lines = {bad_values("a"),
                                          number_plan("a"),
                                          cmd("pick_open", {{"options", json::object()}}),
                                          cmd("open_file", {{"path", path.string()}}),
                                          bad_values("a"),
                                          number_plan("a")};
  auto r = cli.run(lines, json::array({path.string()}));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  EXPECT_EQ(r.replies[0], json({{"err", "Open a file first."}}));
  EXPECT_EQ(r.replies[1], json({{"err", "Open a file first."}}));
  EXPECT_EQ(r.replies[4], json({{"err", "Still reading the file. Try again in a moment."}}));
  EXPECT_EQ(r.replies[5], json({{"err", "Still reading the file. Try again in a moment."}}));
}

}  // namespace
}  // namespace zarnu::commands
