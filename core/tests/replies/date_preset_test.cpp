/*
 * Checks the list of date presets and the JSON made from it. preset_list walks the fixed preset
 * table in order and gives each entry the example at the same position, and preset_list_json then
 * writes the entries with their keys in a set order. Ids, order and key names are all pinned, so a
 * change to the preset table has to be made here as well.
 */
#include "replies/date_preset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dates/presets.hpp"

namespace zarnu::replies {
namespace {

TEST(PresetList, EightEntriesWithExamplesByPosition) {
  const std::vector<std::string> examples = {"2024-01-31", "31/01/2024"};
  const std::vector<DatePresetOut> list = preset_list(examples);
  ASSERT_EQ(list.size(), 8u);
  const char* ids[] = {"iso",      "day_first",      "month_first", "written",
                       "iso_time", "day_first_time", "clock12",     "iso_stamp"};
  // False for the three patterns that start with the year, where text order is already date order,
  // and true for the five others.
  const bool as_text[] = {false, true, true, true, false, true, true, false};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].id, ids[i]);
    EXPECT_EQ(list[i].pattern, dates::PRESETS[i].pattern);
    EXPECT_EQ(list[i].note, dates::PRESETS[i].note);
    EXPECT_EQ(list[i].sample, dates::PRESETS[i].sample);
    EXPECT_EQ(list[i].sorts_as_text, as_text[i]) << ids[i];
    // Two examples for eight entries: positions 0 and 1 take them, and from position 2 on the
    // example is empty.
    EXPECT_EQ(list[i].example, i < examples.size() ? examples[i] : "") << ids[i];
  }
  // No readable date: the same entries, every example empty.
  for (const DatePresetOut& entry : preset_list({})) EXPECT_EQ(entry.example, "");
}

TEST(PresetList, JsonRecordByteForByte) {
  const std::vector<std::string> examples = {"2024-01-31",         "31/01/2024",         "01/31/2024",
                                             "31 Jan 2024",        "2024-01-31 09:05",   "31/01/2024 09:05",
                                             "31/01/2024 9:05 AM", "2024-01-31T09:05:00"};
  // The adjacent literals join into one line, with no space or line break between the records.
  const std::string want =
      R"([{"id":"iso","pattern":"%Y-%m-%d","note":"ISO, sorts correctly","sample":"2026-09-10",)"
      R"("example":"2024-01-31","sorts_as_text":false},)"
      R"({"id":"day_first","pattern":"%d/%m/%Y","note":"day first","sample":"10/09/2026",)"
      R"("example":"31/01/2024","sorts_as_text":true},)"
      R"({"id":"month_first","pattern":"%m/%d/%Y","note":"month first","sample":"09/10/2026",)"
      R"("example":"01/31/2024","sorts_as_text":true},)"
      R"({"id":"written","pattern":"%d %b %Y","note":"written month","sample":"10 Sep 2026",)"
      R"("example":"31 Jan 2024","sorts_as_text":true},)"
      R"({"id":"iso_time","pattern":"%Y-%m-%d %H:%M","note":"ISO with time","sample":"2026-09-10 14:30",)"
      R"("example":"2024-01-31 09:05","sorts_as_text":false},)"
      R"({"id":"day_first_time","pattern":"%d/%m/%Y %H:%M","note":"day first with time",)"
      R"("sample":"10/09/2026 14:30","example":"31/01/2024 09:05","sorts_as_text":true},)"
      R"({"id":"clock12","pattern":"%d/%m/%Y %-I:%M %p","note":"12-hour clock","sample":"10/09/2026 2:30 PM",)"
      R"("example":"31/01/2024 9:05 AM","sorts_as_text":true},)"
      R"({"id":"iso_stamp","pattern":"%Y-%m-%dT%H:%M:%S","note":"ISO timestamp, sorts correctly",)"
      R"("sample":"2026-09-10T14:30:00","example":"2024-01-31T09:05:00","sorts_as_text":false}])";
  EXPECT_EQ(preset_list_json(preset_list(examples)), want);

  // Examples come from the user's column: they are escaped, never pasted raw.
  std::vector<DatePresetOut> odd = preset_list(std::vector<std::string>{"a\"b\\c\x01/\xC3\xA9"});
  odd.resize(1);
  // The é stands in an ordinary literal between the raw ones, since a raw string would keep \xC3
  // as four characters.
  EXPECT_EQ(preset_list_json(odd),
            R"([{"id":"iso","pattern":"%Y-%m-%d","note":"ISO, sorts correctly","sample":"2026-09-10",)"
            R"("example":"a\"b\\c\u0001/)"
            "\xC3\xA9"
            R"(","sorts_as_text":false}])");
  EXPECT_EQ(preset_list_json({}), "[]");
}

}  // namespace
}  // namespace zarnu::replies
