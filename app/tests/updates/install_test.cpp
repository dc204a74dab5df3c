#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_fixture.hpp"
#include "support.hpp"

namespace zarnu::testing {
namespace {

// A copy of the runner installs a signed package (a small script), which takes its place by rename and is
// started with the runner's original arguments.
TEST(Install, ReplacesTheProgramByRenameAndRunsItWithTheOriginalArguments) {
  TempDir dir;
  TlsServer server{dir.path()};
  SigningKey key;
  auto bin = dir.path() / "bin";
  fs::create_directories(bin);
  auto program = bin / "zarnu-cli";
  fs::copy_file(ZARNU_CLI, program);
  chmod(program.c_str(), 0750);
  struct stat before {};
  ASSERT_EQ(stat(program.c_str(), &before), 0);

  const std::string package = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/restarted.txt\"\n";
  auto url = "https://" + server.download_host() + "/zarnu-2.1.0";
  nlohmann::json m = {{"version", "2.1.0"},
                      {"notes", "New"},
                      {"platforms",
                       {{updates::platform_key(),
                         {{"url", url}, {"signature", key.signature_b64(package, "timestamp:1 version:2.1.0")}}}}}};
  server.answer(server.manifest_path(), Answer{200, m.dump()});
  server.answer(server.download_host() + "/zarnu-2.1.0", Answer{200, package});

  CliRunner cli;
  cli.program = program.string();
  cli.options = server.cli_options(key.pubkey_b64());
  auto run = cli.run({cmd("install_update"), cmd("app_version")});
  EXPECT_EQ(run.status, 0) << run.errors;
  // The restarted program is the script: it answers nothing.
  EXPECT_TRUE(run.lines.empty()) << run.lines.front();

  EXPECT_EQ(read_file(program), package);
  struct stat after {};
  ASSERT_EQ(stat(program.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by rename, not written in place";
  EXPECT_EQ(after.st_mode & 07777, 0750u);
  std::string expected = program.string() + "\n--data\n" + cli.data().string() + "\n";
  for (const auto& o : cli.options) expected += o + "\n";
  EXPECT_EQ(read_file(bin / "restarted.txt"), expected);
  // Beside the program: only the program and what it wrote.
  EXPECT_EQ(std::distance(fs::directory_iterator(bin), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace zarnu::testing
