// The workspace file: its compact text, what counts as absent, and whether a remembered working copy is reused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "files/work_dir.hpp"
#include "support/child.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace zarnu::workspace {
namespace {

using support::read_text;
using support::TempDir;
using support::write_text;

// Builds the smallest session used here: one root node without parent or op, and a source that has
// 3 rows whatever the byte count. That fixed 3 is why both tabs in the expected text carry
// "rows":3.
session::Session one_step(const std::string& path, std::uint64_t bytes) {
  session::Session s;
  s.source = session::Source{path, bytes, 3};
  s.nodes = {session::SavedNode{0, std::nullopt, std::nullopt, std::nullopt}};
  return s;
}

TEST(WorkspaceFile, IsCompactAndLeavesOutAMissingWarmCopy) {
  const Workspace w =
      Workspace::make({Tab{one_step("/a.csv", 5), Warm{"/w/z.duckdb", 5, 7}}, Tab{one_step("/b", 1), std::nullopt}}, 1);
  const std::string plain = text(w);
  // The whole string is compared, so key order and the absence of spaces are part of the format.
  // The second tab has no "warm" key at all, rather than a null one.
  EXPECT_EQ(plain,
            R"({"format":"zarnu-workspace","version":1,"tabs":[{"session":{"format":"zarnu-session","version":1,)"
            R"("source":{"path":"/a.csv","bytes":5,"rows":3},"nodes":[{"id":0,"parent":null,"op":null}],"current":0,)"
            R"("widths":[]},"warm":{"db":"/w/z.duckdb","bytes":5,"modified":7}},{"session":{"format":"zarnu-session",)"
            R"("version":1,"source":{"path":"/b","bytes":1,"rows":3},"nodes":[{"id":0,"parent":null,"op":null}],)"
            R"("current":0,"widths":[]}}],"active":1})");
  EXPECT_EQ(from_text(plain), w);
  // With two tabs the valid indexes are 0 and 1; an active index of 2 falls back to 0 instead of
  // being kept or refused.
  EXPECT_EQ(Workspace::make(w.tabs, 2).active, 0u);
}

TEST(WorkspaceFile, CountsAsAbsentWhenAnythingIsWrong) {
  // A tab with two marks, OP and WARM, that the lambda below swaps for a step type and for extra
  // JSON after the session. WARM sits outside any string, so the text only parses once it has been
  // replaced.
  const std::string tab = R"({"session":{"format":"zarnu-session","version":1,"source":{"path":"/a","bytes":1,)"
                          R"("rows":1},"nodes":[{"id":0},{"id":1,"parent":0,"op":{"type":"OP"}}],"current":1,)"
                          R"("widths":[]}WARM})";
  auto file = [&](std::string format, int version, std::string op = "unsort", std::string warm = "") {
    std::string t = tab;
    t.replace(t.find("OP"), 2, op);
    t.replace(t.find("WARM"), 4, warm);
    return R"({"format":")" + format + R"(","version":)" + std::to_string(version) + R"(,"tabs":[)" + t +
           R"(],"active":0})";
  };
  // These readable files come first: they show that the template itself is sound, so each refusal
  // below is due to the change made in that case.
  EXPECT_TRUE(from_text(file("zarnu-workspace", 1)));
  EXPECT_TRUE(from_text(file("zarnu-workspace", 0))) << "version 0 is read";
  EXPECT_EQ(from_text(file("zarnu-workspace", 1, "unsort", R"(,"warm":null)"))->tabs[0].warm, std::nullopt);
  struct Case {
    std::string text, reason;  // the reason's opening words
  };
  // The last case uses the tab with its OP and WARM marks still in place, so the repeated format
  // has to be reported before the reader gets that far.
  const Case cases[] = {
      {file("zarnu-workspace", 2), "written by a newer version"},
      {file("Zarnu-Workspace", 1), "not a workspace file"},
      {file("zarnu-workspace", 1, "teleport"), "unknown variant `teleport`"},
      {file("zarnu-workspace", 1, "unsort", R"(,"warm":{"db":"x","bytes":1})"), "missing field `modified`"},
      {R"({"format":"zarnu-workspace","version":1,"tabs":[],"active":0})", "no tabs"},
      {std::string(R"({"format":"zarnu-workspace","format":"zarnu-workspace","version":1,"tabs":[)") + tab + "]}",
       "duplicate field `format`"},
  };
  for (const auto& c : cases) {
    auto read = from_text(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().starts_with(c.reason)) << read.error();
  }
}

TEST(WorkspaceFile, IsSealedAndSealsAnOlderPlaintextFileWhenRead) {
  TempDir dir;
  const Workspace w = Workspace::make({Tab{one_step("/hidden/name.csv", 5), std::nullopt}}, 0);
  // Nothing has created the folder "deep", so write has to make it.
  ASSERT_TRUE(write(dir / "deep" / "workspace.json", w));
  EXPECT_EQ(read_text(dir / "deep" / "workspace.json").find("hidden"), std::string::npos);
  EXPECT_EQ(read(dir / "deep" / "workspace.json"), w);

  write_text(dir / "old.json", text(w));
  // The order matters here: the first read takes plain text and rewrites the file, the next line
  // looks at the raw bytes for the seal, and the second read proves that the sealed form gives
  // back the same workspace.
  EXPECT_EQ(read(dir / "old.json"), w);
  EXPECT_EQ(read_text(dir / "old.json").substr(0, 8), "ZARNUENC");
  EXPECT_EQ(read(dir / "old.json"), w);
  EXPECT_EQ(read(dir / "none.json"), std::nullopt);
}

TEST(WorkspaceWarm, AStampThatMovedMakesTheCopyUnusable) {
  TempDir dir;
  const Env& env = support::test_env();
  // Each step returns its own reason on failure and an empty string means that all passed, so the
  // one comparison at the end names the step that broke.
  const std::string why = [&]() -> std::string {
    auto folder = env.session();
    if (!folder) return folder.error();
    const auto db = *folder / "zarnu-1-1.duckdb";
    const auto rows = *folder / "zarnu-1-1.rows.parquet";
    if (!env.register_files(std::vector{db, rows})) return "not registered";
    write_text(db, "x");
    write_text(rows, "y");
    const auto source = dir / "s.csv";
    write_text(source, "a\n1\n");
    auto remembered = warm(db, source);
    // The source "a\n1\n" is 4 bytes long, and the stamp describes the source, not the one-byte db
    // file.
    if (!remembered || remembered->bytes != 4 || remembered->modified == 0) return "no stamp";
    if (!usable(env, *remembered, source)) return "a fresh copy is not usable";
    // Same size, a later time: the source was touched, so the copy may hold something else.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(remembered->modified / 1'000'000'000 + 5), 0}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
    // The stamp is in nanoseconds, so dividing by 1,000,000,000 gives seconds; five more puts the
    // file's time clearly past it. The size is still 4, which leaves the time as the only
    // difference.
    if (usable(env, *remembered, source)) return "a touched source still matches";
    if (usable(env, Warm{(dir / "s.csv").string(), 4, 0}, source)) return "a user's file counts as a working copy";

    // Without a data folder the sweep keeps a remembered copy untested, then the source.
    Workspace w = Workspace::make({Tab{one_step(source.string(), 4), remembered}}, 0);
    // The source has moved past the remembered stamp by now, yet db must still be listed.
    // Comparing vectors also fixes the order, copy before source.
    if (live(env, w) != std::vector<std::filesystem::path>{db, source}) return "live list";
    if (sweep(env, dir.path(), {}, std::chrono::nanoseconds(0)) != 0) return "swept another folder";
    return "";
  }();
  EXPECT_EQ(why, "");
}

}  // namespace
}  // namespace zarnu::workspace
