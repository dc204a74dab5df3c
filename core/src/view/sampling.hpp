#pragma once

// A few real values of columns of `data` (the cells as loaded, before any step), drawn without reading the whole
// table: the same table always gives the same sample, spread over all of it. The rows are chosen from row ids
// alone, which cost no cell reads, and only the chosen rows' cells are read.
//
// On a table of more than SAMPLE_FULL_ROWS rows the choice is made among whole blocks of rows kept at a
// percentage of the row count (about SAMPLE_FULL_ROWS rows' worth, at least 0.1 percent), as a block sample
// would keep them; the rows are then a seeded pick of n among those.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::view {

// Six row groups of 122,880 rows: tables this small are sampled among all their rows.
inline constexpr std::uint64_t SAMPLE_FULL_ROWS = 737'280;
inline constexpr std::uint64_t SAMPLE_SEED = 377;
// A column with fewer values than this in the shared sample is sampled again on its own.
inline constexpr std::size_t SAMPLE_SPARSE_BELOW = 4;

// The percentage of blocks kept for a table of that many rows, with four digits after the point ("60.0000"),
// or none when every row is a candidate.
std::optional<std::string> sample_percent(std::uint64_t rows);

// The rows of `data` a sample of a table of that many rows draws from, as a relation: "data" itself, or its
// blocks kept at sample_percent, chosen by row id alone.
std::string sample_blocks(std::uint64_t rows);

// Up to n values of the column that are neither NULL nor empty; rows is the row count of `data`.
std::expected<std::vector<std::string>, Failure> sample_spread(engine::Connection& con, std::string_view column,
                                                               std::uint64_t rows, std::uint64_t n);

// Up to n values of each column from one shared pick of rows, NULL and blank (white space only) values left out;
// a column left with fewer than SAMPLE_SPARSE_BELOW values is sampled again on its own (sample_spread), and
// keeps its values when that fails or finds none. Every column asked for has an entry. A column the table does
// not have fails the whole call.
std::expected<std::map<std::string, std::vector<std::string>>, Failure> sample_spread_batch(
    engine::Connection& con, std::span<const std::string> columns, std::uint64_t rows, std::uint64_t n);

}  // namespace zarnu::view
