#include <fcntl.h>
#include <gtest/gtest.h>

#include "support.hpp"
#include "updates/minisign.hpp"
#include "updates/version.hpp"

namespace zarnu::updates {
namespace {

using testing::SigningKey;
using testing::TempDir;

int open_file(const testing::fs::path& p) {
  return open(p.c_str(), O_RDONLY | O_CLOEXEC);
}

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(base64_decode("Zm9vYg=="), "foob");
  EXPECT_EQ(base64_decode("Zm9vYmE="), "fooba");
  EXPECT_EQ(base64_decode("Zm9vYmFy"), "foobar");
  EXPECT_EQ(base64_decode(""), "");
  for (const char* bad : {"Zm9vYg=", "Zm9v Yg==", "Zm9vYg==\n", "Zm=vYmFy", "Zm9v*mFy", "Zg==Zg=="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(VerifyPackage, EveryPartOfTheSignatureMustHold) {
  TempDir dir;
  SigningKey key, other;
  const std::string content = "#!/bin/sh\necho new\n";
  testing::write_file(dir.path() / "package", content);
  const std::string good = "timestamp:1 version:2.1.0 file:zarnu";
  struct Case {
    const char* name;
    std::string pubkey;
    std::string signature;
    bool ok;
  };
  const Case cases[] = {
      {"prehashed", key.pubkey_b64(), key.signature_b64(content, good), true},
      {"legacy", key.pubkey_b64(), key.signature_b64(content, good, {.prehashed = false}), true},
      {"only the version", key.pubkey_b64(), key.signature_b64(content, "version:2.1.0"), true},
      {"another key", key.pubkey_b64(), other.signature_b64(content, good), false},
      {"another key, this key's id", key.pubkey_b64(), other.signature_b64(content, good, {.key_id = "XXXXXXXX"}),
       false},
      {"another content", key.pubkey_b64(), key.signature_b64(content, good, {.signed_data = "#!/bin/sh\n"}), false},
      {"trusted comment changed after signing", key.pubkey_b64(),
       key.signature_b64(content, good, {.global_comment = "timestamp:1 version:2.0.0 file:zarnu"}), false},
      {"older version", key.pubkey_b64(), key.signature_b64(content, "version:2.0.0"), false},
      {"no version", key.pubkey_b64(), key.signature_b64(content, "timestamp:1 file:zarnu"), false},
      {"two versions", key.pubkey_b64(), key.signature_b64(content, "version:2.1.0 version:2.0.0"), false},
      {"version as a prefix", key.pubkey_b64(), key.signature_b64(content, "version:2.1.0.1"), false},
      {"signature not base64", key.pubkey_b64(), "not*base64", false},
      {"signature not a signature file", key.pubkey_b64(), testing::base64("hello\n"), false},
      {"signature not text", key.pubkey_b64(), testing::base64("\xff\xfe\n\n\n\n"), false},
      {"key not base64", "***", key.signature_b64(content, good), false},
  };
  for (const auto& c : cases) {
    int fd = open_file(dir.path() / "package");
    ASSERT_GE(fd, 0);
    auto r = verify_package(c.pubkey, c.signature, fd, "2.1.0");
    close(fd);
    EXPECT_EQ(r.has_value(), c.ok) << c.name << ": " << (r ? "" : r.error());
  }
}

TEST(VerifyPackage, ASignatureOfTheMinisignTool) {
  TempDir dir;
  auto d = dir.path();
  testing::write_file(d / "package", "#!/bin/sh\necho signed by the tool\n");
  std::string make = "cd '" + d.string() +
                     "' && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1 && "
                     "minisign -S -s key.sec -m package -t 'version:2.1.0' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "minisign is needed (scripts/setup.sh installs it)";
  auto pubkey = testing::base64(testing::read_file(d / "key.pub"));
  auto signature = testing::base64(testing::read_file(d / "package.minisig"));
  int fd = open_file(d / "package");
  auto r = verify_package(pubkey, signature, fd, "2.1.0");
  EXPECT_TRUE(r) << r.error();
  EXPECT_FALSE(verify_package(pubkey, signature, fd, "2.1.1"));
  close(fd);
}

TEST(Version, SemanticOrder) {
  const char* ascending[] = {"1.9.9",        "2.0.0-alpha",   "2.0.0-alpha.1", "2.0.0-alpha.beta",
                             "2.0.0-beta.2", "2.0.0-beta.11", "2.0.0-rc.1",    "2.0.0",
                             "2.0.1",        "2.0.10",        "2.1.0",         "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater);
  }
  EXPECT_EQ(compare(*parse_version("2.0.1+build.5"), *parse_version("2.0.1")), std::strong_ordering::equal);
  for (const char* bad : {"", "2", "2.0", "2.0.1.0", "v2.0.1", "02.0.1", "2.0.1-", "2.0.1-01", "2.0.x", " 2.0.1"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

}  // namespace
}  // namespace zarnu::updates
