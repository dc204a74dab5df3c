#pragma once

// Bates numbers: a zero-padded sequence number between a prefix and a suffix, made from a row's stable row id so
// that it stays with its row through sorting, filtering and export. The column is one SQL expression; the
// parameters are checked so that every row the table can hold gets a number of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::compliance {

inline constexpr std::uint64_t BATES_START_MAX = 1'000'000'000'000'000;  // start plus any row id stays in BIGINT
inline constexpr std::string_view BATES_DEFAULT_NAME = "Bates_No";

struct BatesParams {
  std::string prefix;
  std::uint64_t start = 1;
  std::uint32_t digits = 1;
  std::string suffix;
  bool operator==(const BatesParams&) const = default;
};

// The first refusal sentence that applies to the parameters, or nothing. `max_rid` is the largest row id a row
// of the table has (none for a table without rows): a width too narrow for start plus it would cut numbers and
// give two rows the same one.
std::optional<std::string> validate_bates_params(std::string_view prefix, std::uint64_t start, std::uint32_t digits,
                                                 std::optional<std::uint64_t> max_rid = std::nullopt);

// concat('{prefix}', lpad(CAST(__rid + {start} AS VARCHAR), {digits}, '0'), '{suffix}'), the texts' single quotes
// doubled and digits held to 1 to 20.
std::string bates_sql(std::string_view prefix, std::uint64_t start, std::uint32_t digits, std::string_view suffix);

// Whether a computed column's expression is a Bates number.
bool is_bates_expr(std::string_view expr);

// The parameters a Bates expression was made from, read back from its own form; none for any other text.
std::optional<BatesParams> bates_params(std::string_view expr);

// A constant SQL expression giving the Bates number of row id n: rebuilt from the parameters, so a prefix or
// suffix that happens to hold "__rid" stays as typed. None for an expression that is not a Bates number.
std::optional<std::string> bates_at(std::string_view expr, std::uint64_t n);

}  // namespace zarnu::compliance
