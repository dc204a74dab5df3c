/*
 * Reads a model's reply as text and rewrites SQL without a parser. `clean_sql` reduces a reply to
 * one statement or marker line, while the small readers recognise a question back, a refusal or a
 * request for a description. `split_projection` cuts a query into head, select items and rest;
 * `keep_names` and `ungroup` edit the items and `rejoin` puts the query together again. Searches
 * run on an ASCII upper-case copy whose positions are also valid in the original. The trimming
 * helpers return views, so the text they were given must outlive the result.
 */
#include "llm/sql_text.hpp"

#include <algorithm>
#include <array>

#include "text/case.hpp"
#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::llm {

namespace {

using std::string_view_literals::operator""sv;

std::string_view trim(std::string_view s) {
  return text::trim_space(s);
}

// Decodes whole characters, so spaces of several bytes are removed too.
std::string_view trim_start(std::string_view s) {
  while (!s.empty()) {
    const text::Char c = text::decode(s, 0);
    if (!text::is_space(c.code)) break;
    s.remove_prefix(c.size);
  }
  return s;
}

// Where the character that ends just before `at` starts.
std::size_t start_of_previous(std::string_view s, std::size_t at) {
  // `at` must be above 0. The loop steps back over UTF-8 continuation bytes, at most four bytes in
  // all: for a two-byte character ending at 2 it goes from 1 to 0.
  std::size_t p = at - 1;
  while (p > 0 && at - p < 4 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
  // If the character decoded here does not end exactly at `at`, the bytes are malformed and only
  // one byte is stepped over.
  return text::decode(s, p).size == at - p ? p : at - 1;
}

bool space_before(std::string_view s, std::size_t at) {
  // Keeps the precondition of `start_of_previous`.
  if (at == 0) return false;
  const std::size_t p = start_of_previous(s, at);
  const text::Char c = text::decode(s, p);
  return c.size == at - p && text::is_space(c.code);
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && space_before(s, s.size())) s.remove_suffix(s.size() - start_of_previous(s, s.size()));
  return s;
}

// Upper case in ASCII only, so every position in the copy is the same position in the text.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Only the text is raised, so `prefix` must already be in upper case.
bool starts_upper(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && upper(s.substr(0, prefix.size())) == prefix;
}

std::string_view first_line(std::string_view s) {
  s = s.substr(0, s.find('\n'));
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

// The original spacing between items is lost: `a ,b` comes back as `a, b`.
std::string rejoin(const Projection& p, std::string_view items) {
  std::string out = p.head;
  out += items;
  if (!p.rest.empty()) out.append(" ").append(p.rest);
  return out;
}

constexpr std::string_view CANNOT = "-- CANNOT ANSWER:";
constexpr std::string_view DESCRIBE = "-- DESCRIBE";

}  // namespace

// The order counts: the fence is removed first, so that a marker inside it is still seen, and
// markers are tested before keywords, so that words in a refusal are not taken for SQL.
std::string clean_sql(std::string_view reply) {
  std::string_view body = trim(reply);
  if (const std::size_t fence = body.find("```"); fence != std::string_view::npos) {
    std::string_view inside = body.substr(fence + 3);
    if (inside.starts_with("sql")) inside.remove_prefix(3);
    // A fence that is never closed runs to the end of the reply.
    inside = inside.substr(0, inside.find("```"));
    body = trim(inside);
  }
  const std::string up = upper(body);
  if (up.starts_with(CANNOT) || up.starts_with(DESCRIBE)) return std::string(trim(first_line(body)));
  // The largest value, so `min` picks the earliest keyword and ignores those not found. In "Here
  // you go: SELECT a FROM t" the statement starts at 13.
  std::size_t start = std::string::npos;
  for (std::string_view keyword : {"WITH "sv, "SELECT "sv, "FROM "sv, "DESCRIBE "sv, "SUMMARIZE "sv, "PIVOT "sv,
                                   "UNPIVOT "sv})
    start = std::min(start, up.find(keyword));
  // With no keyword the whole body is kept.
  if (start == std::string::npos) start = 0;
  std::string_view statement = body.substr(start);
  statement = trim(statement.substr(0, statement.find(';')));
  // Returns nothing rather than a lone semicolon.
  if (statement.empty()) return {};
  return std::string(statement) + ";";
}

std::optional<std::string> clarifying(std::string_view reply) {
  const std::string_view line = first_line(trim_start(reply));
  if (!line.starts_with("-- ASK:")) return std::nullopt;
  // 7 is the length of "-- ASK:". A marker with no question after it counts as no question.
  const std::string_view question = trim(line.substr(7));
  if (question.empty()) return std::nullopt;
  return std::string(question);
}

// A refusal without a reason gives an empty string, which differs from none, the answer for a
// reply that is no refusal.
std::optional<std::string> refusal_reason(std::string_view reply) {
  const std::string_view t = trim_start(reply);
  if (!starts_upper(t, CANNOT)) return std::nullopt;
  std::string_view reason = trim(t.substr(CANNOT.size()));
  while (!reason.empty() && reason.back() == ';') reason.remove_suffix(1);
  // Trimmed again because removing semicolons can expose a space, as in "no dates ;".
  return std::string(trim(reason));
}

bool wants_description(std::string_view reply) {
  return starts_upper(trim_start(reply), DESCRIBE);
}

// Turns `WHERE name ENDS WITH 'x'` into `WHERE ends_with(name, 'x')`, and likewise for STARTS
// WITH. The function names have an underscore where the phrase has a space, so a rewritten spot
// does not match again and the loop can end.
std::string repair_sql(std::string_view sql) {
  std::string current(sql);
  constexpr std::array<std::pair<std::string_view, std::string_view>, 2> pairs = {
      std::pair{"ENDS WITH"sv, "ends_with"sv}, std::pair{"STARTS WITH"sv, "starts_with"sv}};
  for (const auto& [phrase, function] : pairs) {
    for (;;) {
      const std::size_t at = upper(current).find(phrase);
      if (at == std::string::npos) break;
      const std::string_view whole = current;
      const std::string_view left = trim_end(whole.substr(0, at));
      std::size_t operand_at = 0;
      for (std::size_t i = 0; i < left.size();) {
        const text::Char c = text::decode(left, i);
        i += c.size;
        // Ends up just past the last space or opening parenthesis, where the operand begins: after
        // "WHERE " in the example.
        if (c.code == U'(' || text::is_space(c.code)) operand_at = i;
      }
      const std::string_view operand = left.substr(operand_at);
      const std::string_view right = trim_start(whole.substr(at + phrase.size()));
      // Without an operand or a quoted literal the text stays as it is, and the loop goes on to
      // the next phrase.
      if (operand.empty() || !right.starts_with('\'')) break;
      const std::size_t close = right.find('\'', 1);
      if (close == std::string_view::npos) break;
      // Built apart, since `left`, `operand` and `right` are views into `current` and die when it
      // is replaced.
      std::string next(left.substr(0, operand_at));
      next.append(function).append("(").append(operand).append(", ").append(right.substr(0, close + 1)).append(")");
      next.append(right.substr(close + 1));
      current = std::move(next);
    }
  }
  return current;
}

// `SELECT a, SUM(b) FROM t` gives the head "SELECT ", the items "a" and "SUM(b)", and the rest
// "FROM t". Without a FROM at the top level the rest is empty.
std::optional<Projection> split_projection(std::string_view sql) {
  const std::string up = upper(sql);
  const std::size_t select = up.find("SELECT ");
  if (select == std::string::npos) return std::nullopt;
  const std::size_t start = select + 7;
  std::size_t end = sql.size();
  bool quoted = false;
  long depth = 0;
  // Byte by byte: a character of several bytes holds no quote, parenthesis, comma or letter of FROM.
  for (std::size_t i = start; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'') {
      // A doubled quote inside a literal flips this twice and so leaves it unchanged.
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && up.compare(i, 5, "FROM ") == 0 && space_before(sql, i)) {
      // Depth 0 passes over the FROM in `EXTRACT(year FROM d)`, and the space test passes over a
      // name that merely ends in "from".
      end = i;
      break;
    }
  }
  Projection out;
  out.head = std::string(sql.substr(0, start));
  out.rest = std::string(sql.substr(end));
  const std::string_view list = sql.substr(start, end - start);
  quoted = false;
  depth = 0;
  std::size_t from = 0;
  // The extra step at the end of the list stores the last item, which no comma follows.
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size()) {
      const char c = list[i];
      if (c == '\'') quoted = !quoted;
      if (quoted) continue;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c != ',' || depth != 0) continue;
    }
    out.items.emplace_back(trim(list.substr(from, i - from)));
    from = i + 1;
  }
  return out;
}

