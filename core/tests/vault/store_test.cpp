/*
 * Saves sealed files and reads them back through the store. A write is checked after sealing and
 * again after saving, and takes the final name once both checks pass; the hooks let a test spoil
 * the data at either point. Reading accepts sealed files and older plaintext, marking the latter
 * as legacy, and read_owned_text replaces such plaintext with a sealed file.
 */
#include "vault/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/formats.hpp"

namespace zarnu::vault {
namespace {

using support::read_text;
using support::TempDir;
using support::write_text;

std::string text_of(const Bytes& b) {
  return {b.begin(), b.end()};
}

TEST(Store, WritesSealedAndReadsBack) {
  TempDir dir;
  const auto file = dir / "settings.json";
  ASSERT_TRUE(write(file, "settings", as_bytes("{\"a\": 1}")));
  const std::string stored = read_text(file);
  // The JSON text is 8 bytes long and sealing adds 37.
  EXPECT_EQ(stored.size(), 8 + 37);
  EXPECT_EQ(stored.substr(0, 8), "ZARNUENC");
  auto back = read_or_legacy(file, "settings", 1 << 20);
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->legacy);
  EXPECT_EQ(text_of(back->bytes), "{\"a\": 1}");
  // Rewriting replaces the whole file and leaves nothing beside it.
  ASSERT_TRUE(write(file, "settings", as_bytes("second")));
  EXPECT_EQ(text_of(read_or_legacy(file, "settings", 1 << 20)->bytes), "second");
  // Two writes leave one entry, so no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Store, VerifiesBeforeAndAfterSaving) {
  TempDir dir;
  const auto file = dir / "grants.json";
  WriteHooks spoil_seal;
  // The last byte belongs to the tag, so the sealed text no longer opens and the write stops
  // before the file appears.
  spoil_seal.after_seal = [](Bytes& sealed) { sealed.back() ^= 1; };
  auto before = write_with(file, "file-grants", as_bytes("paths"), spoil_seal);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "Private work could not be verified before saving");
  EXPECT_FALSE(std::filesystem::exists(file));

  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> tamper;
    std::string error;
  };
  // The saved file is read back with its own size as the cap. Plaintext of equal length gets past
  // the cap and reads as legacy, and "other" seals to the same 42 bytes as "paths", so both are
  // caught by comparing contents. One extra byte exceeds the cap instead.
  const std::vector<Case> cases = {
      {"plaintext in its place", [](const auto& p) { write_text(p, std::string(read_text(p).size(), 'p')); },
       "Private work could not be verified after saving"},
      {"another sealed text", [](const auto& p) { ASSERT_TRUE(write(p, "file-grants", as_bytes("other"))); },
       "Private work could not be verified after saving"},
      {"grown past its size", [](const auto& p) { write_text(p, read_text(p) + "!"); },
       "Private work is too large to open"},
      {"damaged",
       [](const auto& p) {
         std::string s = read_text(p);
         // Offset 20 is the last byte of the nonce, so the header still looks right and decryption
         // is what fails.
         s[20] ^= 1;
         write_text(p, s);
       },
       std::string(UNREADABLE)},
  };
  for (const auto& c : cases) {
    WriteHooks hooks;
    // The hook is given the path of the saved file before it is moved to its final name.
    hooks.after_save = c.tamper;
    auto after = write_with(file, "file-grants", as_bytes("paths"), hooks);
    ASSERT_FALSE(after) << c.name;
    EXPECT_EQ(after.error(), c.error) << c.name;
    // What failed its check never took the name.
    EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << c.name;
  }

  // Another writer saving the same name meanwhile, larger or not, is no failure of this save: the last whole
  // file to be moved in holds the name.
  WriteHooks rival;
  // The rival writes to the final name and not to the path given to the hook. Its 5000 bytes would
  // exceed the cap if the check read that name.
  rival.after_save = [&](const auto&) { ASSERT_TRUE(write(file, "file-grants", as_bytes(std::string(5000, 'r')))); };
  ASSERT_TRUE(write_with(file, "file-grants", as_bytes("paths"), rival));
  EXPECT_EQ(text_of(read_or_legacy(file, "file-grants", 1 << 20)->bytes), "paths");
}

TEST(Store, ReadsLegacyPlaintextAndHonoursTheCap) {
  TempDir dir;
  const auto file = dir / "workspace.json";
  write_text(file, "hello");
  auto five = read_or_legacy(file, "workspace", 100);
  ASSERT_TRUE(five);
  // Without the magic at its start, a file is returned as it is and marked legacy.
  EXPECT_TRUE(five->legacy);
  EXPECT_EQ(text_of(five->bytes), "hello");

  write_text(file, std::string(64, 'x'));
  // The cap is inclusive: 64 bytes pass with a cap of 64 and fail with 63.
  EXPECT_TRUE(read_or_legacy(file, "workspace", 64));
  auto over = read_or_legacy(file, "workspace", 63);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), (Failure{Failure::Kind::too_large, "Private work is too large to open"}));

  // A sealed file that is damaged gives its error, never its bytes.
  write_text(file, "ZARNUENC" + std::string(40, '\1'));
  // The 48 bytes have the right magic, and the ninth byte, 1, matches the version. The input
  // therefore passes the header checks and fails in decryption, and must not be taken for legacy
  // text.
  auto damaged = read_or_legacy(file, "workspace", 100);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), unreadable_failure());

  auto missing = read_or_legacy(dir / "missing", "workspace", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Failure::Kind::not_found);
  // A network address gets its own message and is not reported as a missing file.
  auto remote = read_or_legacy("smb://host/share/x", "workspace", 100);
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), other_failure("Choose a file on this computer."));
}

TEST(Store, OwnedTextUpgradesLegacyFilesInPlace) {
  TempDir dir;
  const auto file = dir / "output-recovery-v1.json";
  write_text(file, "[]");
  auto text = read_owned_text(file, "output-recovery", 4 << 20);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "[]");
  // The read itself replaced the plaintext with a sealed file under the same name.
  EXPECT_EQ(read_text(file).substr(0, 8), "ZARNUENC");
  auto again = read_or_legacy(file, "output-recovery", 4 << 20);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->legacy);
  EXPECT_EQ(*read_owned_text(file, "output-recovery", 4 << 20), "[]");

  // Not UTF-8: refused and left as it was.
  write_text(file, "\xff\xfe bad");
  auto bad = read_owned_text(file, "output-recovery", 4 << 20);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), other_failure("This file is not valid UTF-8 text."));
  // The encoding is checked before the upgrade, so a refused file is not sealed.
  EXPECT_EQ(read_text(file), "\xff\xfe bad");
}

}  // namespace
}  // namespace zarnu::vault
