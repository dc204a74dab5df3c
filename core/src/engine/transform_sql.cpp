/*
 * Builds the SQL text of the column transforms and runs nothing itself. Each builder wraps the SQL
 * of a column's current value in a larger expression, so steps chain by feeding one result into
 * the next. User values enter through quote_literal, and search text bound for a regular
 * expression passes regex_escape first. A partial replace with nothing to find, or a map with no
 * real change, hands back the input expression.
 */
#include "engine/transform_sql.hpp"

#include <array>

#include "engine/connection.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "engine/text_functions.hpp"

namespace zarnu::engine {
namespace {

constexpr std::string_view REGEX_SPECIALS = "\\.+*?()|[]{}^$-";

// Lowering stays with the engine; the engine function upper-cases each word's first character. One call keeps
// the expression quick to bind and to run on a page of rows, and x appears once, so nested cleans stay small.
std::string title_case_sql(std::string_view x) {
  return fill_in("{}(lower({}))", {TITLE_CASE_FUNCTION, x});
}

// The port is cut only after a closing bracket or after four dotted numbers. Bare colon-separated
// hex is just trimmed, since cutting ':[0-9]+$' from it could lose its last group. {3} is a repeat
// count of the pattern; the five {} take x.
std::string ip_clean_sql(std::string_view x) {
  return fill_in(
      R"(CASE WHEN regexp_matches(trim({}), '^\[([0-9a-fA-F:]+)\](:[0-9]+)?$') THEN regexp_replace(regexp_replace(trim({}), '^\[', ''), '\](:[0-9]+)?$', '') WHEN regexp_matches(trim({}), '^(([0-9]+\.){3}[0-9]+):[0-9]+$') THEN regexp_replace(trim({}), ':[0-9]+$', '') ELSE trim({}) END)",
      {x, x, x, x, x});
}

}  // namespace

std::string replace_sql(std::string_view x, std::string_view find, std::string_view with, bool match_case, bool whole) {
  const std::string f = quote_literal(find);
  const std::string w = quote_literal(with);
  if (whole) {
    if (match_case) return fill_in("CASE WHEN {} = {} THEN {} ELSE {} END", {x, f, w, x});
    return fill_in("CASE WHEN lower({}) = lower({}) THEN {} ELSE {} END", {x, f, w, x});
  }
  // An empty pattern would match between all characters, so it leaves x alone. With whole set, an
  // empty find has already been handled above, where it matches the empty cell.
  if (find.empty()) return std::string(x);
  if (match_case) return fill_in("replace({}, {}, {})", {x, f, w});
  // Doubled backslashes keep the replacement from being read as group references.
  std::string plain_with;
  for (char c : with) {
    plain_with.push_back(c);
    if (c == '\\') plain_with.push_back('\\');
  }
  return fill_in("regexp_replace({}, {}, {}, 'g')",
                 {x, quote_literal("(?i)" + regex_escape(find)), quote_literal(plain_with)});
}

std::string regex_escape(std::string_view text) {
  // Every special character is ASCII, so walking bytes leaves multi-byte characters whole.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (REGEX_SPECIALS.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string standardize_sql(std::string_view x, const std::vector<std::tuple<std::string, std::string>>& map) {
  std::string pairs;
  for (const auto& [from, to] : map) {
    if (from == to) continue;
    if (!pairs.empty()) pairs += ' ';
    pairs += fill_in("WHEN {} THEN {}", {quote_literal(from), quote_literal(to)});
  }
  // A CASE without any WHEN is not valid SQL, so a map of unchanged pairs gives x itself.
  if (pairs.empty()) return std::string(x);
  return fill_in("CASE {} {} ELSE {} END", {x, pairs, x});
}

std::string blank_set() {
  static constexpr std::array<int, 12> BLANKS = {9, 10, 11, 12, 13, 32, 133, 160, 8203, 8232, 8239, 65279};
  std::string out;
  for (int code : BLANKS) {
    if (!out.empty()) out += " || ";
    out += "chr(" + std::to_string(code) + ")";
  }
  return out;
}

std::string clean_sql(std::string_view x, std::string_view how) {
  if (how == "trim") return fill_in("trim({}, {})", {x, blank_set()});
  if (how == "upper") return fill_in("upper({})", {x});
  if (how == "lower") return fill_in("lower({})", {x});
  if (how == "price" || how == "currency") return money_sql(x);
  if (how == "email") return fill_in("lower(regexp_replace(trim({}), '^(?i)mailto:', ''))", {x});
  if (how == "ip") return ip_clean_sql(x);
  return title_case_sql(x);
}

std::string to_number_sql(std::string_view x, std::string_view bad) {
  const std::string m = money_sql(x);
  // The order decides the result: blanks come first so that they do not become bad, then text that
  // already casts is kept as written (1.50 stays 1.50), and only then is the money form tried.
  // TRY_CAST gives NULL where CAST would raise an error.
  return fill_in(
      "CASE WHEN {} IS NULL OR {} = '' THEN {} WHEN TRY_CAST({} AS DOUBLE) IS NOT NULL THEN {} WHEN TRY_CAST({} AS "
      "DOUBLE) IS NOT NULL THEN {} ELSE {} END",
      {x, x, x, x, x, m, m, quote_literal(bad)});
}

}  // namespace zarnu::engine
