/*
 * Checks the life of a run's working folder: a private root per user, holding a session folder for
 * each WorkFolder. A session has a lease file, locked while its holder lives, and a registry, a
 * JSON array of the names Zarnu may delete there. Names are registered before their files are
 * made; remove_owned then deletes single entries, and sweep clears sessions whose lease is free.
 * The free functions share one WorkFolder that the process makes on first use, so their tests run
 * in child processes, while the other tests build WorkFolder objects directly.
 */
#include "files/work_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "files/local_path.hpp"
#include "files/registry_text.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::names_in;
using support::read_text;
using support::TempDir;
using support::write_text;

constexpr const char* not_private = "Zarnu's working folder must belong to you and be private to you.";
constexpr const char* not_folder = "Zarnu's working folder must be a private folder on this computer.";

// The effective user id in the name gives each user a separate root, even where several share one
// temporary folder.
std::string private_name() {
  return "zarnu-private-" + std::to_string(::geteuid());
}

// Throws when the folder cannot be made, since a helper that returns a value cannot use ASSERT;
// GoogleTest reports the exception as a failure of the calling test.
std::unique_ptr<WorkFolder> make_work(const TempDir& dir) {
  auto made = WorkFolder::make(dir.path());
  if (!made) throw std::runtime_error(made.error());
  return std::move(*made);
}

