/*
 * Writes Bates numbers as SQL text and reads that text back. bates_sql and bates_params must agree
 * on every character between the values, spaces included, so a change to one needs the same change
 * in the other. bates_at goes through both directions: it parses a column's expression, then
 * writes a constant one for a single row.
 */
#include "compliance/bates.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace zarnu::compliance {
namespace {

// Must stay a piece of the text bates_sql writes. It is searched for anywhere in an expression, a
// looser test than the full parse in bates_params.
constexpr std::string_view MARKER = "lpad(CAST(__rid +";

std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::uint32_t held(std::uint32_t digits) {
  // Out-of-range widths are pulled in, not refused: 0 becomes 1 and 25 becomes 20.
  return std::clamp<std::uint32_t>(digits, 1, 20);
}

std::size_t width(std::uint64_t n) {
  return std::to_string(n).size();
}

// Reads a quoted literal at the front of `rest`, undoing the doubled quotes.
std::optional<std::string> take_literal(std::string_view& rest) {
  if (rest.empty() || rest.front() != '\'') return std::nullopt;
  std::string out;
  // Starts after the opening quote. For 'O''Brien', 5 the result is O'Brien and rest is left at ",
  // 5".
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] != '\'') {
      out += rest[i];
      continue;
    }
    if (i + 1 < rest.size() && rest[i + 1] == '\'') {
      out += '\'';
      ++i;
      continue;
    }
    rest.remove_prefix(i + 1);
    return out;
  }
  // No closing quote was found; rest is unchanged, as it moves only on success.
  return std::nullopt;
}

bool take(std::string_view& rest, std::string_view word) {
  if (!rest.starts_with(word)) return false;
  rest.remove_prefix(word.size());
  return true;
}

template <class N>
std::optional<N> take_number(std::string_view& rest) {
  N n{};
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // Text without a leading digit and numbers too large for N both end here, with rest unmoved.
  if (ec != std::errc() || end == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return n;
}

}  // namespace

std::optional<std::string> validate_bates_params(std::string_view prefix, std::uint64_t start, std::uint32_t digits,
                                                 std::optional<std::uint64_t> max_rid) {
  if (prefix.find_first_of("';") != std::string_view::npos)
    return "The prefix cannot contain a quotation mark or a semicolon.";
  if (start == 0) return "The starting number must be 1 or more.";
  if (digits == 0 || digits > 20) return "Digits must be between 1 and 20.";
  if (start > BATES_START_MAX) return "The starting number must be at most 1,000,000,000,000,000.";
  // The start limit is checked before this sum. With start 95 and largest row id 9 the last number
  // is 104, so 3 digits are needed; at 2, lpad would cut it to "10". A table without rows is
  // measured by its start alone.
  const std::size_t needed = width(start + max_rid.value_or(0));
  if (digits < needed)
    return "Digits must be at least " + std::to_string(needed) + " so that every row gets its own number.";
  return std::nullopt;
}

std::string bates_sql(std::string_view prefix, std::uint64_t start, std::uint32_t digits, std::string_view suffix) {
  return "concat(" + literal(prefix) + ", lpad(CAST(__rid + " + std::to_string(start) + " AS VARCHAR), " +
         std::to_string(held(digits)) + ", '0'), " + literal(suffix) + ")";
}

bool is_bates_expr(std::string_view expr) {
  return expr.find(MARKER) != std::string_view::npos;
}

std::optional<BatesParams> bates_params(std::string_view expr) {
  std::string_view rest = expr;
  BatesParams p;
  if (!take(rest, "concat(")) return std::nullopt;
  auto prefix = take_literal(rest);
  if (!prefix || !take(rest, ", lpad(CAST(__rid + ")) return std::nullopt;
  auto start = take_number<std::uint64_t>(rest);
  if (!start || !take(rest, " AS VARCHAR), ")) return std::nullopt;
  auto digits = take_number<std::uint32_t>(rest);
  if (!digits || !take(rest, ", '0'), ")) return std::nullopt;
  auto suffix = take_literal(rest);
  // Nothing may follow the closing parenthesis, so a larger expression that merely begins with a
  // Bates number is turned away.
  if (!suffix || rest != ")") return std::nullopt;
  return BatesParams{std::move(*prefix), *start, *digits, std::move(*suffix)};
}

std::optional<std::string> bates_at(std::string_view expr, std::uint64_t n) {
  auto p = bates_params(expr);
  // Comparing against the remaining room avoids a sum that would wrap around to a small number.
  if (!p || n > UINT64_MAX - p->start) return std::nullopt;
  // The sum is done here, and the padding is left to SQL as in the column: start 1, row id 41 and
  // 6 digits give 000042.
  return "concat(" + literal(p->prefix) + ", lpad('" + std::to_string(n + p->start) + "', " +
         std::to_string(held(p->digits)) + ", '0'), " + literal(p->suffix) + ")";
}

}  // namespace zarnu::compliance
