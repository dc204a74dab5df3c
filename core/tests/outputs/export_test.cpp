/*
 * Follows an export from for_export or for_saving_over, through writing at write_path, to commit,
 * to destruction without a commit, or to a kill that recover_exports must clean up after. Without
 * a data directory an overwrite is staged in another file and moved into place. With one, the
 * destination is normally overwritten in place, guarded by a sealed backup and a journal record
 * that exist before the caller writes. Crash tests therefore use two child processes, one that
 * dies partway and one that plays the next start, and the parent judges them by their wait status.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "engine/connection.hpp"
#include "files/fd.hpp"
#include "files/output.hpp"
#include "outputs/export_journal.hpp"
#include "outputs/export_lock.hpp"
#include "outputs/export_output.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::outputs {
namespace {

namespace fs = std::filesystem;
using support::exited_cleanly;
using support::Gate;
using support::names_in;
using support::read_text;
using support::run_in_child;
using support::start_child;
using support::TempDir;
using support::wait_for;
using support::write_text;

// The data directory holds nothing of an export once it is over (the master key and the journal's
// lock file stay).
bool no_export_traces(const fs::path& data) {
  for (const auto& name : names_in(data)) {
    // Anything else counts as a trace, so the journal output-recovery-v1.json must be gone too,
    // not just hold an empty list.
    if (name != "data.key" && name != "output-recovery.lock") return false;
  }
  return true;
}

// Knows only the prefix given to staged files. The hidden file of for_saving_over, such as
// .report.zarnu-saving.csv, does not match it and has to be checked by its path.
bool hidden_outputs_in(const fs::path& folder) {
  for (const auto& name : names_in(folder)) {
    if (name.starts_with(".zarnu-output-")) return true;
  }
  return false;
}

// Since 7 and 256 share no factor, the bytes run through all 256 values before repeating, zero
// bytes and line ends included. A restore that treated the content as text or stopped at a zero
// byte would not compare equal.
std::string original_bytes() {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  return bytes;
}

// This process never registers a data directory: overwrites here are staged.
TEST(ForExport, NewFilesAreWrittenBesideTheirNameAndMovedInWhole) {
  TempDir dir;
  {
    auto out = ExportOutput::for_export(dir / "new.csv", false);
    ASSERT_TRUE(out) << out.error();
    EXPECT_NE(out->write_path(), dir / "new.csv");
    write_text(out->write_path(), "half a fi");
  }
  // The output left its block without a commit, so its destructor must have removed the working
  // file, and the requested name must never have appeared.
  EXPECT_TRUE(names_in(dir.path()).empty());

  auto out = ExportOutput::for_export(dir / "new.csv", false);
  ASSERT_TRUE(out);
  write_text(out->write_path(), "mine");
  // The name is taken after for_export found it free, so the check made there is not enough:
  // commit itself has to refuse to replace the file.
  write_text(dir / "new.csv", "another program's");
  auto committed = std::move(*out).commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(read_text(dir / "new.csv"), "another program's");
  // The variable out is still alive here, so the failed commit must have removed the hidden file
  // itself rather than left that to the destructor.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"new.csv"});

  // A new export is a file of the user's like any other: not owner-only.
  mode_t old_mask = ::umask(022);
  // The umask belongs to the whole process, so it is put back before the assertion below can leave
  // the test early.
  auto made = write_export(dir / "made.json", "{}");
  ::umask(old_mask);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(read_text(dir / "made.json"), "{}");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "made.json").c_str(), &st), 0);
  // A new file's usual 0666 less the umask 022 gives 0644. The mask 07777 drops the file type and
  // keeps the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(ForExport, RefusesWhatItMayNotOverwrite) {
  TempDir dir;
  write_text(dir / "old.csv", "old");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "old.csv", dir / "link.csv");
  struct Case {
    std::string name;
    bool overwrite;
    const char* error;
  };
  // Permission to overwrite covers regular files only. The link points at one and is refused all
  // the same, so the link itself is judged and not its target.
  const Case cases[] = {
      {"old.csv", false, "An output with this name already exists. Choose a new name."},
      {"folder", true, "Choose a regular output file."},
      {"link.csv", true, "Choose a regular output file."},
  };
  for (const auto& c : cases) {
    auto out = ExportOutput::for_export(dir / c.name, c.overwrite);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error(), c.error);
  }
  EXPECT_EQ(read_text(dir / "old.csv"), "old");

  auto staged = ExportOutput::for_export(dir / "old.csv", true);
  ASSERT_TRUE(staged);
  // With no data directory there is nowhere to keep a backup, so the overwrite is allowed but goes
  // through a staged file and has no recovery record.
  EXPECT_FALSE(staged->in_place());
  EXPECT_FALSE(staged->recovery());
}

TEST(CommitVerified, ReturnsTheDigestAndSizeOfTheFileOnDisk) {
  TempDir dir;
  std::atomic<bool> cancel = false;
  struct Case {
    std::string content;
    const char* sha256;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(200000, 'a'), "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be"},
  };
  for (const auto& c : cases) {
    // The three cases share one name, so the second and third also replace the file left by the
    // one before; hence overwrite is true.
    auto out = ExportOutput::for_export(dir / "receipt.bin", true);
    ASSERT_TRUE(out);
    write_text(out->write_path(), c.content);
    auto written = std::move(*out).commit_verified(cancel);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->size, c.content.size());
    EXPECT_EQ(written->sha256, c.sha256);
    EXPECT_EQ(read_text(dir / "receipt.bin"), c.content);
  }
}

TEST(CommitVerified, ACancelLeavesTheDestinationAsItWas) {
  TempDir dir;
  write_text(dir / "kept.csv", "before");
  // The flag is already up when commit_verified is called, with the new content fully written. The
  // call must notice it before the destination is replaced, and must also remove the staged file.
  std::atomic<bool> cancel = true;
  {
    auto out = ExportOutput::for_export(dir / "kept.csv", true);
    ASSERT_TRUE(out);
    write_text(out->write_path(), "after");
    auto written = std::move(*out).commit_verified(cancel);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "The save was stopped before it finished.");
  }
  EXPECT_EQ(read_text(dir / "kept.csv"), "before");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept.csv"});
}

TEST(ExportJournal, ReadsRecordsStrictlyInEitherForm) {
  ExportRecovery record{"00ff", "/home/u/out.csv", "/data/export-backup-00ff.enc", false, {}};
  std::string text = journal_text({record});
  // The empty staged path is left out of the text, so the record of an overwrite has just these
  // four fields.
  EXPECT_EQ(text, R"([{"id":"00ff","destination":"/home/u/out.csv","backup":"/data/export-backup-00ff.enc",)"
                  R"("committed":false}])");
  EXPECT_EQ(parse_journal_text(text), std::vector<ExportRecovery>{record});
  // In the array form the position gives the meaning: id, destination, backup, committed. Both
  // forms must read back to the same record.
  auto array_form = parse_journal_text(R"([["00ff","/home/u/out.csv","/data/export-backup-00ff.enc",false]])");
  EXPECT_EQ(array_form, std::vector<ExportRecovery>{record});
  // Keys may come in any order and the unknown key x is skipped, whereas a missing, repeated or
  // wrongly typed known field fails the whole text, as the table below shows.
  auto extra = parse_journal_text(R"([{"committed":true,"x":1,"backup":"b","destination":"d","id":"i"}])");
  ASSERT_TRUE(extra);
  EXPECT_TRUE(extra->front().committed);
  // A new file's record names its hidden file and no backup.
  ExportRecovery fresh{"01", "/home/u/new.csv", {}, false, "/home/u/.zarnu-output-abc123.csv"};
  EXPECT_EQ(parse_journal_text(journal_text({fresh})), std::vector<ExportRecovery>{fresh});

  struct Case {
    const char* text;
    const char* error;
  };
  const Case bad[] = {
      {R"([{"id":"i","destination":"d","backup":"b"}])", "missing field `committed`"},
      {R"([{"id":"i","id":"j","destination":"d","backup":"b","committed":true}])", "duplicate field `id`"},
      {R"([["i","d","b"]])", "invalid length 3"},
      {R"([{"id":1,"destination":"d","backup":"b","committed":true}])", "invalid type"},
      {R"({})", "invalid type"},
      {R"([{"id":"i","destination":"d","backup":"","committed":false,"staged":2}])", "invalid type"},
  };
  for (const auto& c : bad) {
    auto parsed = parse_journal_text(c.text);
    ASSERT_FALSE(parsed) << c.text;
    // Matches part of the message only, so the parser may add details such as a position around
    // it.
    EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
  }
}

// Protected overwrites need a data directory, registered once per process: each runs in a child.
class ProtectedExport : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so dir has to stay first and data has
  // to precede journal. The fixture does not create the data directory; a test that puts files
  // there itself must create it first.
  TempDir dir;
  fs::path data = dir / "data";
  fs::path dest = dir / "report.csv";
  fs::path journal = data / "output-recovery-v1.json";
};

TEST_F(ProtectedExport, ACommittedOverwriteLeavesNoTraceAndCanEndOnAnotherThread) {
  write_text(dest, original_bytes());
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    auto out = ExportOutput::for_export(dest, true);
    CHILD_CHECK(out && out->in_place() && out->write_path() == dest);
    // Both must be on disk before the caller gets the path: write_path is the destination itself,
    // so the first write already destroys the old content.
    CHILD_CHECK(fs::exists(journal) && fs::exists(out->recovery()->backup));
    write_text(out->write_path(), "new content");
    // The lambda is mutable because commit uses up the output it owns. The lock must not be tied
    // to the thread that took it, or this commit could not release it.
    std::thread other([o = std::move(*out)]() mutable { CHILD_CHECK(std::move(o).commit()); });
    other.join();
    // The lock went with the output to the other thread and was released there.
    CHILD_CHECK(export_lock().try_acquire_for(std::chrono::seconds(5)));
    // Taken only to prove that it was free, and given back so that the export below can go ahead.
    export_lock().release();
    CHILD_CHECK(read_text(dest) == "new content");
    CHILD_CHECK(no_export_traces(data));
    CHILD_CHECK(write_export(dest, "third"));
    CHILD_CHECK(read_text(dest) == "third" && no_export_traces(data));
  })));
}

TEST_F(ProtectedExport, AFailureHalfwayPutsTheOldContentBack) {
  write_text(dest, original_bytes());
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    CHILD_CHECK(write_export(dest, "warm up the key"));
    // The export that created the key also replaced the destination, so the original content is
    // written again before the limit is set.
    write_text(dest, original_bytes());
    // RLIMIT_FSIZE caps the size of a file this process writes. With SIGXFSZ ignored, going past
    // the cap makes the write fail with EFBIG instead of ending the child, so the undo gets its
    // chance to run.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    // Big enough for the sealed backup and journal, too small for the new content.
    limit.rlim_cur = 400000;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The 500000 bytes break the cap of 400000 partway through. The original's 200000 bytes stay
    // below it, so the limit does not stop the restore, which runs while it is still in force.
    auto written = write_export(dest, std::string(500000, 'n'));
    CHILD_CHECK(!written && written.error() == "File too large");
    CHILD_CHECK(read_text(dest) == original_bytes());
    CHILD_CHECK(no_export_traces(data));
  })));
}

TEST_F(ProtectedExport, AStartAfterACrashBeforeTheCommitMarkRestoresTheOriginal) {
  write_text(dest, original_bytes());
  int crashed = run_in_child([&] {
    set_data_dir(data);
    auto out = ExportOutput::for_export(dest, true);
    CHILD_CHECK(out);
    // The backup is sealed: neither its head nor its body is the original's text.
    std::string backup = read_text(out->recovery()->backup);
    CHILD_CHECK(backup.starts_with("ZARNUST1") && backup.find(original_bytes().substr(0, 64)) == std::string::npos);
    write_text(out->write_path(), "partial new con");
    ::raise(SIGKILL);
  });
  // SIGKILL cannot be caught and runs no destructors, so what the next child finds is what a real
  // crash would leave: a partial file, a backup and an uncommitted record.
  ASSERT_TRUE(WIFSIGNALED(crashed));
  EXPECT_EQ(read_text(dest), "partial new con");
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    auto recovered = recover_exports();
    CHILD_CHECK(recovered);
    CHILD_CHECK(read_text(dest) == original_bytes());
    CHILD_CHECK(no_export_traces(data));
  })));
}

TEST_F(ProtectedExport, AStartAfterACrashPastTheCommitMarkKeepsTheNewFile) {
  write_text(dest, original_bytes());
  int crashed = run_in_child([&] {
    set_data_dir(data);
    auto out = ExportOutput::for_export(dest, true);
    CHILD_CHECK(out);
    write_text(out->write_path(), "complete new content");
    // Recreates by hand the moment between marking the export as committed and clearing up after
    // it. The id is unchanged, so this record must take the place of the uncommitted one; if both
    // were kept, the replay would bring the old content back.
    ExportRecovery marked = *out->recovery();
    marked.committed = true;
    CHILD_CHECK(record_export(marked));
    ::raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(crashed));
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    CHILD_CHECK(recover_exports());
    CHILD_CHECK(read_text(dest) == "complete new content");
    CHILD_CHECK(no_export_traces(data));
  })));
}

TEST_F(ProtectedExport, ARelativeDestinationIsRestoredWhereItWasFromAnotherFolder) {
  write_text(dest, original_bytes());
  fs::create_directory(dir / "elsewhere");
  write_text(dir / "elsewhere" / "report.csv", "a bystander");
  int crashed = run_in_child([&] {
    set_data_dir(data);
    CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
    // The record has to hold an absolute path. The second child runs in a folder with its own
    // report.csv, and a journal that said only report.csv would restore over that bystander.
    auto out = ExportOutput::for_export("report.csv", true);
    CHILD_CHECK(out && out->in_place());
    write_text(out->write_path(), "partial");
    ::raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(crashed));
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    CHILD_CHECK(::chdir((dir / "elsewhere").c_str()) == 0);
    CHILD_CHECK(recover_exports());
    CHILD_CHECK(read_text(dest) == original_bytes());
    CHILD_CHECK(read_text(dir / "elsewhere" / "report.csv") == "a bystander");
  })));
}

TEST_F(ProtectedExport, AMissingBackupDropsItsRecordAndStopsTheReplay) {
  write_text(dest, "untouched");
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    fs::create_directories(data);
    ExportRecovery lost{"aa", dest, data / "export-backup-aa.enc", false, {}};
    // Its backup does not exist either, but the record is marked committed, so there is nothing to
    // restore and the second recovery can finish it.
    ExportRecovery later{"bb", dir / "other.csv", data / "export-backup-bb.enc", true, {}};
    write_text(data / "export-backup-stray.enc", "stray");
    CHILD_CHECK(write_export_journal(journal, {lost, later}));
    auto first = recover_exports();
    CHILD_CHECK(!first && first.error() ==
                              "The encrypted recovery copy is missing. The interrupted export was left untouched "
                              "and cannot be restored automatically.");
    CHILD_CHECK(read_text(dest) == "untouched");
    // The record that cannot be restored is dropped so that it does not block later starts, while
    // the one after it stays because the replay stopped at the error.
    CHILD_CHECK(read_export_journal(journal) == std::vector<ExportRecovery>{later});
    CHILD_CHECK(fs::exists(data / "export-backup-stray.enc"));
    // The next start finishes the rest and clears stray backups.
    CHILD_CHECK(recover_exports());
    CHILD_CHECK(no_export_traces(data));
  })));
}

TEST_F(ProtectedExport, AFailedEngineCopyInPlaceIsUndoneFromTheBackup) {
  write_text(dest, original_bytes());
  // Stands where an engine might put a temporary file for report.csv, to show that neither the
  // copy nor the undo touches a neighbour of that name.
  write_text(dir / "report.csv.tmp", "someone else's file");
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    auto config = engine::offline_config();
    CHILD_CHECK(config);
    auto con = engine::open_database(":memory:", *config);
    CHILD_CHECK(con);
    {
      auto out = ExportOutput::for_export(dest, true);
      CHILD_CHECK(out && out->in_place());
      // The engine must write straight into the file: no temporary beside it, no delete of it.
      auto copied = con->exec(
          "COPY (SELECT CASE WHEN i < 100000 THEN i::VARCHAR ELSE error('boom') END AS v "
          "FROM range(200000) t(i)) TO " +
          engine::quote_literal(out->write_path().string()) + " (FORMAT CSV, " +
          std::string(files::engine_copy_options) + ")");
      // The query raises its error at row 100000 of 200000, so the copy fails once it is under way
      // and not while it is being set up.
      CHILD_CHECK(!copied && copied.error().find("boom") != std::string::npos);
    }
    // Leaving the block destroyed the uncommitted output, and that alone must have restored the
    // file; recover_exports is not called here.
    CHILD_CHECK(read_text(dest) == original_bytes());
    CHILD_CHECK(read_text(dir / "report.csv.tmp") == "someone else's file");
    // Left to itself the engine would leave its own temporary ("tmp_report.csv") beside the file.
    CHILD_CHECK(names_in(dir.path()) == (std::vector<std::string>{"data", "report.csv", "report.csv.tmp"}));
    CHILD_CHECK(no_export_traces(data));
  })));
}

TEST_F(ProtectedExport, AnUnmountedFolderWaitsForTheNextStart) {
  fs::path folder = dir / "volume";
  fs::create_directory(folder);
  write_text(folder / "sheet.csv", "old sheet");
  // The byte E9 followed by a full stop is not valid UTF-8, so this name cannot be written into
  // the JSON journal.
  write_text(dir / "odd\xE9.csv", "old odd");
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    {
      auto out = ExportOutput::for_export(folder / "sheet.csv", true);
      CHILD_CHECK(out && out->in_place());
      // With the folder gone, the destructor that runs next cannot put the old content back, so
      // the backup and its record must outlive the output.
      fs::rename(folder, dir / "unplugged");
    }
    auto waiting = recover_exports();
    CHILD_CHECK(!waiting && waiting.error() ==
                                "The export folder is unavailable. Reconnect it and reopen Zarnu to retry recovery.");
    // The failed recovery keeps its record, unlike the missing backup case, because reconnecting
    // the folder makes a retry worthwhile.
    CHILD_CHECK(read_export_journal(journal)->size() == 1u);
    write_text(dir / "unplugged" / "sheet.csv", "half new");
    fs::rename(dir / "unplugged", folder);
    CHILD_CHECK(recover_exports());
    CHILD_CHECK(read_text(folder / "sheet.csv") == "old sheet");
    CHILD_CHECK(no_export_traces(data));

    // A name the journal could not hold as text is replaced by a rename instead.
    auto odd = ExportOutput::for_export(dir / "odd\xE9.csv", true);
    CHILD_CHECK(odd && !odd->in_place());
  })));
}

TEST_F(ProtectedExport, AnUndoThatFailedIsDoneBeforeTheSameFileIsOverwrittenAgain) {
  fs::path folder = dir / "volume";
  fs::create_directory(folder);
  write_text(folder / "sheet.csv", "old sheet");
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    {
      auto out = ExportOutput::for_export(folder / "sheet.csv", true);
      CHILD_CHECK(out);
      write_text(out->write_path(), "half new");
      fs::rename(folder, dir / "unplugged");
    }
    fs::rename(dir / "unplugged", folder);
    // Bringing the folder back does not undo anything by itself: the record of the failed undo is
    // still waiting.
    CHILD_CHECK(read_text(folder / "sheet.csv") == "half new");
    {
      auto again = ExportOutput::for_export(folder / "sheet.csv", true);
      // The waiting undo has to run before the new backup is made. Otherwise the backup would hold
      // half new and the old sheet would be lost if this export failed too.
      CHILD_CHECK(again && read_text(folder / "sheet.csv") == "old sheet");
      write_text(again->write_path(), "newest");
      CHILD_CHECK(std::move(*again).commit());
    }
    // Nothing waits to be replayed over the committed file at the next start.
    CHILD_CHECK(recover_exports());
    CHILD_CHECK(read_text(folder / "sheet.csv") == "newest");
    CHILD_CHECK(no_export_traces(data));
  })));
}

TEST_F(ProtectedExport, RestoreRefusesRecordsThatPointOutsideTheDataDirectory) {
  write_text(dest, "kept");
  write_text(dir / "export-backup-cc.enc", "not ours");
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    fs::create_directories(data);
    struct Case {
      ExportRecovery record;
      const char* error;
    };
    // The first two records are rejected for their backup path alone: one has the right name in
    // the wrong folder, the other the right folder and the wrong name. The third is well formed,
    // but its file does not exist.
    const Case cases[] = {
        {{"cc", dest, dir / "export-backup-cc.enc", false, {}}, "Invalid protected export recovery record"},
        {{"cc", dest, data / "notes.txt", false, {}}, "Invalid protected export recovery record"},
        {{"cc", dest, data / "export-backup-cc.enc", false, {}}, "The protected export recovery copy is unavailable"},
    };
    for (const auto& c : cases) {
      auto restored = restore_export(c.record);
      CHILD_CHECK(!restored);
      CHILD_CHECK(restored.error() == c.error);
    }
    CHILD_CHECK(read_text(dest) == "kept" && fs::exists(dir / "export-backup-cc.enc"));
  })));
}

TEST_F(ProtectedExport, AKillDuringANewFileExportLeavesNoHiddenFileAfterTheNextStart) {
  int crashed = run_in_child([&] {
    set_data_dir(data);
    auto out = ExportOutput::for_export(dir / "new.csv", false);
    // Nothing is overwritten, yet the export still needs a journal record: it names the hidden
    // file, which no destructor will remove after a kill.
    CHILD_CHECK(out && !out->in_place() && hidden_outputs_in(dir.path()));
    write_text(out->write_path(), "half a fi");
    ::raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(crashed));
  ASSERT_TRUE(hidden_outputs_in(dir.path()));
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    CHILD_CHECK(recover_exports());
    // The half-written file must be removed and not moved to the name the user chose.
    CHILD_CHECK(!hidden_outputs_in(dir.path()) && !fs::exists(dir / "new.csv"));
    CHILD_CHECK(no_export_traces(data));
    // A new export that ends normally leaves nothing behind either.
    CHILD_CHECK(write_export(dir / "new.csv", "whole"));
    CHILD_CHECK(read_text(dir / "new.csv") == "whole" && !hidden_outputs_in(dir.path()) && no_export_traces(data));
  })));
}

TEST_F(ProtectedExport, AKillWhileSavingOverASourceLeavesItAndTheNextStartRemovesOnlyItsHiddenFile) {
  write_text(dest, "the source");
  const fs::path hidden = dir / ".report.zarnu-saving.csv";
  // The hidden name is derived from the source alone, report.csv giving .report.zarnu-saving.csv,
  // so recovery can work out which name to expect and refuse a record that gives another.
  EXPECT_EQ(saving_name(dest), hidden);
  int crashed = run_in_child([&] {
    set_data_dir(data);
    auto out = ExportOutput::for_saving_over(dest);
    CHILD_CHECK(out && out->write_path() == hidden && fs::exists(hidden));
    write_text(out->write_path(), "half a fi");
    ::raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(crashed));
  ASSERT_TRUE(fs::exists(hidden));
  // A record naming any other hidden file beside the source is not taken for one of ours.
  write_text(dir / ".report.other.csv", "not ours");
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    auto foreign = restore_export({"dd", dest, {}, false, dir / ".report.other.csv"});
    CHILD_CHECK(!foreign && foreign.error() == "Invalid protected export recovery record");
    CHILD_CHECK(recover_exports());
    CHILD_CHECK(!fs::exists(hidden) && read_text(dest) == "the source" && no_export_traces(data));
    CHILD_CHECK(read_text(dir / ".report.other.csv") == "not ours");
    // A save that commits replaces the source by its rename and leaves nothing behind.
    auto out = ExportOutput::for_saving_over(dest);
    CHILD_CHECK(out);
    write_text(out->write_path(), "the view");
    CHILD_CHECK(std::move(*out).commit());
    CHILD_CHECK(read_text(dest) == "the view" && !fs::exists(hidden) && no_export_traces(data));
  })));
}

// Two instances on one data folder: one overwrites a large file slowly (and holds a new file open)
// while the other starts, runs recovery and overwrites another file.
TEST_F(ProtectedExport, AnotherInstanceStartingMidExportLeavesItAlone) {
  const std::string old_big(2 << 20, 'o');
  const std::string new_big(2 << 20, 'n');
  fs::path big = dir / "big.csv";
  fs::path other = dir / "other.csv";
  // Creates the key in advance, so the two instances in the loop do not also compete to make it.
  ASSERT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    CHILD_CHECK(write_export(dir / "warm-up.csv", "make the key"));
  })));
  // How the two processes overlap varies from run to run, so one pass would prove little. The
  // files are reset on each trial, and fresh.csv is removed because its export does not allow
  // overwriting.
  for (int trial = 0; trial < 15; ++trial) {
    SCOPED_TRACE(trial);
    write_text(big, old_big);
    write_text(other, "old other");
    fs::remove(dir / "fresh.csv");
    Gate ready;
    pid_t slow = start_child([&] {
      set_data_dir(data);
      auto out = ExportOutput::for_export(big, true);
      auto fresh = ExportOutput::for_export(dir / "fresh.csv", false);
      CHILD_CHECK(out && out->in_place() && fresh);
      // Opened only when both outputs exist, so the starter's recovery meets the records of a
      // living process, one for an overwrite and one for a new file.
      ready.open_now();
      files::Fd fd(::open(out->write_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
      CHILD_CHECK(fd.valid());
      // Two MiB in 64 KiB pieces makes 32 writes with a pause after each, at least 16 ms in all.
      // O_TRUNC has already emptied the file, so a recovery that interfered would leave a mix of
      // old and new bytes.
      constexpr std::size_t chunk = 64 << 10;
      for (std::size_t at = 0; at < new_big.size(); at += chunk) {
        CHILD_CHECK(::write(fd.get(), new_big.data() + at, chunk) == static_cast<ssize_t>(chunk));
        ::usleep(500);
      }
      CHILD_CHECK(fd.close() == 0);
      write_text(fresh->write_path(), "fresh");
      CHILD_CHECK(std::move(*fresh).commit());
      CHILD_CHECK(std::move(*out).commit());
    });
    pid_t starter = start_child([&] {
      ready.close_writer();
      ready.wait();
      set_data_dir(data);
      CHILD_CHECK(recover_exports());
      CHILD_CHECK(write_export(other, "new other"));
    });
    ready.close_writer();
    EXPECT_TRUE(exited_cleanly(wait_for(slow)));
    EXPECT_TRUE(exited_cleanly(wait_for(starter)));
    // Compared inside ASSERT_TRUE, because ASSERT_EQ would print both 2 MiB strings on a failure.
    ASSERT_TRUE(read_text(big) == new_big) << "big.csv is neither wholly old nor wholly new";
    EXPECT_EQ(read_text(other), "new other");
    EXPECT_EQ(read_text(dir / "fresh.csv"), "fresh");
    EXPECT_TRUE(no_export_traces(data));
  }
}

TEST_F(ProtectedExport, TwoInstancesKilledMidOverwriteKeepBothRecords) {
  const std::string old_a(256 << 10, 'a');
  const std::string old_b(256 << 10, 'b');
  ASSERT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    CHILD_CHECK(write_export(dir / "warm-up.csv", "make the key"));
  })));
  const fs::path files[] = {dir / "a.csv", dir / "b.csv"};
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    write_text(files[0], old_a);
    write_text(files[1], old_b);
    Gate go;
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      children[i] = start_child([&, i] {
        go.close_writer();
        // Both children wait at the same gate, so they add their records to the one journal at
        // nearly the same time. If one update overwrote the other, that file would stay at partial
        // after the recovery.
        go.wait();
        set_data_dir(data);
        auto out = ExportOutput::for_export(files[i], true);
        CHILD_CHECK(out && out->in_place());
        write_text(out->write_path(), "partial");
        ::raise(SIGKILL);
      });
    }
    go.open_now();
    // Both must be dead before recovery starts, since the records of a living instance are left
    // alone.
    for (pid_t child : children) EXPECT_TRUE(WIFSIGNALED(wait_for(child)));
    EXPECT_TRUE(exited_cleanly(run_in_child([&] {
      set_data_dir(data);
      CHILD_CHECK(recover_exports());
      CHILD_CHECK(read_text(files[0]) == old_a);
      CHILD_CHECK(read_text(files[1]) == old_b);
      CHILD_CHECK(no_export_traces(data));
    })));
  }
}

// Two instances overwriting one file in place would interleave their bytes: the second is refused
// while the first's output lives, and may go ahead once it has ended.
TEST_F(ProtectedExport, ASecondInstanceIsRefusedTheFileTheFirstIsOverwriting) {
  write_text(dest, "old");
  // The first gate tells the parent that the overwrite has begun, and the second holds back its
  // commit until the refusals have been checked, so the first output is alive throughout.
  Gate made, checked;
  pid_t first = start_child([&] {
    checked.close_writer();
    set_data_dir(data);
    auto out = ExportOutput::for_export(dest, true);
    CHILD_CHECK(out && out->in_place());
    write_text(out->write_path(), "first's");
    made.open_now();
    checked.wait();
    CHILD_CHECK(std::move(*out).commit());
  });
  made.close_writer();
  made.wait();
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    // Recovery reports success although it finds an uncommitted record, because that record's
    // owner is still running and its file must not be restored under it.
    CHILD_CHECK(recover_exports());
    auto second = ExportOutput::for_export(dest, true);
    CHILD_CHECK(!second &&
                second.error() == "Another Zarnu window is saving this file. Try again when it has finished.");
    // Also when both got past that check at once: the record is refused under the journal lock.
    ExportRecovery racing{"ab", fs::absolute(dest), data / "export-backup-ab.enc", false, {}};
    // Calling record_export directly skips the earlier check in for_export. The id ab is new, so
    // the clash has to be found by the destination, given here as an absolute path.
    auto recorded = record_export(racing);
    CHILD_CHECK(!recorded &&
                recorded.error() == "Another Zarnu window is saving this file. Try again when it has finished.");
  })));
  checked.open_now();
  EXPECT_TRUE(exited_cleanly(wait_for(first)));
  EXPECT_EQ(read_text(dest), "first's");
  EXPECT_TRUE(exited_cleanly(run_in_child([&] {
    set_data_dir(data);
    // The refusal must end with the first output: once that is committed and its process gone, the
    // same file can be overwritten normally.
    CHILD_CHECK(write_export(dest, "second's"));
  })));
  EXPECT_EQ(read_text(dest), "second's");
  EXPECT_TRUE(no_export_traces(data));
}

}  // namespace
}  // namespace zarnu::outputs
