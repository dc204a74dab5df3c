#include "engine/fill_value.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/connection.hpp"
#include "engine/sql_template.hpp"
#include "text/space.hpp"

namespace zarnu::engine {
namespace {

using Wide = __int128;

constexpr Wide WIDE_MAX = static_cast<Wide>((static_cast<unsigned __int128>(1) << 127) - 1);
constexpr Wide BIGINT_MAX = std::numeric_limits<std::int64_t>::max();

constexpr Wide pow10(int n) {
  Wide out = 1;
  while (n-- > 0) out *= 10;
  return out;
}
constexpr Wide DECIMAL_MAX = pow10(38) - 1;  // the largest unscaled value of DECIMAL(38, s)

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A signed number from its sign and digits (points skipped), or nothing when its size is above `most`.
std::optional<Wide> read_signed(std::string_view text, Wide most) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  Wide size = 0;
  for (char c : text) {
    if (c == '.') continue;
    if (!is_digit(c)) return std::nullopt;
    const int d = c - '0';
    if (size > (most - d) / 10) return std::nullopt;
    size = size * 10 + d;
  }
  return negative ? -size : size;
}

// Whether v + count * step stays at most `most`; v itself is within it in size.
bool stays_within(Wide v, std::uint64_t count, Wide step, Wide most) {
  if (step != 0 && static_cast<Wide>(count) > most / step) return false;
  const Wide reach = static_cast<Wide>(count) * step;
  // Counting up from a negative value only moves towards zero and then up to at most reach.
  return v < 0 || v <= most - reach;
}

bool finite_number(std::string_view t) {
  if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  return ec == std::errc() && end == t.data() + t.size() && std::isfinite(value);
}

}  // namespace

NumericAnchor numeric_anchor(std::string_view t) {
  if (!finite_number(t)) return {};
  const std::size_t s = (!t.empty() && t[0] == '-') ? 1 : 0;
  if (t.size() - s > 1 && t[s] == '0' && is_digit(t[s + 1])) return {};
  const auto point = t.find('.');
  if (point == std::string_view::npos) {
    if (std::all_of(t.begin() + s, t.end(), is_digit)) return {NumberKind::whole, 0};
    return {};
  }
  const std::string_view after = t.substr(point + 1);
  if (after.size() > 30 || !std::all_of(after.begin(), after.end(), is_digit)) return {};
  return {NumberKind::decimal, after.size()};
}

