#pragma once

// The column checks' one road to the engine: a list of count(*) items read in a single aggregate statement,
// whose one row comes back as whole numbers in the order of the items.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::engine {

// Columns counted together in one aggregate statement.
inline constexpr std::size_t COLUMNS_PER_COUNT = 16;

// The non-blank condition of a column reference.
std::string non_blank(std::string_view q);

// "SELECT {items} FROM {relation}" and its one row of counts; the engine's failure as it stands.
std::expected<std::vector<std::int64_t>, Failure> count_row(Connection& con, const std::vector<std::string>& items,
                                                            std::string_view relation);

// The cell read as a count; a missing or unreadable cell is 0.
std::int64_t count_at(const std::vector<std::optional<std::string>>& row, std::size_t at);

}  // namespace zarnu::engine
