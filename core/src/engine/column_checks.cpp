#include "engine/column_checks.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "engine/anomalies.hpp"
#include "engine/counts.hpp"
#include "engine/sql_template.hpp"

namespace zarnu::engine {
namespace {

// The counts over a column's non-blank values that the two answers read.
enum Count : std::size_t {
  FILLED,
  NOT_NUMBER,     // not read as a number as they stand
  NOT_SAFE,       // fail safe_number_pred
  NOT_DATE,       // fail date_pred
  NOT_TIME,       // fail time_of_day_pred
  MONEY_NUMBER,   // pass money_number_pred
  CURRENCY,       // pass currency_mark_pred
  LETTERS,
  DIGITS,
  BAD,
  MONEY,
  IP,
  EMAIL,
  UUID,
  COUNTS
};

// The tally's own counts, each with its field; numbers and dates are FILLED less NOT_NUMBER and NOT_DATE.
constexpr std::array<std::pair<Count, std::int64_t Tally::*>, 7> TALLY_COUNTS = {{{LETTERS, &Tally::letters},
                                                                                   {DIGITS, &Tally::digits},
                                                                                   {BAD, &Tally::bad},
                                                                                   {MONEY, &Tally::money},
                                                                                   {IP, &Tally::ip},
                                                                                   {EMAIL, &Tally::email},
                                                                                   {UUID, &Tally::uuid}}};

// The select item of a count over the column reference q, whose non-blank condition is b and plain number
// reading d.
std::string item(Count count, std::string_view q, std::string_view b, std::string_view d) {
  const auto passing = [&](const std::string& pred) { return fill_in("count(*) FILTER (WHERE {} AND ({}))", {b, pred}); };
  // As the probes word it: a value that does not pass.
  const auto failing = [&](const std::string& pred) {
    return fill_in("count(*) FILTER (WHERE {} AND NOT ({}))", {b, pred});
  };
  switch (count) {
    case FILLED:
      return fill_in("count(*) FILTER (WHERE {})", {b});
    case NOT_NUMBER:
      return fill_in("count(*) FILTER (WHERE {} AND {} IS NULL)", {b, d});
    case NOT_SAFE:
      return failing(safe_number_pred(q));
    case NOT_DATE:
      return failing(date_pred(q));
    case NOT_TIME:
      return failing(time_of_day_pred(q));
    case MONEY_NUMBER:
      return passing(money_number_pred_read(q, d));
    case CURRENCY:
      return passing(currency_mark_pred(q));
    default:
      break;
  }
  const auto* field = std::ranges::find(TALLY_COUNTS, count, &std::pair<Count, std::int64_t Tally::*>::first);
  return tally_item(field->second, q, b);
}

// One column's counts: those counted so far.
using Known = std::array<std::optional<std::int64_t>, COUNTS>;

// Reads a column's counts, noting each one read: a plan reads the first rows' counts as a guess of the whole's,
// and an answer that reads a count not at hand is not ready.
class Reading {
 public:
  explicit Reading(const Known& known) : known_(known) {}
  std::optional<std::int64_t> operator()(Count count) {
    read_.insert(count);
    if (!known_[count]) ready_ = false;
    return known_[count];
  }
  bool ready() const { return ready_; }
  const std::set<Count>& read() const { return read_; }

