// Moments a runner script cannot hold: a source changed on disk between the open and a save over it (also when
// its modification time was put back), and a chunked export stopped while it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "commands/bodies.hpp"
#include "commands/view_support.hpp"
#include "engine/source_identity.hpp"
#include "engine/source_mark.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct SaveAndChunks : ::testing::Test {
  AppState st{support::test_env()};
  fs::path dir = test::work_root() / ("save-chunks-" + std::to_string(::getpid()));
  fs::path source = dir / "s.csv";
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_all(source, "a,b,c\n1,2,3\n");
    std::lock_guard lock(st.mutex);
    st.tabs.tabs.clear();
    Tab tab = test::loaded_tab(1, 5);
    tab.source = source;
    tab.source_mark = engine::source_mark(source);
    tab.opened_identity = tab.source_identity = engine::source_identity(source);
    st.tabs.tabs.push_back(std::move(tab));
    st.tabs.current = 0;
  }
  void TearDown() override { fs::remove_all(dir); }
  Result<std::optional<replies::SavedOut>> save() {
    return save_in_place(st, [](const fs::path&, const std::optional<fs::path>&) -> std::expected<bool, std::string> {
      return true;
    });
  }
  Tab& tab() { return st.tabs.tabs[0]; }
};

TEST_F(SaveAndChunks, ASaveOverASourceChangedSinceTheTabLastKnewItIsRefused) {
  const std::string changed =
      "s.csv changed on disk after it was opened, so saving over it would lose those changes. Use Save as to write "
      "a new file.";
  // Unchanged: saved twice, the second time against the identity the first save left.
  auto first = save();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->backup, (dir / "s (original).csv").string());
  const auto opened = tab().opened_identity;
  EXPECT_NE(tab().source_identity, opened);
  EXPECT_EQ(tab().source_identity, engine::source_identity(source));
  auto second = save();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->backup, std::nullopt);
  EXPECT_EQ(tab().opened_identity, opened);
  const std::string saved = read_all(source);

  // The same size rewritten, its modification time put back: the size-and-second mark sees nothing.
  struct stat before {};
  ASSERT_EQ(::stat(source.c_str(), &before), 0);
  std::string edited = saved;
  edited[edited.size() - 2] = edited[edited.size() - 2] == 'x' ? 'y' : 'x';
  write_all(source, edited);
  const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  EXPECT_FALSE(engine::source_changed(source, *tab().source_mark));
  auto refused = save();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, changed);
  EXPECT_EQ(read_all(source), edited);

  // Grown by another program after the tab took the file as it stands.
  tab().source_identity = engine::source_identity(source);
  write_all(source, edited + "9,9,9\n");
  refused = save();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, changed);
  EXPECT_EQ(read_all(source), edited + "9,9,9\n");
  EXPECT_FALSE(fs::exists(dir / ".s.zarnu-saving.csv"));
}

TEST_F(SaveAndChunks, AStoppedChunkedExportAnswersCancelledAndLeavesOnlyWholeParts) {
  {
    std::lock_guard lock(st.mutex);
    st.tabs.tabs[0] = test::loaded_tab(1, 100000);
  }
  // One row a file: only the cancel ends it in time.
  auto stopped = std::async(std::launch::async,
                            [&] { return export_csv_chunked(1, (dir / "c.csv").string(), true, st); });
  // The leak guard's pass runs as "export" too: the first part on disk shows the writing under way.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(dir / "c_part1.csv"); }));
  EXPECT_TRUE(cancel("export", st).value());
  auto answer = stopped.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "cancelled");
  EXPECT_TRUE(st.cancels.running().empty());
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name == "s.csv") continue;
    const std::string number = name.starts_with("c_part") && name.ends_with(".csv") ? name.substr(6, name.size() - 10) : "";
    EXPECT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) << name;
    EXPECT_EQ(read_all(entry.path()).find("a,b,c\n"), 0u) << name;
  }
}

}  // namespace
}  // namespace zarnu::commands
