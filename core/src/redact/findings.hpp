#pragma once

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

// Which columns of a query's result would still put personal data into a file: one aggregate pass over every
// row, matching the common identifier shapes anywhere in a value, and the column names for the rest.
namespace zarnu::redact {

struct Finding {
  // The column's name in the result.
  std::string column;
  // None when the values still look like personal data; for a partly masked column whose values no longer
  // do, what its mask keeps of them.
  std::optional<std::string> keeps;

  bool operator==(const Finding&) const = default;
};

// E-mail, social security number with dashes, card number in four groups, 13 to 19 digits in a row, an
// IBAN-like run, a dotted quad and an international phone number, searched anywhere in a value.
inline constexpr std::string_view PII_PATTERN =
    "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}|\\b[0-9]{3}-[0-9]{2}-[0-9]{4}\\b|"
    "\\b[0-9]{4}[- ][0-9]{4}[- ][0-9]{4}[- ][0-9]{3,4}\\b|\\b[0-9]{13,19}\\b|\\b[A-Z]{2}[0-9]{2}[A-Z0-9]{11,30}\\b|"
    "\\b[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\b|\\+[0-9][0-9 ()-]{7,}[0-9]";
static_assert(PII_PATTERN.size() == 258);

// What a mask mode leaves of a value, in words; none for the modes that leave nothing. Compared exactly.
std::optional<std::string> residue(std::string_view mode);

// The findings of a complete query (one that can stand inside parentheses in a FROM clause), in the order of
// its result's columns; "__rid" is never one. `masks` maps a result column, named as the query names it, to
// its mask mode: a column masked "full" or "hash" is not examined. Runs two statements on `con` and changes
// nothing; a failure of either comes back with its kind (cancelled when the pass was interrupted).
std::expected<std::vector<Finding>, Failure> export_findings(engine::Connection& con, std::string_view sql,
                                                             const std::map<std::string, std::string>& masks);

// A column as it is written: its name in the output and its value as an expression over the rows it comes from.
struct Written {
  std::string name;
  std::string value;
};

// The check and the caller's own aggregates, from one pass.
struct FoldedFindings {
  std::vector<Finding> findings;
  std::vector<std::optional<std::int64_t>> also;  // in the order asked, none for NULL
};

// The findings of the columns written from `rows` (a complete query), as export_findings gives them for the query
// selecting those columns, and with them each of `also`, an integer aggregate over the columns of `rows`, so that
// the rows are read once for all. `masks` is keyed by written names. Runs one statement on `con` and changes
// nothing; a failure (an `also` the engine refuses, say) comes back with its kind.
std::expected<FoldedFindings, Failure> findings_with(engine::Connection& con, std::string_view rows,
                                                     std::span<const Written> columns,
                                                     const std::map<std::string, std::string>& masks,
                                                     std::span<const std::string> also);

}  // namespace zarnu::redact
