/*
 * Checks the helpers that meet the operating system: finding the resources beside the executable,
 * picking files out of a command line, opening files handed over from outside, building dialog
 * filter patterns, and deciding which page addresses count as the entry page. The resource tests
 * lay out small folder trees on disk and compare whole paths, while the pattern and address tests
 * are plain tables of input and answer. The handover test is the threaded one: names posted before
 * start must be held back, then opened one after another in the order they were posted.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "main/gtk_dialogs.hpp"
#include "main/os_files.hpp"
#include "main/resources.hpp"
#include "main/shell.hpp"

namespace zarnu::main {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    // mkdtemp writes the folder's real name over the six X's, so the pattern has to be a string of
    // its own that can be changed.
    std::string pattern = (fs::temp_directory_path() / "zarnu-os-files-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    // The resource lookup answers with links resolved, so a temp folder that is itself reached
    // through a link would fail the path comparisons without this.
    path = fs::canonical(pattern);
  }
  ~Folder() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ec);
  }
};

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
}

TEST(Resources, ModelsFolderOfAnInstalledTree) {
  Folder tree;
  touch(tree.path / "bin" / "zarnu");
  fs::create_directories(tree.path / "share" / "zarnu" / "models");
  EXPECT_EQ(models_folder(tree.path / "bin" / "zarnu"), tree.path / "share" / "zarnu" / "models");
  // Started through a link elsewhere (a launcher in another bin folder): the real executable's tree counts.
  Folder other;
  fs::create_directories(other.path / "bin");
  fs::create_symlink(tree.path / "bin" / "zarnu", other.path / "bin" / "zarnu");
  EXPECT_EQ(models_folder(other.path / "bin" / "zarnu"), tree.path / "share" / "zarnu" / "models");
  EXPECT_EQ(resources_folder(other.path / "bin" / "zarnu"), tree.path / "share" / "zarnu");
}

TEST(Resources, NoModelsFolderWithoutResources) {
  Folder tree;
  touch(tree.path / "build" / "app" / "zarnu");
  EXPECT_EQ(models_folder(tree.path / "build" / "app" / "zarnu"), std::nullopt);
  // Here the executable itself does not exist, and the answer must still be nullopt and not an
  // exception.
  EXPECT_EQ(models_folder(tree.path / "gone" / "zarnu"), std::nullopt);
  auto self = executable_path();
  ASSERT_TRUE(self);
  EXPECT_TRUE(fs::exists(*self));
}

TEST(OsFiles, CommandLineFilesSkipSwitchesOnly) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> files;
  } cases[] = {
      {{"zarnu"}, {}},
      {{"zarnu", "a.csv", "-x", "b.csv"}, {"a.csv", "b.csv"}},
      {{"zarnu", "", "--automation", "-"}, {""}},
      {{"zarnu", "dir/-not-a-switch.csv", "a b.csv"}, {"dir/-not-a-switch.csv", "a b.csv"}},
  };
  // The first argument is the program and is dropped, as is each later one that begins with a
  // dash, a lone "-" included. A dash further in does no harm: "dir/-not-a-switch.csv" stays.
  for (const auto& c : cases) EXPECT_EQ(command_line_files(c.arguments), c.files) << c.arguments.size();
}

TEST(OsFiles, AFileThatCannotBeOpenedLeavesTheTabs) {
  Folder folder;
  commands::AppState state;
  for (const std::string& path : {std::string(), (folder.path / "missing.csv").string()}) {
    testing::internal::CaptureStderr();
    open_from_os(path, state);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not open the selected file\n") << path;
  }
  std::lock_guard lock(state.mutex);
  // Neither failure may add a tab, replace the first one or use up a number.
  ASSERT_EQ(state.tabs.tabs.size(), 1u);
  EXPECT_EQ(state.tabs.tabs[0].number, 0u);
  EXPECT_EQ(state.tabs.next_id, 1u);
}

TEST(OsFiles, HandedOverFilesWaitForStartUpThenOpenInOrder) {
  std::mutex mutex;
  std::vector<std::string> opened;
  auto* handover = new Handover([&](const std::string& p) {
    // "a" takes 30 ms and the others none, so opening the files side by side would let "b"
    // overtake it and break the expected order.
    std::this_thread::sleep_for(std::chrono::milliseconds(p == "a" ? 30 : 0));
    std::lock_guard lock(mutex);
    opened.push_back(p);
  });
  handover->post({"a", "b"});
  handover->post({});
  handover->post({"c"});
  // Gives a worker that wrongly started early the time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(opened.empty());
  }
  handover->start();
  handover->post({"d"});
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < give_up) {
    {
      // The lock ends with this block, before the sleep, so the worker can add names between two
      // looks.
      std::lock_guard lock(mutex);
      if (opened.size() == 4) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(opened, (std::vector<std::string>{"a", "b", "c", "d"}));
  // The worker lives on with the process; the handover is left to it.
}

TEST(Dialogs, FilterPatternsIgnoreCase) {
  EXPECT_EQ(any_case_pattern("csv"), "*.[cC][sS][vV]");
  EXPECT_EQ(any_case_pattern("XLSX"), "*.[xX][lL][sS][xX]");
  EXPECT_EQ(any_case_pattern("csv.gz"), "*.[cC][sS][vV].[gG][zZ]");
  EXPECT_EQ(any_case_pattern("7z"), "*.7[zZ]");
  // Characters with a meaning in a pattern are escaped, so they match only themselves.
  EXPECT_EQ(any_case_pattern("a*[b]"), "*.[aA]\\*\\[[bB]\\]");
}

TEST(Shell, OnlyTheEntryPageIsNavigable) {
  struct Case {
    const char* uri;
    bool ok;
  } cases[] = {
      {"zarnu://app/index.html", true},
      {"zarnu://app/index.html?x=1#top", true},
      {"zarnu://app/", true},
      {"zarnu://app", true},
      {"zarnu://app/other.html", false},
      {"zarnu://app/assets/index.js", false},
      {"zarnu://app/index.html/x", false},
      {"zarnu://other/index.html", false},
      {"https://app/index.html", false},
      {"file:///index.html", false},
      {"http://localhost:5173/index.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_entry_page(c.uri, "/index.html"), c.ok) << c.uri;
  // The same address is refused in the table above; only the third argument lets the local
  // server's page in.
  EXPECT_TRUE(is_entry_page("http://localhost:5173/index.html", "/index.html", true));
}

}  // namespace
}  // namespace zarnu::main