// `TRY_CAST("Price" AS DOUBLE)` gains ` AS "Price"`, so the result column keeps its plain name.
std::string keep_names(std::string_view sql) {
  auto p = split_projection(sql);
  if (!p) return std::string(sql);
  constexpr std::string_view open = "TRY_CAST(\"", close = "\" AS DOUBLE)";
  for (std::string& item : p->items) {
    // The length test comes first: in a shorter item the start and end could overlap, and the
    // subtraction below would wrap.
    if (item.size() < open.size() + close.size() || !item.starts_with(open) || !item.ends_with(close)) continue;
    const std::string name = item.substr(open.size(), item.size() - open.size() - close.size());
    // A quote in here means the item is more than one cast, such as a sum of two, or a name with
    // doubled quotes; both are left alone.
    if (name.find('"') != std::string::npos) continue;
    item += " AS \"" + name + "\"";
  }
  return rejoin(*p, trim_end(join(p->items)));
}

// Takes the last quoted name before the phrase: `column "region" must appear in the GROUP BY
// clause` gives `region`.
std::optional<std::string> ungrouped_column(std::string_view error) {
  const std::size_t phrase = error.find("must appear in the GROUP BY clause");
  if (phrase == std::string_view::npos) return std::nullopt;
  const std::string_view before = error.substr(0, phrase);
  const std::size_t last = before.rfind('"');
  // A quote at position 0 has no partner, and `last - 1` would wrap around.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const std::size_t first = before.rfind('"', last - 1);
  if (first == std::string_view::npos) return std::nullopt;
  return std::string(before.substr(first + 1, last - first - 1));
}

// Drops the items that mention the column outside an aggregate: for `region`, `SELECT region,
// SUM(x) FROM t` becomes `SELECT SUM(x) FROM t`.
std::optional<std::string> ungroup(std::string_view sql, std::string_view column) {
  auto p = split_projection(sql);
  if (!p) return std::nullopt;
  const std::string name = text::lower(column);
  constexpr std::string_view aggregates[] = {"avg(", "sum(", "count(", "min(", "max(", "median(", "any_value(",
                                             "string_agg("};
  std::vector<std::string> kept;
  for (const std::string& item : p->items) {
    const std::string lowered = text::lower(item);
    const bool uses = lowered.find(name) != std::string::npos;
    const bool aggregated = std::ranges::any_of(aggregates, [&](std::string_view a) {
      return lowered.find(a) != std::string::npos;
    });
    if (!uses || aggregated) kept.push_back(item);
  }
  // None when nothing would be left to select or nothing was dropped, so a returned query has
  // fewer items than the one given.
  if (kept.empty() || kept.size() == p->items.size()) return std::nullopt;
  return rejoin(*p, join(kept));
}

}  // namespace zarnu::llm
