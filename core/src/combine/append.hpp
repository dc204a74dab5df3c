#pragma once

// Putting tables under one another: appending one table under another, and stacking many files into one query.
// Relations are inserted as they stand; the SQL texts carry no trailing semicolon, as callers wrap them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "combine/join.hpp"
#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::combine {

// The combined columns: the left columns, then each right column the left lacks under exactly its name. Such a
// right column whose name equals a taken one with letters compared without case gets " 2", " 3", ... so that the
// engine keeps every name ("Name" on the left and "name" on the right give "Name" and "name 2").
std::vector<std::string> append_cols(std::span<const std::string> left, std::span<const std::string> right);

// The left rows, then the right rows, each under the combined columns (NULL where a side lacks one).
std::string append_sql(std::string_view left_relation, std::string_view right_relation,
                       std::span<const std::string> left, std::span<const std::string> right);

// Creates or replaces `table` with `__rid` and the combined columns; the left rows take ids 0 .. l-1 and the right
// rows l .. l+r-1, from the Parquet readers' own row numbers so that the write stays parallel. The number of rows.
std::expected<std::int64_t, Failure> append_into(engine::Connection& con, std::string_view table,
                                                 std::string_view left_relation, std::string_view right_relation,
                                                 std::span<const std::string> left,
                                                 std::span<const std::string> right);

// Both sides' row counts and their sum; nothing is matched.
std::expected<JoinStats, Failure> append_stats(engine::Connection& con, std::string_view left_relation,
                                               std::string_view right_relation);

// Up to `limit` appended rows, one text per combined column (NULL as "").
std::expected<std::vector<std::vector<std::string>>, Failure> append_preview_rows(
    engine::Connection& con, std::string_view left_relation, std::string_view right_relation,
    std::span<const std::string> left, std::span<const std::string> right, std::uint64_t limit);

// One SELECT over every file: the delimited-text files in one reader call first, then the Parquet files, one
// reader call for each group whose column types agree (their columns read as text), matched by name with
// " UNION ALL BY NAME ". With `with_source` the first column `source_file` holds each row's file name. Every
// path is read as that one file, never as a pattern. The connection reads the Parquet files' column types.
// An empty list gives an empty text.
std::expected<std::string, Failure> stack_sql(engine::Connection& con, std::span<const std::filesystem::path> paths,
                                              bool with_source);

}  // namespace zarnu::combine
