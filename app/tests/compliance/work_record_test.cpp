// The record of work's text, and the time texts it shares with the certificates.
#include <gtest/gtest.h>

#include "commands/bodies.hpp"
#include "commands/work_record.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using Pair = std::pair<std::string, std::string>;

// The record is filled in by hand, with no database, clock or file behind it, so the whole text
// can be compared byte for byte.
TEST(WorkRecordText, StepsAndMasksStandInTheirColumns) {
  WorkRecord r;
  r.title = "people.csv";
  r.written = {"02 Mar 2026 at 10:05", "02 Mar 2026 at 09:05"};
  r.zone = "Europe/Oslo";
  r.source = "/home/pat/people.csv";
  r.size = 2048;
  r.rows = 40;
  r.computer = "desk";
  r.person = "pat";
  r.version = "2.0.1";
  // Each step covers one shape of line: plain, with a given name in brackets, without times, too
  // long for its column, and with letters past ASCII. The text column is 39 characters wide, so a
  // 47-character description runs straight into its time with no space between. Padding counts
  // characters, not bytes: é and ü take two bytes each and still line up.
  r.steps = {{"Opened file", std::nullopt, {"01 Mar 2026 at 08:00", "01 Mar 2026 at 07:00"}},
             {"Renamed town to City", "tidy", {"01 Mar 2026 at 08:01", "01 Mar 2026 at 07:01"}},
             {"Rebuilt from a saved session", std::nullopt, {"", ""}},
             {"Filtered rows where the comment column is blank", std::nullopt, {"01 Mar 2026 at 08:02", "x"}},
             {"Renamed é to ü", std::nullopt, {"01 Mar 2026 at 08:03", "01 Mar 2026 at 07:03"}}};
  // Byte order puts upper case before lower case and anything past ASCII last.
  auto label = [](std::string_view mode) {
    // The wording comes from the mode list itself, so a reworded label does not break this test.
    for (const auto& choice : mode_list())
      if (choice.value == mode) return choice.label;
    return std::string("(no label)");
  };
  // The columns stand here out of order and must come out as Zone, email, phone, étage. A mode
  // missing from the list is printed as its own text.
  r.masks = {{"phone", "hash"}, {"Zone", "full"}, {"étage", "initials"}, {"email", "no-such-mode"}};
  const std::string expected =
      "Record of work on people.csv\n"
      "Written        02 Mar 2026 at 10:05  (Europe/Oslo)\n"
      "               02 Mar 2026 at 09:05  (UTC)\n"
      "\n"
      "Source file    /home/pat/people.csv\n"
      "Size           2.0 KB\n"
      "Rows read      40\n"
      "Computer       desk\n"
      "Signed in as   pat\n"
      "Time zone      Europe/Oslo\n"
      "Zarnu version  2.0.1\n"
      "\n"
      "What was done\n"
      "\n"
      "                                            Europe/Oslo               UTC\n"
      "  1. Opened file                            01 Mar 2026 at 08:00      01 Mar 2026 at 07:00\n"
      "  2. Renamed town to City (tidy)            01 Mar 2026 at 08:01      01 Mar 2026 at 07:01\n"
      "  3. Rebuilt from a saved session           time not recorded\n"
      "  4. Filtered rows where the comment column is blank01 Mar 2026 at 08:02      x\n"
      "  5. Renamed é to ü                         01 Mar 2026 at 08:03      01 Mar 2026 at 07:03\n"
      "\n"
      "Personal data hidden\n"
      "      Zone   " + label("full") + "\n"
      "      email   no-such-mode\n"
      "      phone   " + label("hash") + "\n"
      "      étage   " + label("initials") + "\n"
      "\n"
      "All of this was done on this computer. Zarnu does not send your data anywhere.\n";
  EXPECT_EQ(record_of_work(r), expected);

  // The same record, cut to one step and no masks: the heading stays and a sentence takes the
  // place of the list.
  r.masks.clear();
  r.steps.resize(1);
  const std::string text = record_of_work(r);
  EXPECT_TRUE(text.ends_with("  1. Opened file                            01 Mar 2026 at 08:00      01 Mar 2026 at "
                             "07:00\n\nPersonal data hidden\n      Nothing was masked.\n\nAll of this was done on this "
                             "computer. Zarnu does not send your data anywhere.\n"))
      << text;
}

// One pair comes back for each instant, in the order given, local time first and UTC second. Oslo
// is an hour ahead in January and two in July, so 12:34 UTC reads 14:34. A zero instant gives two
// empty texts, which the record prints as "time not recorded".
TEST(WorkRecordText, TimesAreRenderedInTheZoneAndInUtc) {
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  // 1 Jan 2024 00:00 UTC, and 1 Jul 2024 12:34 UTC in summer time.
  EXPECT_EQ(when(*con, {1704067200, 0, 1719837240}, "Europe/Oslo"),
            (std::vector<Pair>{{"01 Jan 2024 at 01:00", "01 Jan 2024 at 00:00"},
                               {"", ""},
                               {"01 Jul 2024 at 14:34", "01 Jul 2024 at 12:34"}}));
  EXPECT_EQ(when(*con, {}, "Europe/Oslo"), std::vector<Pair>{});
  // A quote in the zone's name stays inside the name: no zone of that name, so no texts, never a broken query or
  // a zone of the name's choosing.
  for (const std::string name : {"Pat's/Zone", "UTC', '%Y') END, '' FROM (SELECT 1 AS t) --"})
    EXPECT_EQ(when(*con, {1704067200, 0}, name), (std::vector<Pair>{{"", ""}, {"", ""}})) << name;

  // The zone is read back from the connection's own setting.
  ASSERT_TRUE(con->run("SET TimeZone = 'America/New_York'"));
  EXPECT_EQ(zone(*con), "America/New_York");
}

}  // namespace
}  // namespace zarnu::commands
