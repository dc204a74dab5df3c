/*
 * Turns a key and its list of text values into a checked Intent, or into a sentence to show when a
 * value is missing or not understood. build wraps its arguments in an In, looks the key up in a
 * table of plain functions and runs the match; a key without a row there is tried as a panel to
 * open. The functions read values by position through In, which also resolves a spoken column name
 * against the schema. A step stops at its first failure, so the order of its checks decides which
 * sentence comes back. No state is kept between calls.
 */
#include "nl/build.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dates/pattern.hpp"
#include "dates/presets.hpp"
#include "nl/answer.hpp"
#include "nl/slots.hpp"
#include "redact/modes.hpp"
#include "state/label_words.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"

namespace zarnu::nl {

namespace {

using Built = std::expected<Intent, std::string>;
using Text = std::expected<std::string, std::string>;
using Words = std::span<const std::string_view>;

// Filter comparisons, chart aggregates and chart kinds are the slot menus' own words.
constexpr std::array<std::string_view, 4> rule_ops = {"gt", "lt", "contains", "not_contains"};
constexpr std::array<std::string_view, 5> total_aggs = {"sum", "avg", "min", "max", "count"};
constexpr std::array<std::string_view, 6> export_formats = {"parquet", "chunked", "xlsx", "json", "csv", "tsv"};
constexpr std::array<std::string_view, 7> clean_methods = {"trim",  "upper",    "lower", "title",
                                                           "email", "currency", "ip"};
constexpr std::array<std::string_view, 7> number_formats = {"usd", "eur", "gbp", "whole", "plain", "number", "percent"};
constexpr std::array<std::string_view, 13> colour_words = {
    "red", "green", "amber", "orange", "yellow", "pink", "gold", "blue", "teal", "purple", "brown", "grey", "gray"};

// The match is exact, case included, so "Sum" is not found in a list that holds "sum".
bool one_of(Words words, std::string_view w) {
  return std::ranges::find(words, w) != words.end();
}

// The unexpected converts to whichever expected type the caller returns, so the same helper serves
// Text, Built and the chart's optional column.
std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected(std::move(sentence));
}

std::string quoted(std::string_view before, std::string_view x, std::string_view after) {
  return std::string(before) + std::string(x) + std::string(after);
}

std::string trimmed(std::string_view s) {
  return std::string(text::trim_space(s));
}

bool blank(std::string_view s) {
  return text::trim_space(s).empty();
}

// A whole number that fits a signed 64-bit integer: an optional sign, then digits and nothing else.
bool whole_number(std::string_view s) {
  // The empty test comes first because front() on an empty view is undefined.
  const std::string_view digits = !s.empty() && (s.front() == '+' || s.front() == '-') ? s.substr(1) : s;
  // A lone sign leaves no digits and is rejected here, and so is "+-5", whose remainder still
  // holds a sign.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return false;
  // from_chars takes a minus but no plus.
  const std::string_view body = s.front() == '+' ? digits : s;
  std::int64_t n = 0;
  // The digits are known to be good by now, so what can still fail is the range:
  // 9223372036854775807 passes and 9223372036854775808 does not.
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), n);
  return ec == std::errc{} && end == body.data() + body.size();
}

// The key's values and the three rules every step reads them by.
struct In {
  // The key, the values and the schema are borrowed, so an In must not outlive the arguments of
  // the build call that made it.
  std::string_view key;
  std::span<const std::string> values;
  const Schema& schema;

  bool has(std::size_t i) const { return values.size() > i; }
  // A copy when present, else empty.
  std::string at(std::size_t i) const { return has(i) ? values[i] : std::string(); }
  // Being absent is the error here; a value that is present but empty is returned as it is, and
  // each step decides what empty means. Use at() instead where a missing value is allowed.
  Text value(std::size_t i) const {
    if (has(i)) return values[i];
    return fail("missing value " + std::to_string(i) + " for '" + std::string(key) + "'");
  }
  // Yields the schema's result for the spoken name, so steps carry that rather than the user's
  // wording.
  Text resolved(std::string_view spoken) const {
    if (auto hit = schema.resolve(spoken)) return std::move(*hit);
    return fail(no_such_column(spoken, schema));
  }
  Text column() const {
    auto v = value(0);
    ZARNU_PROPAGATE(v);
    return resolved(*v);
  }
  // Value 0 resolved when present and not blank, else the empty column.
  Text column_or_empty() const {
    if (!has(0) || blank(values[0])) return std::string();
    return column();
  }
  // Guards a direct read of values[0]. The Intent returned on success is a placeholder that
  // callers drop; they use the error alone.
  Built need_any() const {
    if (values.empty()) return fail("missing value 0 for '" + std::string(key) + "'");
    return Intent{};
  }
};

