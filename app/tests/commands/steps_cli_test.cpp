// The step and control commands through the command runner, on the empty tab it starts with.
#include <gtest/gtest.h>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;

// All the lines go to one runner in a single run, so they share one state and a case sees what
// earlier ones did. The jump and the rename of node 0 succeed because even an empty tab has its
// origin node; ids 3 and 9 do not exist.
TEST(StepsCli, EachCommandAnswersItsValueOrItsSentence) {
  struct Case {
    std::string line;
    json reply;
  };
  // Wraps a step as the op argument that apply_op and preview_change take.
  auto op = [](json o) { return json{{"op", std::move(o)}}; };
  // Refusals come back as an err sentence, while a cancel that finds nothing to stop is an
  // ordinary ok with false. Commands without a value answer ok with null.
  const std::vector<Case> cases = {
      {cmd("remove_sort"), {{"err", "This view is not sorted."}}},
      {cmd("remove_filter", {{"idx", 0}}), {{"err", "That filter is no longer on."}}},
      {cmd("delete_node", {{"id", 0}}), {{"err", "That step cannot be removed."}}},
      {cmd("jump", {{"id", 0}}), {{"ok", nullptr}}},
      {cmd("jump", {{"id", 3}}), {{"err", "Something went wrong. Try again."}}},
      {cmd("rename_node", {{"id", 0}, {"name", "start"}}), {{"ok", nullptr}}},
      {cmd("rename_node", {{"id", 9}}), {{"err", "That step is no longer in the timeline."}}},
      {cmd("apply_op", op({{"type", "sort"}, {"col", "nope"}, {"desc", false}})),
       {{"err", "This file has no column called 'nope'"}}},
      {cmd("apply_op", op({{"type", "add_column"}, {"name", " "}, {"expr", "1"}})),
       {{"err", "Give the new column a name."}}},
      {cmd("apply_op", op({{"type", "add_column"}, {"name", "x"}, {"expr", ""}})),
       {{"err", "Type a formula for the new column."}}},
      {cmd("preview_change", op({{"type", "clean"}, {"col", "a"}, {"how", "trim"}})),
       {{"err", "Still reading the file. Try again in a moment."}}},
      {cmd("cancel", {{"what", "ALL"}}), {{"ok", false}}},
      {cmd("cancel", {{"what", ""}}), {{"ok", false}}},
      {cmd("rest"), {{"ok", true}}},
      {cmd("wake"), {{"ok", nullptr}}},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  testing::CliRunner cli;
  auto run = cli.run(lines);
  // Replies are matched to cases by position, so a missing one has to stop the test before the
  // loop indexes past the end.
  ASSERT_EQ(run.replies.size(), cases.size()) << run.errors;
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(run.replies[i], cases[i].reply) << cases[i].line;
}

}  // namespace
}  // namespace zarnu::commands
