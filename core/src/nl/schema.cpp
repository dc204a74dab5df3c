/*
 * Matches loosely typed names and values against a file's columns and samples. Comparison works on
 * normalised text, and names that are not equal fall through to containment and then to a bounded
 * edit distance, with character masks ruling out most of the costly checks cheaply. Schema answers
 * single look-ups by building a temporary NameIndex or SampleIndex, while callers with many
 * look-ups build one index and keep it. Both indexes point into the schema they were built from,
 * so it must outlive them and stay unchanged. The file also words the column list for replies and
 * reads plain decimal numbers.
 */
#include "nl/schema.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::nl {

namespace {

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  // A code point takes at least one byte, so the byte count is enough room.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const text::Char c = text::decode(s, i);
    out.push_back(c.code);
    i += c.size;
  }
  return out;
}

std::size_t distance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  // Three rows of the table are all a transposition looks back at.
  const std::size_t m = b.size();
  // While row i is filled, one holds row i-1 and two holds row i-2. The swaps at the end of a pass
  // shift them along and hand the oldest back as scratch, which is sound because the next pass
  // overwrites all its cells.
  std::vector<std::size_t> two(m + 1), one(m + 1), row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) one[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t d = std::min({one[j] + 1, row[j - 1] + 1, one[j - 1] + cost});
      // Swapping two neighbours is one edit, so "ab" to "ba" costs 1 where two substitutions would
      // cost 2.
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d = std::min(d, two[j - 2] + 1);
      row[j] = d;
    }
    std::swap(two, one);
    std::swap(one, row);
  }
  return one[m];
}

// The same distance when it is at most limit, else limit + 1: only the cells within limit of the
// diagonal can stay under it, and a row wholly over it ends the count.
std::size_t distance_within(const std::vector<char32_t>& a, const std::vector<char32_t>& b, std::size_t limit) {
  const std::size_t over = limit + 1;
  const std::size_t m = b.size();
  const std::size_t gap = a.size() > m ? a.size() - m : m - a.size();
  // Closing a length difference takes at least that many insertions or deletions.
  if (gap > limit) return over;
  std::vector<std::size_t> two(m + 1, over), one(m + 1, over), row(m + 1, over);
  for (std::size_t j = 0; j <= std::min(m, limit); ++j) one[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The reused row still holds older values, and cells outside the band must read as over. Their
    // true distance is at least |i - j|, which is more than limit.
    std::fill(row.begin(), row.end(), over);
    // With limit 1, row 3 fills only columns 2 to 4.
    const std::size_t from = i > limit ? i - limit : 1;
    const std::size_t to = std::min(m, i + limit);
    if (i <= limit) row[0] = i;
    std::size_t least = row[0];
    for (std::size_t j = from; j <= to; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t d = std::min({one[j] + 1, row[j - 1] + 1, one[j - 1] + cost});
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d = std::min(d, two[j - 2] + 1);
      row[j] = std::min(d, over);
      least = std::min(least, row[j]);
    }
    // Stopping here is sound even though a transposition skips a row: the skipped row's cell at
    // (i-1, j-1) costs at most two[j - 2] + 1, so it would have been within limit as well.
    if (least > limit) return over;
    std::swap(two, one);
    std::swap(one, row);
  }
  return std::min(one[m], over);
}

// The characters a text holds, each as one of 64 bits; two characters may share a bit, so a bit set
// in one mask and not the other is a character certainly missing from the other text.
std::uint64_t mask_of(const std::vector<char32_t>& points) {
  std::uint64_t m = 0;
  // Codes 64 apart share a bit: "p" (112) and "0" (48) both set bit 48. Sharing can hide a
  // difference but never invent one.
  for (char32_t c : points) m |= std::uint64_t{1} << (c % 64);
  return m;
}

// A state column is named for US states or their codes, however it is spaced or cased.
bool state_column(std::string_view name) {
  // "US State", "us_state" and "US-STATE" all become "usstate".
  std::string squeezed;
  for (char c : name) {
    if (c == ' ' || c == '_' || c == '-') continue;
    squeezed.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return squeezed == "state" || squeezed == "usstate" || squeezed == "statecode" || squeezed == "usstatecode";
}

bool two_capitals(std::string_view s) {
  return s.size() == 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z';
}

}  // namespace

