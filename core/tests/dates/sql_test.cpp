#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dates/presets.hpp"
#include "dates/reading.hpp"
#include "engine/connection.hpp"

namespace zarnu::dates {
namespace {

class DateSqlOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto config = engine::offline_config();
    ASSERT_TRUE(config) << config.error();
    auto opened = engine::open_database(":memory:", *config);
    ASSERT_TRUE(opened) << opened.error();
    con_.emplace(std::move(*opened));
  }

  std::optional<std::string> one(const std::string& sql) {
    auto rows = con_->query(sql);
    EXPECT_TRUE(rows) << rows.error() << "\n" << sql;
    return rows ? rows->scalar() : std::nullopt;
  }

  // The cell rewritten by the date step's expression.
  std::optional<std::string> rewrite(const char* cell, const char* reading, const char* pattern) {
    const std::string value = cell ? engine::quote_literal(cell) : "CAST(NULL AS VARCHAR)";
    return one("SELECT " + format_sql("c", reading, pattern) + " FROM (SELECT " + value + " AS c)");
  }

  std::optional<engine::Connection> con_;
};

TEST_F(DateSqlOnEngine, PresetPatternsWriteTheirSamples) {
  for (const Preset& p : PRESETS) {
    EXPECT_EQ(one("SELECT strftime(TIMESTAMP '2026-09-10 14:30:00', " + pattern_sql(p.pattern) + ")"),
              std::string(p.sample))
        << p.id;
  }
}

TEST_F(DateSqlOnEngine, RewritesReadableDatesAndLeavesTheRest) {
  const struct {
    const char* cell;
    const char* reading;
    const char* pattern;
    std::optional<std::string> want;
  } cases[] = {
      {"03/04/2026", "dmy", "%Y-%m-%d", "2026-04-03"},
      {"03/04/2026", "mdy", "%Y-%m-%d", "2026-03-04"},
      {"03/04/2026", "xyz", "%Y-%m-%d", "2026-04-03"},
      // The day-first reading still reads a date that only reads month first.
      {"12/31/2026", "dmy", "%Y-%m-%d", "2026-12-31"},
      {"10/09/2026", "dmy", "%d %b %Y", "10 Sep 2026"},
      {"10/09/26", "dmy", "%Y-%m-%d", "2026-09-10"},
      {"10-Sep-26", "mdy", "%Y-%m-%d", "2026-09-10"},
      {"2026-09-10", "dmy", "%d/%m/%Y", "10/09/2026"},
      {"2026-09-10 14:30", "dmy", "%d/%m/%Y %-I:%M %p", "10/09/2026 2:30 PM"},
      {"2026-09-10T14:30:00", "dmy", "%Y-%m-%d %H:%M", "2026-09-10 14:30"},
      {"10 September 2026", "dmy", "%Y-%m-%d", "2026-09-10"},
      {"Sep 10, 2026", "mdy", "%Y-%m-%d", "2026-09-10"},
      {"10.09.2026", "dmy", "%Y-%m-%d", "2026-09-10"},
      {"09.10.2026", "mdy", "%Y-%m-%d", "2026-09-10"},
      {"not a date", "dmy", "%Y-%m-%d", "not a date"},
      {"", "dmy", "%Y-%m-%d", ""},
      {nullptr, "dmy", "%Y-%m-%d", std::nullopt},
      // A quote in the pattern stays inside its literal.
      {"2026-09-10", "dmy", "%Y'%m", "2026'09"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rewrite(c.cell, c.reading, c.pattern), c.want)
        << (c.cell ? c.cell : "NULL") << " " << c.reading << " " << c.pattern;
  }
}

}  // namespace
}  // namespace zarnu::dates
