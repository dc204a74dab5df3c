/*
 * Checks a strict base64 decoder against a table of texts and results, then the data URL reader,
 * whose payload is the text after the last comma.
 */
#include "chartpick/picture.hpp"

#include <gtest/gtest.h>

namespace zarnu::chartpick {
namespace {

TEST(ChartPicture, OnlyCanonicalBase64Decodes) {
  // Empty text decodes to an empty string, which is distinct from the nullopt of a refusal. In
  // "Zh==" the h is 33, binary 100001, and its low four bits fall outside the one decoded byte.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
      {"Zg", std::nullopt},        // padding left off
      {"Zg=", std::nullopt},       // short padding
      {"Zh==", std::nullopt},      // unused bits set
      {"Zm9=", std::nullopt},      // unused bits set
      {"Zg==Zg==", std::nullopt},  // padding inside
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"Zm9-", std::nullopt},  // the URL alphabet
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(decode_base64(text), want) << text;
}

TEST(ChartPicture, TheDataUrlsPayloadAfterItsLastComma) {
  EXPECT_EQ(picture_bytes("data:image/png;base64,Zm9v"), "foo");
  EXPECT_EQ(picture_bytes("Zm9v"), "foo");
  EXPECT_EQ(picture_bytes("data:a,b;base64,Zm8="), "fo");
  // An empty payload is refused here, although decode_base64 accepts empty text.
  EXPECT_EQ(picture_bytes("data:image/png;base64,"), std::nullopt);
  EXPECT_EQ(picture_bytes("data:image/png;base64,Zm9v,"), std::nullopt);
}

}  // namespace
}  // namespace zarnu::chartpick
