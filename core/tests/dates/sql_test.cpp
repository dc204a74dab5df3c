#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dates/parse.hpp"
#include "dates/pattern.hpp"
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

// Whatever the checker lets through must run in the engine, or every view on the step's path fails.
TEST_F(DateSqlOnEngine, EveryPieceTheCheckerAcceptsRunsInTheEngine) {
  std::size_t accepted = 0;
  for (const bool dash : {false, true}) {
    for (char letter = 'A'; letter <= 'z'; ++letter) {
      const std::string pattern = std::string("%") + (dash ? "-" : "") + letter;
      if (valid_pattern(pattern)) continue;
      ++accepted;
      const std::string p = pattern_sql(pattern);
      auto written = con_->query("SELECT strftime(TIMESTAMP '1969-07-20 14:30:05', " + p + ")");
      EXPECT_TRUE(written) << pattern << ": " << (written ? "" : written.error());
      auto read = con_->query("SELECT try_strptime('x', " + p + ")");
      EXPECT_TRUE(read) << pattern << ": " << (read ? "" : read.error());
      auto step = con_->query("SELECT " + format_sql("c", "dmy", pattern) + " FROM (SELECT '20/07/1969' AS c)");
      EXPECT_TRUE(step) << pattern << ": " << (step ? "" : step.error());
    }
  }
  // B H I M S Y b d m p y, and d m y H I M S with a dash.
  EXPECT_EQ(accepted, 18u);
}

// A date written with a two-digit year reads back as the same year here as in the engine.
TEST_F(DateSqlOnEngine, TwoDigitYearsReadBackAsTheEngineReadsThem) {
  const struct {
    const char* date;
    int year;  // what both read back from the two digits
  } cases[] = {
      {"1969-07-20", 1969}, {"1970-01-01", 1970}, {"1999-12-31", 1999},
      {"2000-01-01", 2000}, {"2068-07-20", 2068}, {"2069-07-20", 1969},
  };
  for (const auto& c : cases) {
    const std::string date = c.date;
    auto written = one("SELECT strftime(DATE '" + date + "', '%d/%m/%y')");
    ASSERT_TRUE(written) << date;
    auto engine_year = one("SELECT year(strptime('" + *written + "', '%d/%m/%y'))");
    EXPECT_EQ(engine_year, std::to_string(c.year)) << date << " written " << *written;
    auto ours = parse_with(*written, "%d/%m/%y");
    ASSERT_TRUE(ours) << *written;
    EXPECT_EQ(ours->year, c.year) << date << " written " << *written;
  }
}

}  // namespace
}  // namespace zarnu::dates