Schema Schema::make(std::vector<std::string> columns, NameSet numeric) {
  Schema s;
  s.columns = std::move(columns);
  s.numeric = std::move(numeric);
  return s;
}

// Moves the whole schema into the result, so calls chain on a temporary without copying; the
// object it was called on is left moved-from.
Schema Schema::with_values(SampleMap v) && {
  values = std::move(v);
  return std::move(*this);
}

Schema Schema::with_kinds(NameSet dates, NameSet money_cols) && {
  date_cols = std::move(dates);
  money = std::move(money_cols);
  return std::move(*this);
}

Schema Schema::with_stamps(NameSet s) && {
  stamps = std::move(s);
  return std::move(*this);
}

Schema Schema::with_ids(NameSet s) && {
  ids = std::move(s);
  return std::move(*this);
}

Schema Schema::with_mostly(NameSet s) && {
  mostly = std::move(s);
  return std::move(*this);
}

bool Schema::has(std::string_view name) const {
  return std::ranges::find(columns, name) != columns.end();
}

// norms_, points_ and masks_ run parallel to the columns: entry k of each describes column k.
NameIndex::NameIndex(const Schema& schema) : columns_(&schema.columns) {
  norms_.reserve(columns_->size());
  points_.reserve(columns_->size());
  masks_.reserve(columns_->size());
  for (const auto& c : *columns_) {
    norms_.push_back(norm(c));
    points_.push_back(code_points(norms_.back()));
    masks_.push_back(mask_of(points_.back()));
  }
}

std::optional<std::string> NameIndex::exact(std::string_view text) const {
  return exact_norm(norm(text));
}

std::optional<std::string> NameIndex::exact_norm(const std::string& q) const {
  // A name of punctuation alone normalises to nothing, and without this test it would match any
  // column that does the same.
  if (q.empty()) return std::nullopt;
  for (std::size_t k = 0; k < norms_.size(); ++k)
    if (norms_[k] == q) return (*columns_)[k];
  return std::nullopt;
}

std::optional<std::string> NameIndex::resolve(std::string_view text) const {
  const std::string q = norm(text);
  if (q.empty()) return std::nullopt;
  if (auto hit = exact_norm(q)) return hit;
  // Sizes here are bytes of the normalised text. Shorter texts would turn up inside too many
  // names.
  if (q.size() < 3) return std::nullopt;

  // Containment either way: the shortest name, then the earliest. A text inside another holds
  // none of its characters that the other lacks, which the masks tell without a search.
  const auto qc = code_points(q);
  const std::uint64_t qm = mask_of(qc);
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < norms_.size(); ++k) {
    const std::string& n = norms_[k];
    if (n.size() < 3) continue;
    const bool q_in_n = (qm & ~masks_[k]) == 0 && n.size() >= q.size() && n.find(q) != std::string::npos;
    const bool n_in_q = !q_in_n && (masks_[k] & ~qm) == 0 && q.size() >= n.size() && q.find(n) != std::string::npos;
    if (!q_in_n && !n_in_q) continue;
    // For "date", the columns "Order Date Shipped" and "Order Date" both contain it, and the
    // shorter "orderdate" wins. The strict comparison keeps the earlier column on equal length.
    if (!best || n.size() < norms_[*best].size()) best = k;
  }
  if (best) return (*columns_)[*best];
  if (q.size() < 4) return std::nullopt;

  // Distance: the closest, then the earliest.
  std::size_t best_d = 0;
  // best is still empty here, since a containment match has already returned.
  for (std::size_t k = 0; k < norms_.size(); ++k) {
    const std::string& n = norms_[k];
    if (n.size() < 4) continue;
    // Two edits are allowed only when both texts are longer than 6 bytes: "amuont" finds "amount"
    // with its single transposition, but a six-letter name two edits away is refused.
    const std::size_t limit = n.size() > 6 && q.size() > 6 ? 2 : 1;
    const auto& nc = points_[k];
    // The length difference alone is a lower bound of the distance.
    const std::size_t gap = qc.size() > nc.size() ? qc.size() - nc.size() : nc.size() - qc.size();
    if (gap > limit) continue;
    // Each character one text has and the other lacks takes an edit of its own.
    const auto missing =
        static_cast<std::size_t>(std::max(std::popcount(qm & ~masks_[k]), std::popcount(masks_[k] & ~qm)));
    // The larger count is used, not the sum, because one substitution can remove a character and
    // bring in another.
    if (missing > limit) continue;
    const std::size_t d = distance_within(qc, nc, limit);
    if (d > limit) continue;
    if (!best || d < best_d) {
      best = k;
      best_d = d;
    }
  }
  if (best) return (*columns_)[*best];
  return std::nullopt;
}