// The value is not trimmed, so a filter on a single space is accepted while an empty one is
// refused.
Built filter(const In& in) {
  auto col = in.column();
  ZARNU_PROPAGATE(col);
  auto op = in.value(1);
  ZARNU_PROPAGATE(op);
  if (!one_of(comparisons, *op)) return fail(quoted("I did not understand the comparison '", *op, "'."));
  auto value = in.value(2);
  ZARNU_PROPAGATE(value);
  if (value->empty()) return fail("Tell me the value to filter by.");
  return Intent::Filter{std::move(*col), std::move(*op), std::move(*value)};
}

// The direction becomes a flag that is true for "desc"; other words, the empty one included, are
// refused rather than given a default.
Built sort(const In& in) {
  auto col = in.column();
  ZARNU_PROPAGATE(col);
  auto dir = in.value(1);
  ZARNU_PROPAGATE(dir);
  if (*dir != "desc" && *dir != "asc") return fail(quoted("I did not understand the sort direction '", *dir, "'."));
  return Intent::Sort{std::move(*col), *dir == "desc"};
}

// A chart's measure or split: none when empty or "none", else the column it names.
std::expected<std::optional<std::string>, std::string> chart_column(const In& in, const std::string& spoken) {
  if (spoken.empty() || spoken == "none") return std::nullopt;
  if (auto hit = in.schema.resolve(spoken)) return std::optional<std::string>(std::move(*hit));
  return fail(quoted("there is no column called '", spoken, "'"));
}

Built chart(const In& in) {
  auto col = in.column();
  ZARNU_PROPAGATE(col);
  auto agg = in.value(1);
  ZARNU_PROPAGATE(agg);
  if (!one_of(aggregates, *agg)) return fail(quoted("I did not understand '", *agg, "' as a way to add things up."));
  auto spoken_measure = in.value(2);
  ZARNU_PROPAGATE(spoken_measure);
  auto measure = chart_column(in, *spoken_measure);
  ZARNU_PROPAGATE(measure);
  // Money and mostly-number columns are text to the chart's aggregates.
  if (*measure && !in.schema.numeric.contains(**measure))
    return fail(quoted("'", **measure, "' is not a number column, so it cannot be totalled"));
  // This line and the next keep one rule: a chart has a measure exactly when its aggregate is not
  // "count". "count" drops a named measure, and "sum" with measure "none" turns into "count".
  if (*agg == "count") measure->reset();
  if (!*measure) *agg = "count";
  auto kind = in.value(3);
  ZARNU_PROPAGATE(kind);
  if (!one_of(chart_kinds, *kind)) return fail(quoted("I do not know a '", *kind, "' chart."));
  // This has to follow the count rule above, so a waterfall asked for with "count" is refused even
  // when a number column was named.
  if (*kind == "waterfall" && !*measure)
    return fail("A waterfall chart needs a number to chart. Name the amount in your request.");
  // The split is read with at(), so a list of four values simply means no split, whereas a missing
  // measure is an error.
  auto split = chart_column(in, in.at(4));
  ZARNU_PROPAGATE(split);
  // Splitting a column by itself adds nothing, so it counts as no split. This must run before the
  // next check, so that a two-column kind given the same column twice is refused.
  if (*split == *col) split->reset();
  if (!*split && one_of(two_column_kinds, *kind))
    return fail(quoted("a ", *kind, " chart compares two columns, so it needs a second column to split by"));
  return Intent::Chart{std::move(*col), std::move(*measure), std::move(*agg), std::move(*kind), std::move(*split)};
}

