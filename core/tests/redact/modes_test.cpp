#include "redact/modes.hpp"

#include <gtest/gtest.h>

namespace zarnu::redact {
namespace {

TEST(MaskModes, ExactlyTheElevenWords) {
  for (const char* mode :
       {"full", "year", "hash", "zip3", "email", "last4", "first", "shift", "network", "initials", "age_bracket"}) {
    EXPECT_TRUE(mode_exists(mode)) << mode;
  }
  for (const char* other : {"Full", "", " full", "full ", "age", "zip", "AGE_BRACKET", "partial"}) {
    EXPECT_FALSE(mode_exists(other)) << other;
  }
}

}  // namespace
}  // namespace zarnu::redact
