/*
 * Builds the SQL that takes a view out of the grid and guards text against being read as a
 * formula. Only snapshot_file runs a query; the others return text for the caller to use. The
 * snapshot keeps underlying column names and adds no ordering, while export_sql renames columns
 * through export_select and appends the grid's order. The formula rule exists twice, in C++ for
 * headers and in SQL for cells, and safe_delimited_sql joins the two, so a change to one side
 * usually needs the same change in the other.
 */
#include "view/snapshot.hpp"

#include <charconv>

#include "engine/parquet.hpp"
#include "engine/reader_path.hpp"
#include "engine/sql_template.hpp"
#include "engine/text_functions.hpp"
#include "files/work_dir.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "text/utf8.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::view {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An optional sign, then digits with an optional fraction and exponent, or inf, infinity or nan in any case.
bool float_text(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::string rest = text::ascii_lower(t.substr(i));
  if (rest == "inf" || rest == "infinity" || rest == "nan") return true;
  // Digits on both sides of the point count together, so "5." and ".5" pass but "." does not.
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  // The whole text must be used up: "-1+2" stops at the second sign and is no number, so
  // spreadsheet_text marks it.
  return i == t.size();
}

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::expected<std::uint64_t, Failure> snapshot_file(engine::Connection& con, std::span<const std::string> cols,
                                                    const state::View& view, const std::filesystem::path& path) {
  if (auto registered = con.env().register_file(path); !registered)
    return std::unexpected(other_failure(registered.error()));
  auto rows = rows_sql_with(cols, view, {});
  if (!rows) return std::unexpected(other_failure(rows.error()));
  const std::string copy = engine::fill_in("COPY (SELECT {} FROM ({}) t) TO '{}' (FORMAT PARQUET{});",
                                   {select_list(cols, view), *rows, engine::path_text(path), engine::private_parquet_option(con.env(), path)});
  // The copy answers the number of rows it wrote: counting the view again would be a second pass over it.
  auto counted = con.fetch(copy);
  ZARNU_PROPAGATE(counted);
  auto n = counted->scalar();
  std::uint64_t count = 0;
  // The copy has already run here, so this failure means that the count is unknown, not that no
  // rows were written.
  if (!n || std::from_chars(n->data(), n->data() + n->size(), count).ec != std::errc())
    return std::unexpected(other_failure("The snapshot's row count could not be read."));
  return count;
}

std::string export_select(std::span<const std::string> cols, const state::View& view) {
  std::string out;
  for (const auto& c : visible_cols(cols, view)) {
    if (!out.empty()) out += ", ";
    out += engine::quote_ident(c);
    if (auto shown = shown_as(c, view); shown != c) out += " AS " + engine::quote_ident(shown);
  }
  // An empty select list is not valid SQL; __rid stands in when no column is visible.
  return out.empty() ? "__rid" : out;
}

std::expected<std::string, std::string> export_sql(std::span<const std::string> cols, const state::View& view) {
  auto rows = rows_sql_with(cols, view, {});
  ZARNU_PROPAGATE(rows);
  // The order text follows the alias t directly, so it has to bring its own leading space.
  return engine::fill_in("SELECT {} FROM ({}) t{}", {export_select(cols, view), *rows, where_order(view, cols).second});
}

std::string spreadsheet_text(std::string_view text) {
  // Returning early keeps text[0] below within bounds.
  if (text.empty()) return std::string();
  std::size_t at = 0;
  while (at < text.size()) {
    auto ch = text::decode(text, at);
    if (!text::is_space(ch.code) && !is_control(ch.code)) break;
    at += ch.size;
  }
  const std::string_view t = text.substr(at);
  // Looks at the original first byte, because the loop has already skipped tabs and line breaks:
  // "\tabc" is marked although "abc" is harmless.
  bool dangerous = text[0] == '\t' || text[0] == '\r' || text[0] == '\n';
  if (!t.empty()) {
    if (t[0] == '=' || t[0] == '+' || t[0] == '@') dangerous = true;
    // A minus is allowed only before a complete number: "-5" stays as it is, "-5+A1" becomes
    // "'-5+A1".
    if (t[0] == '-' && !float_text(t)) dangerous = true;
  }
  return dangerous ? "'" + std::string(text) : std::string(text);
}

// Fills the one cell expression into all nine places of the template, so adding or dropping a test
// means changing the argument list too. For '-5' the pattern matches but the cast succeeds, and
// the cell is left alone; for '-5+A1' the cast gives NULL and the apostrophe is added. A NULL cell
// makes no test true and comes out of ELSE as NULL.
std::string safe_delimited_cell(std::string_view x) {
  // Only a cell whose first byte is a control or a blank, "+", "-", "=", "@" or DEL can need the apostrophe. That
  // one-byte test of the engine's comes first and keeps the pattern match off almost every cell, masked cells of
  // asterisks included.
  return engine::fill_in(
      "CASE WHEN " + std::string(engine::FORMULA_START_FUNCTION) +
          "({}) AND "
          "((regexp_matches({}, '^[[:space:][:cntrl:]]*[=+@-]') AND NOT (starts_with(ltrim({}), '-') AND "
          "TRY_CAST({} AS DOUBLE) IS NOT NULL)) OR starts_with({}, chr(9)) OR starts_with({}, chr(10)) OR "
          "starts_with({}, chr(13))) THEN concat(chr(39), {}) ELSE {} END",
      {x, x, x, x, x, x, x, x, x});
}

// The header gets its apostrophe before it is quoted, which puts the mark inside the identifier.
std::string safe_delimited_sql(std::string_view column) {
  return safe_delimited_cell("CAST(" + engine::quote_ident(column) + " AS VARCHAR)") + " AS " +
         engine::quote_ident(spreadsheet_text(column));
}

}  // namespace zarnu::view