// Serves the kinds that need one column and nothing else; Kind must be constructible from that
// single string.
template <class Kind>
Built of_column(const In& in) {
  auto col = in.column();
  ZARNU_PROPAGATE(col);
  return Kind{std::move(*col)};
}

// The known styles live in the redact module, so this step needs no list of its own.
Built mask(const In& in) {
  auto col = in.column();
  ZARNU_PROPAGATE(col);
  auto mode = in.value(1);
  ZARNU_PROPAGATE(mode);
  if (!redact::mode_exists(*mode)) return fail(quoted("I do not know the masking style '", *mode, "'."));
  return Intent::Mask{std::move(*col), std::move(*mode)};
}

// For kinds without arguments; values sent along with such a key are ignored.
template <class Kind>
Built unit(const In&) {
  return Kind{};
}

Built refuse(const In&) {
  return Intent::Refuse{"off_topic"};
}

Built find(const In& in) {
  auto needle = in.value(0);
  ZARNU_PROPAGATE(needle);
  std::string n = trimmed(*needle);
  if (n.empty()) return fail("Tell me what to look for.");
  return Intent::Find{std::move(n)};
}

// The row stays text, exactly as it was given.
Built go_to(const In& in) {
  auto row = in.value(0);
  ZARNU_PROPAGATE(row);
  return Intent::GoTo{std::move(*row)};
}

Built export_as(const In& in) {
  auto format = in.value(0);
  ZARNU_PROPAGATE(format);
  if (!one_of(export_formats, *format)) return fail("I cannot export as " + *format);
  return Intent::Export{std::move(*format)};
}

// Both values are optional. A given name must be free, while a blank one is replaced by a
// generated name.
Built add(const In& in) {
  std::string name = trimmed(in.at(0));
  if (!name.empty()) {
    if (auto taken = in.schema.exact(name))
      return fail(quoted("There is already a column called \"", *taken, "\". Choose a different name."));
  } else {
    // Takes the lowest free number: with "Column 1" and "Column 2" present, the new name is
    // "Column 3".
    for (std::size_t n = 1;; ++n) {
      name = "Column " + std::to_string(n);
      if (!in.schema.exact(name)) break;
    }
  }
  std::string expr = trimmed(in.at(1));
  // A column without an expression gets a quoted empty string, so the expression is never blank.
  if (expr.empty()) expr = "''";
  return Intent::Add{std::move(name), std::move(expr)};
}

// The text to find is not trimmed, so spaces can be replaced too. The replacement may be empty,
// which deletes the match, but it must be present, as must the column value; an empty column value
// leaves the column unset.
Built replace(const In& in) {
  ZARNU_PROPAGATE(in.need_any());
  const std::string& find = in.values[0];
  if (find.empty()) return fail("Tell me what to look for.");
  auto with = in.value(1);
  ZARNU_PROPAGATE(with);
  auto spoken = in.value(2);
  ZARNU_PROPAGATE(spoken);
  std::optional<std::string> col;
  if (!spoken->empty()) {
    auto hit = in.resolved(*spoken);
    ZARNU_PROPAGATE(hit);
    col = std::move(*hit);
  }
  return Intent::Replace{std::move(col), find, std::move(*with)};
}

// The method is read before the column because the question about a missing column names it. A
// blank method means "trim".
Built clean(const In& in) {
  auto how = in.value(1);
  ZARNU_PROPAGATE(how);
  if (blank(*how)) *how = "trim";
  auto spoken = in.value(0);
  ZARNU_PROPAGATE(spoken);
  if (blank(*spoken)) {
    const std::string ask(clean_ask(*how));
    return fail("Tell me which column to " + ask + ", for example \"" + ask + " the region column\".");
  }
  auto col = in.column();
  ZARNU_PROPAGATE(col);
  if (!one_of(clean_methods, *how)) return fail(quoted("I do not know how to \"", *how, "\" a column"));
  return Intent::Clean{std::move(*col), std::move(*how)};
}

