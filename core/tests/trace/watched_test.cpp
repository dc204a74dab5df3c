/*
 * Drives a Watched wrapper around a scripted answerer and checks that answers and errors pass
 * through unchanged while successful answers are recorded as slot hits.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interpret/support.hpp"
#include "trace/trace.hpp"

namespace zarnu::trace {
namespace {

using nl::test::Scripted;

TEST(Watched, RecordsAnswersAndNothingOnAnError) {
  const std::vector<std::string> three = {"a", "b", "c"};
  Scripted inner(true, {{"q", std::size_t{7}}, {"r", std::size_t{1}}, {"f", std::string("v")},
                        {"s", std::string("stopped")}});
  Watched watched(std::make_unique<Scripted>(inner));
  EXPECT_TRUE(watched.plans());
  EXPECT_EQ(watched.choose("req", "q", three), 7u);
  EXPECT_EQ(watched.choose("req", "r", three), 1u);
  EXPECT_EQ(watched.free("req", "f"), "v");
  EXPECT_EQ(watched.choose("req", "s", three).error(), "stopped");
  EXPECT_EQ(watched.free("req", "s").error(), "stopped");
  // Index 7 is past the three options, so its text is recorded as empty, while index 1 gives "b".
  // A free answer records its own text with a count of 0. The two errors for "s" add no entry.
  EXPECT_EQ(watched.hits, (std::vector<SlotHit>{{"q", "", 3}, {"r", "b", 3}, {"f", "v", 0}}));
  watched.set_columns(three);
  EXPECT_EQ(static_cast<Scripted&>(*watched.inner).columns, three);
}

}  // namespace
}  // namespace zarnu::trace
