/*
 * Builds SQL count statements that sort columns into kinds by the share of values matching each
 * pattern, then counts the values that do not fit. The PARTS table ties each select item to its
 * Tally field, and both the building and the reading of a full tally follow its order.
 * decide_kinds settles the kinds first, from the cells or from a sample with a recount for close
 * calls; anomaly_counts_in and column_quality_in then base their whole-relation counts on those
 * kinds. A failed statement is passed up at once.
 */
#include "engine/anomalies.hpp"

#include <algorithm>
#include <set>

#include "engine/bad_value.hpp"
#include "engine/cells.hpp"
#include "engine/counts.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "text/case.hpp"

namespace zarnu::engine {
namespace {

// One count of a tally: where it goes and its select item, in which {q} is the column reference, {b} its
// non-blank condition and {m} its money reading. The order is the order of the items in a statement.
struct Part {
  std::int64_t Tally::*field;
  std::string_view item;
};

// Results are read back by position, so a new item needs its Tally field here and a matching
// TALLY_ITEMS. The escaped question marks keep the placeholder text from forming a trigraph.
constexpr std::array<Part, TALLY_ITEMS> PARTS = {{
    {&Tally::rows, "count(*)"},
    {&Tally::filled, "count(*) FILTER (WHERE {b})"},
    {&Tally::numbers, "count(*) FILTER (WHERE {b} AND TRY_CAST({q} AS DOUBLE) IS NOT NULL)"},
    {&Tally::dates, "count(*) FILTER (WHERE {b} AND TRY_CAST({q} AS TIMESTAMP) IS NOT NULL)"},
    {&Tally::letters, "count(*) FILTER (WHERE {b} AND regexp_matches({q}, '[a-zA-Z]'))"},
    {&Tally::digits, "count(*) FILTER (WHERE {b} AND regexp_matches({q}, '^[0-9]+$'))"},
    {&Tally::bad,
     "count(*) FILTER (WHERE {b} AND (regexp_matches({q}, '^[^a-zA-Z0-9]+$') OR lower({q}) IN ('n/a', 'na', "
     "'null', 'none', 'tbd', 'undefined', '?\?\?', '---', '###') OR {q} <> trim({q})))"},
    {&Tally::money, "count(*) FILTER (WHERE {b} AND {m} <> '' AND TRY_CAST({m} AS DOUBLE) IS NOT NULL)"},
    {&Tally::ip,
     R"(count(*) FILTER (WHERE {b} AND (regexp_matches({q}, '^((25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])$') OR (regexp_matches({q}, '^[0-9a-fA-F:]{2,39}$') AND regexp_matches({q}, ':') AND NOT regexp_matches({q}, ':::')))))"},
    {&Tally::email,
     R"(count(*) FILTER (WHERE {b} AND regexp_matches({q}, '^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$')))"},
    {&Tally::uuid,
     "count(*) FILTER (WHERE {b} AND regexp_matches({q}, "
     "'^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'))"},
}};

// The column's texts that the items name.
struct Names {
  // b and m are built from q, and members are initialised in declaration order, so q must stay
  // first. The bool in the second constructor only tells it apart from the one that quotes a
  // column name.
  std::string q, b, m;
  explicit Names(std::string_view col) : Names(quote_ident(col), true) {}
  // From a reference already quoted.
  Names(std::string ref, bool) : q(std::move(ref)), b(non_blank(q)), m(money_sql(q)) {}
};

std::string item_for(const Part& part, const Names& names);

// Every tally item over the cells, one grouped statement: a tally per column, in order.
std::expected<std::vector<Tally>, Failure> tally_cells(Connection& con, const std::vector<std::string>& cols,
                                                       const Cells& cells) {
  const Names names(std::string(CELL_VALUE), true);
  std::vector<std::string> items;
  for (const Part& part : PARTS) items.push_back(item_for(part, names));
  auto counts = cells.count(con, cols, items);
  if (!counts) return std::unexpected(std::move(counts.error()));
  std::vector<Tally> out(cols.size());
  for (std::size_t i = 0; i < cols.size(); ++i)
    for (std::size_t k = 0; k < TALLY_ITEMS; ++k) out[i].*PARTS[k].field = (*counts)[i][k];
  return out;
}

std::string item_for(const Part& part, const Names& names) {
  std::string out;
  const std::string_view t = part.item;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Only {q}, {b} and {m} are replaced; regex braces such as {3} and {2,39} are copied as they
    // stand. Inserted text is not scanned again, so a column named {q} cannot disturb the result.
    if (t[i] == '{' && i + 2 < t.size() && t[i + 2] == '}') {
      const char key = t[i + 1];
      if (key == 'q' || key == 'b' || key == 'm') {
        out += key == 'q' ? names.q : key == 'b' ? names.b : names.m;
        i += 2;
        continue;
      }
    }
    out.push_back(t[i]);
  }
  return out;
}

const Part& part_of(std::int64_t Tally::*field) {
  // The result is used without an end check, so the field must be in PARTS, as all eleven Tally
  // fields are.
  return *std::ranges::find(PARTS, field, &Part::field);
}

// The counts beyond rows and non-blank that the strays of a kind need, in statement order.
std::vector<std::int64_t Tally::*> stray_fields(Anomaly kind) {
  // Each case must list what stray_count reads for that kind. A count left out would stay 0 in the
  // caller's Tally: without numbers and money, all the filled values would pass for strays.
  switch (kind) {
    case Anomaly::ip:
      return {&Tally::ip};
    case Anomaly::email:
      return {&Tally::email};
    case Anomaly::uuid:
      return {&Tally::uuid};
    case Anomaly::number:
      return {&Tally::numbers, &Tally::money};
    case Anomaly::date:
      return {&Tally::dates};
    case Anomaly::text:
      return {&Tally::digits, &Tally::bad};
    case Anomaly::none:
      return {&Tally::bad};
  }
  return {};
}

// At least 95 percent of the rows are filled.
bool nearly_full(const Tally& t) {
  // Whole numbers avoid rounding: 95 of 100 rows gives 1900 >= 1900 and passes, 94 gives 1880 and
  // does not.
  return 20 * t.filled >= 19 * t.rows;
}

}  // namespace