// Whether another open file can take the lease's lock right now.
bool lease_free(const fs::path& session) {
  // A flock lock belongs to the open file and not to the process, so this separate open conflicts
  // even with a lease held by the test itself.
  int fd = ::open((session / ".zarnu-lease").c_str(), O_RDWR | O_CLOEXEC);
  // A lease that cannot be opened counts as not free, so a false result alone does not prove that
  // someone holds it.
  if (fd < 0) return false;
  // LOCK_NB makes a held lock fail at once instead of waiting. A lock gained here is dropped again
  // by the close below, so asking leaves the lease as it was.
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// An earlier run's session that nobody holds, registering the given names.
fs::path abandoned_session(const WorkFolder& work, const std::string& name, const std::set<std::string>& names) {
  fs::path folder = work.root() / name;
  fs::create_directory(folder);
  // The lease file exists but nobody locks it, which is how a session looks once its process has
  // ended.
  write_text(folder / ".zarnu-lease", "");
  write_text(folder / ".zarnu-artifacts-v1.json", registry_text(names));
  return folder;
}

// Sets the access and modification times to now plus from_now, so -2h makes a file two hours old
// and 1h dates it in the future. A link would get the times itself, not its target.
void set_mtime(const fs::path& path, std::chrono::seconds from_now) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += from_now.count();
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Runs body in a fresh child process, where the run's working folder is not made yet.
#define IN_FRESH_PROCESS(body) \
  EXPECT_EXIT(                 \
      {                        \
        body;                  \
        std::_Exit(0);         \
      },                       \
      ::testing::ExitedWithCode(0), "")

TEST(WorkDir, FirstCallMakesAPrivateLeasedSession) {
  TempDir dir;
  // The expected name length of 14 is the eight characters of "session-" plus six that tell
  // sessions apart. The last check calls work_dir again: it must return the same session and not
  // make a second one.
  IN_FRESH_PROCESS({
    ::setenv("ZARNU_WORK_DIR", dir.path().c_str(), 1);
    auto session = work_dir();
    CHILD_CHECK(session.has_value());
    auto root = cache_root();
    CHILD_CHECK(root && *root == fs::canonical(dir / private_name()));
    CHILD_CHECK(session->parent_path() == *root);
    std::string name = session->filename();
    CHILD_CHECK(name.size() == 14 && name.starts_with("session-"));
    struct stat st {};
    CHILD_CHECK(::lstat(root->c_str(), &st) == 0 && (st.st_mode & 07777) == 0700);
    CHILD_CHECK(::lstat(session->c_str(), &st) == 0 && (st.st_mode & 07777) == 0700);
    CHILD_CHECK(read_text(*session / ".zarnu-artifacts-v1.json") == "[]");
    CHILD_CHECK(!lease_free(*session));
    CHILD_CHECK(work_dir() == session);
  });
}

TEST(WorkDir, BlankWorkDirVariableMeansTheTemporaryFolder) {
  TempDir dir;
  // The variable holds nothing but a space, a tab and a space, so it counts as unset and the root
  // lands in TMPDIR.
  IN_FRESH_PROCESS({
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    ::setenv("ZARNU_WORK_DIR", " \t ", 1);
    auto root = cache_root();
    CHILD_CHECK(root && *root == fs::canonical(dir / private_name()));
  });
}

TEST(WorkDir, WorkDirVariableIsUsedUntrimmed) {
  TempDir dir;
  // The value is relative, hence the change of directory first. canonical fails on a missing path,
  // so the check also proves that the " spaced " folder was created with both of its spaces.
  IN_FRESH_PROCESS({
    CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
    ::setenv("ZARNU_WORK_DIR", " spaced ", 1);
    auto root = cache_root();
    CHILD_CHECK(root && *root == fs::canonical(dir / " spaced " / private_name()));
  });
}

TEST(WorkDir, RefusesARootThatIsNotPrivateAndTheRefusalIsFinal) {
  struct Case {
    const char* kind;
    const char* error;
  };
  // The link case points at a folder with mode 0700, so it is refused for being a link and not for
  // what it leads to.
  const Case cases[] = {{"open", not_private}, {"link", not_folder}, {"file", not_folder}};
  for (const auto& c : cases) {
    TempDir dir;
    fs::path place = dir / private_name();
    std::string kind = c.kind;
    if (kind == "open") {
      // The mode is set by a separate chmod because the umask could narrow the one given at
      // creation.
      fs::create_directory(place);
      ::chmod(place.c_str(), 0755);
    } else if (kind == "link") {
      fs::create_directory(dir / "real");
      ::chmod((dir / "real").c_str(), 0700);
      fs::create_directory_symlink(dir / "real", place);
    } else {
      write_text(place, "");
    }
    // Each case needs its own process, as the first refusal is remembered for the rest of the run.
    // Once place is removed nothing stands in the way any more, so the later calls can fail only
    // through that memory; owned and remove_owned then answer false and 0 instead of an error.
    IN_FRESH_PROCESS({
      ::setenv("ZARNU_WORK_DIR", dir.path().c_str(), 1);
      auto first = work_dir();
      CHILD_CHECK(!first && first.error() == c.error);
      // Mending the folder does not help within the run.
      fs::remove(place);
      CHILD_CHECK(!register_file(dir / "x") && register_file(dir / "x").error() == c.error);
      CHILD_CHECK(!owned(dir / "x") && remove_owned(dir / "x") == 0);
    });
  }
}

TEST(WorkDir, RefusesARootOnANetworkVolume) {
  TempDir dir;
  // The probe is replaced inside the child, so it ends with that process and needs no guard to put
  // it back.
  IN_FRESH_PROCESS({
    set_volume_probe([](const fs::path&) -> std::optional<Volume> { return Volume::network; });
    ::setenv("ZARNU_WORK_DIR", dir.path().c_str(), 1);
    auto session = work_dir();
    CHILD_CHECK(!session && session.error() == "Choose a local file. Network volumes are unavailable in offline mode.");
  });
}

TEST(Register, RecordsNamesOfTheSessionFolderOnly) {
  TempDir dir;
  auto work = make_work(dir);
  fs::path session = work->session();
  ASSERT_TRUE(work->register_file(session / "tab-1.duckdb"));
  // Registering a name twice succeeds and records it once.
  ASSERT_TRUE(work->register_file(session / "tab-1.duckdb"));
  ASSERT_TRUE(work->register_file(session / "tab-1.rows.parquet"));
  // Paths outside the session are accepted without being recorded, so callers can pass any path
  // and Zarnu still gains no right to delete it.
  ASSERT_TRUE(work->register_file(dir / "elsewhere.duckdb"));
  ASSERT_TRUE(work->register_file("relative.duckdb"));
  EXPECT_EQ(read_text(session / ".zarnu-artifacts-v1.json"), R"(["tab-1.duckdb","tab-1.rows.parquet"])");
  EXPECT_EQ(work->registry(session), (std::set<std::string>{"tab-1.duckdb", "tab-1.rows.parquet"}));

  // A name has to be registered before its file is made. Accepting one already present would let a
  // later removal delete a file that Zarnu did not create.
  write_text(session / "taken.duckdb", "");
  auto taken = work->register_file(session / "taken.duckdb");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "That working file name is already in use.");
  // A check that follows links would find nothing behind this one and call the name free; the link
  // itself has to count as taken.
  fs::create_symlink("nowhere", session / "dangling");
  EXPECT_FALSE(work->register_file(session / "dangling"));

  // Joining an empty name leaves a path that ends in a separator, so its parent is the session but
  // its file name is empty.
  auto nameless = work->register_file(session / "");
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error(), "A working file is missing its name.");
}

