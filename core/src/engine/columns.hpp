#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::engine {

// The column names of `data` in view order, without __rid.
std::expected<std::vector<std::string>, std::string> table_columns(Connection& con);

// The refusal of the first column name holding a NUL, which no statement could name; nothing when none does.
std::optional<std::string> name_with_nul(const std::vector<std::string>& names);

// The column names of a file that is not loaded.
std::expected<std::vector<std::string>, std::string> peek_columns(const Env& env, const std::filesystem::path& path);

// Writes the Parquet file of a new blank table: the named text columns and one empty row.
std::expected<void, std::string> create_private_empty_file(const Env& env, const std::filesystem::path& path,
                                                           const std::vector<std::string>& headers);

}  // namespace zarnu::engine
