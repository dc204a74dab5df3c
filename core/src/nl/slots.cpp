/*
 * Maps action keys to their slots, and model answers back to slot values. slots_for looks a key up
 * in a constant table and fills each choice slot's menu from fixed words or the schema's columns,
 * leaving free slots without one. The questions work by position: an option list goes out, an
 * index comes back, and the matching function turns that index into a value. Shown and stored
 * lists must therefore keep the same order, and the schema or column list must be the same when
 * asking and when reading the answer.
 */
#include "nl/slots.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zarnu::nl {

namespace {

// What a slot offers, as its row of the slot table names it.
enum class Offer { columns, comparisons, directions, aggregates, measures, chart_kinds, splits, mask_modes, free };

struct SlotRow {
  std::string_view name;
  Offer offer;
};

struct KeyRow {
  std::string_view key;
  std::array<SlotRow, 5> slots;
  // Only the first count entries of slots are real. The rest are value-initialised, with an empty
  // name and an offer of columns, the first enumerator, so a reader must stop at count.
  std::size_t count;
};

// col offers the schema's columns as a menu, while rcol takes any text and leaves it unchecked
// here.
constexpr SlotRow col{"col", Offer::columns};
constexpr SlotRow rcol{"rcol", Offer::free};
constexpr SlotRow free_slot(std::string_view name) {
  return {name, Offer::free};
}

// A new row needs the array size raised and its last number equal to the slots it lists: too small
// a number drops slots, too large a one adds nameless column slots.
constexpr std::array<KeyRow, 32> key_rows = {{
    {"filter", {col, {"op", Offer::comparisons}, free_slot("value")}, 3},
    {"sort", {col, {"dir", Offer::directions}}, 2},
    {"chart",
     {col,
      {"agg", Offer::aggregates},
      {"measure", Offer::measures},
      {"kind", Offer::chart_kinds},
      {"split", Offer::splits}},
     5},
    {"summarize", {col}, 1},
    {"unmask", {col}, 1},
    {"hide", {col}, 1},
    {"mask", {col, {"mode", Offer::mask_modes}}, 2},
    {"split", {col, free_slot("sep")}, 2},
    {"add", {free_slot("name"), free_slot("expr")}, 2},
    {"find", {free_slot("needle")}, 1},
    {"xsearch", {free_slot("needle")}, 1},
    {"goto", {free_slot("row")}, 1},
    {"export", {free_slot("format")}, 1},
    {"dedupe", {free_slot("keys")}, 1},
    {"rule", {rcol, free_slot("rop"), free_slot("value")}, 3},
    {"clean", {rcol, free_slot("how")}, 2},
    {"pivot", {rcol, free_slot("ccol"), free_slot("measure"), free_slot("agg")}, 4},
    {"rogue", {rcol, free_slot("keep")}, 2},
    {"total", {rcol, free_slot("agg")}, 2},
    {"rename", {rcol, free_slot("name")}, 2},
    {"format", {rcol, free_slot("fmt")}, 2},
    {"freeze", {rcol}, 1},
    {"tonumber", {rcol}, 1},
    {"fill_down", {rcol}, 1},
    {"splitfile", {rcol}, 1},
    {"replace", {free_slot("find"), free_slot("with"), rcol}, 3},
    {"fix_rogue", {rcol, free_slot("with")}, 2},
    {"highlight", {rcol, free_slot("hop"), free_slot("value"), free_slot("tone")}, 4},
    {"date_format", {rcol, free_slot("to")}, 2},
    {"redact_rule", {free_slot("rule")}, 1},
    {"redact_cols", {free_slot("rcols")}, 1},
    {"smart_chart", {rcol, free_slot("pair")}, 2},
}};

std::vector<std::string> options_of(Offer offer, const Schema& schema) {
  switch (offer) {
    case Offer::columns:
      return schema.columns;
    case Offer::comparisons:
      return menu(comparisons);
    case Offer::directions:
      return menu(directions);
    case Offer::aggregates:
      return menu(aggregates);
    case Offer::measures:
      return measure_options(schema);
    case Offer::chart_kinds:
      return menu(chart_kinds);
    case Offer::splits:
      return split_options(schema);
    case Offer::mask_modes:
      return mask_mode_words();
    // A free slot has no menu at all, which differs from a choice slot whose list happens to be
    // empty.
    case Offer::free:
      break;
  }
  return {};
}

// The last shown word has no partner in action_values, so index 5 falls through to the question's
// otherwise, which is none.
constexpr std::array<std::string_view, 6> action_shown = {"filter", "sort", "chart", "describe", "mask", "none"};
constexpr std::array<std::string_view, 5> action_values = {"filter", "sort", "chart", "summarize", "mask"};
// Paired by index with comparisons in the header, so reordering that list would change what an
// answer means: index 3 shows "greater" and stands for "gt".
constexpr std::array<std::string_view, 6> op_shown = {"contains", "equals", "different", "greater", "less", "excludes"};
constexpr std::array<std::string_view, 5> agg_shown = {"count", "total", "average", "smallest", "largest"};
// Kept apart from aggregates because the orders differ: index 3 here is "min", but there it is
// "median".
constexpr std::array<std::string_view, 5> agg_values = {"count", "sum", "avg", "min", "max"};
constexpr std::array<std::string_view, 2> dir_shown = {"ascending", "descending"};

// The size is one less than chart_kinds. Adding a kind without raising it writes past the end
// during constant evaluation, which stops the build; removing one would leave an empty word at the
// end.
constexpr std::array<std::string_view, 21> kinds_without_auto = [] {
  std::array<std::string_view, 21> out{};
  std::size_t n = 0;
  for (std::string_view k : chart_kinds)
    if (k != "auto") out[n++] = k;
  return out;
}();

}  // namespace