TEST(Register, ABatchIsRecordedWholeOrNotAtAll) {
  TempDir dir;
  auto work = make_work(dir);
  fs::path session = work->session();
  write_text(session / "taken.duckdb", "");
  // The free name comes first, so recording the batch one by one would leave new.duckdb behind
  // when the second name is refused.
  const fs::path refused[] = {session / "new.duckdb", session / "taken.duckdb"};
  auto failed = work->register_files(refused);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "That working file name is already in use.");
  EXPECT_EQ(work->registry(session), std::set<std::string>{});
  // The batch also holds a repeated name and a path outside the session: neither is an error, and
  // two of the four entries are recorded.
  const fs::path batch[] = {session / "t.duckdb", session / "t.duckdb.wal", dir / "outside.csv", session / "t.duckdb"};
  ASSERT_TRUE(work->register_files(batch));
  EXPECT_EQ(read_text(session / ".zarnu-artifacts-v1.json"), R"(["t.duckdb","t.duckdb.wal"])");
}

TEST(Register, AFailedRegistryWriteLeavesTheNameUnregistered) {
  TempDir dir;
  auto work = make_work(dir);
  fs::path registry_file = work->session() / ".zarnu-artifacts-v1.json";
  fs::remove(registry_file);
  // A folder in the registry's place makes the write fail, because a staged output refuses a
  // destination that is not a regular file.
  fs::create_directory(registry_file);
  auto failed = work->register_file(work->session() / "lost.duckdb");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Choose a regular output file.");
  fs::remove(registry_file);
  ASSERT_TRUE(work->register_file(work->session() / "kept.duckdb"));
  // lost.duckdb must be missing here: had the failed call kept the name in memory, this next
  // successful write would have carried it to disk.
  EXPECT_EQ(read_text(registry_file), R"(["kept.duckdb"])");
}

TEST(Registry, OnlyAJsonArrayOfStringsWithinTheCapCounts) {
  TempDir dir;
  auto work = make_work(dir);
  fs::path folder = work->root() / "session-Reg001";
  fs::create_directory(folder);
  struct Case {
    std::string text;
    bool reads;
  };
  // A single bad element spoils the whole array, and so does text after it. The last row is
  // well-formed but has 4 * 1024 * 1024 letters plus four characters of punctuation, 4,194,308
  // bytes, so its size alone rules it out.
  const Case cases[] = {
      {R"(["a.duckdb", "b.duckdb"])", true},
      {"[]", true},
      {R"({"a": 1})", false},
      {R"(["a", 1])", false},
      {R"(["a"] x)", false},
      {"[\"caf\xE9\"]", false},
      {"[\"" + std::string(4 * 1024 * 1024, 'n') + "\"]", false},
  };
  for (const auto& c : cases) {
    write_text(folder / ".zarnu-artifacts-v1.json", c.text);
    EXPECT_EQ(work->registry(folder).has_value(), c.reads) << c.text.substr(0, 40);
  }
  fs::remove(folder / ".zarnu-artifacts-v1.json");
  // A missing registry gives no value, which differs from the empty set that "[]" gives.
  EXPECT_FALSE(work->registry(folder));
}

