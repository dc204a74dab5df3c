/*
 * Decides which columns of a relation can be treated as numbers, dates, timestamps, money or
 * identifiers by counting the non-blank values that meet or fail SQL conditions. The predicate
 * builders return SQL text, the probes wrap it in filtered counts, and one shared batching routine
 * runs those counts either on the relation itself or on a prepared table of cells. The final
 * decision works as a sieve: a first count splits the columns into plain numbers and mixed ones,
 * and each later probe sees only the columns that the earlier ones left to it.
 */
#include "engine/column_kinds.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "engine/counts.hpp"
#include "engine/cells.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "text/case.hpp"
#include "text/space.hpp"

namespace zarnu::engine {
namespace {

// The first rows a probe tries before it reads the whole relation.
constexpr std::string_view PROBE_SAMPLE = "2000";

std::string sample_of(std::string_view relation, std::string_view limit) {
  return fill_in("(SELECT * FROM {} LIMIT {})", {relation, limit});
}

// One statement per batch of columns: each column's items in turn, then each column's counts handed back with
// its position in cols.
template <class Items, class Take>
std::expected<void, Failure> count_batches(Connection& con, const std::vector<std::string>& cols,
                                           std::string_view relation, std::size_t per_column, Items items_of,
                                           Take take, const Cells* cells) {
  // With a cells table the items are written once, over the cell's text, and grouping by column
  // gives each column its own counts. The relation argument is not read on this path, so the cells
  // must have been built from that same relation.
  if (cells && cells->holds(cols)) {
    std::vector<std::string> items;
    items_of(std::string(CELL_VALUE), items);
    auto counts = cells->count(con, cols, items);
    if (!counts) return std::unexpected(std::move(counts.error()));
    for (std::size_t i = 0; i < cols.size(); ++i) take(i, std::span<const std::int64_t>((*counts)[i]));
    return {};
  }
  for (std::size_t first = 0; first < cols.size(); first += COLUMNS_PER_COUNT) {
    const std::size_t end = std::min(cols.size(), first + COLUMNS_PER_COUNT);
    std::vector<std::string> items;
    // The slicing below relies on items_of adding exactly per_column items for each column.
    items.reserve((end - first) * per_column);
    for (std::size_t i = first; i < end; ++i) items_of(quote_ident(cols[i]), items);
    auto counts = count_row(con, items, relation);
    if (!counts) return std::unexpected(std::move(counts.error()));
    // The counts lie flat, column after column: with two items per column, the third column of a
    // batch reads counts 4 and 5.
    for (std::size_t i = first; i < end; ++i)
      take(i, std::span<const std::int64_t>(*counts).subspan((i - first) * per_column, per_column));
  }
  return {};
}

std::vector<std::string> without(const std::vector<std::string>& cols, const std::set<std::string>& drop) {
  std::vector<std::string> out;
  for (const std::string& col : cols)
    if (!drop.contains(col)) out.push_back(col);
  return out;
}

// The leading-zero test: 007 or -05, but not 0, 0.5 or -0.25.
std::string leading_zero(std::string_view q) {
  return fill_in(
      "(starts_with({}, '0') AND length({}) > 1 AND substr({}, 2, 1) BETWEEN '0' AND '9') OR "
      "(starts_with({}, '-0') AND length({}) > 2 AND substr({}, 3, 1) BETWEEN '0' AND '9')",
      {q, q, q, q, q, q});
}

// Compared with the whole name, never a part of it, so "paid" is not taken for "id". The name is
// tried both with its underscores and without them, which is why "cardnumber" also covers
// "card_number".
constexpr std::array<std::string_view, 24> ID_WORDS = {
    "id",    "zip",    "ssn",     "fax",     "sku",      "upc",        "ean",        "vat",
    "pin",   "nhs",    "npi",     "nino",    "isbn",     "iban",       "card",       "phone",
    "swift", "mobile", "zipcode", "account", "postcode", "postalcode", "cardnumber", "accountnumber"};
constexpr std::array<std::string_view, 8> ID_SUFFIXES = {"_id",   "_no",  "_num", "_number",
                                                         "_code", "_key", "_ref", "_uuid"};

}  // namespace

// Refuses number texts that would not survive being turned into a DOUBLE: 007 would come back as
// 7, and a double is sure to keep only 15 significant digits. The length counts sign and point
// too, so a 16-character text fails whatever it holds.
std::string safe_number_pred(std::string_view q) {
  return fill_in("NOT ({}) AND length({}) <= 15", {leading_zero(q), q});
}

// A date without a time also casts to TIMESTAMP, as midnight, so this accepts both forms and
// time_of_day_pred tells them apart.
std::string date_pred(std::string_view q) {
  return fill_in("TRY_CAST({} AS TIMESTAMP) IS NOT NULL", {q});
}

// A plain 2024-01-31 is exactly 10 bytes, while 2024-01-31 08:00 is 16. The test looks at length
// alone, so it means something only for values that already pass date_pred.
std::string time_of_day_pred(std::string_view q) {
  return fill_in("strlen(trim({})) > 10", {q});
}

std::string money_number_pred(std::string_view q) {
  return money_number_pred_read(q, fill_in("TRY_CAST({} AS DOUBLE)", {q}));
}

// Takes the plain number reading as an SQL expression, so that a caller who has already worked out
// the cast can pass a reference to it instead of repeating it. The money reading is used only
// where that one is NULL, and a value starting with a plus sign is refused even if it reads as a
// number.
std::string money_number_pred_read(std::string_view q, std::string_view number) {
  const std::string reading = fill_in("coalesce({}, TRY_CAST({} AS DOUBLE))", {number, money_sql(q)});
  return fill_in("{} IS NOT NULL AND NOT starts_with(trim({}), '+')", {reading, q});
}

// A thousands comma counts as a mark as well as a symbol does: 1,234 passes without any sign, but
// 12,50 does not, as only two digits follow its comma.
std::string currency_mark_pred(std::string_view q) {
  return fill_in("regexp_matches({}, '[$£€¥]|[0-9],[0-9]{3}')", {q});
}

// Brings the name to one form before comparing: " Postal-Code" becomes "postal_code", and without
// underscores "postalcode", which is a listed word. "Order No" matches by its suffix "_no".
bool looks_like_identifier(std::string_view name) {
  std::string s = text::lower(text::trim_space(name));
  std::replace_if(
      s.begin(), s.end(), [](char ch) { return ch == ' ' || ch == '-'; }, '_');
  // Outer underscores go, so "_id" is compared as "id"; a name of nothing but underscores becomes
  // empty and matches nothing.
  const std::size_t start = s.find_first_not_of('_');
  s = start == std::string::npos ? std::string() : s.substr(start, s.find_last_not_of('_') - start + 1);
  std::string c = s;
  std::erase(c, '_');
  for (std::string_view word : ID_WORDS)
    if (s == word || c == word) return true;
  return std::ranges::any_of(ID_SUFFIXES, [&](std::string_view suffix) { return s.ends_with(suffix); });
}

// For each column, counts the non-blank values and, among them, the strays that do not cast to
// DOUBLE. Blank values enter neither count, so a wholly blank column gives 0 and 0.
std::expected<std::vector<NumCount>, Failure> numeric_counts_in(Connection& con, const std::vector<std::string>& cols,
                                                                std::string_view relation, const Cells* cells) {
  std::vector<NumCount> out(cols.size());
  auto done = count_batches(
      con, cols, relation, 2,
      [](const std::string& q, std::vector<std::string>& items) {
        const std::string nn = non_blank(q);
        items.push_back(fill_in("count(*) FILTER (WHERE {})", {nn}));
        items.push_back(fill_in("count(*) FILTER (WHERE {} AND TRY_CAST({} AS DOUBLE) IS NULL)", {nn, q}));
      },
      [&](std::size_t i, std::span<const std::int64_t> counts) {
        out[i] = {cols[i], static_cast<std::uint64_t>(counts[0]), static_cast<std::uint64_t>(counts[1])};
      },
      cells);
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// Keeps the columns, in their given order, whose count of matching non-blank values satisfies
// keep. The predicate is joined to the blank test by a bare AND, so one with an OR at its top
// level must come in brackets, as probe and probe_any give it.
std::expected<std::vector<std::string>, Failure> columns_where(Connection& con, std::string_view relation,
                                                               const std::vector<std::string>& cols,
                                                               const Predicate& pred,
                                                               const std::function<bool(std::int64_t)>& keep,
                                                               const Cells* cells) {
  std::vector<bool> kept(cols.size(), false);
  auto done = count_batches(
      con, cols, relation, 1,
      [&](const std::string& q, std::vector<std::string>& items) {
        items.push_back(fill_in("count(*) FILTER (WHERE {} AND {})", {non_blank(q), pred(q)}));
      },
      [&](std::size_t i, std::span<const std::int64_t> counts) { kept[i] = keep(counts[0]); }, cells);
  if (!done) return std::unexpected(std::move(done.error()));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (kept[i]) out.push_back(cols[i]);
  return out;
}

// Keeps the columns in which no non-blank value fails the predicate. It counts failures rather
// than passes, so a column with no values at all is kept too; column_kinds_in has set such columns
// aside beforehand.
std::expected<std::vector<std::string>, Failure> probe(Connection& con, std::string_view relation,
                                                       const std::vector<std::string>& cols, const Predicate& pred,
                                                       const Cells* cells) {
  if (cols.empty()) return std::vector<std::string>{};
  const Predicate fails = [&](std::string_view q) { return fill_in("NOT ({})", {pred(q)}); };
  const auto none_fail = [](std::int64_t count) { return count == 0; };
  // The sample only sets aside early what the whole would: the cells' one pass reads the whole at once.
  if (cells && cells->holds(cols)) return columns_where(con, relation, cols, fails, none_fail, cells);
  // A value that fails among the sampled rows fails in the whole as well, so dropping its column
  // here cannot change the answer. Passing the sample proves nothing yet, hence the second count
  // over the full relation for the columns left; if none are left, no statement runs.
  auto early = columns_where(con, sample_of(relation, PROBE_SAMPLE), cols, fails, none_fail);
  if (!early) return early;
  return columns_where(con, relation, *early, fails, none_fail);
}

std::expected<std::vector<std::string>, Failure> probe_any(Connection& con, std::string_view relation,
                                                           const std::vector<std::string>& cols,
                                                           const Predicate& pred, const Cells* cells) {
  const Predicate passes = [&](std::string_view q) { return fill_in("({})", {pred(q)}); };
  return columns_where(con, relation, cols, passes, [](std::int64_t count) { return count > 0; }, cells);
}

std::expected<std::vector<std::string>, Failure> probe_share(Connection& con, std::string_view relation,
                                                             const std::vector<std::string>& cols,
                                                             const Predicate& pred, const Cells* cells) {
  std::vector<bool> kept(cols.size(), false);
  auto done = count_batches(
      con, cols, relation, 2,
      [&](const std::string& q, std::vector<std::string>& items) {
        const std::string nn = non_blank(q);
        items.push_back(fill_in("count(*) FILTER (WHERE {})", {nn}));
        items.push_back(fill_in("count(*) FILTER (WHERE {} AND ({}))", {nn, pred(q)}));
      },
      [&](std::size_t i, std::span<const std::int64_t> counts) {
        const std::int64_t n = counts[0], m = counts[1];
        // At least 80 percent must pass, kept in whole numbers to avoid division: of 10 values, 8
        // give 40 >= 40 and stay, 7 give 35 and do not. A column without values is left out.
        kept[i] = n > 0 && 5 * m >= 4 * n;
      },
      cells);
  if (!done) return std::unexpected(std::move(done.error()));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (kept[i]) out.push_back(cols[i]);
  return out;
}

std::expected<ColumnKinds, Failure> column_kinds_in(Connection& con, const std::vector<std::string>& cols,
                                                    std::string_view relation, const Cells* cells) {
  ColumnKinds kinds;
  if (cols.empty()) return kinds;
  auto counts = numeric_counts_in(con, cols, relation, cells);
  if (!counts) return std::unexpected(std::move(counts.error()));

  std::vector<std::string> numbers, mixed;  // the names that do not look like identifiers
  for (const NumCount& count : *counts) {
    // A column with no values gets no kind, not even that of an identifier.
    if (count.filled == 0) continue;
    const bool id = looks_like_identifier(count.col);
    if (id) kinds.id_cols.insert(count.col);
    if (count.strays == 0) {
      if (!id) numbers.push_back(count.col);
      continue;
    }
    // An identifier-like name stops here whatever its values are, so such a column is never also a
    // number, date or money column.
    if (id) continue;
    mixed.push_back(count.col);
    // Up to one stray in five values is allowed: with 100 filled, 20 strays qualify and 21 do not.
    // The column stays in mixed, so it can still turn out to be money.
    if (count.filled >= 5 * count.strays) kinds.mostly_cols.insert(count.col);
  }

  // A column of numbers that fails here, for instance through one 007, gets no kind at all, since
  // the later probes look only at mixed.
  auto safe = probe(con, relation, numbers, safe_number_pred, cells);
  if (!safe) return std::unexpected(std::move(safe.error()));
  kinds.number_cols.insert(safe->begin(), safe->end());

  auto dates = probe(con, relation, mixed, date_pred, cells);
  if (!dates) return std::unexpected(std::move(dates.error()));
  kinds.date_cols.insert(dates->begin(), dates->end());
  // Only date columns are asked for a time, so each timestamp column is in date_cols as well.
  auto times = probe(con, relation, *dates, time_of_day_pred, cells);
  if (!times) return std::unexpected(std::move(times.error()));
  kinds.timestamp_cols.insert(times->begin(), times->end());

  // Dates are taken out first, so no column is both date and money. Reading as amounts is not
  // enough by itself: the next probe also wants at least one value with a currency mark or a
  // thousands comma.
  auto money_like = probe_share(con, relation, without(mixed, kinds.date_cols), money_number_pred, cells);
  if (!money_like) return std::unexpected(std::move(money_like.error()));
  auto money = probe_any(con, relation, *money_like, currency_mark_pred, cells);
  if (!money) return std::unexpected(std::move(money.error()));
  kinds.money_cols.insert(money->begin(), money->end());
  return kinds;
}

std::expected<ColumnKinds, Failure> column_kinds(Connection& con, const std::vector<std::string>& cols,
                                                 const Cells* cells) {
  return column_kinds_in(con, cols, "data", cells);
}

}  // namespace zarnu::engine