std::optional<std::string> Schema::exact(std::string_view text) const {
  const std::string q = norm(text);
  if (q.empty()) return std::nullopt;
  for (const auto& c : columns)
    if (norm(c) == q) return c;
  return std::nullopt;
}

std::optional<std::string> Schema::resolve(std::string_view text) const {
  return NameIndex(*this).resolve(text);
}

SampleIndex::SampleIndex(const Schema& schema) {
  // The map's order of columns is unspecified, but it cannot change an answer: holding gives none
  // as soon as two columns match.
  for (const auto& [column, samples] : schema.values)
    for (const auto& s : samples) by_norm_[norm(s)].push_back({&column, &s});
}

std::optional<Holding> SampleIndex::holding(std::string_view text) const {
  const std::string q = norm(text);
  if (q.size() < 2) return std::nullopt;
  const auto hits = by_norm_.find(q);
  if (hits == by_norm_.end()) return std::nullopt;
  const bool codes_only = q.size() == 2;
  std::optional<Holding> found;
  for (const Sample& hit : hits->second) {
    // Skipped hits must not count towards ambiguity, so this test comes first. "tx" finds "TX" in
    // a "State" column, but neither "Tx" there nor "TX" in a "Size" column.
    if (codes_only && (!state_column(*hit.column) || !two_capitals(*hit.value))) continue;
    // A second column holding the value makes it ambiguous, whichever column came first.
    if (found && found->column != *hit.column) return std::nullopt;
    found = Holding{*hit.column, *hit.value};
  }
  return found;
}

std::optional<Holding> Schema::column_holding(std::string_view text) const {
  // The result owns copies of both strings, so it outlives the temporary index.
  return SampleIndex(*this).holding(text);
}

bool Schema::measurable(std::string_view name) const {
  const std::string key(name);
  return numeric.contains(key) || money.contains(key) || mostly.contains(key);
}

std::vector<std::string> Schema::numeric_cols() const {
  // Walking the columns gives display order and drops names in the set that are not columns.
  std::vector<std::string> out;
  for (const auto& c : columns)
    if (numeric.contains(c)) out.push_back(c);
  return out;
}

std::vector<std::string> Schema::measurable_cols() const {
  std::vector<std::string> out;
  for (const auto& c : columns)
    if (measurable(c)) out.push_back(c);
  return out;
}

std::string norm(std::string_view text) {
  return text::normalise(text);
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  return distance(code_points(a), code_points(b));
}

std::string column_list(const Schema& schema) {
  std::string joined;
  // Ten columns give the first eight and then ", and 2 more"; with exactly eight nothing is added.
  const std::size_t shown = std::min<std::size_t>(schema.columns.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) joined += ", ";
    joined += schema.columns[i];
  }
  if (schema.columns.size() <= 8) return joined;
  return joined + ", and " + std::to_string(schema.columns.size() - 8) + " more";
}

std::string no_such_column(std::string_view name, const Schema& schema) {
  return "This file has no \"" + std::string(name) +
         "\" column, so I have not changed anything. The columns are: " + column_list(schema) + ".";
}

std::optional<double> read_number(std::string_view text) {
  std::size_t i = 0;
  // Advances i past a run of digits and returns how many there were.
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the point count together, so ".5" and "5." pass while "." and a lone
  // sign do not. It also ensures that text is not empty when front() is called below.
  if (mantissa == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // from_chars takes no leading plus; the grammar above is the only gate.
  const std::string_view body = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // Numbers too large for a double, such as "1e999", match the grammar but fail here.
  if (ec != std::errc{} || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace zarnu::nl
