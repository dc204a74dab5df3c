/*
 * Turns a share question into one SELECT text. The request is first screened for share wording,
 * then extract supplies column, comparison and value, which are pushed as a filter onto the view
 * of a fresh timeline and compiled to a WHERE text. Without its keyword that text becomes the
 * FILTER condition, so the divisor still counts all rows of view.
 */
#include "hints/percent.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "hints/extract.hpp"
#include "state/op.hpp"
#include "state/timeline.hpp"
#include "state/view.hpp"
#include "text/case.hpp"
#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "view/rows.hpp"

namespace zarnu::hints {

namespace {

bool asks_for_share(std::string_view lower) {
  if (lower.find('%') != std::string_view::npos) return true;
  for (std::string_view p : {"share of", "proportion of", "fraction of"})
    if (lower.find(p) != std::string_view::npos) return true;
  std::size_t i = 0;
  while (i < lower.size()) {
    const auto alnum = [&](std::size_t at, std::size_t& size) {
      const text::Char c = text::decode(lower, at);
      size = c.size;
      return text::is_alphanumeric(c.code);
    };
    std::size_t size = 0;
    if (!alnum(i, size)) {
      i += size;
      continue;
    }
    const std::size_t start = i;
    while (i < lower.size() && alnum(i, size)) i += size;
    // The run is judged as a whole: "percents" passes by its start, while "pct" has to stand
    // alone, so "pcts" fails.
    const std::string_view run = lower.substr(start, i - start);
    if ((run.size() >= 4 && run.starts_with("perc")) || (run.size() >= 7 && run.ends_with("centage")) || run == "pct")
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> percent_sql(std::string_view request, const nl::Schema& schema) {
  if (!asks_for_share(text::lower_each(request))) return std::nullopt;
  const Hints h = extract(request, schema);
  if (!h.col || !h.value || !schema.has(*h.col)) return std::nullopt;
  const std::string op(h.op.value_or("equals"));

  state::View view = state::Timeline().view();
  view.filters.push_back(state::Op::Filter{*h.col, op, *h.value});
  const std::string where = view::where_order(view).first;
  std::string_view condition = text::trim_space(where);
  if (condition.starts_with("WHERE ")) condition.remove_prefix(6);

  // An equality is labelled by its value, as in "percent Canada", and other comparisons by their
  // column. Double quotes are erased because one would end the quoted alias early.
  std::string label = "percent " + (op == "equals" ? *h.value : *h.col);
  std::erase(label, '"');
  return "SELECT round(100.0 * count(*) FILTER (" + std::string(condition) + ") / NULLIF(count(*), 0), 2) AS \"" +
         label + "\" FROM view";
}

}  // namespace zarnu::hints
