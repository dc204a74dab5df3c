/*
 * Tests the table of file and folder grants: what a grant covers, which paths are refused in spite
 * of one, and how read grants are stored between runs. Most tests build a GrantTable of their own,
 * without a file when only the rules matter and with one when the stored form does. Tests that
 * depend on the environment or the data folder run their body through in_child, where a returned
 * text names the failure and an empty one means success. Refusals are compared by their full
 * message, so a test also shows which check answered.
 */
#include "access/grants.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "access/paths.hpp"
#include "access/support.hpp"
#include "files/local_path.hpp"
#include "files/work_dir.hpp"
#include "vault/artifact.hpp"
#include "vault/data_dir.hpp"
#include "vault/store.hpp"

namespace zarnu::access {
namespace {

using test::get;
using test::in_child;
using test::put;
using test::TempDir;

// The first three texts mean that a grant is lacking; the other three refuse the path for what it
// is or where it lies, which a grant cannot change.
constexpr const char* not_picked = "Open the original file with the file picker first.";
constexpr const char* not_folder_picked = "Choose the folder with the folder picker first.";
constexpr const char* not_saved_as = "Choose where to save this file using Save As.";
constexpr const char* private_output = "Choose an output outside Zarnu's private storage.";
constexpr const char* not_local = "Choose a file on this computer.";
constexpr const char* network = "Choose a local file. Network volumes are unavailable in offline mode.";

// Drops the value of a success and gives a fixed text instead, so allowed and refused results of
// any type compare as strings and a failure prints its reason.
template <class T>
std::string error_of(const std::expected<T, std::string>& d) {
  return d ? std::string("(allowed)") : d.error();
}

// The paths a grants file holds, read with the vault and a plain JSON reader.
std::vector<std::string> stored_reads(const fs::path& file) {
  auto stored = vault::read_or_legacy(file, "file-grants", grants_cap);
  // An unsealed or unreadable file gives a marker in place of paths, so a comparison with the
  // expected list also fails when the file was not sealed.
  if (!stored || stored->legacy) return {"(not sealed)"};
  auto value = nlohmann::json::parse(std::string(stored->bytes.begin(), stored->bytes.end()));
  auto reads = value.at("reads").get<std::vector<std::string>>();
  // Sorted because the tests compare which paths are stored, not their order.
  std::sort(reads.begin(), reads.end());
  return reads;
}

TEST(Grants, APickedFileMayBeReadAndNoOther) {
  TempDir dir;
  put(dir / "picked.csv", "a\n");
  put(dir / "other.csv", "a\n");
  // A table without a file keeps its grants in memory, and being local it starts empty for this
  // test.
  GrantTable table(std::nullopt);
  ASSERT_TRUE(grant_read(dir / "picked.csv", table));
  EXPECT_TRUE(read(dir / "picked.csv", table));
  // Another spelling of the same file is the same grant.
  EXPECT_TRUE(read(dir.path / "." / "picked.csv", table));
  EXPECT_EQ(error_of(read(dir / "other.csv", table)), not_picked);
  // A missing file cannot be granted for reading; the system's own text comes back as the reason.
  EXPECT_EQ(error_of(grant_read(dir / "missing.csv", table)), "No such file or directory");
  // A read grant is no write grant.
  EXPECT_EQ(error_of(write(dir / "picked.csv", table)), not_saved_as);
}

TEST(Grants, LinksAreResolvedBeforeTheLookup) {
  TempDir dir;
  put(dir / "real.csv", "a\n");
  fs::create_symlink(dir / "real.csv", dir / "link.csv");
  GrantTable table(std::nullopt);
  ASSERT_TRUE(grant_read(dir / "link.csv", table));
  EXPECT_TRUE(read(dir / "real.csv", table));
  // The set holds the target alone: the link's own name is not stored, so the grant stays with the
  // file that was picked even if the link is later pointed elsewhere.
  EXPECT_EQ(table.lock()->reads, (PathSet{dir / "real.csv"}));
}

TEST(Grants, FolderGrantsCoverOnlyTheirOwnFilesAndTheirOwnWay) {
  TempDir dir;
  fs::create_directories(dir / "in" / "sub");
  fs::create_directories(dir / "out");
  put(dir / "in" / "a.csv", "a\n");
  put(dir / "in" / "sub" / "b.csv", "b\n");
  GrantTable table(std::nullopt);
  // The flag is the direction of the grant: false lets files in the folder be read, true lets them
  // be written.
  grant_folder(dir / "in", false, table);
  grant_folder(dir / "out", true, table);

  EXPECT_TRUE(read(dir / "in" / "a.csv", table));
  // A folder grant reaches the files directly inside it, not those of a subfolder.
  EXPECT_EQ(error_of(read(dir / "in" / "sub" / "b.csv", table)), not_picked);
  EXPECT_TRUE(write(dir / "out" / "new.csv", table));
  EXPECT_EQ(error_of(write(dir / "in" / "new.csv", table)), not_saved_as);
  // The folder "deeper" does not exist, so the path fails to resolve and the answer is the
  // system's error rather than a missing grant.
  EXPECT_EQ(error_of(write(dir / "out" / "deeper" / "new.csv", table)), "No such file or directory");

  struct Case {
    fs::path folder;
    bool for_writing;
    const char* expected;  // null: allowed
  };
  // Apart from a trailing slash the folder must be the granted one, in the granted direction.
  // Neither a subfolder nor the parent is covered, and a folder that does not exist gives the
  // system's error.
  const Case cases[] = {
      {dir / "in", false, nullptr},
      {dir.path / "in/", false, nullptr},
      {dir / "in", true, not_folder_picked},
      {dir / "out", true, nullptr},
      {dir / "out", false, not_folder_picked},
      {dir / "in" / "sub", false, not_folder_picked},
      {dir.path, false, not_folder_picked},
      {dir / "nowhere", false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto got = directory(c.folder, c.for_writing, table);
    EXPECT_EQ(error_of(got), c.expected ? c.expected : "(allowed)") << c.folder << " " << c.for_writing;
  }
}

TEST(Grants, OutputsAreTheirFolderAndName) {
  TempDir dir;
  GrantTable table(std::nullopt);
  // No x.csv has been created here: an output may be new, so its folder is resolved and the last
  // name is added to it.
  EXPECT_EQ(*normalized(dir.path / "." / "x.csv"), dir / "x.csv");
  EXPECT_EQ(*normalized(dir.path / "x.csv/"), dir / "x.csv");
  // A bare name is taken from the current folder, which is resolved like any other.
  EXPECT_EQ(*normalized("x.csv"), fs::canonical(fs::current_path()) / "x.csv");
  // Neither ".." nor "/" ends in a name that a file could be given, so they are refused before any
  // lookup.
  EXPECT_EQ(error_of(normalized(dir.path / "..")), "Choose a file name.");
  EXPECT_EQ(error_of(normalized("/")), "Choose a file name.");
  EXPECT_EQ(error_of(normalized(dir / "no" / "x.csv")), "No such file or directory");

  grant_write(*normalized(dir / "x.csv"), table);
  EXPECT_TRUE(write(dir / "x.csv", table));
  EXPECT_TRUE(write(dir.path / "." / "x.csv", table));
  EXPECT_EQ(error_of(write(dir / "y.csv", table)), not_saved_as);
}

TEST(Grants, TextsThatAreNoLocalPathAreRefusedByEveryCheck) {
  GrantTable table(std::nullopt);
  // The length is given so that the zero byte stays in the string: "/tmp/a" is 6 characters, the
  // zero byte 1 and "b.csv" 5, which makes 12. Built from the literal alone it would end at
  // "/tmp/a".
  const std::vector<std::string> texts = {"file:///tmp/a.csv", "https://example.com/a.csv", "//server/share/a.csv",
                                          "\\\\server\\share\\a.csv", std::string("/tmp/a\0b.csv", 12)};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(error_of(grant_read(text, table)), not_local);
    EXPECT_EQ(error_of(read(text, table)), not_local);
    EXPECT_EQ(error_of(write(text, table)), not_local);
    EXPECT_EQ(error_of(directory(text, false, table)), not_local);
    EXPECT_EQ(error_of(directory(text, true, table)), not_local);
  }
  // The refused attempts to grant must leave nothing in the table.
  EXPECT_TRUE(table.lock()->reads.empty());
}

TEST(Grants, ALinkToANetworkVolumeIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "net" / "share");
  put(dir / "net" / "share" / "a.csv", "a\n");
  fs::create_symlink(dir / "net" / "share" / "a.csv", dir / "a.csv");
  fs::create_symlink(dir / "net" / "share", dir / "share");
  const fs::path net = dir / "net";
  // Everything under net counts as a network volume, so no real one is needed. The lambda holds
  // its own copy of the path because the probe stays installed after this statement.
  files::set_volume_probe([net](const fs::path& p) -> std::optional<files::Volume> {
    return inside(p, net) ? files::Volume::network : files::Volume::local;
  });
  GrantTable table(std::nullopt);
  // Granting resolves the link but leaves the locality of its target to the reading.
  ASSERT_TRUE(grant_read(dir / "a.csv", table));
  grant_folder(dir / "net" / "share", false, table);
  // The grant exists, yet the read is refused: where the file lies is checked on the resolved
  // target, so a link in a local folder does not hide a network file.
  EXPECT_EQ(error_of(read(dir / "a.csv", table)), network);
  EXPECT_EQ(error_of(directory(dir / "share", false, table)), network);
  EXPECT_EQ(error_of(read(dir / "net" / "share" / "a.csv", table)), network);
  // The probe applies to the whole process and is removed so that later tests see real volumes.
  files::set_volume_probe({});
}

TEST(Grants, WorkingFilesOfAnySessionNeedNoGrant) {
  TempDir dir;
  in_child([&]() -> std::string {
    ::setenv("ZARNU_WORK_DIR", dir.path.c_str(), 1);
    auto mine = files::work_dir();
    if (!mine) return mine.error();
    // Another run's session in the same private root.
    auto other = files::WorkFolder::make(files::work_root());
    if (!other) return other.error();
    const fs::path theirs = (*other)->session() / "copy.parquet";
    // Registration is what makes a working file readable without a grant. The stray file lies in
    // the same session folder but was not registered, and must be refused below.
    if (!(*other)->register_file(theirs)) return "could not register";
    put(theirs, "x");
    put((*other)->session() / "stray.parquet", "x");
    GrantTable table(std::nullopt);
    if (auto ok = read(theirs, table); !ok) return "another session's file: " + ok.error();
    if (error_of(read((*other)->session() / "stray.parquet", table)) != not_picked)
      return "an unregistered file passed";
    return "";
  });
}

TEST(Grants, PrivateStorageIsNeverAnOutput) {
  TempDir dir;
  in_child([&]() -> std::string {
    ::setenv("ZARNU_WORK_DIR", (dir / "work").c_str(), 1);
    fs::create_directories(dir / "data");
    set_data_dir(dir / "data");
    auto root = files::cache_root();
    if (!root) return root.error();
    GrantTable table(std::nullopt);
    // One path lies in the cache root and one in the data folder; both count as private storage.
    for (const fs::path& out : {*root / "x.csv", dir / "data" / "x.csv"}) {
      // Granting does not refuse a private path. The check is made when the path is used, so a
      // grant that is already in the table cannot open private storage.
      grant_write(out, table);
      if (error_of(write(out, table)) != private_output) return "granted yet written: " + out.string();
    }
    grant_folder(dir / "data", true, table);
    if (error_of(directory(dir / "data", true, table)) != private_output) return "a private folder was writable";
    if (error_of(write(dir / "data" / "y.csv", table)) != private_output) return "a file in it was writable";
    // "datax" begins with the same letters as "data", so this fails if folders are compared as
    // plain text and not by whole path components.
    if (is_private(dir / "datax" / "y.csv")) return "a sibling with a longer name counted as private";
    return "";
  });
}

TEST(Grants, ReadGrantsOutliveTheRunSealed) {
  TempDir dir;
  put(dir / "a.csv", "a\n");
  put(dir / "b.csv", "b\n");
  const fs::path data = dir / "data";
  // Each in_child body here acts as a run of its own, so the second can know the grant only from
  // the file that the first one left in the data folder.
  in_child([&]() -> std::string {
    set_data_dir(data);
    if (auto ok = grant_read(dir / "a.csv"); !ok) return ok.error();
    const std::string stored = get(data / "file-grants.json");
    // The first 8 bytes are the mark of a sealed file; the search after it makes sure that the
    // granted name does not appear in the clear behind the mark.
    if (stored.substr(0, 8) != "ZARNUENC") return "not sealed";
    if (stored.find("a.csv") != std::string::npos) return "a granted path is readable on disk";
    return "";
  });
  in_child([&]() -> std::string {
    set_data_dir(data);
    if (auto ok = read(dir / "a.csv"); !ok) return "not granted in a later run: " + ok.error();
    // The second file was not granted, so a run that let everything through after loading would be
    // caught here.
    if (read(dir / "b.csv")) return "an ungranted file passed";
    return "";
  });
  // Without a data folder a grant lasts for the run and writes nothing.
  in_child([&]() -> std::string {
    if (auto ok = grant_read(dir / "b.csv"); !ok) return ok.error();
    if (!read(dir / "b.csv")) return "the grant was not kept for the run";
    return "";
  });
}

TEST(Grants, AnUnusableGrantsFileCountsAsNoneAndTheNextGrantRewritesIt) {
  TempDir dir;
  put(dir / "old.csv", "a\n");
  put(dir / "new.csv", "b\n");
  const std::string old_path = (dir / "old.csv").string();
  // Sealed by the vault under the label that the grants file uses, then read back as raw bytes, so
  // the cases can use the sealed form as it is or damage it.
  const std::string sealed_old = [&] {
    auto f = dir / "sealed.json";
    auto text = "{\"reads\":[\"" + old_path + "\"]}";
    (void)vault::write(f, "file-grants", vault::as_bytes(text));
    return get(f);
  }();
  struct Case {
    const char* what;
    std::string content;
    // Whether the grant for old.csv should still hold once a table has loaded this content.
    bool keeps_old;
  };
  // Each refused text has one fault. In the case over 4 MiB the added spaces leave the JSON valid,
  // so only the size can be the reason; in the case with "reads" twice, a reader that took the
  // last list would wrongly keep the old path.
  const Case cases[] = {
      {"sealed", sealed_old, true},
      {"unsealed from an earlier build", "{\"reads\":[\"" + old_path + "\"],\"more\":1}", true},
      {"over 4 MiB", "{\"reads\":[\"" + old_path + "\"]}" + std::string(grants_cap, ' '), false},
      // The last byte flipped, never replaced: a fixed letter is already there once in 256 seals.
      {"damaged", sealed_old.substr(0, sealed_old.size() - 1) + static_cast<char>(sealed_old.back() ^ 1), false},
      {"without reads", "{\"read\":[\"" + old_path + "\"]}", false},
      {"reads twice", "{\"reads\":[],\"reads\":[\"" + old_path + "\"]}", false},
      {"reads not a list", "{\"reads\":\"" + old_path + "\"}", false},
      {"trailing text", "{\"reads\":[\"" + old_path + "\"]} x", false},
      {"not an object", "[\"" + old_path + "\"]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "file-grants.json";
    put(file, c.content);
    // A new table for each case, so the content just written is what it loads and nothing carries
    // over from the case before.
    GrantTable table(file);
    EXPECT_EQ(read(old_path, table).has_value(), c.keeps_old) << error_of(read(old_path, table));
    // This grant rewrites the file. The old path has to survive it when the content was usable,
    // also when that content was not sealed, and must be gone when it was not.
    ASSERT_TRUE(grant_read(dir / "new.csv", table));
    std::vector<std::string> expected{(dir / "new.csv").string()};
    if (c.keeps_old) expected.insert(expected.begin(), old_path);
    std::sort(expected.begin(), expected.end());
    // stored_reads gives a marker for an unsealed file, so this also checks that the rewritten
    // file is sealed, whatever was there before.
    EXPECT_EQ(stored_reads(file), expected);
  }
}

TEST(Grants, ConcurrentGrantsAreAllStored) {
  TempDir dir;
  const fs::path file = dir / "file-grants.json";
  GrantTable table(file);
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    expected.push_back((dir / ("f" + std::to_string(i) + ".csv")).string());
    // The files must exist before the threads start, since a missing file cannot be granted.
    put(expected.back(), "a\n");
  }
  std::vector<std::thread> threads;
  // All threads share one table and one file. If changing the table and writing the file were not
  // kept in step, an older list could be written last and drop a path. The threads take the table
  // by reference, so they are joined before it goes out of scope.
  for (const auto& path : expected) threads.emplace_back([&table, path] { EXPECT_TRUE(grant_read(path, table)); });
  for (auto& t : threads) t.join();
  std::sort(expected.begin(), expected.end());
  // The file is compared rather than the table, because a lost write would not show in memory.
  EXPECT_EQ(stored_reads(file), expected);
}

TEST(Grants, AGrantThatCannotBeStoredIsKeptForTheRunAndSaysSo) {
  TempDir dir;
  put(dir / "a.csv", "a\n");
  put(dir / "blocker", "not a folder");
  // "blocker" is a regular file, so no folder of that name can hold the grants file and storing
  // must fail.
  GrantTable table(dir / "blocker" / "file-grants.json");
  auto granted = grant_read(dir / "a.csv", table);
  // The error reports the storing, not the grant: as the read after it shows, the file stays
  // readable for this run. A missing file also gives an error but no grant, so an error alone does
  // not tell whether the path was granted.
  EXPECT_EQ(error_of(granted), "Not a directory");
  EXPECT_TRUE(read(dir / "a.csv", table));

  // A name that is not UTF-8 cannot be stored as text without naming another file.
  GrantTable stored(dir / "file-grants.json");
  // The byte 0xFF does not occur in valid UTF-8, though Linux allows it in a file name.
  const fs::path odd = dir / "b\xFF.csv";
  put(odd, "b\n");
  EXPECT_NE(error_of(grant_read(odd, stored)).find("not valid UTF-8"), std::string::npos);
  // As with the blocked file, the grant holds in memory although it could not be stored.
  EXPECT_TRUE(read(odd, stored));
}

}  // namespace
}  // namespace zarnu::access
