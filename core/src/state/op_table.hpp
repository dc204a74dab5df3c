#pragma once

// The one table of the operation kinds: tag, variant name, kind word and members (name, what an absent member
// means, whether it is left out when empty, whether the array form may end before it). The reader, the writer
// and the tests are all driven by it; members_of() binds as many members as a row counts, in declaration order,
// so a row whose count is not its kind's does not compile.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

#include "json/tagged.hpp"
#include "state/op.hpp"

namespace zarnu::state {

enum class Absent {
  required,  // "missing field"
  none,      // optional: absent or null is none
  empty,     // takes its default (false, an empty list); null is refused
};

struct OpMember {
  std::string_view name;
  Absent absent = Absent::required;
  bool left_out = false;   // not written when none or empty
  bool may_trail = false;  // the array form may end before it
  bool usize = false;      // a position: its type errors expect "usize"
};

struct OpKind {
  std::string_view tag;
  std::string_view variant;  // as in "struct variant Op::Sort"
  std::string_view kind_word;
  std::array<OpMember, 5> members;
  std::size_t count;
};

namespace op_table_detail {
inline constexpr OpMember req(std::string_view name) {
  return OpMember{name};
}
inline constexpr OpMember pos(std::string_view name) {
  return OpMember{name, Absent::required, false, false, true};
}
inline constexpr OpMember none(std::string_view name, bool left_out, bool may_trail) {
  return OpMember{name, Absent::none, left_out, may_trail};
}
inline constexpr OpMember empty(std::string_view name, bool left_out) {
  return OpMember{name, Absent::empty, left_out, true};
}
}  // namespace op_table_detail

inline constexpr std::array<OpKind, 29> op_kinds = [] {
  using namespace op_table_detail;
  return std::array<OpKind, 29>{{
      {"filter", "Filter", "filter", {req("col"), req("kind"), req("value")}, 3},
      {"unfilter", "Unfilter", "filter", {pos("idx")}, 1},
      {"sort", "Sort", "sort", {req("col"), req("desc")}, 2},
      {"unsort", "Unsort", "sort", {}, 0},
      {"edit", "Edit", "edit", {req("rid"), req("col"), req("value")}, 3},
      {"drop_column", "DropColumn", "drop", {req("col")}, 1},
      {"add_column", "AddColumn", "add", {req("name"), req("expr"), OpMember{"to", Absent::none, true, true, true}}, 3},
      {"fill", "Fill", "fill", {req("col"), req("cells")}, 2},
      {"mask", "Mask", "mask", {req("col"), req("mode")}, 2},
      {"unmask", "Unmask", "unmask", {req("col")}, 1},
      {"replace",
       "Replace",
       "replace",
       {none("col", false, false), req("find"), req("with"), req("case"), req("whole")},
       5},
      {"standardize", "Standardize", "replace", {req("col"), req("map")}, 2},
      {"clean", "Clean", "clean", {req("col"), req("how")}, 2},
      {"to_number", "ToNumber", "tonumber", {req("col"), req("bad")}, 2},
      {"fix_bad", "FixBad", "fixbad", {req("col"), req("kind"), req("with")}, 3},
      {"dedupe", "Dedupe", "dedupe", {req("cols")}, 1},
      {"dedupe_near", "DedupeNear", "dedupe", {req("cols"), req("rids")}, 2},
      {"delete_rows", "DeleteRows", "delete", {req("rids")}, 1},
      {"split", "Split", "split", {req("col"), req("sep"), req("into")}, 3},
      {"paste", "Paste", "fill", {req("cells"), empty("added", true)}, 2},
      {"fill_down", "FillDown", "fill", {req("col"), req("ranges"), req("rows"), req("value"), req("mode")}, 5},
      {"date_format", "DateFormat", "date", {req("col"), req("to"), req("reading")}, 3},
      {"add_rows", "AddRows", "addrows", {req("rows"), req("lines"), none("before", true, true)}, 3},
      {"rename_column", "RenameColumn", "rename", {req("col"), req("to")}, 2},
      {"move_column", "MoveColumn", "movecol", {req("col"), pos("to")}, 2},
      {"move_rows", "MoveRows", "moverow", {req("rids"), none("before", false, false)}, 2},
      {"highlight",
       "Highlight",
       "colour",
       {req("col"), req("kind"), req("value"), req("tone"), empty("row", false)},
       5},
      {"paint", "Paint", "colour", {req("rids"), empty("cols", false), none("tone", false, true)}, 3},
      {"unhighlight",
       "Unhighlight",
       "colour",
       {none("col", false, false), none("kind", false, true), none("value", false, true)},
       3},
  }};
}();

inline constexpr auto op_tags = json::tags_of(op_kinds);

// Each kind's members, bound in table order.
template <class T>
requires json::is_alternative<T, Op::Variant>
auto members_of(T& x) {
  return json::tie_members<op_kinds[json::alternative_index<T, Op::Variant>()].count>(x);
}

// An operation of the given kind with every member at its default.
Op blank_op(std::size_t index);

}  // namespace zarnu::state