std::int64_t stray_count(Anomaly kind, const Tally& t) {
  std::int64_t strays = 0;
  switch (kind) {
    case Anomaly::ip:
      strays = t.filled - t.ip;
      break;
    case Anomaly::email:
      strays = t.filled - t.email;
      break;
    case Anomaly::uuid:
      strays = t.filled - t.uuid;
      break;
    case Anomaly::date:
      strays = t.filled - t.dates;
      break;
    case Anomaly::number:
      // The same value can be in both counts, so the larger one is taken; a sum would count it
      // twice.
      strays = t.filled - std::max(t.numbers, t.money);
      break;
    case Anomaly::text:
      // Digits-only values and bad ones cannot overlap, so they add up. Blanks count as strays
      // only in a nearly full column: 100 rows, 96 filled, 2 digits and 1 bad give 2 + 1 + 4 = 7,
      // but with 90 filled only 3.
      strays = t.digits + t.bad + (nearly_full(t) ? t.rows - t.filled : 0);
      break;
    case Anomaly::none:
      strays = t.bad;
      break;
  }
  return std::max<std::int64_t>(strays, 0);
}

namespace {

// A share within 10 points of the threshold pct (percent of the non-blank values, in tens).
bool near(std::int64_t count, std::int64_t filled, std::int64_t tenths) {
  // Both sides are scaled by 10 to stay in integers. With 100 filled and tenths 7 the distance is
  // 100 at counts 60 and 80, which still counts as near, and 110 at 59, which does not.
  const std::int64_t distance = 10 * count - tenths * filled;
  return (distance < 0 ? -distance : distance) <= filled;
}

}  // namespace

