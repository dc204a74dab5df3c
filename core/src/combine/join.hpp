#pragma once

// Joining two tables on one key column each, as SQL text run on the caller's connection. Each input is a table
// expression (in practice a snapshot's Parquet reader), its columns in order and its key; the left input is `a`,
// the right `b`. Nothing here keeps state; every failure is the engine's, with the cancelled kind kept.

#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::combine {

struct JoinStats {
  std::uint64_t left_rows = 0;
  std::uint64_t right_rows = 0;
  std::uint64_t left_matched = 0;   // left rows whose key occurs on the right
  std::uint64_t right_matched = 0;  // right rows whose key occurs on the left
  std::uint64_t result_rows = 0;
  bool operator==(const JoinStats&) const = default;
};

// "left", "right", "full" and "inner" to their join operators; the callers pass no other word.
std::string join_word(std::string_view kind);

// (right column, output name) for every right column but the right key, in the right input's order. A name equal
// to a left or an earlier output name, letters compared without case, becomes "{name} 2", "{name} 3", ...
std::vector<std::pair<std::string, std::string>> join_alias(std::span<const std::string> left,
                                                            std::span<const std::string> right,
                                                            std::string_view right_key);

// The select items: the left columns (the key as COALESCE of both keys under "right" and "full"), then the right
// columns but its key; with `rename` each carries its output name.
std::vector<std::string> join_select(std::span<const std::string> left, std::span<const std::string> right,
                                     std::string_view left_key, std::string_view right_key, std::string_view kind,
                                     bool rename);

// The output columns of a join, `__rid` aside: the left columns, then the output names of join_alias.
std::vector<std::string> join_columns(std::span<const std::string> left, std::span<const std::string> right,
                                      std::string_view right_key);

// The five counts, from one statement.
std::expected<JoinStats, Failure> join_preview(engine::Connection& con, std::string_view left_table,
                                               std::string_view right_table, std::string_view left_key,
                                               std::string_view right_key, std::string_view kind);

// Up to `limit` joined rows in the engine's order, one text per select item (NULL as "").
std::expected<std::vector<std::vector<std::string>>, Failure> join_preview_rows(
    engine::Connection& con, std::string_view left_table, std::string_view right_table, std::span<const std::string> left,
    std::span<const std::string> right, std::string_view left_key, std::string_view right_key, std::string_view kind,
    std::uint64_t limit);

// Creates or replaces `table` with `__rid` (0 .. n-1) and the join_columns; the number of rows. The table exists
// whole or not at all.
std::expected<std::int64_t, Failure> join_into(engine::Connection& con, std::string_view table, std::string_view left_table,
                                               std::string_view right_table, std::span<const std::string> left,
                                               std::span<const std::string> right, std::string_view left_key,
                                               std::string_view right_key, std::string_view kind,
                                               const std::atomic<bool>* stop = nullptr);

// How many distinct non-NULL key values occur on more than one row.
std::expected<std::int64_t, Failure> dupe_keys(engine::Connection& con, std::string_view table, std::string_view key);
// How many rows have a NULL key (an empty text is not NULL).
std::expected<std::int64_t, Failure> null_keys(engine::Connection& con, std::string_view table, std::string_view key);

}  // namespace zarnu::combine