TEST(Owned, OnlyRegisteredExistingNonLinkEntriesOfSessions) {
  TempDir dir;
  auto work = make_work(dir);
  fs::path session = work->session();
  for (const char* name : {"live.duckdb", "gone.duckdb", "link.duckdb"})
    ASSERT_TRUE(work->register_file(session / name));
  write_text(session / "live.duckdb", "x");
  // This name is registered and the link leads to a live file, yet owned must say no because the
  // entry itself is a link.
  fs::create_symlink(session / "live.duckdb", session / "link.duckdb");
  write_text(session / "stray.duckdb", "x");

  // This folder has a readable registry and the file it lists, but its name does not start with
  // "session-", so nothing in it is owned.
  fs::path other = work->root() / "elsewhere-1";
  fs::create_directory(other);
  write_text(other / ".zarnu-artifacts-v1.json", R"(["file.duckdb"])");
  write_text(other / "file.duckdb", "x");

  EXPECT_TRUE(work->owned(session / "live.duckdb"));
  EXPECT_FALSE(work->owned(session / "gone.duckdb"));
  EXPECT_FALSE(work->owned(session / "link.duckdb"));
  EXPECT_FALSE(work->owned(session / "stray.duckdb"));
  EXPECT_FALSE(work->owned(other / "file.duckdb"));
  // The added "." leads to the same file as the first check above, which passed. Paths are matched
  // as written, so callers must pass them in the form that session() gives.
  EXPECT_FALSE(work->owned(work->root() / "." / session.filename() / "live.duckdb"));
  EXPECT_FALSE(work->owned(session / ".zarnu-artifacts-v1.json"));
}

TEST(RemoveOwned, DeletesOnlyRegisteredFilesAndCountsTheirBytes) {
  TempDir dir;
  auto work = make_work(dir);
  fs::path session = work->session();
  write_text(session / "stray.csv", "12345");
  // Zero bytes is the answer for a file that is not registered, and the file stays in place.
  EXPECT_EQ(work->remove_owned(session / "stray.csv"), 0u);
  EXPECT_TRUE(fs::exists(session / "stray.csv"));

  ASSERT_TRUE(work->register_file(session / "copy.parquet"));
  write_text(session / "copy.parquet", std::string(300, 'p'));
  EXPECT_EQ(work->remove_owned(session / "copy.parquet"), 300u);
  EXPECT_FALSE(fs::exists(session / "copy.parquet"));

  // A folder counts its direct entries, a sub-folder by its own entry size.
  fs::path spill = session / "tab.scratch";
  ASSERT_TRUE(work->register_file(spill));
  fs::create_directories(spill / "deep");
  write_text(spill / "a.tmp", std::string(100, 'a'));
  write_text(spill / "deep" / "b.tmp", std::string(5000, 'b'));
  // The size of a folder entry depends on the file system, so it is read here, before the removal.
  // The 5000 bytes of b.tmp are deleted but not counted: the total is 100 for a.tmp plus the size
  // of deep.
  struct stat deep {};
  ::lstat((spill / "deep").c_str(), &deep);
  EXPECT_EQ(work->remove_owned(spill), 100u + static_cast<std::uint64_t>(deep.st_size));
  EXPECT_FALSE(fs::exists(spill));
  // Removal leaves the registry alone, so both names are still listed although their files are
  // gone.
  EXPECT_EQ(work->registry(session), (std::set<std::string>{"copy.parquet", "tab.scratch"}));
}

TEST(Sweep, KeepsEveryFileSharingAStemWithAKeptPath) {
  TempDir dir;
  auto work = make_work(dir);
  fs::path old =
      abandoned_session(*work, "session-Old001", {"db.duckdb", "db.duckdb.wal", "db.rows.parquet", "other.duckdb"});
  for (const char* name : {"db.duckdb", "db.duckdb.wal", "db.rows.parquet"}) write_text(old / name, "keep");
  write_text(old / "other.duckdb", std::string(1234, 'o'));

  // The stem ends at the first dot, so keeping db.duckdb also keeps its .wal file and
  // db.rows.parquet. Only other.duckdb goes, which gives 1234 bytes; an age limit of zero protects
  // nothing.
  EXPECT_EQ(work->sweep({old / "db.duckdb"}, 0ns), 1234u);
  EXPECT_EQ(names_in(old), (std::vector<std::string>{".zarnu-artifacts-v1.json", ".zarnu-lease", "db.duckdb",
                                                     "db.duckdb.wal", "db.rows.parquet"}));
  // All four names remain, the deleted one included: a session that still has kept files does not
  // get its registry rewritten.
  EXPECT_EQ(work->registry(old)->size(), 4u);
}

