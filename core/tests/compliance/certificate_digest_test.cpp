/*
 * Checks the SHA-256 helpers for files and for in-memory bytes against the known digest of empty
 * input and against the openssl command run on the same data. Failures are checked by value, as
 * the error carries the system's own message text.
 */
#include <gtest/gtest.h>

#include <string>

#include "certificate_fixtures.hpp"
#include "compliance/digest.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::compliance {
namespace {

using support::TempDir;
using support::write_text;

const std::string EMPTY_SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(CertificateDigest, FilesAndBytesMatchOpenSsl) {
  TempDir dir;
  write_text(dir / "empty", "");
  EXPECT_EQ(file_sha256(dir / "empty"), EMPTY_SHA256);
  EXPECT_EQ(bytes_sha256(""), EMPTY_SHA256);

  // Past one read block and not a multiple of it.
  std::string bytes;
  // 131 times i modulo 251 repeats only after 251 bytes and starts 0, 131, 11, so the data
  // includes zero bytes.
  for (std::size_t i = 0; i < 2 * DIGEST_BLOCK + 1234; ++i) bytes.push_back(static_cast<char>(i * 131 % 251));
  write_text(dir / "data", bytes);
  // With -r the digest comes first and the file name after it, so the first 64 characters are the
  // hex digits.
  const std::string expected =
      test::output_of("openssl dgst -sha256 -r " + test::shell_quote((dir / "data").string())).substr(0, 64);
  EXPECT_EQ(file_sha256(dir / "data"), expected);
  EXPECT_EQ(bytes_sha256(bytes), expected);
}

TEST(CertificateDigest, UnreadableFilesGiveTheSystemsText) {
  TempDir dir;
  EXPECT_EQ(file_sha256(dir / "missing"), std::unexpected(std::string("No such file or directory")));
  // A folder opens but cannot be read.
  EXPECT_EQ(file_sha256(dir.path()), std::unexpected(std::string("Is a directory")));
}

}  // namespace
}  // namespace zarnu::compliance
