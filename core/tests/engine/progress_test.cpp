/*
 * Checks the percentage and time-left wording shown during a load, then whether a recorded mark
 * notices that its source file was changed or removed.
 */
#include "engine/progress.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "engine/source_mark.hpp"
#include "fixture.hpp"

namespace zarnu::engine {
namespace {

TEST(Progress, PercentStaysBelowAHundredUntilDone) {
  // 30 of 20 is held at 99, while a zero total or negative progress gives 0. Fractions are cut, so
  // 39.9 percent shows as 39.
  EXPECT_EQ(read_progress(30, 20), 99);
  EXPECT_EQ(read_progress(5, 0), 0);
  EXPECT_EQ(read_progress(-1, 10), 0);
  EXPECT_EQ(read_progress(3.99, 10), 39);
}

TEST(Progress, TimeLeftInWords) {
  // Figures are in seconds. A short total gives no words, an overrun still says almost done, and
  // minutes are rounded: 150 seconds gives 3, 89 gives 1.
  const std::tuple<double, double, std::string> cases[] = {
      {0, 9.9, ""},           {96, 100, "almost done"}, {200, 100, "almost done"}, {41, 100, "under a minute"},
      {0, 150, "3 min left"}, {40, 100, "1 min left"},  {0, 89, "1 min left"},
  };
  for (const auto& [elapsed, total, words] : cases)
    EXPECT_EQ(eta_words(elapsed, total), words) << elapsed << "/" << total;
}

TEST(SourceMark, NoticesChangedAndMissingFiles) {
  auto path = test::write_file("people.csv", "a,b\n1,2\n");
  auto mark = source_mark(path);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->size, 8u);
  EXPECT_FALSE(source_changed(path, *mark));
  EXPECT_EQ(source_warning(path, *mark), std::nullopt);

  // Same size, another modification second.
  struct utimbuf times {
    static_cast<time_t>(mark->seconds + 5), static_cast<time_t>(mark->seconds + 5)
  };
  // The size stays at 8 bytes, so the modification time alone must reveal the change.
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  EXPECT_TRUE(source_changed(path, *mark));
  EXPECT_EQ(source_warning(path, *mark),
            "people.csv has changed on disk. This tab still shows the version you opened. Close and reopen it.");

  std::filesystem::remove(path);
  EXPECT_TRUE(source_changed(path, *mark));
  EXPECT_EQ(source_warning(path, *mark),
            "people.csv is no longer on disk. This tab still shows the version you opened.");
}

}  // namespace
}  // namespace zarnu::engine
