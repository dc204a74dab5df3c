/*
 * Rewrites the identifiers in SQL text and puts renamed columns over the view data. One
 * left-to-right scanner, rewrite_idents, does the walking; rewrite_expr and fix_money give it a
 * callback that answers column names with casts. With bind false the scanner looks both ways from
 * a bare name, back at the output built so far and ahead at the text still to come, to decide
 * whether the name must stay as written. rename_columns works apart from the scanner, on the
 * database itself.
 */
#include "engine/formula.hpp"

#include <cstdint>

#include "engine/columns.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::engine {
namespace {

// The code point at byte i and the byte after it; a byte that is not UTF-8 reads as U+FFFD of length 1.
std::pair<char32_t, std::size_t> next_char(std::string_view s, std::size_t i) {
  const text::Char c = text::decode(s, i);
  return {c.code, i + c.size};
}

bool white(char32_t c) {
  return text::is_space(c);
}

// The text without trailing white space.
std::string_view trim_end(std::string_view s) {
  // Scans forwards because characters are decoded from their first byte; end stays just past the
  // last character that is not white space, so a blank text gives an empty view.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto [c, next] = next_char(s, i);
    if (!white(c)) end = next;
    i = next;
  }
  return s.substr(0, end);
}

// Only the text is lowered, so suffix must be given in lower case.
bool ends_with_ascii_nocase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && text::ascii_lower(s.substr(s.size() - suffix.size())) == suffix;
}

// From position at: "is" in either case, then the end or white space.
bool starts_is(std::string_view rest) {
  if (rest.size() < 2 || (rest[0] != 'i' && rest[0] != 'I') || (rest[1] != 's' && rest[1] != 'S')) return false;
  if (rest.size() == 2) return true;
  // The character after the two letters must be white space, so a word such as isbn is not taken
  // for IS.
  return white(next_char(rest, 2).first);
}