bool near_threshold(const Tally& t) {
  // With nothing filled every distance would be 0 and so pass as near.
  if (t.filled <= 0) return false;
  for (std::int64_t count : {t.ip, t.email, t.uuid, t.numbers, t.money, t.dates})
    if (near(count, t.filled, 7)) return true;
  // IP and e-mail have a second threshold of one half for hinted names in anomaly_kind, and
  // letters decide there between text and none at one half.
  for (std::int64_t count : {t.ip, t.email, t.letters})
    if (near(count, t.filled, 5)) return true;
  return false;
}

namespace {

std::uint64_t unsigned_count(std::int64_t n) {
  // A negative count would wrap to a huge unsigned number, so it becomes 0.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

}  // namespace

std::string_view kind_word(Anomaly kind) {
  switch (kind) {
    case Anomaly::ip:
      return "ip";
    case Anomaly::email:
      return "email";
    case Anomaly::uuid:
      return "uuid";
    case Anomaly::number:
      return "number";
    case Anomaly::date:
      return "date";
    case Anomaly::text:
      return "text";
    case Anomaly::none:
      // bad_on has no case for this word, so it falls to its general test.
      return "generic";
  }
  return "generic";
}

void write(json::Writer& w, const Quality& quality) {
  w.begin_object()
      .member("col", quality.col)
      .member("total", quality.total)
      .member("blank", quality.blank)
      .member("bad", quality.bad)
      .end_object();
}

std::string quality_json(const std::vector<Quality>& rows) {
  json::Writer w;
  write(w, rows);
  return w.take();
}

std::array<std::string, TALLY_ITEMS> anomaly_parts(std::string_view col) {
  const Names names(col);
  std::array<std::string, TALLY_ITEMS> items;
  for (std::size_t i = 0; i < TALLY_ITEMS; ++i) items[i] = item_for(PARTS[i], names);
  return items;
}

std::string tally_item(std::int64_t Tally::*field, std::string_view ref, std::string_view filled) {
  Names names(std::string(ref), true);
  // The caller's condition replaces the one Names derived, while the money reading still comes
  // from ref.
  names.b = filled;
  return item_for(part_of(field), names);
}

Tally read_tally(const std::vector<std::optional<std::string>>& row, std::size_t first) {
  Tally tally;
  for (std::size_t i = 0; i < TALLY_ITEMS; ++i) tally.*PARTS[i].field = count_at(row, first + i);
  return tally;
}

std::expected<std::vector<Tally>, Failure> tally_in(Connection& con, const std::vector<std::string>& cols,
                                                    std::string_view relation, const Cells* cells) {
  if (cells && !cols.empty() && cells->holds(cols)) return tally_cells(con, cols, *cells);
  std::vector<Tally> out;
  out.reserve(cols.size());
  for (std::size_t first = 0; first < cols.size(); first += COLUMNS_PER_COUNT) {
    const std::size_t end = std::min(cols.size(), first + COLUMNS_PER_COUNT);
    std::vector<std::string> items;
    for (std::size_t i = first; i < end; ++i)
      for (std::string& item : anomaly_parts(cols[i])) items.push_back(std::move(item));
    auto counts = count_row(con, items, relation);
    if (!counts) return std::unexpected(std::move(counts.error()));
    for (std::size_t i = first; i < end; ++i) {
      Tally tally;
      // Each column owns TALLY_ITEMS consecutive counts: the second column of a batch starts at
      // 11, so its numbers count (k = 2) is at 13.
      for (std::size_t k = 0; k < TALLY_ITEMS; ++k) tally.*PARTS[k].field = (*counts)[(i - first) * TALLY_ITEMS + k];
      out.push_back(tally);
    }
  }
  return out;
}

Anomaly anomaly_kind(const Tally& t, std::string_view col) {
  const std::int64_t b = t.filled;
  if (b <= 0) return Anomaly::none;
  const std::string name = text::lower(col);
  // A hint matches anywhere in the lower-cased name, as in server_ip or HostName. It only lowers
  // the bar and never decides alone.
  const auto hint = [&](std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(words, [&](std::string_view word) { return name.find(word) != std::string::npos; });
  };
  const auto share = [&](std::int64_t count, std::int64_t tenths) { return 10 * count >= tenths * b; };
  // The order of the tests settles columns that fit several kinds: one at 70 percent for both
  // numbers and dates is a number. At b = 10 the 70 percent bar is met by 7 values, the hinted one
  // by 5.
  if (share(t.ip, 7) || (hint({"ip", "host", "addr"}) && share(t.ip, 5))) return Anomaly::ip;
  if (share(t.email, 7) || (hint({"email", "mail"}) && share(t.email, 5))) return Anomaly::email;
  if (share(t.uuid, 7) || (hint({"uuid", "guid"}) && t.uuid > 0)) return Anomaly::uuid;
  if (share(t.numbers, 7) || share(t.money, 7)) return Anomaly::number;
  if (share(t.dates, 7)) return Anomaly::date;
  // Reached when no pattern won; fewer than half the values with a letter means none, exactly half
  // means text.
  if (10 * t.letters < 5 * b) return Anomaly::none;
  return Anomaly::text;
}

std::expected<DecidedKinds, Failure> decide_kinds(Connection& con, const std::vector<std::string>& cols,
                                                  std::string_view relation, const Cells* cells) {
  // The cells hold no more rows than the sample: their tallies are the whole relation's.
  const bool whole_at_once = cells && !cols.empty() && cells->holds(cols);
  auto sample = whole_at_once ? tally_cells(con, cols, *cells)
                              : tally_in(con, cols, fill_in("(SELECT * FROM {} LIMIT {})", {relation, KIND_SAMPLE_ROWS}));
  if (!sample) return std::unexpected(std::move(sample.error()));
  DecidedKinds out;
  std::vector<std::string> again;
  std::vector<std::size_t> again_at;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    out.kinds.push_back(anomaly_kind((*sample)[i], cols[i]));
    if (whole_at_once) {
      out.recounted[cols[i]] = (*sample)[i];
      continue;
    }
    if (near_threshold((*sample)[i])) {
      again.push_back(cols[i]);
      again_at.push_back(i);
    }
  }
  if (again.empty()) return out;
  auto whole = tally_in(con, again, relation);
  if (!whole) return std::unexpected(std::move(whole.error()));
  // again_at leads from the position in the recount back to the column's place in cols, where the
  // sample's kind is overwritten.
  for (std::size_t k = 0; k < again.size(); ++k) {
    out.kinds[again_at[k]] = anomaly_kind((*whole)[k], again[k]);
    out.recounted[again[k]] = (*whole)[k];
  }
  return out;
}

