// Paging the grid through the command runner, as the window's bridge asks for pages.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;

TEST(FetchCli, PagesWhileAndAfterALoadNeverShowALockedColumnInTheClear) {
  testing::CliRunner cli;
  std::filesystem::create_directories(cli.data());
  std::ofstream(cli.data() / "redaction-policy.json") << R"({"columns": ["ssn"], "mode": "last4"})";
  std::filesystem::create_directories(cli.root() / "files");
  const auto file = cli.root() / "files" / "people.csv";
  constexpr int rows = 400'000;
  {
    std::ofstream out(file);
    out << "id,ssn\n";
    for (int i = 0; i < rows; ++i) out << i << ",123-45-" << 100000 + i << "\n";
  }
  auto run =
      cli.run({cmd("fetch_rows", {{"start", 0}, {"count", 3}}), cmd("pick_open", {{"options", json::object()}}),
               cmd("open_file", {{"path", file.string()}}), cmd("fetch_rows", {{"start", 0}, {"count", 3}}),
               cmd("fetch_rows", {{"start", 1'000'000'000}, {"count", 3}}), R"({"wait":120})",
               cmd("fetch_rows", {{"start", 1}, {"count", 2}}), cmd("fetch_rows", {{"start", rows - 1}, {"count", 3}})},
              json::array({file.string()}));
  ASSERT_EQ(run.replies.size(), 8u) << run.errors;
  EXPECT_EQ(run.replies[0], json({{"err", "Open a file first."}}));
  EXPECT_EQ(run.replies[2], json({{"ok", nullptr}}));

  // While loading the page comes from the line index (stars for the locked column), or from the loaded rows
  // once the load won the race; never the clear text.
  const json& early = run.replies[3]["ok"]["rows"];
  ASSERT_TRUE(early.is_array()) << run.replies[3];
  for (const auto& row : early) {
    const std::string ssn = row["cells"][1];
    EXPECT_EQ(ssn.find("123"), std::string::npos) << ssn;
  }
  EXPECT_EQ(run.replies[4], json({{"ok", {{"rows", json::array()}}}}));

  ASSERT_EQ(run.replies[5]["ok"]["ingest"], "done") << run.replies[5];
  const json& loaded = run.replies[6]["ok"]["rows"];
  ASSERT_EQ(loaded.size(), 2u) << run.replies[6];
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded[i]["rid"], 1 + i);
    EXPECT_EQ(loaded[i]["cells"][0], std::to_string(1 + i));
    const std::string ssn = loaded[i]["cells"][1];
    EXPECT_EQ(ssn.find("123"), std::string::npos) << ssn;
    EXPECT_TRUE(ssn.ends_with(std::to_string(100001 + i).substr(2))) << ssn;  // the policy's last4 mode
  }
  EXPECT_EQ(run.replies[7]["ok"]["rows"].size(), 1u) << run.replies[7];
}

}  // namespace
}  // namespace zarnu::commands
