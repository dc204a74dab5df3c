// Each case runs in its own process: the data directory and the master key are set once
// per process.
#include "vault/master.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files/hex.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/artifact.hpp"
#include "vault/data_dir.hpp"
#include "vault/formats.hpp"
#include "vault/store.hpp"
#include "vault/stream.hpp"

namespace zarnu::vault {
namespace {

using support::in_child;
using support::read_text;
using support::TempDir;
using support::write_text;

const std::string HEX = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// An error becomes text that cannot equal a hex key, so callers can compare the result directly
// and put it in a failure message.
std::string key_hex() {
  auto key = master();
  return key ? to_hex(key->bytes()) : "error: " + key.error();
}

// The child bodies in these tests return an empty string when their checks hold, and otherwise a
// message saying what went wrong.
TEST(DataDir, FirstRegistrationWins) {
  TempDir a, b;
  in_child([&]() -> std::string {
    if (data_dir()) return "registered before any call";
    set_data_dir(a.path());
    set_data_dir(b.path());
    if (data_dir() != a.path()) return "the second call changed the directory";
    return "";
  });
}

// With no data directory set, the key lasts for one process, so what one run seals the next cannot
// open.
TEST(Master, WithoutDataDirIsRandomAndNeverStored) {
  TempDir dir;
  const auto sealed = dir / "sealed";
  in_child([&]() -> std::string {
    if (key_hex() != key_hex()) return "the key changed within a run";
    if (auto ok = write(sealed, "settings", as_bytes("run one")); !ok) return ok.error();
    return "";
  });
  // The sealed file is the sole entry, so no key file was written beside it.
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  in_child([&]() -> std::string {
    // The sealed file is 7 + 37 = 44 bytes, well under the cap of 1000, so the failure comes from
    // the differing key and not from the size.
    auto opened = read_or_legacy(sealed, "settings", 1000);
    if (opened || opened.error() != unreadable_failure()) return "a file of an earlier run opened";
    return "";
  });
}

TEST(Master, CreatesDataKeyOnceAndKeepsIt) {
  TempDir dir;
  const auto data = dir / "nested" / "data";
  in_child([&]() -> std::string {
    set_data_dir(data);
    const std::string key = key_hex();
    const std::string stored = read_text(data / "data.key");
    // The file holds exactly 64 lowercase hex digits, 32 bytes of key, with no trailing newline.
    if (stored.size() != 64 || stored.find_first_not_of("0123456789abcdef") != std::string::npos)
      return "stored as '" + stored + "'";
    if (stored != key) return "the stored key is not the key in use";
    struct stat st {};
    ::stat((data / "data.key").c_str(), &st);
    if ((st.st_mode & 0777) != 0600) return "data.key is not owner-only";
    if (auto ok = write(data / "settings.json", "settings", as_bytes("kept")); !ok) return ok.error();
    return "";
  });
  // Read between the two children, so that the last check can show the second run left the file as
  // it was.
  const std::string first = read_text(data / "data.key");
  in_child([&]() -> std::string {
    set_data_dir(data);
    if (key_hex() != first) return "a later run used another key";
    auto back = read_owned_text(data / "settings.json", "settings", 1000);
    if (!back || *back != "kept") return "a later run could not open the file";
    return "";
  });
  EXPECT_EQ(read_text(data / "data.key"), first);
}

TEST(Master, TakesOverTheOlderKeyFileButNeverReplacesDataKey) {
  TempDir dir;
  // The trailing newline is trimmed when the key is decoded, but it also serves as a marker:
  // finding it in data.key afterwards shows that the file was renamed and not written anew.
  write_text(dir / "dev-data.key", HEX + "\n");
  in_child([&]() -> std::string {
    set_data_dir(dir.path());
    if (key_hex() != HEX) return "the older key file was not used: " + key_hex();
    if (std::filesystem::exists(dir / "dev-data.key")) return "the older file was not renamed";
    return "";
  });
  EXPECT_EQ(read_text(dir / "data.key"), HEX + "\n");

  TempDir both;
  write_text(both / "data.key", HEX);
  // Sixty-four 'f' digits are a valid key too, so picking the wrong file would show up as another
  // key and not as an error.
  write_text(both / "dev-data.key", std::string(64, 'f'));
  in_child([&]() -> std::string {
    set_data_dir(both.path());
    if (key_hex() != HEX) return "data.key was not the key in use";
    return "";
  });
  EXPECT_EQ(read_text(both / "data.key"), HEX);
  EXPECT_EQ(read_text(both / "dev-data.key"), std::string(64, 'f'));
}

// A failure must not be remembered: master reads the file again on the next call in the same
// process, until a key has loaded.
TEST(Master, AFailedKeyIsTriedAgainAfterRepair) {
  TempDir dir;
  // 63 digits are an odd count and cannot be hex pairs. The 62 used below decode to 31 bytes,
  // which fails on length instead, so the changed message also proves that the file was read
  // again.
  write_text(dir / "data.key", HEX.substr(0, 63));
  in_child([&]() -> std::string {
    set_data_dir(dir.path());
    auto bad = master();
    if (bad || bad.error() != "Invalid stored data key") return "63 digits gave " + key_hex();
    write_text(dir / "data.key", HEX.substr(0, 62));
    bad = master();
    if (bad || bad.error() != "Invalid stored data key length") return "62 digits gave " + key_hex();
    // purpose_key has to hand on the root key's error and not derive from a missing key.
    auto derived = purpose_key("settings");
    if (derived || derived.error() != "Invalid stored data key length") return "derivation ignored the error";
    write_text(dir / "data.key", HEX);
    if (key_hex() != HEX) return "the repaired key was not used";
    return "";
  });
}

TEST(Master, WarnsWhenANewKeyMeetsFilesSealedEarlier) {
  TempDir dir;
  in_child([&]() -> std::string {
    set_data_dir(dir.path());
    auto ok = write(dir / "settings.json", "settings", as_bytes("{}"));
    return ok ? "" : ok.error();
  });
  // Settings sealed under the lost key stay behind, which is the situation the warning is for.
  std::filesystem::remove(dir / "data.key");
  // The statement runs in a process of its own, where no key has been loaded yet. The pattern is
  // matched against its stderr, and exit code 0 shows that the new key is a warning and not a
  // failure.
  EXPECT_EXIT(
      {
        set_data_dir(dir.path());
        (void)master();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "new data key was created.*can no longer be opened");
}

TEST(Master, NoKeyMaterialOrPlaintextReachesTheDisk) {
  TempDir dir;
  const std::string secret = "Secret text 8f2c: salary of Jane Doe";
  // The plaintext source lies outside the data directory, because the scan below covers that
  // directory alone.
  write_text(dir / "source.csv", secret);
  in_child([&]() -> std::string {
    set_data_dir(dir / "data");
    if (auto ok = write(dir / "data" / "settings.json", "settings", as_bytes(secret)); !ok) return ok.error();
    if (auto ok = seal_file(dir / "source.csv", dir / "data" / "export-backup-1.enc", "export-overwrite-backup"); !ok)
      return ok.error();
    // The search looks for the plaintext and for each derived key, both as hex and as raw bytes.
    std::vector<std::string> needles = {secret};
    for (auto label : {"settings", "export-overwrite-backup", "database", "parquet"}) {
      auto key = purpose_key(label);
      needles.push_back(to_hex(key->bytes()));
      needles.emplace_back(key->bytes().begin(), key->bytes().end());
    }
    // The root key is searched for in raw form only: data.key holds its hex form on purpose, so
    // that needle would be found there.
    auto root = master();
    needles.emplace_back(root->bytes().begin(), root->bytes().end());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "data")) {
      const std::string content = read_text(entry.path());
      for (const auto& needle : needles)
        if (content.find(needle) != std::string::npos) return "found in " + entry.path().string();
    }
    return "";
  });
}

}  // namespace
}  // namespace zarnu::vault
