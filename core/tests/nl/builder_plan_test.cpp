/*
 * Checks parse_plan, which turns a model's text reply into a list of intents or one error
 * sentence. Replies are put together from a marker line and JSON lines, parsed against a small
 * shared schema and compared whole with the expected result, so a row fixes both the steps and the
 * wording of a refusal. One table covers the marker, line ends and failing steps; the second test
 * covers the step limit and which error wins when two apply.
 */
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "nl/model_plan.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {
namespace {

using I = Intent;
using Steps = std::vector<Intent>;
using Plan = std::expected<Steps, std::string>;

// Messages are compared letter for letter. This one also answers text run on to the marker, as in
// "-- DONE", not just a bad step line.
const std::string follow = "I could not follow my own plan for that. Try saying it another way.";
const std::string nothing = "I could not work out what to change. Try saying it another way.";
const std::string too_many = "That is more than 8 steps. Ask for fewer at a time.";
const std::string undo = R"({"action":"undo"})";
const std::string redo = R"({"action":"redo"})";

// Replies may spell a column differently: "price" in the first row must come back as "Price", the
// schema's own spelling.
const Schema& shop() {
  static const Schema s = Schema::make({"Price", "City"}, {"Price"});
  return s;
}

// Yields only the error side, which converts to Plan, so a table row can hold either steps or a
// refusal.
std::unexpected<std::string> no(std::string text) {
  return std::unexpected(std::move(text));
}

// Puts the line end before each entry, not after it, so the text has no final line break unless
// the last entry is empty, as in the CRLF row.
std::string lines(const std::vector<std::string>& each, std::string_view end = "\n") {
  std::string out = "-- DO";
  for (const auto& l : each) out += std::string(end) + l;
  return out;
}

TEST(BuilderPlan, Replies) {
  struct Case {
    std::string name;
    std::string reply;
    Plan want;
  };
  const Case cases[] = {
      // The marker, after white space only, exactly as written.
      {"steps are checked", lines({R"({"action":"sort","col":"price","desc":true})", undo}),
       Steps{I::Sort{"Price", true}, I::Undo{}}},
      {"white space before", " \n\t  " + lines({undo}), Steps{I::Undo{}}},
      {"no-break space before", "\xC2\xA0" + lines({undo}), Steps{I::Undo{}}},
      {"rest of the marker line", "-- DO " + undo + "\n" + redo, Steps{I::Undo{}, I::Redo{}}},
      {"marker run on", "-- DONE", no(follow)},
      {"lower case", "-- do\n" + undo, no("not a plan")},
      {"mixed case", "-- Do\n" + undo, no("not a plan")},
      {"no space", "--DO\n" + undo, no("not a plan")},
      {"text before", "Here you go:\n" + lines({undo}), no("not a plan")},
      {"cut short", "-- D", no("not a plan")},
      {"empty", "", no("not a plan")},
      {"white space only", " \n ", no("not a plan")},
      // Line ends and blank lines.
      {"CRLF", lines({undo, redo, ""}, "\r\n"), Steps{I::Undo{}, I::Redo{}}},
      {"blank lines", lines({"", "   ", undo, "\t", "", redo, " \r"}), Steps{I::Undo{}, I::Redo{}}},
      {"marker alone", "-- DO", no(nothing)},
      {"blank lines only", lines({"", " ", "\r", "\t"}), no(nothing)},
      // A line that is not one intent; the reader's own text never shows.
      {"two objects", lines({undo + " " + redo}), no(follow)},
      {"object and comment", lines({undo + " // then redo"}), no(follow)},
      {"missing member", lines({R"({"action":"sort","col":"Price"})"}), no(follow)},
      {"unknown action", lines({R"({"action":"fly"})"}), no(follow)},
      {"not JSON", lines({"undo"}), no(follow)},
      {"cut object", lines({R"({"action":"filter","col":)"}), no(follow)},
      // The first failing step decides, and the steps before it are dropped.
      {"refused third step", lines({undo, redo, R"({"action":"hide","col":"City"})"}),
       no(R"(I will not do that from a sentence: {"action":"hide","col":"City"})")},
      {"wrong member type", lines({undo, R"({"action":"sort","col":"Price","desc":"yes"})"}), no(follow)},
      {"builder sentence", lines({undo, R"({"action":"find","needle":" "})", undo}), no("Tell me what to look for.")},
      {"no such column", lines({R"({"action":"summarize","col":"Weight"})"}), no(no_such_column("Weight", shop()))},
      {"bad line before refused", lines({"nope", R"({"action":"redact"})"}), no(follow)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_plan(c.reply, shop()), c.want);
  }
}

TEST(BuilderPlan, EightStepsAtMost) {
  const std::vector<std::string> eight(8, undo);
  EXPECT_EQ(parse_plan(lines(eight), shop()), Plan(Steps(8, I::Undo{})));
  // Blank lines do not count.
  auto spaced = eight;
  // Three blanks after the third step and one at the end make twelve lines below the marker, yet
  // still eight steps.
  spaced.insert(spaced.begin() + 3, {"", "  ", ""});
  spaced.push_back("");
  EXPECT_EQ(parse_plan(lines(spaced), shop()), Plan(Steps(8, I::Undo{})));
  // A ninth line fails before it is read, whatever it holds.
  for (std::string ninth : {undo, std::string("not json at all"), std::string(R"({"action":"hide","col":"City"})")}) {
    SCOPED_TRACE(ninth);
    auto nine = eight;
    nine.push_back(ninth);
    // A valid, an unreadable and a refused ninth line give the same answer, so the count must be
    // tested before the line is parsed.
    EXPECT_EQ(parse_plan(lines(nine), shop()), Plan(no(too_many)));
  }
  // A bad step among the first eight is told first.
  auto early = eight;
  // Index 7 is the eighth and last allowed step. With one more line after it both errors apply,
  // and the bad step wins because lines are taken in order.
  early[7] = "nope";
  early.push_back(undo);
  EXPECT_EQ(parse_plan(lines(early), shop()), Plan(no(follow)));
}

}  // namespace
}  // namespace zarnu::nl
