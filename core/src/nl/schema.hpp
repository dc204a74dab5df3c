#pragma once

// The request interpreter's view of the open file: the visible columns in display order, what
// each holds, and sample values of the category columns; and the one rule every reader uses to
// turn a spoken name into a column. Everything here is read-only once built, keeps no state and
// never fails: a name that matches nothing is none. Ties between equally good matches always go
// to the earlier column in display order, never to the order of a set or map.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zarnu::nl {

// Keyed by the exact column name, byte for byte; a name need not be one of the columns.
using NameSet = std::unordered_set<std::string>;
using SampleMap = std::unordered_map<std::string, std::vector<std::string>>;

// A category column and the sample of it that a spoken value names.
struct Holding {
  std::string column;
  std::string value;  // as written in the file
  bool operator==(const Holding&) const = default;
};

struct Schema {
  std::vector<std::string> columns;
  NameSet numeric;
  SampleMap values;  // sample values of the category columns, as written in the file
  NameSet date_cols;
  NameSet stamps;  // date columns whose values carry a time of day
  NameSet money;   // money written as currency text
  NameSet ids;     // identifiers, never quantities
  NameSet mostly;  // text columns whose values are mostly numbers

  // The columns and the numeric set; every other field empty.
  static Schema make(std::vector<std::string> columns, NameSet numeric);

  // Each setter replaces its field(s) wholesale; on a named schema it works on a copy.
  Schema with_values(SampleMap v) &&;
  Schema with_kinds(NameSet dates, NameSet money_cols) &&;
  Schema with_stamps(NameSet s) &&;
  Schema with_ids(NameSet s) &&;
  Schema with_mostly(NameSet s) &&;
  Schema with_values(SampleMap v) const& { return Schema(*this).with_values(std::move(v)); }
  Schema with_kinds(NameSet dates, NameSet money_cols) const& {
    return Schema(*this).with_kinds(std::move(dates), std::move(money_cols));
  }
  Schema with_stamps(NameSet s) const& { return Schema(*this).with_stamps(std::move(s)); }
  Schema with_ids(NameSet s) const& { return Schema(*this).with_ids(std::move(s)); }
  Schema with_mostly(NameSet s) const& { return Schema(*this).with_mostly(std::move(s)); }

  // Exactly one of the columns, byte for byte.
  bool has(std::string_view name) const;
  // The first column whose normalised name equals the normalised text.
  std::optional<std::string> exact(std::string_view text) const;
  // The column a spoken name refers to: equal normalised names, then containment either way
  // (shortest name wins), then a small edit distance (closest wins).
  std::optional<std::string> resolve(std::string_view text) const;
  // The one category column whose samples hold the value; none when two columns do. A two-letter
  // value only ever finds a capital two-letter code in a state column.
  std::optional<Holding> column_holding(std::string_view text) const;
  // In numeric, money or mostly, exactly as named.
  bool measurable(std::string_view name) const;
  std::vector<std::string> numeric_cols() const;
  std::vector<std::string> measurable_cols() const;
};

// The columns' normalised names worked out once, for many look-ups over one schema that stays as it
// is meanwhile; each look-up answers as the schema's own.
class NameIndex {
 public:
  explicit NameIndex(const Schema& schema);
  std::optional<std::string> exact(std::string_view text) const;
  std::optional<std::string> resolve(std::string_view text) const;

 private:
  std::optional<std::string> exact_norm(const std::string& q) const;

  const std::vector<std::string>* columns_;
  std::vector<std::string> norms_;
  std::vector<std::vector<char32_t>> points_;
  std::vector<std::uint64_t> masks_;  // which characters each name holds
};

// The category samples by their normalised form, for many look-ups over one schema that stays as
// it is meanwhile; each look-up answers as the schema's own column_holding.
class SampleIndex {
 public:
  explicit SampleIndex(const Schema& schema);
  std::optional<Holding> holding(std::string_view text) const;

 private:
  struct Sample {
    const std::string* column;
    const std::string* value;
  };
  // Within one column in its samples' order, so the last matching sample is the one kept.
  std::unordered_map<std::string, std::vector<Sample>> by_norm_;
};

// The text's letters and digits (Unicode), each lower-cased on its own.
std::string norm(std::string_view text);

// Optimal-string-alignment distance over Unicode scalar values: insertions, deletions,
// substitutions and adjacent transpositions cost 1, and no piece is edited twice.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The first eight column names joined by ", ", and how many more there are.
std::string column_list(const Schema& schema);

// The reply when the user names a column the file does not have.
std::string no_such_column(std::string_view name, const Schema& schema);

// A number in the one decimal form requests may use: an optional sign, digits with an optional
// fraction, an optional exponent, nothing around it. Never infinity, NaN or hexadecimal: what
// reads here may be written into SQL.
std::optional<double> read_number(std::string_view text);

}  // namespace zarnu::nl
