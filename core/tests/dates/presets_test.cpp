#include "dates/presets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dates/preset_list.hpp"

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
  EXPECT_FALSE(preset_of_pattern("%d/%m/%Y "));
}

TEST(PresetList, EightEntriesWithExamplesByPosition) {
  const std::vector<std::string> examples = {"2024-01-31", "31/01/2024"};
  const std::vector<DatePresetOut> list = preset_list(examples);
  ASSERT_EQ(list.size(), 8u);
  const char* ids[] = {"iso",      "day_first",      "month_first", "written",
                       "iso_time", "day_first_time", "clock12",     "iso_stamp"};
  const bool as_text[] = {false, true, true, true, false, true, true, false};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].id, ids[i]);
    EXPECT_EQ(list[i].pattern, PRESETS[i].pattern);
    EXPECT_EQ(list[i].note, PRESETS[i].note);
    EXPECT_EQ(list[i].sample, PRESETS[i].sample);
    EXPECT_EQ(list[i].sorts_as_text, as_text[i]) << ids[i];
    EXPECT_EQ(list[i].example, i < examples.size() ? examples[i] : "") << ids[i];
  }
  // No readable date: the same entries, every example empty.
  for (const DatePresetOut& entry : preset_list({})) EXPECT_EQ(entry.example, "");
}

}  // namespace
}  // namespace zarnu::dates