// The separator is not trimmed, since a single space is a valid one.
Built split(const In& in) {
  auto col = in.column();
  ZARNU_PROPAGATE(col);
  auto sep = in.value(1);
  ZARNU_PROPAGATE(sep);
  if (sep->empty()) return fail("Tell me what to split on, such as a comma or a space.");
  return Intent::Split{std::move(*col), std::move(*sep)};
}

// Cannot fail: each of the four places is optional, and a missing or empty one becomes nullopt.
// Names are passed on as spoken, without a schema lookup.
Built pivot(const In& in) {
  const auto field = [&](std::size_t i) -> std::optional<std::string> {
    if (!in.has(i) || in.values[i].empty()) return std::nullopt;
    return in.values[i];
  };
  return Intent::Pivot{field(0), field(1), field(2), field(3)};
}

// The value must be present, but an empty one is a valid request that names no column.
Built dedupe(const In& in) {
  auto spoken = in.value(0);
  ZARNU_PROPAGATE(spoken);
  if (spoken->empty()) return Intent::Dedupe{};
  auto col = in.resolved(*spoken);
  ZARNU_PROPAGATE(col);
  return Intent::Dedupe{{std::move(*col)}};
}

// The blank test comes before the lookup, so a blank name gets a question back instead of the
// sentence about an unknown column.
Built rename(const In& in) {
  auto spoken = in.value(0);
  ZARNU_PROPAGATE(spoken);
  if (blank(*spoken)) return fail("Tell me which column to rename.");
  auto col = in.column();
  ZARNU_PROPAGATE(col);
  auto to = in.value(1);
  ZARNU_PROPAGATE(to);
  return Intent::Rename{std::move(*col), trimmed(*to)};
}

Built to_number(const In& in) {
  ZARNU_PROPAGATE(in.need_any());
  if (blank(in.values[0]))
    return fail("Tell me which column to force to numbers, for example \"force the revenue column to numbers\".");
  return of_column<Intent::ToNumber>(in);
}

// A start that is not a whole number is dropped, not refused: "5" is kept, while "5.5" or "five"
// becomes empty. A blank column likewise gives an empty one.
Built fill_down(const In& in) {
  ZARNU_PROPAGATE(in.need_any());
  std::string start = trimmed(in.at(1));
  if (!whole_number(start)) start.clear();
  auto col = in.column_or_empty();
  ZARNU_PROPAGATE(col);
  return Intent::FillDown{std::move(*col), std::move(start)};
}

Built date_format(const In& in) {
  auto spoken = in.value(0);
  ZARNU_PROPAGATE(spoken);
  std::string col;
  if (!blank(*spoken)) {
    auto hit = in.resolved(*spoken);
    ZARNU_PROPAGATE(hit);
    col = std::move(*hit);
  }
  auto pattern = in.value(1);
  ZARNU_PROPAGATE(pattern);
  // A preset's name is swapped for its pattern first, so the check below judges the pattern that
  // will be stored. Text that names no preset is taken as a pattern itself.
  if (auto preset = dates::preset(*pattern)) *pattern = std::string(preset->pattern);
  if (auto wrong = dates::valid_pattern(*pattern)) return fail(std::move(*wrong));
  return Intent::DateFormat{std::move(col), std::move(*pattern)};
}

Built redact_rule(const In& in) {
  ZARNU_PROPAGATE(in.need_any());
  return Intent::RedactRule{in.values[0]};
}

