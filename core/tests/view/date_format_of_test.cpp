/*
 * Checks which date pattern a column's values are currently written in, judged only from the
 * view's transforms and masks. A date format counts until a later transform may have rewritten the
 * same column, and a mask on the column cancels it as well.
 */
#include "view/date_format_of.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zarnu::view {
namespace {

using state::Op;

TEST(ViewDateFormatOf, FollowsTheTransformsOfTheColumn) {
  const Op format_a = Op::DateFormat{"a", "%d/%m/%Y", "dmy"};
  const Op format_a_again = Op::DateFormat{"a", "%Y", "mdy"};
  struct Case {
    const char* what;
    std::vector<Op> transforms;
    std::optional<std::string> expected;
  };
  // Order decides: a clean before the date format leaves the pattern standing, a clean after it
  // does not. A replace without a column reaches a too, and a standardize clears the pattern even
  // with an empty mapping.
  const std::vector<Case> cases = {
      {"no steps", {}, std::nullopt},
      {"a date_format", {format_a}, "%d/%m/%Y"},
      {"the newest date_format", {format_a, format_a_again}, "%Y"},
      {"another column's date_format", {Op::DateFormat{"b", "%Y", "dmy"}}, std::nullopt},
      {"then a clean", {format_a, Op::Clean{"a", "trim"}}, std::nullopt},
      {"then a replace of another column", {format_a, Op::Replace{"b", "x", "y", false, false}}, "%d/%m/%Y"},
      {"then a replace of every column", {format_a, Op::Replace{std::nullopt, "x", "y", false, false}}, std::nullopt},
      {"then a standardize", {format_a, Op::Standardize{"a", {}}}, std::nullopt},
      {"then a to_number", {format_a, Op::ToNumber{"a", ""}}, std::nullopt},
      {"then a fix_bad", {format_a, Op::FixBad{"a", "date", ""}}, std::nullopt},
      {"a clean, then a date_format", {Op::Clean{"a", "trim"}, format_a}, "%d/%m/%Y"},
  };
  for (const auto& c : cases) {
    state::View view;
    view.transforms = c.transforms;
    EXPECT_EQ(date_format_of("a", view), c.expected) << c.what;
  }
  state::View masked;
  masked.transforms = {format_a};
  // The transform is still there, but the cells now show masked text rather than dates in that
  // pattern.
  masked.masks["a"] = "year";
  EXPECT_EQ(date_format_of("a", masked), std::nullopt);
}

}  // namespace
}  // namespace zarnu::view