std::expected<std::vector<NumCount>, Failure> anomaly_counts_in(Connection& con, const std::vector<std::string>& cols,
                                                                std::string_view relation, const Cells* cells) {
  if (cols.empty()) return std::vector<NumCount>{};
  auto decided = decide_kinds(con, cols, relation, cells);
  if (!decided) return std::unexpected(std::move(decided.error()));

  std::vector<NumCount> out;
  out.reserve(cols.size());
  std::vector<bool> counted(cols.size(), false);  // the first time a name is given
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    out.push_back({cols[i], 0, 0});
    counted[i] = seen.insert(cols[i]).second;
    // A repeated name keeps its 0, 0 entry; from here on counted marks the columns that still need
    // a statement.
    if (!counted[i]) continue;
    if (auto whole = decided->recounted.find(cols[i]); whole != decided->recounted.end()) {
      out[i].filled = unsigned_count(whole->second.filled);
      out[i].strays = unsigned_count(stray_count(decided->kinds[i], whole->second));
      counted[i] = false;  // already at hand
      continue;
    }
  }

  for (std::size_t first = 0; first < cols.size(); first += COLUMNS_PER_COUNT) {
    const std::size_t end = std::min(cols.size(), first + COLUMNS_PER_COUNT);
    std::vector<std::string> items;
    std::vector<std::size_t> members;
    for (std::size_t i = first; i < end; ++i) {
      if (!counted[i]) continue;
      members.push_back(i);
      const Names names(cols[i]);
      items.push_back(item_for(part_of(&Tally::rows), names));
      items.push_back(item_for(part_of(&Tally::filled), names));
      for (auto field : stray_fields(decided->kinds[i])) items.push_back(item_for(part_of(field), names));
    }
    // A batch of repeated or already tallied columns has no items to select, so no statement is
    // run.
    if (members.empty()) continue;
    auto counts = count_row(con, items, relation);
    if (!counts) return std::unexpected(std::move(counts.error()));
    // Columns take differing numbers of items, so a running index is used and must follow the
    // build order: a number column takes 4, and a date column after it starts at 4.
    std::size_t at = 0;
    for (std::size_t i : members) {
      Tally t;
      t.rows = (*counts)[at++];
      t.filled = (*counts)[at++];
      for (auto field : stray_fields(decided->kinds[i])) t.*field = (*counts)[at++];
      out[i].filled = unsigned_count(t.filled);
      out[i].strays = unsigned_count(stray_count(decided->kinds[i], t));
    }
  }
  return out;
}

