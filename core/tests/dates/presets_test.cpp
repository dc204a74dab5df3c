/*
 * Checks that presets are found by exact id and exact pattern, and named by a sample date.
 */
#include "dates/presets.hpp"

#include <gtest/gtest.h>

namespace zarnu::dates {
namespace {

TEST(Presets, LookupsAndNames) {
  ASSERT_TRUE(preset("clock12"));
  EXPECT_EQ(preset("clock12")->pattern, "%d/%m/%Y %-I:%M %p");
  EXPECT_FALSE(preset("ISO"));
  EXPECT_FALSE(preset(""));

  EXPECT_EQ(format_name("%d/%m/%Y"), "10/09/2026");
  EXPECT_EQ(format_name("%Y.%m"), "%Y.%m");
  ASSERT_TRUE(preset_of_pattern("%Y-%m-%dT%H:%M:%S"));
  EXPECT_EQ(preset_of_pattern("%Y-%m-%dT%H:%M:%S")->id, "iso_stamp");
  // One trailing blank is enough to miss, since the pattern is compared untrimmed.
  EXPECT_FALSE(preset_of_pattern("%d/%m/%Y "));
}

}  // namespace
}  // namespace zarnu::dates
