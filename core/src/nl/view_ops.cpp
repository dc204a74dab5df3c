/*
 * Reads a SELECT over the view as filter and sort intents by matching text, not by parsing SQL.
 * The query gets uniform spacing, its fixed head is checked and the rest is cut at ORDER BY. The
 * part before that is split at AND, and each condition takes its column from column_in and its
 * value from literal; the sort key goes through column_in alone. One piece that cannot be read
 * makes the whole result none, so a partial reading is not returned.
 */
#include "nl/view_ops.hpp"

#include <array>
#include <cctype>

#include "text/space.hpp"

namespace zarnu::nl {
namespace {

// The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can be.
char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Changes byte for byte and keeps the length, so an offset found in the lowered copy also holds in
// the original text.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Runs of white space as one space, then trimmed and without trailing semicolons.
std::string normalised(std::string_view sql) {
  std::string out;
  bool in_space = false;
  for (char c : sql) {
    if (text::is_ascii_space(c)) {
      in_space = true;
      continue;
    }
    // The space is written only once another character follows, so leading and trailing runs leave
    // nothing behind.
    if (in_space && !out.empty()) out += ' ';
    in_space = false;
    out += c;
  }
  std::string_view s = text::trim_ascii_space(out);
  while (s.ends_with(';')) s.remove_suffix(1);
  // Trimmed again because dropping a semicolon can bare a space: "... > 5 ;" becomes "... > 5 "
  // and then "... > 5".
  return std::string(text::trim_ascii_space(s));
}

// Where `what` first stands outside single-quoted strings, from `from` on; a doubled quote inside a string is
// part of the string.
std::size_t find_outside(std::string_view s, std::string_view what, bool any_case, std::size_t from = 0) {
  // Quotes before `from` are still counted, so a search resumed midway knows whether it stands
  // inside a string. A doubled quote flips the flag twice and leaves it as it was.
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted || i < from || i + what.size() > s.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < what.size() && same; ++k)
      same = any_case ? lower(s[i + k]) == lower(what[k]) : s[i + k] == what[k];
    if (same) return i;
  }
  return std::string_view::npos;
}

// Looked for as plain substrings of the lowered text after the head, so a column named "Credit
// limit" also makes the query none. The spaces in " or " keep names such as "Vendor" from
// matching.
constexpr std::array<std::string_view, 10> refused = {"limit", "group by", "having", " or ",  "select",
                                                       "distinct", "union", "join", "qualify", "offset"};

// A sign as written in SQL and the filter operation it becomes; an empty operation means the
// condition is refused.
struct Comparison {
  std::string_view sign, op;
};
// ">=" and "<=" are listed so that they are found before ">" and "<", and then refuse: the grid's filters are
// strict, and an inclusive bound as a strict one would drop the rows on the bound.
constexpr std::array<Comparison, 7> comparisons = {{{">=", ""},
                                                    {"<=", ""},
                                                    {"<>", "not_equals"},
                                                    {"!=", "not_equals"},
                                                    {">", "gt"},
                                                    {"<", "lt"},
                                                    {"=", "equals"}}};

std::optional<Intent> condition(std::string_view cond, const Schema& schema) {
  // Table order decides, not position in the text. "<>" must stand before ">" and "<", or "a <> 3"
  // would be cut at ">" with "a <" as its column. The first sign found settles the condition;
  // there is no falling back to a later one.
  for (const Comparison& c : comparisons) {
    const std::size_t at = find_outside(cond, c.sign, false);
    if (at == std::string_view::npos) continue;
    if (c.op.empty()) return std::nullopt;
    const auto col = column_in(cond.substr(0, at), schema);
    const auto value = literal(cond.substr(at + c.sign.size()));
    if (!col || !value) return std::nullopt;
    // Ordering filters need a number, but a quoted one will do: '10' has already lost its quotes
    // here.
    if ((c.op == "gt" || c.op == "lt") && !read_number(*value)) return std::nullopt;
    return Intent::Filter{*col, std::string(c.op), *value};
  }
  const std::string low = lowered(cond);
  std::string_view form;
  // The NOT form contains the plain one, so it is tried first; otherwise " not" would be left on
  // the column side.
  if (low.find(" ilike ") != std::string::npos)
    form = low.find(" not ilike ") != std::string::npos ? " not ilike " : " ilike ";
  else if (low.find(" like ") != std::string::npos)
    form = low.find(" not like ") != std::string::npos ? " not like " : " like ";
  else
    return std::nullopt;
  const std::size_t at = low.find(form);
  const auto col = column_in(cond.substr(0, at), schema);
  const auto pattern = literal(cond.substr(at + form.size()));
  if (!col || !pattern) return std::nullopt;
  const std::string& p = *pattern;
  // Only a pattern open at both ends is a "contains" filter: "%oil%" gives "oil". "%%" is too
  // short, as nothing would be left to look for.
  if (p.size() < 3 || p.front() != '%' || p.back() != '%') return std::nullopt;
  const std::string inside = p.substr(1, p.size() - 2);
  // A wildcard in the middle, as in "%a_b%", has no plain-text equivalent, so the condition is
  // refused.
  if (inside.find_first_of("%_") != std::string::npos) return std::nullopt;
  return Intent::Filter{*col, form.starts_with(" not") ? "not_contains" : "contains", inside};
}