std::vector<NumCount> rogue_columns(const std::vector<NumCount>& counts) {
  std::vector<NumCount> out;
  // With 20 filled, 4 strays pass (20 >= 20) and 5 do not (20 < 25); zero-stray entries, repeated
  // names among them, drop out.
  for (const NumCount& count : counts)
    if (count.strays > 0 && count.filled >= 5 * count.strays) out.push_back(count);
  std::ranges::stable_sort(out, [](const NumCount& a, const NumCount& b) {
    if (a.strays != b.strays) return a.strays > b.strays;
    return a.col < b.col;
  });
  return out;
}

std::expected<std::vector<Quality>, Failure> column_quality_in(Connection& con, const std::vector<std::string>& cols,
                                                               std::string_view relation) {
  if (cols.empty()) return std::vector<Quality>{};
  auto decided = decide_kinds(con, cols, relation);
  if (!decided) return std::unexpected(std::move(decided.error()));
  std::vector<Quality> out;
  out.reserve(cols.size());
  for (std::size_t first = 0; first < cols.size(); first += COLUMNS_PER_COUNT) {
    const std::size_t end = std::min(cols.size(), first + COLUMNS_PER_COUNT);
    std::vector<std::string> items;
    for (std::size_t i = first; i < end; ++i) {
      const Names names(cols[i]);
      items.push_back(item_for(part_of(&Tally::rows), names));
      items.push_back(item_for(part_of(&Tally::filled), names));
      items.push_back(fill_in("count(*) FILTER (WHERE {})", {bad_condition(cols[i], kind_word(decided->kinds[i]))}));
    }
    auto counts = count_row(con, items, relation);
    if (!counts) return std::unexpected(std::move(counts.error()));
    for (std::size_t i = first; i < end; ++i) {
      const std::int64_t a = (*counts)[3 * (i - first)], b = (*counts)[3 * (i - first) + 1],
                         x = (*counts)[3 * (i - first) + 2];
      Quality q{cols[i], unsigned_count(a), unsigned_count(a - b), unsigned_count(x)};
      // In a nearly full text column the blanks move into bad: 100 rows, 97 filled and 2 bad give
      // blank 0 and bad 2 + 100 - 97 = 5.
      if (decided->kinds[i] == Anomaly::text && 20 * b >= 19 * a) {
        q.blank = 0;
        q.bad = unsigned_count(x + a - b);
      }
      out.push_back(std::move(q));
    }
  }
  return out;
}

}  // namespace zarnu::engine