 private:
  const Known& known_;
  std::set<Count> read_;
  bool ready_ = true;
};

// The sets of ColumnKinds one column falls in.
struct Sets {
  bool number = false, date = false, timestamp = false, money = false, id = false, mostly = false;
};

// column_kinds_in's decision for one column over counts of the whole relation, the first rows' counts `first`
// settling what they can: a value there that is no date, no date-time or bears a currency mark is one in the
// whole too. Empty while a count it reads is not at hand.
std::optional<Sets> kind_sets(std::string_view col, Reading& whole, const Known& first) {
  Sets sets;
  const auto filled = whole(FILLED), not_number = whole(NOT_NUMBER);
  if (!filled || !not_number) return std::nullopt;
  if (*filled == 0) return sets;
  sets.id = looks_like_identifier(col);
  if (*not_number == 0) {
    if (sets.id) return sets;
    const auto unsafe = whole(NOT_SAFE);
    if (!unsafe) return std::nullopt;
    sets.number = *unsafe == 0;
    return sets;
  }
  if (sets.id) return sets;
  sets.mostly = *filled >= 5 * *not_number;
  if (first[NOT_DATE] == 0) {
    const auto not_date = whole(NOT_DATE);
    if (!not_date) return std::nullopt;
    sets.date = *not_date == 0;
  }
  if (sets.date) {
    if (first[NOT_TIME] == 0) {
      const auto not_time = whole(NOT_TIME);
      if (!not_time) return std::nullopt;
      sets.timestamp = *not_time == 0;
    }
    return sets;
  }
  const auto money_number = whole(MONEY_NUMBER);
  if (!money_number) return std::nullopt;
  if (5 * *money_number < 4 * *filled) return sets;
  sets.money = first[CURRENCY] > 0;
  if (!sets.money) {
    const auto marks = whole(CURRENCY);
    if (!marks) return std::nullopt;
    sets.money = *marks > 0;
  }
  return sets;
}

// The tally of the counts read; those not read stay 0.
Tally tally_of(std::int64_t rows, Reading& counts, const std::vector<Count>& wanted) {
  Known got{};
  for (Count count : wanted) got[count] = counts(count);
  Tally t;
  t.rows = rows;
  t.filled = got[FILLED].value_or(0);
  if (got[NOT_NUMBER]) t.numbers = t.filled - *got[NOT_NUMBER];
  if (got[NOT_DATE]) t.dates = t.filled - *got[NOT_DATE];
  for (const auto& [count, field] : TALLY_COUNTS) t.*field = got[count].value_or(0);
  return t;
}

const std::vector<Count> WHOLE_TALLY = {FILLED, NOT_NUMBER, NOT_DATE, LETTERS, DIGITS, BAD, MONEY, IP, EMAIL, UUID};

// anomaly_counts_in's kind for one column, from the first rows' tally, or from the whole's when a share lies near
// a threshold, and its strays over the whole relation. A number column's money reading matters only when some
// value is no plain number: the larger of the two counts is then the fitting values. Empty while a count it reads
// is not at hand.
std::optional<NumCount> strays_in(const std::string& col, std::int64_t rows, Reading& whole, std::int64_t first_rows,
                                  const Known& first) {
  Reading sample(first);
  const Tally first_tally = tally_of(first_rows, sample, WHOLE_TALLY);
  Anomaly kind = anomaly_kind(first_tally, col);
  Tally t;
  if (near_threshold(first_tally)) {
    t = tally_of(rows, whole, WHOLE_TALLY);
    if (!whole.ready()) return std::nullopt;
    kind = anomaly_kind(t, col);
  } else {
    std::vector<Count> wanted = {FILLED};
    switch (kind) {
      case Anomaly::ip:
        wanted.push_back(IP);
        break;
      case Anomaly::email:
        wanted.push_back(EMAIL);
        break;
      case Anomaly::uuid:
        wanted.push_back(UUID);
        break;
      case Anomaly::number:
        wanted.push_back(NOT_NUMBER);
        if (const auto not_number = whole(NOT_NUMBER); not_number && *not_number > 0) wanted.push_back(MONEY);
        break;
      case Anomaly::date:
        wanted.push_back(NOT_DATE);
        break;
      case Anomaly::text:
        wanted.insert(wanted.end(), {DIGITS, BAD});
        break;
      case Anomaly::none:
        wanted.push_back(BAD);
        break;
    }
    t = tally_of(rows, whole, wanted);
    if (!whole.ready()) return std::nullopt;
  }
  const std::int64_t strays = stray_count(kind, t);
  return NumCount{col, static_cast<std::uint64_t>(std::max<std::int64_t>(t.filled, 0)),
                  static_cast<std::uint64_t>(strays)};
}

// Whether at least 80 percent of the first rows' non-blank values read as a number, plainly or as money.
bool reads_as_money(const Known& first) {
  const std::int64_t filled = first[FILLED].value_or(0);
  const std::int64_t number = std::max(filled - first[NOT_NUMBER].value_or(filled), first[MONEY].value_or(0));
  return filled > 0 && 5 * number >= 4 * filled;
}

// Each distinct column once, with what it is asked for.
struct Column {
  std::string name;
  bool kinds = false, strays = false;
  Known first{}, whole{};
};

// One pass: the wanted counts of each column over the relation, a statement per batch of columns, the first
// statement's first item counting the rows. Each statement reads its columns through a projection that renames
// them and works out once what several counts read: the non-blank test, and the plain number reading (a failing
// cast is most of what a count of a text column costs).
std::expected<void, Failure> count_pass(Connection& con, std::string_view relation, std::vector<Column>& columns,
                                        const std::vector<std::set<Count>>& wanted, bool into_first,
                                        std::int64_t& rows) {
  std::vector<std::size_t> members;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (!wanted[i].empty()) members.push_back(i);
  bool rows_counted = false;
  for (std::size_t start = 0; start < members.size() || !rows_counted; start += COLUMNS_PER_COUNT) {
    const std::size_t end = std::min(members.size(), start + COLUMNS_PER_COUNT);
    std::vector<std::string> items;
    std::string projection;
    const bool with_rows = !rows_counted;
    if (with_rows) items.emplace_back("count(*)");
    for (std::size_t k = start; k < end; ++k) {
      const std::set<Count>& counts = wanted[members[k]];
      const std::string col = quote_ident(columns[members[k]].name);
      const std::string q = quote_ident("v" + std::to_string(k - start));
      const std::string b = quote_ident("b" + std::to_string(k - start));
      const std::string d = quote_ident("d" + std::to_string(k - start));
      projection += fill_in("{}{} AS {}, {} AS {}", {projection.empty() ? "" : ", ", col, q, non_blank(col), b});
      if (counts.contains(NOT_NUMBER) || counts.contains(MONEY_NUMBER))
        projection += fill_in(", CASE WHEN {} THEN TRY_CAST({} AS DOUBLE) END AS {}", {non_blank(col), col, d});
      for (Count count : counts) items.push_back(item(count, q, b, d));
    }
    auto counts = count_row(con, items,
                            projection.empty() ? std::string(relation)
                                               : fill_in("(SELECT {} FROM {})", {projection, relation}));
    if (!counts) return std::unexpected(std::move(counts.error()));
    std::size_t at = 0;
    if (with_rows) rows = (*counts)[at++], rows_counted = true;
    for (std::size_t k = start; k < end; ++k) {
      Known& known = into_first ? columns[members[k]].first : columns[members[k]].whole;
      for (Count count : wanted[members[k]]) known[count] = (*counts)[at++];
    }
    if (end == members.size()) break;
  }
  return {};
}

}  // namespace

std::expected<ColumnChecks, Failure> column_checks_in(Connection& con, const std::vector<std::string>& kinds_of,
                                                      const std::vector<std::string>& strays_of,
                                                      std::string_view relation) {
  ColumnChecks out;
  std::vector<Column> columns;
  auto column = [&](const std::string& name) -> Column& {
    auto found = std::ranges::find(columns, name, &Column::name);
    if (found != columns.end()) return *found;
    return columns.emplace_back(Column{.name = name});
  };
  for (const std::string& name : kinds_of) column(name).kinds = true;
  for (const std::string& name : strays_of) column(name).strays = true;
  if (columns.empty()) return out;

  // The first rows: the tally a column's stray kind is decided on, and the values that settle a kind early. A
  // count they lack is counted on the whole as the plan below reads it.
  std::vector<std::set<Count>> wanted(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    wanted[i] = {FILLED, NOT_NUMBER, NOT_DATE, MONEY};
    if (columns[i].kinds) wanted[i].insert({NOT_TIME, CURRENCY});
    if (columns[i].strays) wanted[i].insert({LETTERS, DIGITS, BAD, IP, EMAIL, UUID});
  }
  std::int64_t first_rows = 0, rows = 0;
  if (auto done = count_pass(con, fill_in("(SELECT * FROM {} LIMIT {})", {relation, KIND_SAMPLE_ROWS}), columns,
                             wanted, true, first_rows);
      !done)
    return std::unexpected(std::move(done.error()));

  // What each answer reads: first as the first rows foretell it, then whatever the whole's counts read besides.
  auto reads = [&](Column& col, const Known& counts) {
    Reading reading(counts);
    if (col.kinds) (void)kind_sets(col.name, reading, col.first);
    if (col.strays) (void)strays_in(col.name, rows, reading, first_rows, col.first);
    std::set<Count> missing;
    for (Count count : reading.read())
      if (!col.whole[count]) missing.insert(count);
    // Currency marks matter once a column reads as money: counted in the same pass when its first rows read so.
    if (col.kinds && missing.contains(MONEY_NUMBER) && col.first[CURRENCY] == 0 && reads_as_money(col.first))
      missing.insert(CURRENCY);
    return missing;
  };
  for (std::size_t i = 0; i < columns.size(); ++i) wanted[i] = reads(columns[i], columns[i].first);
  for (bool first_pass = true;; first_pass = false) {
    const bool any = std::ranges::any_of(wanted, [](const auto& counts) { return !counts.empty(); });
    if (!any && !first_pass) break;
    std::int64_t counted_rows = 0;
    if (auto done = count_pass(con, relation, columns, wanted, false, counted_rows); !done)
      return std::unexpected(std::move(done.error()));
    if (first_pass) rows = counted_rows;
    for (std::size_t i = 0; i < columns.size(); ++i) wanted[i] = reads(columns[i], columns[i].whole);
  }

  for (Column& col : columns) {
    if (!col.kinds) continue;
    Reading reading(col.whole);
    const Sets sets = *kind_sets(col.name, reading, col.first);
    if (sets.number) out.kinds.number_cols.insert(col.name);
    if (sets.date) out.kinds.date_cols.insert(col.name);
    if (sets.timestamp) out.kinds.timestamp_cols.insert(col.name);
    if (sets.money) out.kinds.money_cols.insert(col.name);
    if (sets.id) out.kinds.id_cols.insert(col.name);
    if (sets.mostly) out.kinds.mostly_cols.insert(col.name);
  }
  // A name given again gets (name, 0, 0), as the stray counts give it.
  std::set<std::string_view> seen;
  for (const std::string& name : strays_of) {
    if (!seen.insert(name).second) {
      out.strays.push_back({name, 0, 0});
      continue;
    }
    Column& col = column(name);
    Reading reading(col.whole);
    out.strays.push_back(*strays_in(col.name, rows, reading, first_rows, col.first));
  }
  return out;
}

}  // namespace zarnu::engine
