/*
 * Seals short, empty and large texts in memory and opens them again, then feeds open altered
 * input. A failure past the header gives the unreadable error, while a wrong header or length is
 * reported as not being an artifact at all.
 */
#include "vault/artifact.hpp"

#include <gtest/gtest.h>

#include "vault/formats.hpp"

namespace zarnu::vault {
namespace {

TEST(Artifact, SealsAndOpensUnderItsLabelOnly) {
  for (const std::string& text : {std::string(), std::string("x"), std::string(100000, 'q')}) {
    auto sealed = seal("settings", as_bytes(text));
    ASSERT_TRUE(sealed) << sealed.error();
    // The fixed overhead is 8 bytes of magic, 1 version byte, a 12-byte nonce and a 16-byte tag:
    // 37 in total.
    EXPECT_EQ(sealed->size(), text.size() + 37);
    EXPECT_EQ(std::string(sealed->begin(), sealed->begin() + 8), "ZARNUENC");
    EXPECT_EQ((*sealed)[8], 1);
    auto opened = open("settings", *sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(std::string(opened->begin(), opened->end()), text);
    auto other = open("workspace", *sealed);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), unreadable_failure());
  }
}

TEST(Artifact, FreshNonceEverySeal) {
  auto a = seal("settings", as_bytes("same"));
  auto b = seal("settings", as_bytes("same"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST(Artifact, AnyChangedByteFromTheNonceOnIsUnreadable) {
  const auto sealed = *seal("file-grants", as_bytes("grants"));
  // Offsets 0 to 8 are left out because changing the magic or version gives a different error,
  // checked in the next test.
  for (std::size_t at = 9; at < sealed.size(); ++at) {
    auto damaged = sealed;
    damaged[at] ^= 0x01;
    auto opened = open("file-grants", damaged);
    ASSERT_FALSE(opened) << "offset " << at;
    EXPECT_EQ(opened.error(), unreadable_failure()) << "offset " << at;
  }
}

TEST(Artifact, RefusesWhatIsNotAnArtifact) {
  const auto sealed = *seal("settings", as_bytes(""));
  auto bad_version = sealed;
  bad_version[8] = 2;
  auto bad_magic = sealed;
  bad_magic[0] = 'z';
  // An empty text seals to exactly 37 bytes, so 36 is one short of the smallest artifact.
  Bytes short_one(sealed.begin(), sealed.end() - 1);  // 36 bytes, magic and all
  for (const auto& input : {bad_version, bad_magic, short_one, Bytes{}}) {
    auto opened = open("settings", input);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), other_failure("Not an encrypted Zarnu artifact"));
  }
}

}  // namespace
}  // namespace zarnu::vault
