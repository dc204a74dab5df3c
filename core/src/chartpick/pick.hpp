#pragma once

// One chart for a view, and the sentence that explains it: the user names a column, a measure or a split, or
// nothing and the most telling chart is looked for. The work runs on a sample of at most SAMPLE_ROWS rows of the
// view, held in the temporary table `__pick` of the caller's connection (so two calls must not share one), and
// the same view and request always give the same chart. Nothing is kept between calls.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chartpick/choice.hpp"
#include "engine/column_kinds.hpp"
#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::chartpick {

inline constexpr std::uint64_t SAMPLE_ROWS = 100'000;
inline constexpr std::uint64_t SAMPLE_SEED = 7;

// Called before each statement with the share of the whole work it spans, from .. to percent; a failure it
// answers (a cancel) ends the call with it.
using Before = std::function<std::expected<void, Failure>(std::uint32_t from, std::uint32_t to)>;

// The statements that fill `__pick` from the relation (which must carry "__rid"): every row of a view of at most
// SAMPLE_ROWS rows, else the SAMPLE_ROWS rows with the smallest seeded hash of their row id (ties by row id). The
// cut is the last kept row (hash, row id), looked for among the rows whose hash lies below `below` when given (a
// bound that keeps the search's memory small), and none when every row is kept.
std::string sample_cut_sql(std::string_view relation, std::optional<std::uint64_t> below = std::nullopt);
// The bound for a view of that many rows: about 1.2 times SAMPLE_ROWS rows lie below it; none when that is all.
std::optional<std::uint64_t> cut_bound(std::uint64_t rows);
std::string sample_sql(std::string_view relation, const std::vector<std::string>& columns,
                       const std::optional<std::pair<std::string, std::string>>& cut);

// The columns as the kinds sort them: measures, date candidates and category candidates, in view order.
struct Candidates {
  std::vector<std::string> measures, dates, categories;
};
Candidates candidates(const std::vector<std::string>& columns, const engine::ColumnKinds& kinds);

// The facts of the sample: categories of 2 to 30 distinct values (one statement), dates of 4 to 200 (one each).
std::expected<Facts, Failure> facts(engine::Connection& con, const Candidates& found, const Before& before = {});

// The chart for the request, none when no chart fits. `column` and `measure` are underlying names; an empty
// text counts as not named. No columns: none, and no statement runs.
std::expected<std::optional<ChartPick>, Failure> pick(engine::Connection& con, std::string_view relation,
                                                      const std::vector<std::string>& columns,
                                                      const engine::ColumnKinds& kinds,
                                                      const std::optional<std::string>& column,
                                                      const std::optional<std::string>& measure, bool split,
                                                      const Before& before = {});

}  // namespace zarnu::chartpick
