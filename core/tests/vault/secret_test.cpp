/*
 * Covers how key files are decoded, read, created and chosen. decode_key turns text into a key,
 * read_secret fetches a file's text after checking its kind, owner, size and encoding, and
 * create_secret writes a file unless one exists. stored_secret picks between a supplied file and a
 * key derived from a label. The ownership cases need root, so they are skipped for other users.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/hex.hpp"
#include "files/read_secret.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/create_secret.hpp"
#include "vault/master.hpp"
#include "vault/stored_secret.hpp"

namespace zarnu::vault {
namespace {

using support::read_text;
using support::TempDir;
using support::write_text;

const std::string HEX = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// lstat reports on the path itself and does not follow a link. The 07777 mask keeps the set-id and
// sticky bits along with the permissions.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(DecodeKey, AcceptsTrimmedHexOfThirtyTwoBytes) {
  struct Case {
    std::string text;
    std::string error;  // empty: decodes
  };
  // Space is trimmed at the ends, Unicode space included, but not within. The last case has 30 + 1
  // + 33 = 64 characters, so its length looks right and the inner space is what fails. An empty
  // text is valid hex of zero bytes and so fails on length.
  const std::vector<Case> cases = {
      {HEX, ""},
      {upper(HEX), ""},
      {HEX + "\n", ""},
      {" \t" + HEX + "\r\n", ""},
      {"\u00a0" + HEX + "\u3000", ""},
      {HEX.substr(0, 63), "Invalid stored data key"},
      {HEX.substr(0, 62), "Invalid stored data key length"},
      {HEX + "00", "Invalid stored data key length"},
      {"", "Invalid stored data key length"},
      {HEX.substr(0, 62) + "zz", "Invalid stored data key"},
      {HEX.substr(0, 30) + " " + HEX.substr(30, 33), "Invalid stored data key"},
  };
  for (const auto& c : cases) {
    auto key = decode_key(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(key) << c.text;
      EXPECT_EQ(to_hex(key->bytes()), HEX);
    } else {
      ASSERT_FALSE(key) << c.text;
      EXPECT_EQ(key.error(), c.error) << c.text;
    }
  }
}

TEST(ReadSecret, ChecksTheFileOnOneDescriptor) {
  TempDir dir;
  write_text(dir / "key", HEX);
  ::chmod((dir / "key").c_str(), 0644);
  auto read = files::read_secret(dir / "key");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, HEX);
  // The file was made 0644 above; reading it tightened the mode to owner-only.
  EXPECT_EQ(mode_of(dir / "key"), 0600);

  std::filesystem::create_symlink(dir / "key", dir / "link");
  std::filesystem::create_directory(dir / "folder");
  ::mkfifo((dir / "pipe").c_str(), 0600);
  // 4096 bytes is the largest size accepted, so these two files sit on either side of the limit.
  write_text(dir / "big", std::string(4097, 'a'));
  write_text(dir / "exact", std::string(4096, 'a'));
  // C3 opens a two-byte sequence, but 28 is not a continuation byte.
  write_text(dir / "binary", "\xc3\x28");
  write_text(dir / "theirs", HEX);
  ::chmod((dir / "theirs").c_str(), 0644);
  const bool root = ::geteuid() == 0;  // only root can give a file away
  if (root) {
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  }
  struct Case {
    const char* name;
    std::string error;
  };
  for (const Case& c :
       {Case{"link", "Invalid private key file"}, Case{"folder", "Invalid private key file"},
        Case{"pipe", "Invalid private key file"}, Case{"big", "This file is too large for this operation."},
        Case{"binary", "This file is not valid UTF-8 text."}, Case{"theirs", "Private key belongs to another user"}}) {
    if (!root && c.name == std::string("theirs")) continue;
    auto r = files::read_secret(dir / c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  EXPECT_EQ(files::read_secret(dir / "exact")->size(), 4096u);
  if (root) {
    // Ownership has to be checked before the mode is tightened, or root would change a file that
    // it then refuses.
    EXPECT_EQ(mode_of(dir / "theirs"), 0644) << "another user's file is left alone";
  }
  EXPECT_FALSE(files::read_secret(dir / "missing"));
}

TEST(CreateSecret, MakesAnOwnerOnlyFileAndNeverReplacesOne) {
  TempDir dir;
  // Neither parent directory exists yet, so create_secret has to make both.
  const auto file = dir / "deeper" / "still" / "data.key";
  auto made = create_secret(file, HEX);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, HEX);
  EXPECT_EQ(read_text(file), HEX);
  EXPECT_EQ(mode_of(file), 0600);
  // The uppercase text stands for the same key but differs as a string, so the result shows which
  // text was kept.
  auto second = create_secret(file, upper(HEX));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, HEX) << "the file already there wins";
  EXPECT_EQ(read_text(file), HEX);
  // A leftover temporary file from either call would raise this count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(StoredSecret, UsesTheSuppliedKeyOrTheDerivedOne) {
  TempDir dir;
  const std::string derived = to_hex(purpose_key("token-v1")->bytes());
  EXPECT_EQ(*stored_secret("token-v1", std::nullopt), derived);
  // A path with no file behind it counts as no key supplied, not as an error.
  EXPECT_EQ(*stored_secret("token-v1", dir / "absent.key"), derived);
  EXPECT_NE(*stored_secret("certificate-v1", std::nullopt), derived);

  write_text(dir / "token.key", " " + upper(HEX) + "\n");
  // The supplied text is trimmed but keeps its letter case, so it is not decoded and encoded again
  // on the way out.
  EXPECT_EQ(*stored_secret("token-v1", dir / "token.key"), upper(HEX));

  write_text(dir / "token.key", "not a key");
  testing::internal::CaptureStderr();
  // An undecodable file falls back to the derived key, with a message on stderr that names the
  // path.
  EXPECT_EQ(*stored_secret("token-v1", dir / "token.key"), derived);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find((dir / "token.key").string()), std::string::npos) << said;
  EXPECT_EQ(said.find("not a key"), std::string::npos) << "the file's content is never shown";

  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown((dir / "token.key").c_str(), 65534, 65534), 0);
  auto theirs = stored_secret("token-v1", dir / "token.key");
  ASSERT_FALSE(theirs);
  // Unlike a malformed file, one owned by another user is an error with no fall back to the
  // derived key.
  EXPECT_EQ(theirs.error(), "Private key belongs to another user");
}

}  // namespace
}  // namespace zarnu::vault