TEST(Sweep, SparesRecentFilesButNotFutureDatedOnes) {
  TempDir dir;
  auto work = make_work(dir);
  fs::path old = abandoned_session(*work, "session-Old002", {"fresh.duckdb", "stale.duckdb", "future.duckdb"});
  write_text(old / "fresh.duckdb", "f");
  write_text(old / "stale.duckdb", "ss");
  write_text(old / "future.duckdb", "fff");
  set_mtime(old / "stale.duckdb", -2h);
  set_mtime(old / "future.duckdb", 1h);

  // With a limit of one hour, fresh.duckdb is too young to go. stale.duckdb is two hours old, and
  // a date in the future does not count as recent, so 2 + 3 = 5 bytes are freed. Otherwise a wrong
  // clock could shield a file from many sweeps.
  EXPECT_EQ(work->sweep({}, 1h), 5u);
  EXPECT_TRUE(fs::exists(old / "fresh.duckdb"));
  EXPECT_FALSE(fs::exists(old / "stale.duckdb"));
  EXPECT_FALSE(fs::exists(old / "future.duckdb"));
}

TEST(Sweep, EmptiedSessionsGoAndOnesWithStrayFilesAreResetForLater) {
  TempDir dir;
  auto work = make_work(dir);
  // never-made.duckdb is registered without a file, as after a run that stopped between the two
  // steps. It must neither fail the sweep nor keep the folder.
  fs::path empty = abandoned_session(*work, "session-Old003", {"a.duckdb", "never-made.duckdb"});
  write_text(empty / "a.duckdb", "aaaa");
  fs::path stray = abandoned_session(*work, "session-Old004", {"b.duckdb"});
  write_text(stray / "b.duckdb", "bb");
  write_text(stray / "not-ours.txt", "mine");
  // The lease's content has no meaning; the junk is there to show that a reset empties the file.
  write_text(stray / ".zarnu-lease", "junk");
  // Folders that are not sessions are never looked at.
  fs::path foreign = work->root() / "notes";
  fs::create_directory(foreign);
  write_text(foreign / ".zarnu-artifacts-v1.json", R"(["n.txt"])");
  write_text(foreign / ".zarnu-lease", "");
  write_text(foreign / "n.txt", "n");
  ASSERT_TRUE(work->register_file(work->session() / "own.duckdb"));
  write_text(work->session() / "own.duckdb", "own");

  // The sum is 4 bytes of a.duckdb and 2 of b.duckdb. The junk in the lease is not counted, nor is
  // own.duckdb, since a sweep leaves its own session alone even with no age limit.
  EXPECT_EQ(work->sweep({}, 0ns), 6u);
  EXPECT_FALSE(fs::exists(empty));
  // The file that nobody registered keeps the folder alive. Its registry is reset to an empty
  // array, so a later sweep can remove the folder once that file is gone.
  EXPECT_EQ(names_in(stray), (std::vector<std::string>{".zarnu-artifacts-v1.json", ".zarnu-lease", "not-ours.txt"}));
  EXPECT_EQ(read_text(stray / ".zarnu-artifacts-v1.json"), "[]");
  EXPECT_EQ(read_text(stray / ".zarnu-lease"), "");
  EXPECT_TRUE(fs::exists(foreign / "n.txt"));
  EXPECT_TRUE(fs::exists(work->session() / "own.duckdb"));
}