std::vector<std::string> menu(std::span<const std::string_view> words) {
  return {words.begin(), words.end()};
}

std::vector<std::string> measure_options(const Schema& schema) {
  std::vector<std::string> out{"none"};
  // numeric_cols returns a fresh list, so its strings can be moved out of it.
  std::ranges::move(schema.numeric_cols(), std::back_inserter(out));
  return out;
}

std::vector<std::string> split_options(const Schema& schema) {
  std::vector<std::string> out{"none"};
  out.insert(out.end(), schema.columns.begin(), schema.columns.end());
  return out;
}

std::vector<std::string> mask_mode_words() {
  std::vector<std::string> out;
  for (const MaskMode& m : mask_modes) out.emplace_back(m.word);
  return out;
}

std::vector<std::string> col_menu(const Schema& schema) {
  std::vector<std::string> out;
  out.reserve(schema.columns.size());
  // Only the numeric set counts: a column known just as money is shown as text.
  for (const auto& c : schema.columns) out.push_back(c + (schema.numeric.contains(c) ? " (number)" : " (text)"));
  return out;
}

std::vector<Slot> slots_for(std::string_view key, const Schema& schema) {
  const auto row = std::ranges::find(key_rows, key, &KeyRow::key);
  if (row == key_rows.end()) return {};
  std::vector<Slot> out;
  for (std::size_t i = 0; i < row->count; ++i) {
    const SlotRow& s = row->slots[i];
    // Slot names view the constant table and stay valid after the schema is gone, while menus are
    // copies. For "mask" this gives col with the column names and mode with the mask words.
    out.push_back(s.offer == Offer::free ? Slot::free(s.name) : Slot::choice(s.name, options_of(s.offer, schema)));
  }
  return out;
}

Question FixedQuestion::question() const {
  return {text, menu(shown)};
}

std::optional<std::string_view> FixedQuestion::value_of(std::size_t index) const {
  // For action_question, index 3 shows "describe" and gives "summarize".
  if (index < values.size()) return values[index];
  return otherwise;
}

const FixedQuestion action_question{"What should happen to the spreadsheet?", action_shown, action_values,
                                    std::nullopt};
const FixedQuestion op_question{"How should the value be compared?", op_shown, comparisons, "contains"};
const FixedQuestion agg_question{"What should be measured?", agg_shown, agg_values, "count"};
const FixedQuestion dir_question{"In which order?", dir_shown, directions, "asc"};
const FixedQuestion kind_question{"Which kind of chart?", kinds_without_auto, kinds_without_auto, "bar"};

Question column_question(std::vector<std::string> columns) {
  return {"Which column does this question refer to?", std::move(columns)};
}

std::expected<std::string, std::string> column_answer(std::size_t index, std::span<const std::string> columns) {
  // There is no fallback column to assume, so a bad index is an error here, unlike in the other
  // answers.
  if (index >= columns.size()) return std::unexpected(std::string("column out of range"));
  return columns[index];
}

Question measure_question(const Schema& schema) {
  // "none" is not among these options, so index 0 is the first number column, whereas in
  // measure_options it is "none".
  return {"Which number column should be totalled or averaged?", schema.numeric_cols()};
}

std::string measure_answer(std::size_t index, const Schema& schema) {
  // Rebuilds the list the question showed, so the index means the same column only while the
  // schema is unchanged.
  auto numbers = schema.numeric_cols();
  if (index >= numbers.size()) return "none";
  return std::move(numbers[index]);
}

}  // namespace zarnu::nl