// Doubles inner quotes, the reverse of what column_in undoes: a"b becomes "a""b".
std::string quoted_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The first occurrence with no letter, digit or "_" on either side of it; later ones do not count.
std::size_t bounded_first(std::string_view s, std::string_view what) {
  // An empty name would be found at offset 0 and could win over the real column in column_in.
  if (what.empty()) return std::string_view::npos;
  const std::size_t at = s.find(what);
  if (at == std::string_view::npos) return at;
  const bool before = at > 0 && word_char(s[at - 1]);
  const bool after = at + what.size() < s.size() && word_char(s[at + what.size()]);
  return before || after ? std::string_view::npos : at;
}

}  // namespace

std::optional<std::string> column_in(std::string_view left, const Schema& schema) {
  const std::string_view s = text::trim_space(left);
  // A quoted identifier is settled here: if its unquoted name is not in the schema, the bare and
  // TRY_CAST readings are not tried.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string name;
    const std::string_view inner = s.substr(1, s.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      name += inner[i];
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return schema.exact(name);
  }
  if (auto col = schema.exact(s)) return col;
  const std::size_t cast = lowered(s).find("try_cast(");
  if (cast == std::string::npos) return std::nullopt;
  // 9 is the length of "try_cast(".
  const std::string_view rest = s.substr(cast + 9);
  std::optional<std::string> best;
  std::size_t best_at = std::string_view::npos;
  for (const std::string& column : schema.columns) {
    for (const std::string& form : {quoted_ident(column), column}) {
      const std::size_t at = bounded_first(rest, form);
      // The earliest match wins, and npos, being the largest value, does not. In "Unit Price" with
      // its quotes, the column Unit matches bare at 1, but the quoted form of Unit Price matches
      // at 0 and is taken.
      if (at < best_at) {
        best_at = at;
        best = column;
      }
    }
  }
  return best;
}

std::optional<std::string> literal(std::string_view right) {
  const std::string_view s = text::trim_space(right);
  if (s.empty()) return std::nullopt;
  if (s.front() == '\'') {
    // A lone quote is both front and back, hence the size check; two quotes alone give an empty
    // string, which is a value and not none.
    if (s.size() < 2 || s.back() != '\'') return std::nullopt;
    std::string out;
    const std::string_view inner = s.substr(1, s.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  if (!read_number(s)) return std::nullopt;
  return std::string(s);
}

std::optional<std::vector<Intent>> view_ops_from_sql(std::string_view sql, const Schema& schema) {
  const std::string q = normalised(sql);
  constexpr std::string_view head = "select * from view";
  // The head is compared after the spacing is made uniform, so line breaks or double spaces in it
  // do not matter.
  if (q.size() < head.size() || lowered(q.substr(0, head.size())) != head) return std::nullopt;
  const std::string tail(text::trim_ascii_space(std::string_view(q).substr(head.size())));
  const std::string low = lowered(tail);
  for (std::string_view word : refused)
    if (low.find(word) != std::string::npos) return std::nullopt;

  std::string_view filter_part = tail, order_part;
  bool ordered = false;
  // The offset comes from the lowered copy and cuts the original, so names and values keep their
  // letter case; 8 is the length of "order by".
  if (const std::size_t at = low.find("order by"); at != std::string::npos) {
    filter_part = text::trim_ascii_space(std::string_view(tail).substr(0, at));
    order_part = text::trim_ascii_space(std::string_view(tail).substr(at + 8));
    ordered = true;
  }

  std::vector<Intent> out;
  if (!filter_part.empty()) {
    const std::string_view where = filter_part.substr(0, 6);
    if (filter_part.size() < 6 || (where != "WHERE " && where != "where " && where != "Where ")) return std::nullopt;
    const std::string_view conds = filter_part.substr(6);
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
      // An AND inside a quoted value does not split: "a = 'x and y' and b > 2" gives two
      // conditions. The next search starts 5 further on, past " and ".
      const std::size_t at = find_outside(conds, " and ", true, from);
      if (at == std::string_view::npos) break;
      parts.push_back(text::trim_ascii_space(conds.substr(from, at - from)));
      from = at + 5;
    }
    const std::string_view last = text::trim_ascii_space(conds.substr(from));
    if (!last.empty()) parts.push_back(last);
    for (std::string_view part : parts) {
      auto filter = condition(part, schema);
      // Leaving out just the unreadable condition would show rows the query excludes.
      if (!filter) return std::nullopt;
      out.push_back(std::move(*filter));
    }
  }
  if (ordered) {
    // One sort step holds one column, so a second key makes the query none.
    if (order_part.find(',') != std::string_view::npos) return std::nullopt;
    std::string_view by = order_part;
    const std::string by_low = lowered(by);
    const bool desc = by_low.ends_with(" desc");
    // The direction word is cut off letter by letter from the end: "Price desc" becomes "Price "
    // and then "Price". Without one the order is ascending.
    if (desc || by_low.ends_with(" asc")) {
      while (!by.empty() && std::isalpha(static_cast<unsigned char>(by.back()))) by.remove_suffix(1);
      by = text::trim_ascii_space(by);
    }
    const auto col = column_in(by, schema);
    if (!col) return std::nullopt;
    out.push_back(Intent::Sort{*col, desc});
  }
  // A bare "select * from view" has no step to show, so it is none and not an empty list.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace zarnu::nl