TEST(Sweep, NeverTouchesASessionAnotherLiveProcessHolds) {
  TempDir dir;
  auto work = make_work(dir);
  // Two pipes keep the processes in step: the child sends its session name through ready, then
  // lives until the parent closes release.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another instance: its own session under the same private root, holding one file.
    auto other = WorkFolder::make(dir.path());
    // The exit codes 1 to 3 tell which step of the child failed.
    if (!other) std::_Exit(1);
    fs::path file = (*other)->session() / "theirs.duckdb";
    if (!(*other)->register_file(file)) std::_Exit(2);
    write_text(file, "theirs");
    std::string session = (*other)->session().filename();
    if (::write(ready[1], session.data(), session.size()) != static_cast<ssize_t>(session.size())) std::_Exit(3);
    ::close(ready[1]);
    // The child closes its own copy of the write end before reading. With that copy open, the read
    // would never see the end of the pipe and the child would wait for ever.
    char byte;
    ::close(release[1]);
    (void)!::read(release[0], &byte, 1);
    // _Exit runs no destructors, so the session stays on disk for the parent to find, while the
    // system drops the lock.
    std::_Exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  // The buffer is zeroed and longer than the 14-byte name, so the name is terminated when it is
  // used as a path.
  char buffer[64] = {};
  ASSERT_EQ(::read(ready[0], buffer, sizeof buffer), 14);
  fs::path theirs = work->root() / buffer;

  EXPECT_EQ(work->sweep({}, 0ns), 0u);
  EXPECT_TRUE(fs::exists(theirs / "theirs.duckdb"));
  // Retaining needs the same lock as sweeping, so it fails at once with an error instead of
  // waiting for the other process.
  auto retained = work->retain_session(theirs / "theirs.duckdb");
  ASSERT_FALSE(retained);
  EXPECT_EQ(retained.error(), "lock acquisition failed because the operation would block");

  ::close(release[1]);
  int status = 0;
  // The second sweep has to wait for this: until the child has ended, its lease may still be
  // locked.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The lease died with its process: the session is now abandoned and goes whole.
  EXPECT_EQ(work->sweep({}, 0ns), 6u);
  EXPECT_FALSE(fs::exists(theirs));
}

TEST(Sweep, RemovesRegisteredLinksButNeverWhatTheyPointTo) {
  TempDir dir;
  auto work = make_work(dir);
  // The user's files, reached through the aliases made for names the engine would read as patterns.
  fs::create_directories(dir / "user" / "folder[1]");
  write_text(dir / "user" / "a*.csv", "user data");
  write_text(dir / "user" / "folder[1]" / "inner.csv", "more user data");
  fs::path old = abandoned_session(*work, "session-Old007", {"t.source0.csv", "t.source1", "t.duckdb"});
  // One link leads to a file and one to a folder; the second would expose inner.csv to a recursive
  // removal that follows links.
  fs::create_symlink(dir / "user" / "a*.csv", old / "t.source0.csv");
  fs::create_symlink(dir / "user" / "folder[1]", old / "t.source1");
  write_text(old / "t.duckdb", "db");

  // t.duckdb accounts for 2 bytes and the links add their own sizes. Those depend on the length of
  // the temporary path, so there is no exact figure to expect.
  EXPECT_GT(work->sweep({}, 0ns), 2u);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(read_text(dir / "user" / "a*.csv"), "user data");
  EXPECT_EQ(read_text(dir / "user" / "folder[1]" / "inner.csv"), "more user data");

  // In this run's own session too; an unregistered link stays.
  fs::path session = work->session();
  ASSERT_TRUE(work->register_file(session / "u.source2.csv"));
  fs::create_symlink(dir / "user" / "a*.csv", session / "u.source2.csv");
  fs::create_symlink(dir / "user" / "a*.csv", session / "stray-link");
  // The two calls differ on links: owned denies one even when it is registered, while remove_owned
  // deletes the registered link itself. Code that asks owned before removing would therefore leave
  // such links behind.
  EXPECT_FALSE(work->owned(session / "u.source2.csv"));
  EXPECT_GT(work->remove_owned(session / "u.source2.csv"), 0u);
  EXPECT_EQ(work->remove_owned(session / "stray-link"), 0u);
  EXPECT_FALSE(fs::is_symlink(session / "u.source2.csv"));
  EXPECT_TRUE(fs::is_symlink(session / "stray-link"));
  EXPECT_EQ(read_text(dir / "user" / "a*.csv"), "user data");
}

