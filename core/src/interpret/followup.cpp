/*
 * Rewrites short follow-up requests using what is already known: the previous question, the chart
 * on screen, or a plan's neighbouring steps. The three public functions are independent and keep
 * no state. The value and chart rewrites return nothing as soon as a condition fails, leaving the
 * request to the caller, while the plan rewrite hands back the steps it does not merge.
 */
#include "interpret/followup.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "hints/extract.hpp"
#include "hints/hints.hpp"
#include "hints/phrases.hpp"
#include "nl/build.hpp"
#include "text/case.hpp"
#include "text/space.hpp"
#include "text/unicode.hpp"

namespace zarnu::nl {

namespace {

// The trailing space is part of the match, so "and " does not catch a request starting with
// "android".
constexpr std::array<std::string_view, 4> value_openers = {"what about ", "how about ", "and ", "same for "};

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool all_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Doubles each quote character so the text can sit inside a quoted name or string: it's becomes
// it''s.
std::string doubled(std::string_view s, char quote) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == quote) out += c;
  }
  return out;
}

// Checks that the chart on screen still fits the schema before it is reused: its columns exist,
// its measure is numeric, its aggregate is known and its split differs from its column.
bool chart_fits(const ChartReq& c, const Schema& schema) {
  if (!schema.has(c.col)) return false;
  if (std::ranges::find(hints::aggregates, c.agg) == hints::aggregates.end()) return false;
  if (c.measure && !schema.numeric.contains(*c.measure)) return false;
  if (c.split && (!schema.has(*c.split) || *c.split == c.col)) return false;
  return true;
}

}  // namespace

std::optional<std::string> value_followup(std::string_view request, std::string_view previous, const Schema& schema) {
  const std::string_view typed = text::trim_space(request);
  const std::string low = text::ascii_lower(typed);
  const auto opener = std::ranges::find_if(value_openers, [&](std::string_view o) { return low.starts_with(o); });
  if (opener == value_openers.end()) return std::nullopt;
  // The opener was matched in the lower-cased copy, so this cut relies on ASCII lower-casing
  // keeping byte positions.
  std::string_view rest = text::trim_space(typed.substr(opener->size()));
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '.' || rest.back() == '?')) rest.remove_suffix(1);

  const auto held = schema.column_holding(rest);
  if (!held) return std::nullopt;
  // Offsets found in the lower-cased question are applied to the original, and the word-edge test
  // knows only ASCII letters and digits.
  if (!all_ascii(previous) || !all_ascii(held->value)) return std::nullopt;
  const auto samples = schema.values.find(held->column);
  if (samples == schema.values.end()) return std::nullopt;

  const std::string prev_low = text::ascii_lower(previous);
  std::size_t count = 0, at = 0, len = 0;
  for (const std::string& sample : samples->second) {
    const std::string needle = text::ascii_lower(sample);
    // An empty needle is found at every position and would never move the search forward.
    if (needle.empty()) continue;
    for (std::size_t k = prev_low.find(needle); k != std::string::npos; k = prev_low.find(needle, k + needle.size())) {
      const std::size_t end = k + needle.size();
      // A match must stand as a whole word, so "Iowa" inside "Iowan" is passed over.
      if ((k > 0 && ascii_alnum(prev_low[k - 1])) || (end < prev_low.size() && ascii_alnum(prev_low[end]))) continue;
      ++count;
      at = k;
      len = needle.size();
    }
  }
  // Exactly one match is required. With samples "York" and "New York", a question naming New York
  // counts two and is left alone.
  if (count != 1) return std::nullopt;
  std::string out(previous);
  out.replace(at, len, held->value);
  return out;
}

std::optional<std::expected<Intent, std::string>> chart_followup(std::string_view request, const Schema& schema,
                                                                  const ChartReq& shown) {
  const std::string t = text::lower(text::trim_space(request));
  if (std::ranges::none_of(std::array<std::string_view, 4>{"it", "that", "same chart", "this chart"},
                           [&](std::string_view p) { return hints::has_phrase(t, p); }))
    return std::nullopt;
  const hints::Hints h = hints::extract(request, schema);
  if (!h.kind || *h.kind == "auto" ||
      std::ranges::find(hints::chart_kinds, *h.kind) == hints::chart_kinds.end())
    return std::nullopt;
  // A request that names a column asks for more than a new kind for the shown chart.
  if (!hints::mentioned(request, schema).empty()) return std::nullopt;
  if (!chart_fits(shown, schema)) return std::nullopt;

  const std::string kind(*h.kind);
  const bool two = std::ranges::find(two_column_kinds, kind) != two_column_kinds.end();
  using Out = std::expected<Intent, std::string>;
  if (two && !shown.split)
    return Out(std::unexpected("A " + kind + " chart compares two columns. Name the second column in your request."));
  if (kind == "waterfall" && !shown.measure)
    return Out(std::unexpected(std::string("A waterfall chart needs a number to chart. Name the amount in your request.")));
  // The split is carried over just for kinds that compare two columns; the others drop it.
  return Out(Intent::Chart{shown.col, shown.measure, shown.agg, kind, two ? shown.split : std::nullopt});
}

std::vector<Intent> copy_into_new(std::vector<Intent> plan, std::string_view request) {
  // The stem covers copy, copies, copied and copying. Other words may hold it too, so the shape of
  // the steps decides next.
  if (text::lower_each(request).find("cop") == std::string::npos) return plan;
  std::vector<Intent> out;
  out.reserve(plan.size());
  for (Intent& step : plan) {
    const auto* replace = step.get_if<Intent::Replace>();
    // Looks at the last step kept, so the add and the replace must be neighbours. Once merged, the
    // add no longer has an empty expression, so a second replace is not folded in.
    const auto* last = out.empty() ? nullptr : out.back().get_if<Intent::Add>();
    if (replace && replace->col && last && last->expr == "''" && *replace->col != last->name) {
      // The name is copied out first because `last` points into the element overwritten below.
      std::string name = last->name;
      std::string expr = "replace(\"" + doubled(*replace->col, '"') + "\", '" + doubled(replace->find, '\'') + "', '" +
                         doubled(replace->with, '\'') + "')";
      out.back() = Intent::Add{std::move(name), std::move(expr)};
      continue;
    }
    out.push_back(std::move(step));
  }
  return out;
}

}  // namespace zarnu::nl
