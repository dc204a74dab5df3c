/*
 * Checks sheet_action, which tries a series of readings on a request and writes the first that
 * fits into a Hints record, or answers false. The tables go through check and read, which compare
 * the printed record with one string. The first table covers the order of the steps, the next two
 * the colour and number format words, and the last test covers what a refused request does to the
 * record.
 */
#include "hints/sheet_action.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hints/record.hpp"
#include "text/unicode.hpp"

namespace zarnu::hints {
namespace {


// What the reader wrote, "key=value" for each field it set, or "false".
std::string read(std::string_view request, Hints h = {}) {
  // A refusal returns before the record is printed, so a field changed by a refused call would not
  // show here. The last test compares the records themselves for that reason.
  if (!sheet_action(request, text::lower_each(request), h)) return "false";
  return test::sheet_fields(h);
}

// A record in which the main column is already chosen. Its presence alone can change the answer:
// tidying is refused with it, while freezing carries Region through to the output.
Hints given_col() {
  Hints h;
  h.col = "Region";
  return h;
}
// Presets the aggregate to show which ones a total row accepts: max is kept, count is replaced by
// sum.
Hints given_agg(std::string_view agg) {
  Hints h;
  h.agg = agg;
  return h;
}
// The kind is not among the printed fields, so its effect shows only in the answer: "make a chart"
// is taken with auto and refused with bar.
Hints given_kind(std::string_view kind) {
  Hints h;
  h.kind = kind;
  return h;
}

struct Case {
  std::string_view request;
  std::string_view want;
  // Starts as an empty record, so a row needs a third value only when the outcome depends on what
  // was set before.
  Hints given = {};
};

void check(std::span<const Case> cases) {
  // read gets a copy of the given record, so one row cannot affect the next.
  for (const auto& c : cases) EXPECT_EQ(read(c.request, c.given), c.want) << c.request;
}

// Each step reached, and requests that also hold the words of later steps stopping at the first.
TEST(ReadersSheetAction, EachStepInItsOrder) {
  // Rows with the words of two steps guard the order. "totals can't be more than 5k, highlight
  // them red" would also fit colouring, but gives a rule without a tone. For bad values, op names
  // the rows that remain: showing them gives bad, removing them gives good. A replacement of
  // "blank" or "NULL" prints no with, and this text does not tell an unset field from an empty
  // one. Colouring without a colour word falls back to red, and a total without an aggregate word
  // to sum.
  const Case cases[] = {
      // 1. Rules.
      {"amounts can't be more than 5k", "action=rule op=gt value=5000"},
      {"totals can't be more than 5k, highlight them red", "action=rule op=gt value=5000"},
      {"email must contain @", "action=rule op=not_contains value=@"},
      // 2. Charts the program picks, only while no other chart kind was asked for.
      {"chart this", "action=smart_chart"},
      {"chart this by whatever", "action=smart_chart split=true"},
      {"plot what drives sales", "action=smart_chart split=true"},
      {"what drives revenue", "action=smart_chart split=true"},
      {"chart this and freeze the first column", "action=smart_chart"},
      {"make a chart", "action=smart_chart", given_kind("auto")},
      {"make a chart", "false", given_kind("bar")},
      {"break it down", "false"},
      // 3 and 4. Tidying needs no main column, and comes before bad values.
      {"clean up this file", "action=tidy"},
      {"clean up this file's name column", "false", given_col()},
      {"clean up the bad values in this file", "action=tidy"},
      {"tidy the whole thing and freeze the first column", "action=tidy"},
      // 5 and 6. Unfreezing drops the column; freezing keeps it.
      {"unfreeze", "action=freeze"},
      {"unpin the first column", "action=freeze", given_col()},
      {"freeze the first column", "action=freeze col=Region", given_col()},
      {"freeze the total row", "action=freeze"},
      // 7. Totals.
      {"add a total row", "action=total agg=sum"},
      {"average at the bottom", "action=total agg=avg"},
      {"show the mean underneath", "action=total agg=avg"},
      {"add a total row", "action=total agg=max", given_agg("max")},
      {"add a total row", "action=total agg=sum", given_agg("count")},
      {"total row for the invalid entries", "action=total agg=sum"},
      {"mean of each column underneath", "false"},
      // 8. Bad values, unless the words are about a date format; before any colouring.
      {"show the bad values", "action=rogue op=bad"},
      {"remove the rows with bad values", "action=rogue op=good"},
      {"highlight the bad values", "action=rogue op=bad"},
      {"replace invalid values with blank", "action=fix_rogue"},
      {"set the wrong ones to 0", "action=fix_rogue with=0"},
      {"correct the errors with \"N/A\".", "action=fix_rogue with=N/A"},
      {"clear the wrong values to NULL", "action=fix_rogue"},
      {"the date format is wrong", "false"},
      {"fix the wrong date format", "false"},
      // 9. Clearing the colouring comes before colouring.
      {"take the red off", "action=highlight tone=none"},
      {"remove the highlighting", "action=highlight tone=none"},
      {"clear the highlight", "action=highlight tone=none"},
      {"remove the red rows only", "false"},
      // 10. Colouring.
      {"highlight overdue rows", "action=highlight tone=red"},
      {"paint them teal", "action=highlight tone=teal"},
      {"make them gold", "action=highlight tone=yellow"},
      {"colour the late ones in cyan and grey", "action=highlight tone=teal"},
      {"highlight the prices as currency", "action=highlight tone=red"},
      // 11. Number formats: never a request for numbers, plain before the table, the table with a display verb.
      {"show as currency", "action=format fmt=usd"},
      {"as a percent", "action=format fmt=percent"},
      {"in euros", "false"},
      {"show it in euros", "action=format fmt=eur"},
      {"remove the currency format", "action=format fmt=plain"},
      {"make it plain", "action=format fmt=plain"},
      {"without formatting please", "action=format fmt=plain"},
      {"remove the dollar sign and make them numbers", "false"},
      {"display in pounds", "action=format fmt=gbp"},
      // 12. Nothing of these.
      {"sort by region", "false"},
      {"", "false"},
  };
  check(cases);
}

TEST(ReadersSheetAction, ToneTable) {
  // Several words share one tone: amber gives orange, gold yellow, cyan teal, violet purple, and
  // both spellings of grey give the same. The wording around the colour stays the same, so a
  // failure points at the colour word.
  const Case cases[] = {
      {"paint it red", "action=highlight tone=red"},
      {"paint it green", "action=highlight tone=green"},
      {"paint it amber", "action=highlight tone=orange"},
      {"paint it orange", "action=highlight tone=orange"},
      {"paint it yellow", "action=highlight tone=yellow"},
      {"paint it gold", "action=highlight tone=yellow"},
      {"paint it pink", "action=highlight tone=pink"},
      {"paint it blue", "action=highlight tone=blue"},
      {"paint it teal", "action=highlight tone=teal"},
      {"paint it cyan", "action=highlight tone=teal"},
      {"paint it purple", "action=highlight tone=purple"},
      {"paint it violet", "action=highlight tone=purple"},
      {"paint it brown", "action=highlight tone=brown"},
      {"paint it grey", "action=highlight tone=grey"},
      {"paint it gray", "action=highlight tone=grey"},
      // The earliest colour in the request wins.
      {"paint it blue, or green", "action=highlight tone=blue"},
  };
  check(cases);
}

TEST(ReadersSheetAction, NumberFormatTable) {
  // The rows carry a verb such as "show" because some phrases need one: "in euros" alone is
  // refused in the step table. Close wordings can part ways here: "with no decimals" is a whole
  // number format, but "without decimals" removes the format.
  const Case cases[] = {
      {"show it as currency", "action=format fmt=usd"},
      {"show it as money", "action=format fmt=usd"},
      {"show it in dollars", "action=format fmt=usd"},
      {"show it as dollars", "action=format fmt=usd"},
      {"show it with a dollar sign", "action=format fmt=usd"},
      {"show it in euros", "action=format fmt=eur"},
      {"show it as euros", "action=format fmt=eur"},
      {"show it in pounds", "action=format fmt=gbp"},
      {"show it as pounds", "action=format fmt=gbp"},
      {"show it as a percent", "action=format fmt=percent"},
      {"show it as percent", "action=format fmt=percent"},
      {"show it as a percentage", "action=format fmt=percent"},
      {"show it as percentage", "action=format fmt=percent"},
      {"show it as a whole number", "action=format fmt=whole"},
      {"show it with no decimals", "action=format fmt=whole"},
      {"make them whole, no decimals", "action=format fmt=whole"},
      {"show it to two decimal places", "action=format fmt=number"},
      {"show it to 2 decimal places", "action=format fmt=number"},
      {"show it with a thousands separator", "action=format fmt=number"},
      {"show it with commas", "action=format fmt=number"},
      // A plain verb with a format word is read before the table: "without" and "decimals".
      {"show it without decimals", "action=format fmt=plain"},
  };
  check(cases);
}

TEST(ReadersSheetAction, AFalseAnswerLeavesTheRecordAsItWas) {
  // Four fields are filled beforehand, so that clearing one is noticed as well as overwriting it.
  // The bar kind is also what makes "make a chart" a refusal.
  Hints h = given_col();
  h.agg = "count";
  h.value = "West";
  h.kind = "bar";
  const Hints before = h;
  // The same record goes through all four requests, and each result is compared with the first
  // state, so a change would not be hidden by a later call.
  for (std::string_view request : {"sort by region", "make a chart", "in euros", "remove the dollar sign"}) {
    // Called directly, since read works on a copy and would hide a change to the record.
    EXPECT_FALSE(sheet_action(request, text::lower_each(request), h)) << request;
    // Compares whole records, which also covers fields that sheet_fields leaves out, such as kind.
    EXPECT_EQ(h, before) << request;
  }
  // A rule replaces an earlier value.
  EXPECT_TRUE(sheet_action("price can't be negative", "price can't be negative", h));
  // The value was "West" until this call. The request holds no number, so the 0 comes from the
  // phrase itself.
  EXPECT_EQ(h.value, "0");
}

}  // namespace
}  // namespace zarnu::hints
