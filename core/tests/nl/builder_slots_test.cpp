/*
 * Pins down the tables that decide what is asked for each action and which answers are offered.
 * slots_for turns an action key and a schema into an ordered list of slots, each a choice from a
 * menu or free text, while the fixed questions show words and map a picked index back to a stored
 * value. Expected lists are written out by hand, so a change of order or spelling fails a test.
 * Column and measure menus come from the schema, so some tests vary it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nl/schema.hpp"
#include "nl/slots.hpp"
#include "redact/modes.hpp"

namespace zarnu::nl {
namespace {

using Words = std::vector<std::string>;

const Words comparison_words = {"contains", "equals", "not_equals", "gt", "lt", "not_contains"};
const Words aggregate_words = {"count", "sum", "avg", "median", "min", "max", "distinct", "stddev"};
// The chart slot offers all 22 kinds, but the kind question leaves out "auto" and shows 21.
const Words kind_words = {
    "bar",         "column",   "pie",     "donut",     "line",           "area",        "histogram",      "box",
    "lollipop",    "auto",     "pareto",  "waterfall", "stacked-column", "stacked-bar", "grouped-column", "grouped-bar",
    "full-column", "full-bar", "heatmap", "treemap",   "sunburst",       "sankey"};
const Words mode_words = {"email", "last4", "initials", "year",        "network", "hash",
                          "first", "shift", "zip3",     "age_bracket", "full"};

// Money and mostly-number columns are not number columns to a menu.
Schema shop() {
  // The cost column is listed only in the second set of with_kinds, so it is offered as a column
  // and as a split but not as a measure.
  return Schema::make({"price", "city", "cost"}, {"price"}).with_kinds({}, {"cost"});
}

Slot c(std::string_view name, Words options) {
  return Slot::choice(name, std::move(options));
}
Slot f(std::string_view name) {
  return Slot::free(name);
}

TEST(BuilderSlots, EveryKey) {
  const Words cols = {"price", "city", "cost"};
  const Slot col = c("col", cols);
  // The first eight rows offer the columns as a menu. Later rows that need a column take it as
  // free text under this name, so spelling is left to be resolved when the intent is built.
  const Slot rcol = f("rcol");
  struct Case {
    std::string key;
    // Slot order matters beyond display, because build reads its values by position: replace has
    // its column at index 2, after the two texts.
    std::vector<Slot> want;
  };
  const Case cases[] = {
      {"filter", {col, c("op", comparison_words), f("value")}},
      {"sort", {col, c("dir", {"asc", "desc"})}},
      {"chart",
       {col, c("agg", aggregate_words), c("measure", {"none", "price"}), c("kind", kind_words),
        c("split", {"none", "price", "city", "cost"})}},
      {"summarize", {col}},
      {"unmask", {col}},
      {"hide", {col}},
      {"mask", {col, c("mode", mode_words)}},
      {"split", {col, f("sep")}},
      {"add", {f("name"), f("expr")}},
      {"find", {f("needle")}},
      {"xsearch", {f("needle")}},
      {"goto", {f("row")}},
      {"export", {f("format")}},
      {"dedupe", {f("keys")}},
      {"rule", {rcol, f("rop"), f("value")}},
      {"clean", {rcol, f("how")}},
      {"pivot", {rcol, f("ccol"), f("measure"), f("agg")}},
      {"rogue", {rcol, f("keep")}},
      {"total", {rcol, f("agg")}},
      {"rename", {rcol, f("name")}},
      {"format", {rcol, f("fmt")}},
      {"freeze", {rcol}},
      {"tonumber", {rcol}},
      {"fill_down", {rcol}},
      {"splitfile", {rcol}},
      {"replace", {f("find"), f("with"), rcol}},
      {"fix_rogue", {rcol, f("with")}},
      {"highlight", {rcol, f("hop"), f("value"), f("tone")}},
      {"date_format", {rcol, f("to")}},
      {"redact_rule", {f("rule")}},
      {"redact_cols", {f("rcols")}},
      {"smart_chart", {rcol, f("pair")}},
      // No slots: unit kinds, the other panels, tags that are not keys, and near keys.
      {"redact", {}},
      {"undo", {}},
      {"join", {}},
      {"sql", {}},
      {"compare", {}},
      {"go_to", {}},
      {"to_number", {}},
      {"redact_columns", {}},
      {"Filter", {}},
      {"filter ", {}},
      {"", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    // An unknown key gives an empty list, not an error, just like an action with nothing to ask.
    // The result alone cannot tell the two apart.
    EXPECT_EQ(slots_for(k.key, shop()), k.want);
  }
  EXPECT_EQ(kind_words[9], "auto");
}

TEST(BuilderSlots, OptionListsFollowTheFile) {
  const Schema words_only = Schema::make({"a", "b"}, {});
  const auto chart = slots_for("chart", words_only);
  // Stops the test here on a wrong size, since the lines below index up to slot 4.
  ASSERT_EQ(chart.size(), 5u);
  EXPECT_EQ(chart[2].menu, Words{"none"});
  EXPECT_EQ(chart[4].menu, (Words{"none", "a", "b"}));
  // With no columns the slot is still there but its menu is empty, so a caller must cope with a
  // choice that offers nothing.
  EXPECT_EQ(slots_for("sort", Schema::make({}, {}))[0].menu, Words{});

  // These entries carry the kind in brackets, so they are labels to show and not names to look up.
  EXPECT_EQ(col_menu(shop()), (Words{"price (number)", "city (text)", "cost (text)"}));
  EXPECT_EQ(col_menu(Schema::make({}, {})), Words{});
  EXPECT_EQ(menu(directions), (Words{"asc", "desc"}));
}

TEST(BuilderSlots, MaskModes) {
  Words labelled;
  for (const MaskMode& m : mask_modes) {
    labelled.emplace_back(m.word);
    EXPECT_TRUE(redact::mode_exists(m.word)) << m.word;
  }
  EXPECT_EQ(labelled, mode_words);
  EXPECT_EQ(mask_mode_words(), mode_words);
  // The same modes as the masking code knows, in the menu's own order.
  Words known(redact::MODES.begin(), redact::MODES.end());
  // Sorting copies of both lists compares them as sets. The loop above only proves that each menu
  // mode is known to the masking code; this also catches a known mode that the menu lacks.
  std::ranges::sort(known);
  Words menu_sorted = mode_words;
  std::ranges::sort(menu_sorted);
  EXPECT_EQ(menu_sorted, known);

  EXPECT_EQ(mask_modes[0].label, "Keep the domain (j****@example.com)");
  EXPECT_EQ(mask_modes[1].label, "Keep the last 4 digits (****1111)");
  EXPECT_EQ(mask_modes[7].label, "Move dates 14 days later (keeps gaps)");
  EXPECT_EQ(mask_modes[9].label, "Group ages in 10-year bands (40-49, 90+)");
  EXPECT_EQ(mask_modes[10].label, "Hide the whole value (*****)");
}

TEST(BuilderSlots, FixedQuestionsMapIndexesOntoValues) {
  // The largest index there is; a bounds test that adds one to it would wrap round to 0 and let it
  // through.
  constexpr std::size_t far = std::numeric_limits<std::size_t>::max();
  using Pick = std::optional<std::string_view>;
  struct Case {
    const FixedQuestion* q;
    std::string_view text;
    Words shown;
    std::vector<Pick> values;  // by index, then one past the end and far past it
  };
  Words kinds_shown = kind_words;
  std::erase(kinds_shown, "auto");
  // These views point into the strings of kinds_shown, so that vector must stay unchanged until
  // the loop below has run.
  std::vector<Pick> kind_values(kinds_shown.begin(), kinds_shown.end());
  kind_values.insert(kind_values.end(), {"bar", "bar"});
  // Shown words and stored values are matched by position: index 2 of the comparison question
  // shows "different" and stores "not_equals". An index out of range falls back to the first
  // value, except in the action question, where it gives nothing, so a bad pick starts no action.
  const Case cases[] = {
      {&action_question,
       "What should happen to the spreadsheet?",
       {"filter", "sort", "chart", "describe", "mask", "none"},
       {"filter", "sort", "chart", "summarize", "mask", std::nullopt, std::nullopt, std::nullopt}},
      {&op_question,
       "How should the value be compared?",
       {"contains", "equals", "different", "greater", "less", "excludes"},
       {"contains", "equals", "not_equals", "gt", "lt", "not_contains", "contains", "contains"}},
      {&agg_question,
       "What should be measured?",
       {"count", "total", "average", "smallest", "largest"},
       {"count", "sum", "avg", "min", "max", "count", "count"}},
      {&dir_question, "In which order?", {"ascending", "descending"}, {"asc", "desc", "asc", "asc"}},
      {&kind_question, "Which kind of chart?", kinds_shown, kind_values},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(k.q->question(), (Question{k.text, k.shown}));
    for (std::size_t i = 0; i < k.values.size(); ++i) {
      // The last entry is tested with the far index and the others with their own. For the
      // direction question, 0 and 1 are real picks, 2 is one past the end and entry 3 stands for
      // far.
      const std::size_t index = i + 1 == k.values.size() ? far : i;
      EXPECT_EQ(k.q->value_of(index), k.values[i]) << index;
    }
  }
  EXPECT_EQ(kinds_shown.size(), 21u);
  // Every action the menu offers is a key with slots to fill.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(slots_for(*action_question.value_of(i), shop()).empty());
}

TEST(BuilderSlots, ColumnAndMeasureQuestions) {
  const Words cols = {"price", "city"};
  EXPECT_EQ(column_question(cols), (Question{"Which column does this question refer to?", cols}));
  EXPECT_EQ(column_answer(1, cols), "city");
  // A column has no sensible fallback, so an index out of range is an error here, unlike in the
  // fixed questions.
  EXPECT_EQ(column_answer(2, cols), std::unexpected(std::string("column out of range")));
  EXPECT_EQ(column_answer(0, Words{}), std::unexpected(std::string("column out of range")));

  EXPECT_EQ(measure_question(shop()), (Question{"Which number column should be totalled or averaged?", {"price"}}));
  EXPECT_EQ(measure_answer(0, shop()), "price");
  // Past the end of the number columns the answer is "none", the word that build takes as no
  // measure.
  EXPECT_EQ(measure_answer(1, shop()), "none");
  EXPECT_EQ(value_question, "What value is being compared against?");
}

}  // namespace
}  // namespace zarnu::nl
