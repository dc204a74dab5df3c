/*
 * Decides whether a reshape request fits the view's columns and works out the names its result
 * will carry. column_names picks the group or the unpivot checks by the kind held, and each
 * returns the output names in order or the sentence of the first check that fails. Source columns
 * must match the view's names exactly, while new names are compared ignoring ASCII case. The SQL
 * builder leans on both the checks and the order of the names.
 */
#include <algorithm>

#include "reshape/reshape.hpp"
#include "reshape/words.hpp"
#include "text/case.hpp"
#include "text/space.hpp"

namespace zarnu::reshape {

namespace {

using Names = std::expected<std::vector<std::string>, std::string>;

bool has(std::span<const std::string> cols, std::string_view name) {
  return std::find(cols.begin(), cols.end(), name) != cols.end();
}

// The engine's identifiers: equal when they differ only in ASCII letter case.
bool same_ident(std::string_view a, std::string_view b) {
  // Lengths are compared first, so names of different length are settled without lowering either.
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

bool taken_ident(std::span<const std::string> taken, std::string_view name) {
  return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return same_ident(t, name); });
}

std::unexpected<std::string> no_column(std::string_view name) {
  return std::unexpected("This file has no column called '" + std::string(name) + "'");
}

Names group_names(std::span<const std::string> cols, const Reshape::Group& g) {
  // One list is enough: keys alone give each key with its row count, measures alone sum up the
  // whole view.
  if (g.by.empty() && g.measures.empty()) return std::unexpected("Pick a column to group by, or a column to add up.");
  for (const auto& c : g.by)
    if (!has(cols, c)) return no_column(c);
  for (const auto& [c, word] : g.measures)
    if (!has(cols, c)) return no_column(c);
  // The search covers only the entries before i and returns the end of that range when none
  // matches. With by = {a, b, a}, i = 2 stops at position 0 instead of 2, so "a" is refused.
  for (std::size_t i = 0; i < g.by.size(); ++i)
    if (std::find(g.by.begin(), g.by.begin() + static_cast<std::ptrdiff_t>(i), g.by[i]) !=
        g.by.begin() + static_cast<std::ptrdiff_t>(i))
      return std::unexpected(g.by[i] + " is picked twice.");
  // Must stay ahead of the naming below, which dereferences summary_of without testing it, as
  // group_sql does later.
  for (const auto& [c, word] : g.measures)
    if (!summary_of(word)) return std::unexpected(word + " is not something a group can work out.");
  std::vector<std::string> names(g.by.begin(), g.by.end());
  // Each name is tested against the keys and all names added before it. A key called "Rows" turns
  // the count into "rows (2)", and summing x twice gives "sum of x" and "sum of x (2)".
  names.push_back(unique("rows", names));
  for (const auto& [c, word] : g.measures)
    names.push_back(unique(std::string(summary_of(word)->named) + " of " + c, names));
  return names;
}

Names unpivot_names(std::span<const std::string> cols, const Reshape::Unpivot& u) {
  if (u.values.empty()) return std::unexpected("Pick the columns to turn into rows.");
  // Kept and turned columns share one list, so a single pass finds a repeat within either list or
  // across both.
  std::vector<std::string> used(u.ids.begin(), u.ids.end());
  used.insert(used.end(), u.values.begin(), u.values.end());
  for (const auto& c : used)
    if (!has(cols, c)) return no_column(c);
  for (std::size_t i = 0; i < used.size(); ++i)
    if (std::find(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(i), used[i]) !=
        used.begin() + static_cast<std::ptrdiff_t>(i))
      return std::unexpected(used[i] + " cannot be both kept and turned into rows, or picked twice.");
  // Trimmed before any test, so a name of spaces counts as empty, and the trimmed form is what the
  // result carries.
  const std::string name(text::trim_space(u.name));
  const std::string value(text::trim_space(u.value));
  if (name.empty() || value.empty()) return std::unexpected("Give both new columns a name.");
  if (same_ident(name, value)) return std::unexpected("The two new columns need different names.");
  // The turned columns count as in use too, although they are absent from the result.
  if (taken_ident(used, name) || taken_ident(used, value))
    return std::unexpected("A new column has the same name as one already in use.");
  std::vector<std::string> names(u.ids.begin(), u.ids.end());
  names.push_back(name);
  names.push_back(value);
  return names;
}

}  // namespace

std::string unique(std::string_view name, std::span<const std::string> taken) {
  if (!taken_ident(taken, name)) return std::string(name);
  // Ends because the taken names are finite and every n gives a new candidate. With "rows" and
  // "Rows (2)" taken, "rows" becomes "rows (3)".
  for (std::size_t n = 2;; ++n) {
    std::string candidate = std::string(name) + " (" + std::to_string(n) + ")";
    if (!taken_ident(taken, candidate)) return candidate;
  }
}

std::expected<std::vector<std::string>, std::string> column_names(std::span<const std::string> cols,
                                                                  const Reshape& shape) {
  if (const auto* g = std::get_if<Reshape::Group>(&shape.kind)) return group_names(cols, *g);
  return unpivot_names(cols, std::get<Reshape::Unpivot>(shape.kind));
}

std::optional<std::string> masked_clash(const Reshape& shape, const std::set<std::string>& masked) {
  const auto* g = std::get_if<Reshape::Group>(&shape.kind);
  if (g == nullptr) return std::nullopt;
  // Views into the request's own strings, keys before measures, so the refusal names the first
  // masked column in that order.
  std::vector<std::string_view> met(g->by.begin(), g->by.end());
  for (const auto& [c, word] : g->measures) met.push_back(c);
  for (std::string_view c : met)
    if (masked.contains(std::string(c)))
      return std::string(c) +
             " is masked, so its values cannot be told apart or added up. Unmask it first, or pick another column.";
  return std::nullopt;
}

std::string result_name(std::string_view source_name, const Reshape& shape) {
  const std::string_view word = std::holds_alternative<Reshape::Group>(shape.kind) ? "grouped" : "unpivoted";
  // Only the last dot splits the name: "a.b.csv" becomes "a.b_grouped.csv", and "data" becomes
  // "data_grouped.csv".
  const auto dot = source_name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? source_name : source_name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view("csv") : source_name.substr(dot + 1);
  return std::string(stem) + "_" + std::string(word) + "." + std::string(ext);
}

}  // namespace zarnu::reshape
