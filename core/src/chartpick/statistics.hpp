#pragma once

// The statistics of the chart suggestion, each one statement over the sample table `__pick` on the caller's
// connection: how much a category explains a measure, how strongly two columns go together, and how steadily a
// measure's monthly total moves. NULL reads as 0; the first database error ends a search with that error.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chartpick/choice.hpp"
#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::chartpick {

inline constexpr const char* SAMPLE_TABLE = "__pick";

// The measure read as a number: plainly or as money, finite only.
std::string num(std::string_view measure);

// The share of the measure's variance the category explains (eta squared), as one value.
std::string effect_sql(std::string_view category, std::string_view measure);
// χ², the pair count and the two distinct counts of the columns' contingency table, as one row.
std::string link_sql(std::string_view a, std::string_view b);
// |corr| of month order and monthly total of the measure over the date, 0 under four months, as one value.
std::string trend_sql(std::string_view date, std::string_view measure);

std::expected<double, Failure> effect(engine::Connection& con, std::string_view category, std::string_view measure);
std::expected<double, Failure> linked(engine::Connection& con, std::string_view a, std::string_view b);
std::expected<double, Failure> trend(engine::Connection& con, std::string_view date, std::string_view measure);

// The category that best explains the measure, none without categories.
std::expected<std::optional<Best>, Failure> by_measure(engine::Connection& con, const std::vector<Category>& categories,
                                                        std::string_view measure);
// The category most strongly linked to the column, none when no category qualifies.
std::expected<std::optional<Best>, Failure> partner(engine::Connection& con, const std::vector<Category>& categories,
                                                     std::string_view column);

// Every statistic of the list, in few statements: those of one kind (the effects on one measure, the trends, the
// links) side by side in one, each answering exactly as it would alone. `next` runs before each statement with
// the statements done and their number; a failure it answers ends the work with it.
using Next = std::function<std::expected<void, Failure>(std::size_t done, std::size_t of)>;
std::expected<Statistics, Failure> measure(engine::Connection& con, const Needs& needs, const Next& next);

}  // namespace zarnu::chartpick
