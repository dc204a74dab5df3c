#pragma once

// What a file's columns hold, decided from the data as loaded: plain numbers, dates, date-times, money,
// identifiers and numbers with a few strays. Every call reads afresh with a few aggregate statements of at most
// 16 columns each, or one grouped statement a pass over a wide relation's cells when given them, keeps no state and ends at the first failing statement with the engine's failure (an
// interrupted statement gives the cancelled kind); an empty column list touches nothing.

#include <cstdint>
#include <expected>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells.hpp"
#include "engine/connection.hpp"

namespace zarnu::engine {

// The decision for one file. A column with no non-blank value is in no set; one in id_cols or number_cols is in
// no other; timestamp_cols is part of date_cols; a column may be in both mostly_cols and money_cols.
struct ColumnKinds {
  std::set<std::string> number_cols;
  std::set<std::string> date_cols;
  std::set<std::string> timestamp_cols;  // dates whose every value carries a time of day
  std::set<std::string> money_cols;
  std::set<std::string> id_cols;
  std::set<std::string> mostly_cols;  // numbers with at most a fifth of strays

  bool operator==(const ColumnKinds&) const = default;
};

// One column's pair of counts: the non-blank values, and those of them that do not fit (not numbers, or not of
// the column's value kind).
struct NumCount {
  std::string col;
  std::uint64_t filled = 0;
  std::uint64_t strays = 0;

  bool operator==(const NumCount&) const = default;
};

// The text of an SQL condition on a column reference.
using Predicate = std::function<std::string(std::string_view q)>;

// A number that keeps its value as a number: no leading zero (007, -05) and at most 15 characters.
std::string safe_number_pred(std::string_view q);
// Reads as a date or date-time.
std::string date_pred(std::string_view q);
// Longer than a bare date once trimmed.
std::string time_of_day_pred(std::string_view q);
// Reads as a number, plainly or after money cleaning, and does not start with a plus sign (a phone number).
std::string money_number_pred(std::string_view q);
// The same with the plain reading given: `number` is q's TRY_CAST to DOUBLE, worked out once where several
// counts read it.
std::string money_number_pred_read(std::string_view q, std::string_view number);
// Holds a currency sign or a thousands comma.
std::string currency_mark_pred(std::string_view q);

// Whether the name marks a code rather than a quantity (Customer ID, Zip-Code, order_no).
bool looks_like_identifier(std::string_view name);

// Per column, in order: the non-blank values and those that do not read as a number.
std::expected<std::vector<NumCount>, Failure> numeric_counts_in(Connection& con, const std::vector<std::string>& cols,
                                                                std::string_view relation,
                                                                const Cells* cells = nullptr);

// The columns, in order, whose count of non-blank values passing the predicate passes the keep test.
std::expected<std::vector<std::string>, Failure> columns_where(Connection& con, std::string_view relation,
                                                               const std::vector<std::string>& cols,
                                                               const Predicate& pred,
                                                               const std::function<bool(std::int64_t)>& keep,
                                                               const Cells* cells = nullptr);

// The columns whose every non-blank value passes: tried on the first 2000 rows, then the survivors alone on the
// whole relation.
std::expected<std::vector<std::string>, Failure> probe(Connection& con, std::string_view relation,
                                                       const std::vector<std::string>& cols, const Predicate& pred,
                                                       const Cells* cells = nullptr);
// The columns with at least one non-blank value that passes.
std::expected<std::vector<std::string>, Failure> probe_any(Connection& con, std::string_view relation,
                                                           const std::vector<std::string>& cols, const Predicate& pred,
                                                       const Cells* cells = nullptr);
// The columns with some non-blank value in which at least 80 percent of those pass.
std::expected<std::vector<std::string>, Failure> probe_share(Connection& con, std::string_view relation,
                                                             const std::vector<std::string>& cols,
                                                             const Predicate& pred, const Cells* cells = nullptr);

// The kinds of the columns over a relation (any text that may follow FROM).
std::expected<ColumnKinds, Failure> column_kinds_in(Connection& con, const std::vector<std::string>& cols,
                                                    std::string_view relation, const Cells* cells = nullptr);
// The kinds over the file as loaded, the view `data`.
std::expected<ColumnKinds, Failure> column_kinds(Connection& con, const std::vector<std::string>& cols,
                                                 const Cells* cells = nullptr);

}  // namespace zarnu::engine
