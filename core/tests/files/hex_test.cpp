/*
 * Checks that to_hex writes two lower-case digits per byte and that from_hex reverses it, giving
 * no value for malformed text.
 */
#include "files/hex.hpp"

#include <gtest/gtest.h>

namespace zarnu {
namespace {

TEST(Hex, WritesLowerCaseTwoDigitsPerByte) {
  EXPECT_EQ(to_hex(std::vector<std::uint8_t>{0x00, 0xAB}), "00ab");
  // 0xff catches sign extension: a negative char widened without a cast would print more than two
  // digits.
  EXPECT_EQ(to_hex(std::string_view("\x01\xff\x7f", 3)), "01ff7f");
  EXPECT_EQ(to_hex(std::string_view()), "");
}

TEST(Hex, ReadsEitherCaseAndRefusesMalformedText) {
  EXPECT_EQ(from_hex("00AB"), (std::vector<std::uint8_t>{0x00, 0xAB}));
  EXPECT_EQ(from_hex("00ab"), (std::vector<std::uint8_t>{0x00, 0xAB}));
  EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
  // "0x" has an even length, so its second character alone must cause the refusal.
  for (const char* bad : {"0", "zz", "0g", "abc", " 0a", "0x"}) EXPECT_FALSE(from_hex(bad).has_value()) << bad;
}

TEST(Hex, RoundTripsEveryByte) {
  std::vector<std::uint8_t> all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(from_hex(to_hex(all)), all);
}

}  // namespace
}  // namespace zarnu