std::optional<TrailingNumber> split_trailing(std::string_view t) {
  std::size_t end = t.size();
  while (end > 0 && !is_digit(t[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::size_t start = end;
  while (start > 0 && is_digit(t[start - 1])) --start;
  TrailingNumber out;
  out.suffix = std::string(t.substr(end));
  out.number = std::string(t.substr(start, end - start));
  if (start > 0 && t[start - 1] == '-') {
    --start;
    out.number.insert(0, 1, '-');
  }
  out.prefix = std::string(t.substr(0, start));
  return out;
}

bool fill_counts(std::string_view value, std::uint64_t count) {
  const std::string_view v = text::trim_space(value);
  if (v.empty()) return false;
  const NumericAnchor anchor = numeric_anchor(v);
  if (anchor.kind == NumberKind::whole) {
    const auto n = read_signed(v, WIDE_MAX);
    return n && stays_within(*n, count, 1, WIDE_MAX);
  }
  if (anchor.kind == NumberKind::decimal) {
    const auto n = read_signed(v, DECIMAL_MAX);
    return n && stays_within(*n, count, pow10(static_cast<int>(anchor.scale)), DECIMAL_MAX);
  }
  const auto trailing = split_trailing(value);
  if (!trailing) return false;
  const auto n = read_signed(trailing->number, BIGINT_MAX);
  return n && stays_within(*n, count, 1, BIGINT_MAX);
}

std::string fill_value_sql(std::string_view value, std::string_view mode, std::string_view k, std::uint64_t count) {
  if (mode != "increment" || !fill_counts(value, count)) return quote_literal(value);
  const std::string_view v = text::trim_space(value);
  const NumericAnchor anchor = numeric_anchor(v);
  if (anchor.kind == NumberKind::whole)
    return fill_in("CAST(CAST({} AS HUGEINT) + {} AS VARCHAR)", {quote_literal(v), k});
  if (anchor.kind == NumberKind::decimal) {
    return fill_in("CAST(CAST({} AS DECIMAL(38,{})) + {} AS VARCHAR)",
                   {quote_literal(v), std::to_string(anchor.scale), k});
  }
  const TrailingNumber t = *split_trailing(value);
  const std::string n = fill_in("(CAST({} AS BIGINT) + {})", {quote_literal(t.number), k});
  const std::string a = fill_in("CAST(abs({}) AS VARCHAR)", {n});
  const std::string w = std::to_string(t.number.size() - (t.number[0] == '-' ? 1 : 0));
  return fill_in(
      "{} || CASE WHEN {} < 0 THEN '-' ELSE '' END || CASE WHEN length({}) < {} THEN lpad({}, {}, '0') ELSE {} END "
      "|| {}",
      {quote_literal(t.prefix), n, a, w, a, w, a, quote_literal(t.suffix)});
}

namespace {

// Runs of consecutive ids as they are added, each (first, last, ids before it).
class Runs {
 public:
  void add(std::uint64_t first, std::uint64_t last) {
    if (!out_.empty() && std::get<1>(out_.back()) != std::numeric_limits<std::uint64_t>::max() &&
        std::get<1>(out_.back()) + 1 == first)
      std::get<1>(out_.back()) = last;
    else
      out_.emplace_back(first, last, total_);
    total_ += last - first + 1;
  }
  std::vector<FillRange> take() { return std::move(out_); }

 private:
  std::vector<FillRange> out_;
  std::uint64_t total_ = 0;
};

// The first bit at or after `from` that is set (or, with `set` false, clear); the end when there is none.
std::uint64_t next_bit(const std::vector<std::uint64_t>& bits, std::uint64_t from, bool set) {
  std::size_t k = static_cast<std::size_t>(from >> 6);
  if (k >= bits.size()) return bits.size() * 64;
  std::uint64_t word = (set ? bits[k] : ~bits[k]) & (~std::uint64_t{0} << (from & 63));
  while (word == 0) {
    if (++k == bits.size()) return bits.size() * 64;
    word = set ? bits[k] : ~bits[k];
  }
  return (std::uint64_t{k} << 6) + static_cast<std::uint64_t>(std::countr_zero(word));
}

}  // namespace

std::vector<FillRange> fill_ranges(std::span<const std::uint64_t> rids, bool sort) {
  Runs runs;
  if (!sort || rids.size() < 2) {
    for (const std::uint64_t id : rids) runs.add(id, id);
    return runs.take();
  }
  // Ids read from a file lie below a small multiple of their number: one bit each marks them in a single pass,
  // where sorting millions of them would take longer than reading them did. Ids above that (rows a view added)
  // are few, and sorted.
  const std::uint64_t dense = rids.size() * 64;
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(dense / 64));
  std::vector<std::uint64_t> sparse;
  for (const std::uint64_t id : rids) {
    if (id < dense)
      bits[static_cast<std::size_t>(id >> 6)] |= std::uint64_t{1} << (id & 63);
    else
      sparse.push_back(id);
  }
  for (std::uint64_t at = next_bit(bits, 0, true); at < dense;) {
    const std::uint64_t end = next_bit(bits, at, false);
    runs.add(at, end - 1);
    at = next_bit(bits, end, true);
  }
  std::sort(sparse.begin(), sparse.end());
  sparse.erase(std::unique(sparse.begin(), sparse.end()), sparse.end());
  for (const std::uint64_t id : sparse) runs.add(id, id);
  return runs.take();
}

}  // namespace zarnu::engine
