#pragma once

// The vocabulary of the slots an action is filled through before it is built: each key's slots in the order the
// builder reads their values, the option words a choice slot accepts, and the questions put to the model with the
// way an answer's index maps back onto a slot value. All of it is plain data made from the schema at call time;
// nothing here fails except a column index past the end of its list.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nl/schema.hpp"

namespace zarnu::nl {

// One slot of an action: a choice slot offers its menu, a free slot takes any text.
struct Slot {
  std::string_view name;
  std::optional<std::vector<std::string>> menu;  // none: a free slot

  static Slot choice(std::string_view name, std::vector<std::string> options) { return {name, std::move(options)}; }
  static Slot free(std::string_view name) { return {name, std::nullopt}; }
  bool operator==(const Slot&) const = default;
};

inline constexpr std::array<std::string_view, 6> comparisons = {"contains", "equals", "not_equals",
                                                                "gt",       "lt",     "not_contains"};
inline constexpr std::array<std::string_view, 2> directions = {"asc", "desc"};
inline constexpr std::array<std::string_view, 8> aggregates = {"count", "sum", "avg",      "median",
                                                               "min",   "max", "distinct", "stddev"};
inline constexpr std::array<std::string_view, 22> chart_kinds = {
    "bar",         "column",   "pie",     "donut",     "line",           "area",        "histogram",      "box",
    "lollipop",    "auto",     "pareto",  "waterfall", "stacked-column", "stacked-bar", "grouped-column", "grouped-bar",
    "full-column", "full-bar", "heatmap", "treemap",   "sunburst",       "sankey"};

// A mask mode as a menu offers it, with the words that tell the user what it keeps.
struct MaskMode {
  std::string_view word;
  std::string_view label;
};
inline constexpr std::array<MaskMode, 11> mask_modes = {{
    {"email", "Keep the domain (j****@example.com)"},
    {"last4", "Keep the last 4 digits (****1111)"},
    {"initials", "Keep initials (J*** D***)"},
    {"year", "Keep the year (1987-**-**)"},
    {"network", "Keep the network (192.168.*.*)"},
    {"hash", "Replace with a consistent token (7F3A91C2)"},
    {"first", "Keep the first letter (a****)"},
    {"shift", "Move dates 14 days later (keeps gaps)"},
    {"zip3", "Keep the first 3 ZIP digits (123**)"},
    {"age_bracket", "Group ages in 10-year bands (40-49, 90+)"},
    {"full", "Hide the whole value (*****)"},
}};

// The words as owned texts, in order.
std::vector<std::string> menu(std::span<const std::string_view> words);

// The option lists of the open file, in display order.
std::vector<std::string> measure_options(const Schema& schema);  // "none", then the number columns
std::vector<std::string> split_options(const Schema& schema);    // "none", then every column
std::vector<std::string> mask_mode_words();

// "{} (number)" for a column in the numeric set, "{} (text)" for any other, in display order.
std::vector<std::string> col_menu(const Schema& schema);

// The key's slots in the order the builder reads them; a key matched exactly, an unknown one has none.
std::vector<Slot> slots_for(std::string_view key, const Schema& schema);

// A question put to the model: what is asked and the options shown, in order.
struct Question {
  std::string_view text;
  std::vector<std::string> options;
  bool operator==(const Question&) const = default;
};

// A question whose options are fixed words, each standing for a slot value.
struct FixedQuestion {
  std::string_view text;
  std::span<const std::string_view> shown;
  std::span<const std::string_view> values;   // the value of each shown option, by index
  std::optional<std::string_view> otherwise;  // the value of any other index

  Question question() const;
  std::optional<std::string_view> value_of(std::size_t index) const;
};

// The action asked for: a key, or none when the request is not one of these (index 5, "none", and up).
extern const FixedQuestion action_question;
extern const FixedQuestion op_question;    // any other index: "contains"
extern const FixedQuestion agg_question;   // any other index: "count"
extern const FixedQuestion dir_question;   // any other index: "asc"
extern const FixedQuestion kind_question;  // the chart kinds without "auto"; any other index: "bar"

// The column asked for, over the list the interpreter offers (every column or the number columns).
Question column_question(std::vector<std::string> columns);
std::expected<std::string, std::string> column_answer(std::size_t index, std::span<const std::string> columns);

// The measure asked for, over the number columns; any other index: "none".
Question measure_question(const Schema& schema);
std::string measure_answer(std::size_t index, const Schema& schema);

// The one question whose answer is free text (the "value" slot).
inline constexpr std::string_view value_question = "What value is being compared against?";

}  // namespace zarnu::nl
