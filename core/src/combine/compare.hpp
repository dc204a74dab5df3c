#pragma once

// Comparing two tables row by row: a full outer join on left key = right key, each joined row "added", "removed",
// "changed" or "unchanged". Inputs as for a join (left `a`, right `b`); each enters wrapped with a presence marker
// `__has`, which never reaches a result.

#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "json/writer.hpp"

namespace zarnu::combine {

struct CompareStats {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t left_dupe_keys = 0;
  std::uint64_t right_dupe_keys = 0;
  std::uint64_t left_null_keys = 0;
  std::uint64_t right_null_keys = 0;
  std::vector<std::string> fields;
  bool operator==(const CompareStats&) const = default;
};

// {"added":…,"removed":…,"changed":…,"unchanged":…,"left_dupe_keys":…,"right_dupe_keys":…,"left_null_keys":…,
// "right_null_keys":…,"fields":[…]}
void write(json::Writer& w, const CompareStats& stats);

// The left columns, in order, that are neither key and that the right input has under exactly the same name.
std::vector<std::string> compare_fields(std::span<const std::string> left, std::span<const std::string> right,
                                        std::string_view left_key, std::string_view right_key);

// True when any compared field differs (NULL against a value differs, NULL against NULL does not); "false" with
// no fields.
std::string differs_sql(std::span<const std::string> fields);

// The CASE expression of the status word.
std::string status_sql(std::span<const std::string> fields);

// The columns of a comparison, `__rid` aside: the left key, the status, then each field and its right-hand
// "{field} (other)". Every name is unique with letters compared without case: a clashing "(other)" name gets
// " 2", " 3", ...; the status is "status", else "compare status", else "compare status 2", ...
std::vector<std::string> compare_columns(std::span<const std::string> left, std::span<const std::string> right,
                                         std::string_view left_key, std::string_view right_key);

// The name of the status column (the second of compare_columns).
std::string compare_status_name(std::span<const std::string> left, std::span<const std::string> right,
                                std::string_view left_key, std::string_view right_key);

// The four status counts from one grouped statement, then the key checks on the unwrapped inputs.
std::expected<CompareStats, Failure> compare_preview(engine::Connection& con, std::string_view left_table,
                                                     std::string_view right_table, std::span<const std::string> left,
                                                     std::span<const std::string> right, std::string_view left_key,
                                                     std::string_view right_key);

// Up to `limit` compared rows as texts in compare_columns order: changed, then added, removed, unchanged.
std::expected<std::vector<std::vector<std::string>>, Failure> compare_preview_rows(
    engine::Connection& con, std::string_view left_table, std::string_view right_table, std::span<const std::string> left,
    std::span<const std::string> right, std::string_view left_key, std::string_view right_key, std::uint64_t limit);

// Creates or replaces `table` with `__rid` (0 .. n-1) and the compare_columns, values in the inputs' own types;
// the number of rows.
std::expected<std::int64_t, Failure> compare_into(engine::Connection& con, std::string_view table,
                                                  std::string_view left_table, std::string_view right_table,
                                                  std::span<const std::string> left,
                                                  std::span<const std::string> right, std::string_view left_key,
                                                  std::string_view right_key, const std::atomic<bool>* stop = nullptr);

}  // namespace zarnu::combine
