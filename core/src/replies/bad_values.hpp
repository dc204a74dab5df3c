#pragma once

// The replies of `bad_values` and `number_plan`, and the categories of bad values they share with the column
// anomaly inspection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replies/records.hpp"

namespace zarnu::replies {

// One kind of bad value in a column and how many values are of it.
struct AnomalyCategoryOut {
  std::string id, label;
  std::uint64_t count = 0;
  static constexpr auto fields =
      std::make_tuple(field("id", &AnomalyCategoryOut::id), field("label", &AnomalyCategoryOut::label),
                      field("count", &AnomalyCategoryOut::count));
  bool operator==(const AnomalyCategoryOut&) const = default;
};

// One bad row: its place in the view's order, its row id, its cell and the reason.
struct BadRowOut {
  std::uint64_t pos = 0, rid = 0;
  std::string text;  // empty for a missing value
  std::string why, kind;
  static constexpr auto fields =
      std::make_tuple(field("pos", &BadRowOut::pos), field("rid", &BadRowOut::rid), field("text", &BadRowOut::text),
                      field("why", &BadRowOut::why), field("kind", &BadRowOut::kind));
};

// The reply of bad_values.
struct BadRowsOut {
  std::uint64_t total = 0;      // every bad row of the view
  bool capped = false;          // rows holds only the first of them
  std::vector<BadRowOut> rows;  // in view order
  static constexpr auto fields = std::make_tuple(
      field("total", &BadRowsOut::total), field("capped", &BadRowsOut::capped), field("rows", &BadRowsOut::rows));
};

// One unreadable value and the rows holding it.
struct BadValueOut {
  std::string text;  // empty for a missing or empty value
  std::uint64_t count = 0;
  static constexpr auto fields =
      std::make_tuple(field("text", &BadValueOut::text), field("count", &BadValueOut::count));
};

// The reply of number_plan.
struct NumberPlanOut {
  std::string col;  // the underlying name
  std::uint64_t filled = 0, bad = 0;
  std::string says;
  std::vector<BadValueOut> examples;  // most frequent first, at most five
  bool mostly_bad = false;
  std::optional<std::string> error;  // always none: a failure is the command's error
  std::string archetype;
  std::vector<AnomalyCategoryOut> categories;
  std::uint64_t convertible = 0;  // values read once currency signs and separators are removed
  static constexpr auto fields = std::make_tuple(
      field("col", &NumberPlanOut::col), field("filled", &NumberPlanOut::filled), field("bad", &NumberPlanOut::bad),
      field("says", &NumberPlanOut::says), field("examples", &NumberPlanOut::examples),
      field("mostly_bad", &NumberPlanOut::mostly_bad), field("error", &NumberPlanOut::error),
      field("archetype", &NumberPlanOut::archetype), field("categories", &NumberPlanOut::categories),
      field("convertible", &NumberPlanOut::convertible));
};

}  // namespace zarnu::replies
