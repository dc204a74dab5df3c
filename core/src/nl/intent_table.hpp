#pragma once

// The one table of the intent kinds: tag, variant name and members (name, type, whether an object must hold it,
// whether the array form may end before it). Reader, writer and tests all walk it; members_of() binds as many
// members as a row counts, in declaration order, and the static_asserts in intent.cpp check their types.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "json/tagged.hpp"
#include "nl/intent.hpp"

namespace zarnu::nl {

enum class MemberType : std::uint8_t {
  text,           // a JSON string; default the empty text
  optional_text,  // a JSON string or null; default none
  flag,           // true or false; default false
  list,           // an array of strings; default the empty list
};

struct IntentMember {
  std::string_view name;
  MemberType type = MemberType::text;
  bool required = true;    // "missing field" when an object lacks it
  bool may_trail = false;  // the array form may end before it, which then takes its default
};

struct IntentKind {
  std::string_view tag;
  std::string_view variant;  // as in "struct variant Intent::Sort"
  std::array<IntentMember, 5> members;
  std::size_t count;
};

namespace intent_table_detail {
// Required members never trail.
inline constexpr IntentMember req(std::string_view name, MemberType type = MemberType::text) {
  return IntentMember{name, type, true, false};
}
// Defaulted members, which the array form may leave out at its end.
inline constexpr IntentMember def(std::string_view name, MemberType type = MemberType::text) {
  return IntentMember{name, type, false, true};
}
// An optional text the array form must still hold (as null for none).
inline constexpr IntentMember held(std::string_view name) {
  return IntentMember{name, MemberType::optional_text, false, false};
}
}  // namespace intent_table_detail

inline constexpr std::array<IntentKind, 41> intent_kinds = [] {
  using namespace intent_table_detail;
  constexpr auto opt = MemberType::optional_text;
  constexpr auto flag = MemberType::flag;
  constexpr auto list = MemberType::list;
  return std::array<IntentKind, 41>{{
      {"filter", "Filter", {req("col"), req("op"), req("value")}, 3},
      {"sort", "Sort", {req("col"), req("desc", flag)}, 2},
      {"chart", "Chart", {req("col"), held("measure"), req("agg"), req("kind"), held("split")}, 5},
      {"summarize", "Summarize", {req("col")}, 1},
      {"mask", "Mask", {req("col"), req("mode")}, 2},
      {"unmask", "Unmask", {req("col")}, 1},
      {"hide", "Hide", {req("col")}, 1},
      {"redact", "Redact", {}, 0},
      {"redact_rule", "RedactRule", {req("rule")}, 1},
      {"redact_columns", "RedactColumns", {req("cols", list)}, 1},
      {"add", "Add", {def("name"), def("expr")}, 2},
      {"clear_filters", "ClearFilters", {}, 0},
      {"undo", "Undo", {}, 0},
      {"redo", "Redo", {}, 0},
      {"find", "Find", {req("needle")}, 1},
      {"go_to", "GoTo", {req("row")}, 1},
      {"export", "Export", {req("format")}, 1},
      {"replace", "Replace", {def("col", opt), req("find"), def("with")}, 3},
      {"clean", "Clean", {req("col"), def("how")}, 2},
      {"dedupe", "Dedupe", {def("cols", list)}, 1},
      {"split", "Split", {req("col"), req("sep")}, 2},
      {"join", "Join", {}, 0},
      {"fill_down", "FillDown", {def("col"), def("start")}, 2},
      {"date_format", "DateFormat", {req("col"), req("to")}, 2},
      {"pivot", "Pivot", {held("row"), held("col"), held("measure"), held("agg")}, 4},
      {"to_number", "ToNumber", {req("col")}, 1},
      {"rename", "Rename", {req("col"), req("to")}, 2},
      {"rogue", "Rogue", {def("col"), def("keep", flag)}, 2},
      {"fix_rogue", "FixRogue", {req("col"), def("with")}, 2},
      {"total", "Total", {def("col"), def("agg")}, 2},
      {"highlight", "Highlight", {req("col"), req("op"), req("value"), def("tone"), def("row", flag)}, 5},
      {"format", "Format", {req("col"), req("fmt")}, 2},
      {"tidy", "Tidy", {}, 0},
      {"ask_or_refuse", "AskOrRefuse", {req("said")}, 1},
      {"rule", "Rule", {req("col"), req("op"), req("value"), def("said")}, 4},
      {"smart_chart", "SmartChart", {def("col"), def("measure"), def("split", flag)}, 3},
      {"freeze", "Freeze", {def("col")}, 1},
      {"clear_sort", "ClearSort", {}, 0},
      {"open", "Open", {req("what"), req("value")}, 2},
      {"unsupported", "Unsupported", {}, 0},
      {"refuse", "Refuse", {req("reason")}, 1},
  }};
}();

inline constexpr auto intent_tags = json::tags_of(intent_kinds);

// Each kind's members, bound in table order.
template <class T>
requires json::is_alternative<T, Intent::Variant>
auto members_of(T& x) {
  return json::tie_members<intent_kinds[json::alternative_index<T, Intent::Variant>()].count>(x);
}

// An intent of the given kind with every member at its default.
Intent blank_intent(std::size_t index);

}  // namespace zarnu::nl
