#pragma once

// What each column's values are (IP addresses, e-mail addresses, UUIDs, numbers, dates, text or none of these)
// and how many of them do not fit: the stray counts of the column scan, the rogue columns picked from them, and
// the quality rows of the quality bars. The kind is decided on the first 50,000 rows, and again on the whole
// relation for columns near a threshold; strays and quality always cover the whole relation. Each statement
// counts at most 16 columns; the first failing one ends the call with the engine's failure and no partial
// result (an interrupted statement gives the cancelled kind). Nothing is kept between calls.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_kinds.hpp"
#include "engine/connection.hpp"
#include "json/writer.hpp"

namespace zarnu::engine {

// One column's counts from one scan.
struct Tally {
  std::int64_t rows = 0;
  std::int64_t filled = 0;   // non-blank
  std::int64_t numbers = 0;  // read as a number as they stand
  std::int64_t dates = 0;
  std::int64_t letters = 0;  // with at least one ASCII letter
  std::int64_t digits = 0;   // digits only
  std::int64_t bad = 0;      // only punctuation, a placeholder word, or a leading or trailing space
  std::int64_t money = 0;    // read as a number after money cleaning
  std::int64_t ip = 0;
  std::int64_t email = 0;
  std::int64_t uuid = 0;

  bool operator==(const Tally&) const = default;
};

inline constexpr std::size_t TALLY_ITEMS = 11;

// The first rows a column's kind is decided on.
inline constexpr std::string_view KIND_SAMPLE_ROWS = "50000";

enum class Anomaly { ip, email, uuid, number, date, text, none };

// The word the bad-value test takes for the kind: "ip", "email", "uuid", "number", "date", "text", "generic".
std::string_view kind_word(Anomaly kind);

// One column's quality row: rows, blank cells, bad values.
struct Quality {
  std::string col;
  std::uint64_t total = 0;
  std::uint64_t blank = 0;
  std::uint64_t bad = 0;

  bool operator==(const Quality&) const = default;
};

// {"col":…,"total":…,"blank":…,"bad":…}, keys in that order.
void write(json::Writer& w, const Quality& quality);
// The column_quality reply: the rows as one compact JSON array.
std::string quality_json(const std::vector<Quality>& rows);

// The column's eleven select items, in the order of Tally's fields.
std::array<std::string, TALLY_ITEMS> anomaly_parts(std::string_view col);

// The eleven counts of a result row at first .. first + 10.
Tally read_tally(const std::vector<std::optional<std::string>>& row, std::size_t first);

// One tally per column (at least one), in order; over the cells in one statement when they hold every column.
std::expected<std::vector<Tally>, Failure> tally_in(Connection& con, const std::vector<std::string>& cols,
                                                    std::string_view relation, const Cells* cells = nullptr);

// The kind the counts show, helped by hints in the column name (server_ip, email, guid).
Anomaly anomaly_kind(const Tally& tally, std::string_view col);

// The select item of one tally count over a column reference already quoted, `filled` standing for its non-blank
// condition.
std::string tally_item(std::int64_t Tally::*field, std::string_view ref, std::string_view filled);
// The strays of a column of that kind: of its non-blank values, those the kind does not fit (never below 0).
std::int64_t stray_count(Anomaly kind, const Tally& tally);
// Whether a share of the counts lies so near a threshold that the whole relation must decide the kind.
bool near_threshold(const Tally& tally);

// The kinds of the columns (at least one), in order, and the whole-relation tallies of the columns that were
// counted again because a share lay near a threshold (over cells that hold every column, all of them: the cells
// are the whole relation).
struct DecidedKinds {
  std::vector<Anomaly> kinds;
  std::map<std::string, Tally> recounted;
};
std::expected<DecidedKinds, Failure> decide_kinds(Connection& con, const std::vector<std::string>& cols,
                                                  std::string_view relation, const Cells* cells = nullptr);

// Per column, in order: its non-blank values and those that do not fit its kind; a name given again gets
// (name, 0, 0).
std::expected<std::vector<NumCount>, Failure> anomaly_counts_in(Connection& con, const std::vector<std::string>& cols,
                                                                std::string_view relation,
                                                                const Cells* cells = nullptr);

// The columns with a few strays among many fitting values (strays above 0, at most a fifth of the non-blank
// values), most strays first, then by name.
std::vector<NumCount> rogue_columns(const std::vector<NumCount>& counts);

// One quality row per column, in order.
std::expected<std::vector<Quality>, Failure> column_quality_in(Connection& con, const std::vector<std::string>& cols,
                                                               std::string_view relation);

}  // namespace zarnu::engine
