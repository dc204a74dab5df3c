// Opening through the command runner, as the window's bridge calls it, with the picker's answers scripted.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;

// Sends four commands in one session to show that the picker's answer unlocks exactly the path it
// returned. The same open of picked.csv is refused as reply 0 and succeeds as reply 3; the pick
// between them is what changed.
TEST(OpenCli, OnlyAPickedFileOpens) {
  testing::CliRunner cli;
  std::filesystem::create_directories(cli.root() / "files");
  auto picked = cli.root() / "files" / "picked.csv", other = cli.root() / "files" / "other.csv";
  // Both files exist on disk, so neither refusal can be blamed on a missing file.
  for (const auto& f : {picked, other}) std::ofstream(f) << "a,b\n1,2\n";
  auto run = cli.run({cmd("open_file", {{"path", picked.string()}}), cmd("pick_open", {{"options", json::object()}}),
                      cmd("open_file", {{"path", other.string()}}), cmd("open_file", {{"path", picked.string()}})},
                     json::array({picked.string()}));
  ASSERT_EQ(run.replies.size(), 4u) << run.errors;
  const json refused = {{"err", "Open the original file with the file picker first."}};
  EXPECT_EQ(run.replies[0], refused);
  EXPECT_EQ(run.replies[1], json({{"ok", picked.string()}}));
  EXPECT_EQ(run.replies[2], refused);
  EXPECT_EQ(run.replies[3], json({{"ok", nullptr}}));
}

}  // namespace
}  // namespace zarnu::commands