// The columns arrive as one value joined by tabs. Pieces are trimmed and blank ones skipped, so
// "name", two tabs and " email " give the two entries "name" and "email". They are not looked up
// in the schema.
Built redact_cols(const In& in) {
  ZARNU_PROPAGATE(in.need_any());
  std::vector<std::string> cols;
  std::string_view rest = in.values[0];
  while (true) {
    const std::size_t tab = rest.find('\t');
    if (std::string piece = trimmed(rest.substr(0, tab)); !piece.empty()) cols.push_back(std::move(piece));
    // Must come before the prefix is cut: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  return Intent::RedactColumns{std::move(cols)};
}

// Neither value is required. The column stays empty when none is named, and the flag is set by the
// exact word "split".
Built smart_chart(const In& in) {
  std::string col;
  if (in.has(0) && !in.values[0].empty()) {
    auto hit = in.resolved(in.values[0]);
    ZARNU_PROPAGATE(hit);
    col = std::move(*hit);
  }
  return Intent::SmartChart{std::move(col), "", in.has(1) && in.values[1] == "split"};
}

// What the column must satisfy; the comparison names what breaks the rule.
std::string rule_said(std::string_view col, std::string_view op, std::string_view value) {
  const std::string c(col), v(value);
  if (op == "gt") return c + " can't be more than " + v;
  // The zero test compares text, so "0" reads "can't be negative" while "0.0" reads "must be at
  // least 0.0".
  if (op == "lt") return value == "0" ? c + " can't be negative" : c + " must be at least " + v;
  if (op == "contains") return c + " must not contain " + v;
  // What remains of rule_ops is "not_contains". Lacking the text is what breaks the rule, so the
  // sentence demands it. A new entry in rule_ops needs its own branch above.
  return c + " must contain " + v;
}

Built rule(const In& in) {
  if (!in.has(0) || blank(in.values[0])) return fail("Tell me which column the rule is about.");
  auto col = in.column();
  ZARNU_PROPAGATE(col);
  auto op = in.value(1);
  ZARNU_PROPAGATE(op);
  if (!one_of(rule_ops, *op)) return fail(quoted("I did not understand the rule '", *op, "'."));
  auto value = in.value(2);
  ZARNU_PROPAGATE(value);
  if (value->empty()) return fail("Tell me what the rule allows.");
  // Built before the return below, which moves the column, comparison and value away.
  std::string said = rule_said(*col, *op, *value);
  return Intent::Rule{std::move(*col), std::move(*op), std::move(*value), std::move(said)};
}

std::unexpected<std::string> which_column(std::string_view verb) {
  return fail(quoted("Tell me which column to ", verb, "."));
}

// The flag is true for exactly "good" or "true"; a missing second value gives false.
Built rogue(const In& in) {
  auto col = in.column_or_empty();
  ZARNU_PROPAGATE(col);
  const std::string keep = in.at(1);
  return Intent::Rogue{std::move(*col), keep == "good" || keep == "true"};
}

Built freeze(const In& in) {
  auto col = in.column_or_empty();
  ZARNU_PROPAGATE(col);
  return Intent::Freeze{std::move(*col)};
}

// The column may be empty and the aggregate defaults to "sum". The number check is skipped for
// "count", which works on text, and when no column is named. It asks measurable, not the numeric
// set that charts use.
Built total(const In& in) {
  auto col = in.column_or_empty();
  ZARNU_PROPAGATE(col);
  std::string agg = in.at(1);
  if (agg.empty()) agg = "sum";
  if (!one_of(total_aggs, agg)) return fail(quoted("I cannot total a column using '", agg, "'."));
  if (!col->empty() && agg != "count" && !in.schema.measurable(*col))
    return fail(*col + " is not a number column, so it cannot be totalled.");
  return Intent::Total{std::move(*col), std::move(agg)};
}

// Unlike rogue, this needs a column. A missing second value is passed on as empty.
Built fix_rogue(const In& in) {
  auto col = in.column_or_empty();
  ZARNU_PROPAGATE(col);
  if (col->empty()) return which_column("fix");
  return Intent::FixRogue{std::move(*col), in.at(1)};
}

// There is no default format: a missing one reads as empty, is not in the list and is refused.
Built format(const In& in) {
  auto col = in.column_or_empty();
  ZARNU_PROPAGATE(col);
  if (col->empty()) return which_column("format");
  std::string fmt = in.at(1);
  if (!one_of(number_formats, fmt)) return fail(quoted("I do not know the number format '", fmt, "'."));
  return Intent::Format{std::move(*col), std::move(fmt)};
}

// The value with colour phrases such as " in red" cut from its end.
std::string without_colour(std::string value) {
  value = trimmed(value);
  for (std::string_view w : colour_words) {
    // The longer leads come first. With the bare space first, "100 in red" would lose " red" and
    // keep "100 in". Each lead starts with a space, so "infrared" stays whole and so does a lone
    // "red", which highlight handles itself.
    for (std::string_view lead : {" in ", " as ", " "}) {
      const std::string suffix = std::string(lead) + std::string(w);
      // The lower-case copy is used for the comparison alone, so the kept part of the value
      // retains its case.
      if (text::ascii_lower(value).ends_with(suffix)) value.resize(value.size() - suffix.size());
    }
  }
  return trimmed(value);
}

// A tone of "none" asks for highlighting to be removed, so it is answered before the column check
// and may come without a column.
Built highlight(const In& in) {
  auto col = in.column_or_empty();
  ZARNU_PROPAGATE(col);
  const std::string tone = in.at(3);
  if (tone == "none") return Intent::Highlight{std::move(*col), "", "", "none", false};
  if (col->empty()) return which_column("highlight");
  std::string op = in.at(1);
  if (op == "contains") op = "has";
  // An unknown or missing comparison falls back to equality instead of failing.
  if (op != "gt" && op != "lt" && op != "eq" && op != "has") op = "eq";
  std::string value = without_colour(in.at(2));
  // A value that only repeats the column or names a colour is not a value to match. "highlight
  // region in red" can arrive with "region" or "red" in this place, and both lead to the question.
  if (value.empty() || norm(value) == norm(*col) || in.schema.resolve(value) == *col ||
      one_of(colour_words, text::ascii_lower(value)))
    return fail("Tell me which values in " + *col + " to highlight, for example \"highlight " + *col +
                " over 100000 in red\".");
  return Intent::Highlight{std::move(*col), std::move(op), std::move(value), std::string(state::colour_of(tone)),
                           false};
}

// A plain function pointer suffices because steps keep no state; what they need comes through In.
struct Step {
  std::string_view key;
  Built (*run)(const In&);
};

// The size must equal the number of rows. An extra row does not compile, but a missing one does,
// leaving an entry with an empty key and a null function that an empty key would then find and
// call.
constexpr std::array<Step, 38> steps = {{
    {"filter", filter},
    {"sort", sort},
    {"chart", chart},
    {"summarize", of_column<Intent::Summarize>},
    {"mask", mask},
    {"unmask", of_column<Intent::Unmask>},
    {"hide", of_column<Intent::Hide>},
    {"redact", unit<Intent::Redact>},
    {"redact_rule", redact_rule},
    {"redact_cols", redact_cols},
    {"add", add},
    {"clear_filters", unit<Intent::ClearFilters>},
    {"undo", unit<Intent::Undo>},
    {"redo", unit<Intent::Redo>},
    {"find", find},
    {"goto", go_to},
    {"export", export_as},
    {"replace", replace},
    {"clean", clean},
    {"dedupe", dedupe},
    {"split", split},
    {"join", unit<Intent::Join>},
    {"fill_down", fill_down},
    {"date_format", date_format},
    {"pivot", pivot},
    {"tonumber", to_number},
    {"rename", rename},
    {"rogue", rogue},
    {"fix_rogue", fix_rogue},
    {"total", total},
    {"highlight", highlight},
    {"format", format},
    {"tidy", unit<Intent::Tidy>},
    {"rule", rule},
    {"smart_chart", smart_chart},
    {"freeze", freeze},
    {"clear_sort", unit<Intent::ClearSort>},
    {"refuse", refuse},
}};

}  // namespace

bool is_panel_key(std::string_view key) {
  return one_of(panel_keys, key);
}

// Steps are tried before panels, so a key present in both runs its step. A panel takes its first
// value as an optional argument, empty when absent, and a key found in neither place is answered
// with a sentence.
std::expected<Intent, std::string> build(std::string_view key, std::span<const std::string> values,
                                         const Schema& schema) {
  const In in{key, values, schema};
  if (const auto step = std::ranges::find(steps, key, &Step::key); step != steps.end()) return step->run(in);
  if (is_panel_key(key)) return Intent::Open{std::string(key), in.at(0)};
  return fail(quoted("I do not know how to do '", key, "' yet."));
}

}  // namespace zarnu::nl