// From position at: comparison characters, optional white space, then ''.
bool starts_empty_comparison(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == '<' || rest[i] == '=' || rest[i] == '>' || rest[i] == '!')) ++i;
  // At least one comparison character is required; a bare '' after a name does not count.
  if (i == 0) return false;
  while (i < rest.size()) {
    auto [c, next] = next_char(rest, i);
    if (!white(c)) break;
    i = next;
  }
  return rest.substr(i).starts_with("''");
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without moving on, and the loop would never
  // end.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t at = 0;
  // The search resumes in the source text after each match, so a replacement that contains the
  // pattern, as those of fix_money do, is not replaced again.
  for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size()) {
    out.append(text.substr(at, found - at));
    out.append(to);
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

bool already_cast(std::string_view output) {
  const std::string_view t = trim_end(output);
  return t.size() > 8 && ends_with_ascii_nocase(t, "try_cast(");
}

bool already_stripped(std::string_view output) {
  return ends_with_ascii_nocase(trim_end(output), "replace(");
}

std::string rewrite_idents(std::string_view text, bool bind, const IdentFn& callback) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char b = text[i];
    if (b == '"') {
      const std::size_t close = text.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
      const std::size_t name_end = close == std::string_view::npos ? text.size() : close;
      // The callback is asked about a quoted name even when bind is false; its answer is then
      // dropped.
      auto replacement = callback(text.substr(i + 1, name_end - i - 1));
      if (bind && replacement)
        out += *replacement;
      else
        out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (b == '\'') {
      std::size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == '\'') {
          // A doubled quote is part of the literal: 'it''s' is copied as one piece. A literal that
          // is never closed runs to the end of the text.
          if (j + 1 < text.size() && text[j + 1] == '\'') {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    auto [c, next] = next_char(text, i);
    if (c != '_' && !text::is_alphabetic(c)) {
      out.append(text.substr(i, next - i));
      i = next;
      continue;
    }
    std::size_t end = next;
    while (end < text.size()) {
      auto [d, after] = next_char(text, end);
      if (d != '_' && !text::is_alphanumeric(d)) break;
      end = after;
    }
    const std::string_view ident = text.substr(i, end - i);
    // Looks past white space without consuming it: i later moves to end, so the spaces are still
    // copied.
    std::size_t look = end;
    while (look < text.size()) {
      auto [d, after] = next_char(text, look);
      if (!white(d)) break;
      look = after;
    }
    const std::string_view rest = text.substr(look);
    auto replacement = callback(ident);
    bool exempt = rest.starts_with("(");
    if (!bind && !exempt) {
      // The first two tests read out, not text, so they also see what earlier replacements wrote.
      // With bind false, amount <> '' and amount IS NULL keep the bare name, since they test the
      // text and not a number.
      exempt = already_stripped(out) || already_cast(out) || starts_is(rest) || starts_empty_comparison(rest);
    }
    if (!exempt && replacement)
      out += *replacement;
    else
      out.append(ident);
    i = end;
  }
  return out;
}

// With price in the set, price * 2 becomes TRY_CAST("price" AS DOUBLE) * 2. A second pass finds
// the name quoted and leaves it alone. The lookup is exact, so Price does not match price.
std::string rewrite_expr(std::string_view text, const std::set<std::string>& numbers) {
  return rewrite_idents(text, false, [&](std::string_view name) -> std::optional<std::string> {
    if (!numbers.contains(std::string(name))) return std::nullopt;
    return fill_in("TRY_CAST({} AS DOUBLE)", {quote_ident(name)});
  });
}

std::string fix_money(std::string_view sql, const std::set<std::string>& money) {
  if (money.empty()) return std::string(sql);
  std::string text(sql);
  for (const std::string& c : money) {
    const std::string q = quote_ident(c);
    const std::string to = fill_in("coalesce(TRY_CAST({} AS DOUBLE), TRY_CAST({} AS DOUBLE))", {q, money_sql(q)});
    // Existing casts are widened first, in their quoted and then their bare form. The walk below
    // skips quoted names and names just inside TRY_CAST(, so it would leave such casts without the
    // money reading.
    text = replace_all(text, fill_in("TRY_CAST({} AS DOUBLE)", {q}), to);
    text = replace_all(text, fill_in("TRY_CAST({} AS DOUBLE)", {c}), to);
  }
  return rewrite_idents(text, false, [&](std::string_view name) -> std::optional<std::string> {
    if (!money.contains(std::string(name))) return std::nullopt;
    // A formula's own reading: its casts read "inf" as the engine does.
    const std::string q = quote_ident(name);
    return fill_in("coalesce(TRY_CAST({} AS DOUBLE), TRY_CAST({} AS DOUBLE))", {q, money_sql(q)});
  });
}

std::expected<void, std::string> rename_columns(Connection& con,
                                                const std::vector<std::pair<std::string, std::string>>& map) {
  if (map.empty()) return {};
  auto columns = table_columns(con);
  ZARNU_PROPAGATE(columns);
  std::string items;
  for (const std::string& c : *columns) {
    if (!items.empty()) items += ", ";
    items += quote_ident(c);
    for (const auto& [from, to] : map) {
      // Columns without a pair keep their name, and a pair whose old name is not a column has no
      // effect.
      if (from != c) continue;
      items += " AS " + quote_ident(to);
      break;
    }
  }
  // An earlier call with as many pairs left its old view under the plain name; the engine's names ignore case.
  auto taken = con.query(
      "SELECT lower(view_name) FROM duckdb_views() WHERE database_name = current_database() UNION SELECT "
      "lower(table_name) FROM duckdb_tables() WHERE database_name = current_database()");
  ZARNU_PROPAGATE(taken);
  std::set<std::string> used;
  for (const auto& row : taken->cells)
    if (row[0]) used.insert(*row[0]);
  const std::string stem = "data_raw_" + std::to_string(map.size());
  std::string name = stem;
  // With three pairs the old view becomes data_raw_3, or data_raw_3_2 when that name is taken,
  // then data_raw_3_3.
  for (std::uint64_t k = 2; used.contains(name); ++k) name = stem + "_" + std::to_string(k);
  // The rename must come first: the new data selects from the old view under its new name, and
  // replacing data before that would lose the definition it reads from.
  return con.exec(fill_in("ALTER VIEW data RENAME TO {}; CREATE OR REPLACE VIEW data AS SELECT __rid, {} FROM {};",
                          {name, items, name}));
}

}  // namespace zarnu::engine
