// The sample file opened through the command runner: written into the working folder and loaded as a tab.
#include <gtest/gtest.h>

#include "cli_fixture.hpp"

namespace zarnu::samples {
namespace {

using nlohmann::json;
using testing::cmd;

TEST(SampleScripts, EachOpenGivesATabOfTheSameSampleRows) {
  testing::CliRunner cli;
  auto run = cli.run({cmd("open_sample"), R"({"wait":120})", cmd("open_sample"), R"({"wait":120})"});
  ASSERT_EQ(run.replies.size(), 4u) << run.errors;
  const std::filesystem::path first = run.replies[0].value("ok", "");
  EXPECT_EQ(first.filename(), "sample_people.csv");
  EXPECT_EQ(first.parent_path().filename(), "zarnu-sample");
  EXPECT_TRUE(first.string().starts_with(cli.work().string())) << first;

  const json once = run.replies[1]["ok"], twice = run.replies[3]["ok"];
  EXPECT_EQ(once["headers"].size(), 8u);
  EXPECT_EQ(once["total_rows"], 2000);
  ASSERT_EQ(twice["tabs"].size(), 2u);
  EXPECT_EQ(twice["headers"], once["headers"]);
  EXPECT_EQ(twice["total_rows"], 2000);
  EXPECT_EQ(twice["tabs"][1]["active"], true);
  // The first tab is as it was.
  EXPECT_EQ(twice["tabs"][0]["rows"], 2000);
  EXPECT_EQ(twice["tabs"][0]["steps"], 0);
}

}  // namespace
}  // namespace zarnu::samples