// Registering and sweeping stay linear in the number of names: done name by name they took tens of
// seconds for ten thousand. The bound only tells linear from quadratic on a busy machine; the
// figures are bench_work_registry's.
TEST(Sweep, TenThousandNamesRegisterAndSweepQuickly) {
  TempDir dir;
  auto work = make_work(dir);
  constexpr int count = 10000;
  std::vector<fs::path> paths;
  for (int i = 0; i < count; ++i) paths.push_back(work->session() / ("tab-" + std::to_string(i) + ".duckdb"));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(work->register_files(paths));
  auto registered = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(work->registry(work->session())->size(), static_cast<std::size_t>(count));

  std::set<std::string> names;
  for (int i = 0; i < count; ++i) names.insert("old-" + std::to_string(i) + ".duckdb");
  fs::path old = abandoned_session(*work, "session-Old008", names);
  // Every name is looked at; only some files exist, so the figure is the sweep's own work and not
  // the file system's (ten thousand removals on a busy disk take seconds by themselves).
  for (int i = 0; i < count; i += 100) write_text(old / ("old-" + std::to_string(i) + ".duckdb"), "x");
  start = std::chrono::steady_clock::now();
  // Every hundredth name has a file of one byte, so 10000 / 100 = 100 bytes are freed. The names
  // without a file must not keep the folder from being removed.
  EXPECT_EQ(work->sweep({}, 0ns), static_cast<std::uint64_t>(count / 100));
  auto swept = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(fs::exists(old));

  using ms = std::chrono::milliseconds;
  std::cout << "register " << std::chrono::duration_cast<ms>(registered).count() << " ms, sweep "
            << std::chrono::duration_cast<ms>(swept).count() << " ms for " << count << " names\n";
  EXPECT_LT(registered, std::chrono::seconds(5));
  EXPECT_LT(swept, std::chrono::seconds(5));
}

TEST(RetainSession, KeepsAnOlderSessionFromEverySweep) {
  TempDir dir;
  auto work = make_work(dir);
  fs::path old = abandoned_session(*work, "session-Old005", {"copy.duckdb"});
  write_text(old / "copy.duckdb", "copy");
  // The registry here is empty, so loose.duckdb is a stray file. It keeps the folder through the
  // sweeps below and is still there for the refusal case.
  fs::path other = abandoned_session(*work, "session-Old006", {});
  write_text(other / "loose.duckdb", "loose");

  ASSERT_TRUE(work->retain_session(old / "copy.duckdb"));
  // Asking again must succeed. The instance has to notice that it already holds this lease,
  // because a second open and lock of the file would conflict with the first.
  ASSERT_TRUE(work->retain_session(old / "copy.duckdb"));
  EXPECT_FALSE(lease_free(old));
  EXPECT_EQ(work->sweep({}, 0ns), 0u);
  EXPECT_TRUE(fs::exists(old / "copy.duckdb"));

  // A second instance in this process is kept out as well: the lock belongs to the open lease.
  auto second = make_work(dir);
  EXPECT_EQ(second->sweep({}, 0ns), 0u);
  EXPECT_TRUE(fs::exists(old / "copy.duckdb"));

  struct Case {
    fs::path path;
    const char* error;
  };
  // The first path lies in a session but is not registered there; the second has no folder part,
  // so no session can be derived from it.
  const Case refusals[] = {
      {other / "loose.duckdb", "This is not a Zarnu working copy"},
      {"copy.duckdb", "Missing working directory"},
  };
  for (const auto& c : refusals) {
    auto refused = work->retain_session(c.path);
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error(), c.error);
  }
  // The run's own session is already held, so the call succeeds even for a name that is neither
  // registered nor on disk.
  EXPECT_TRUE(work->retain_session(work->session() / "anything.duckdb"));
}

}  // namespace
}  // namespace zarnu::files
