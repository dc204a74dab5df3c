/*
 * Holds extract() to exact answers: each row pairs a plain-English request with the text record()
 * must give for the hints read from it. Apart from the rows that call parse_replace() directly,
 * the tests are tables of Case passed to check(), which runs them against shop() or a schema built
 * on the spot. The tables move from single fields to columns, new columns and replacements, then
 * to the order in which actions are tried and the fields each action fills in. Tests share no
 * state, because shop() builds a new schema on each call.
 */
#include "hints/extract.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hints/record.hpp"
#include "text/unicode.hpp"

namespace zarnu::hints {
namespace {

using test::record;

// The second list changes how a comparison is read: "filter price = 1200" expects op=equals, while
// "filter name = 1200" expects contains, since Name is not in it. The samples let a bare
// "Portland" stand for City. An edit to either alters what many rows expect.
nl::Schema shop() {
  return nl::Schema::make({"Region", "Sales", "Price", "Cost", "Revenue", "City", "Order Date", "Email", "Amount",
                           "Name", "Phone", "Year"},
                          {"Sales", "Price", "Cost", "Revenue", "Amount"})
      .with_values({{"Region", {"West", "East"}}, {"City", {"Portland", "Denver"}}});
}

// The comparison covers the whole record, so field order counts and one extra field fails the row.
// An empty want means that no field may be set.
struct Case {
  std::string_view request;
  std::string_view want;
};

// EXPECT_EQ does not stop the loop, so one run reports every failing row, each with its request.
// The default schema is a temporary that lives until the call ends, which is long enough for the
// reference.
void check(std::span<const Case> cases, const nl::Schema& schema = shop()) {
  for (const auto& c : cases) EXPECT_EQ(record(extract(c.request, schema)), c.want) << c.request;
}

// A single word can set a field with no column or action beside it. Swapping "average" and "total"
// flips agg from avg to sum, so the earlier word wins in these rows. "barchart" is no chart, but
// "bar-chart" is: the words must stand apart, and a hyphen is enough.
TEST(ExtractRecord, ValueLikeFields) {
  const Case cases[] = {
      {"sort sales descending", "col=Sales; action=sort; dir=desc"},
      {"cheapest at the top", "dir=asc"},
      {"more than 5 under budget", "op=gt"},
      {"average and total", "agg=avg"},
      {"total average", "agg=sum"},
      {"a barchart", ""},
      {"a bar-chart", "action=chart; agg=count; kind=bar"},
      {"stacked bar", "action=chart; agg=count; kind=stacked-bar"},
      {"sidebar chart, bar", "action=chart; agg=count; kind=bar"},
      {"hash the email", "col=Email; mode=hash"},
      {"keep the domain", "mode=email"},
  };
  check(cases);
}

// A sample value brings its column along: "show Portland only" gives col=City although no column
// is named. A bare "region is" stays at the column, with no filter on an empty value. Grouping
// takes a measure if the request has one and otherwise counts rows. A sort column that the schema
// lacks comes back in missing rather than being dropped.
TEST(ExtractRecord, ColumnsValuesAndGrouping) {
  const Case cases[] = {
      {"Region is West", "col=Region; value=West; action=filter; op=equals"},
      {"Region is not West", "col=Region; value=West; action=filter; op=not_equals"},
      {"region: West", "col=Region; value=West; action=filter; op=equals"},
      {"region is", "col=Region"},
      {"total sales by region", "col=Region; measure=Sales; action=chart; agg=sum; kind=auto"},
      {"count rows by region", "col=Region; action=chart; agg=count; kind=auto"},
      {"show Portland only", "col=City; value=Portland; action=filter; op=equals"},
      {"everyone but not from Portland", "col=City; value=Portland; action=filter; op=not_equals"},
      // Samples of two columns set nothing; a sample outside the columns the request names neither.
      {"Portland and West", ""},
      {"price in Portland", "col=Price"},
      {"sort by colour", "missing=colour; action=sort"},
      {"sort by order date", "col=Order Date; action=sort"},
  };
  check(cases);
}

TEST(ExtractRecord, ColumnsByPosition) {
  // A position past the end gives nothing instead of falling back to the nearest column, while
  // "last" still finds the sole column.
  const nl::Schema one = nl::Schema::make({"Only"}, {});
  const Case single[] = {{"show the second column", ""}, {"show the last column", "col=Only"}};
  check(single, one);

  // With twelve columns, "col 12" would have a real c12 to name, so its empty record shows that
  // the reader declines it, and also that it does not take it for "col 1" followed by a 2.
  std::vector<std::string> many;
  for (int i = 1; i <= 12; ++i) many.push_back("c" + std::to_string(i));
  const nl::Schema wide = nl::Schema::make(many, {});
  const Case cases[] = {
      {"hide the first col", "col=c1"},
      {"col 2 please", "col=c2"},
      {"the 3rd column", "col=c3"},
      {"the final column", "col=c12"},
      // A digit right after the word makes it another column.
      {"col 12", ""},
      {"col 1, please", "col=c1"},
  };
  check(cases, wide);
}

// Arithmetic in words becomes casts on quoted columns, whereas "price - cost" in symbols is kept
// as typed. With worded arithmetic, col is set if one column takes part and left out if two do, as
// in revenue minus cost.
TEST(ExtractRecord, NewColumns) {
  // Spaces in a requested name turn into underscores, but the derived "Order Date_weekday" keeps
  // the column's own spelling. Text values become SQL literals with inner quotes doubled, so it's
  // done ends up as 'it''s done', while 100 stays a bare number.
  const Case cases[] = {
      {"add tax = price times 0.2", "name=tax; expr=TRY_CAST(\"Price\" AS DOUBLE) * 0.2; col=Price; action=add"},
      {"add a new column = price times 2",
       "name=a_new_column; expr=TRY_CAST(\"Price\" AS DOUBLE) * 2; col=Price; action=add"},
      {"add profit = revenue minus cost",
       "name=profit; expr=TRY_CAST(\"Revenue\" AS DOUBLE) - TRY_CAST(\"Cost\" AS DOUBLE); action=add"},
      {"create gross margin as revenue minus cost",
       "name=gross_margin; expr=TRY_CAST(\"Revenue\" AS DOUBLE) - TRY_CAST(\"Cost\" AS DOUBLE); action=add"},
      {"add a column called status with value \"open\" after Region",
       "name=status; expr='open'; col=Region; action=add"},
      {"add a column called note with the value it's done", "name=note; expr='it''s done'; action=add"},
      {"add a column called bonus set to 100", "name=bonus; expr=100; action=add"},
      {"add a column called margin = price - cost", "name=margin; expr=price - cost; action=add"},
      {"add new column flag", "name=flag; action=add"},
      {"add the weekday of order date",
       "name=Order Date_weekday; expr=dayname(TRY_CAST(\"Order Date\" AS DATE)); col=Order Date; action=add"},
      // A derived column without a verb that adds is not a new column.
      {"the weekday of order date", "col=Order Date"},
  };
  check(cases);
}

TEST(ExtractRecord, Replacements) {
  // nullopt and an empty replacement are different answers: "replace with 0" has nothing to find,
  // but "replace x with \"\"" is a valid pair that deletes x.
  struct Pair {
    std::string_view text;
    std::optional<Replacement> want;
  };
  // The lowered copy is for matching only. The pair keeps the spelling of the request, so the
  // Greek capitals must come back as capitals, and trailing words such as "everywhere" or "in
  // address" stay out of it.
  const Pair cases[] = {
      {"replace N/A with 0", Replacement{"N/A", "0"}},
      {"replace all \"St.\" with \"Street\" in address", Replacement{"St.", "Street"}},
      {"change foo to bar everywhere", Replacement{"foo", "bar"}},
      {"replace with 0", std::nullopt},
      {"replace x with \"\"", Replacement{"x", ""}},
      {"swap Yes for Y", Replacement{"Yes", "Y"}},
      {"change every İ to I", Replacement{"İ", "I"}},
      {"Replace ΑΒΓ INTO Δ", Replacement{"ΑΒΓ", "Δ"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_replace(c.text, text::lower_each(c.text)), c.want) << c.text;

  const Case records[] = {
      {"replace N/A with 0", "find=N/A; with=0; action=replace"},
      {"change every St. to Street in city", "find=St.; with=Street; col=City; action=replace"},
      // A clean method or a date format reads the request first.
      {"replace the spaces with nothing, trim it", "how=trim; action=clean"},
  };
  check(records);
}

// Each action test reached, and the earlier test winning where two apply.
TEST(ExtractAction, EachTestInItsOrder) {
  // A trailing number gives the place of the action test in the order tried; rows without one
  // belong to the number above. Some of those are near misses: "price to numbers" lacks the verb
  // and stays at col=Price. A rule stores the condition that breaks it, so "can't be negative"
  // becomes lt 0. In "sep=, ;" the separator is a comma and a space, followed by the record's own
  // "; ". Redacting one column fills both cols and col, two columns only cols. Row is text, since
  // it may be "last".
  const Case cases[] = {
      {"price can't be negative", "col=Price; value=0; action=rule; op=lt"},  // 1
      {"replace x with y", "find=x; with=y; action=replace"},                 // 2
      {"convert price to numbers", "col=Price; action=tonumber"},             // 3
      {"price to numbers", "col=Price"},
      {"show order date as dd/mm/yyyy", "to=day_first; col=Order Date; action=date_format"},  // 4
      {"fix the date format", "to=iso; action=date_format"},
      {"fill down the city", "col=City; action=fill_down"},          // 5
      {"fuzzy join the customers", "action=matchfile"},              // 6
      {"find near duplicate rows", "action=neardupes"},              // 7
      {"search every tab for acme", "needle=acme; action=xsearch"},  // 8
      {"find \"New York\" in all tabs", "needle=New York; action=xsearch"},
      {"show column quality", "action=quality"},  // 9
      {"what percent of emails are missing", "col=Email; action=quality"},
      {"what percent are from Ohio", ""},
      {"find similar spellings in city", "col=City; action=similar"},  // 10
      {"wide to long", "action=unpivot"},                              // 11
      {"one row per region", "col=Region; action=groupby"},            // 12
      {"one row per file", ""},
      {"compare with the other file", "action=compare"},                                 // 13
      {"stack the march file onto this one", "action=stack"},                            // 14
      {"one file per region", "col=Region; action=splitfile"},                           // 15
      {"merge the customers file", "action=join"},                                       // 16
      {"cross-tab region by city", "col=Region; second=City; action=pivot; agg=count"},  // 17
      {"separate name by comma", "sep=, ; col=Name; action=split"},                      // 18
      {"split by comma", "missing=comma"},
      {"show me the duplicates", ""},                                      // 19
      {"drop the dupes", "action=dedupe"},                                 // 20
      {"trim name", "how=trim; col=Name; action=clean"},                   // 21
      {"tidy up the spaces in name", "how=trim; col=Name; action=clean"},  // 22
      {"reveal the email", "col=Email; action=unmask"},                    // 23
      {"undo the mask", "action=unmask"},
      {"undo", "action=undo"},  // 24
      {"undo the sort", "action=undo"},
      {"redo", "action=redo"},
      {"clear filters", "action=clear_filters"},
      {"export as json", "format=json; action=export"},               // 25
      {"rename city to town", "name=town; col=City; action=rename"},  // 26
      {"clear the sort", "action=clear_sort"},                        // 27
      {"write sql", "action=sql"},                                    // 28
      {"run this on the folder", "action=batch"},                     // 29
      {"scan for pii", "action=scan"},                                // 30
      {"show the rejected lines", "action=rejects"},                  // 31
      {"show the notes", "action=notes"},                             // 32
      {"what have i done", "action=timeline"},                        // 33
      {"save my session", "action=session_save"},                     // 34
      {"load a session", "action=session_open"},                      // 35
      {"save the recipe", "action=recipe_save"},                      // 36
      {"run the recipe", "action=recipe_apply"},                      // 37
      {"bates number the pages", "action=certificate"},               // 38
      {"delete these rows", "action=delrows"},                        // 39
      {"go to row 12", "row=12; action=goto"},                        // 40
      {"top of the file", "row=1; action=goto"},
      {"jump to the bottom of the file", "row=last; action=goto"},
      {"locate acme", "needle=acme; action=find"},  // 41
      {"rank by price", "col=Price; action=sort"},  // 42
      {"amount, biggest first", "col=Amount; action=sort; dir=desc"},
      {"the newest order date on top", "col=Order Date; action=sort; dir=desc"},
      {"apply the hipaa standard", "action=redact_rule; rule=hipaa"},  // 43
      {"apply gdpr to this file", "action=redact_rule; rule=gdpr"},
      {"hipaa redaction", "action=redact_rule; rule=hipaa"},
      {"anonymise the name column", "cols=Name; col=Name; action=redact_cols"},  // 44
      {"redact the email and phone columns", "cols=Email,Phone; action=redact_cols"},
      {"redact all personal data", "action=redact"},
      {"scrub the sensitive stuff", "action=redact"},
      {"obfuscate the phone", "col=Phone; action=mask"},                    // 45
      {"get rid of the city column", "col=City; action=hide"},              // 46
      {"graph of price", "col=Price; action=chart; agg=count; kind=auto"},  // 47
      {"make a bar chart", "action=chart; agg=count; kind=bar"},
      {"make a chart", "action=smart_chart"},
      {"keep only the cities", "col=City; action=filter; op=contains"},                         // 48
      {"average price per city", "col=City; measure=Price; action=chart; agg=avg; kind=auto"},  // 49
      {"describe the revenue", "col=Revenue; action=summarize"},                                // 50
      {"price above 10", "col=Price; value=10; action=filter; op=gt"},                          // 51
      {"show it in 12 hour", "to=clock12; action=date_format"},                                 // 52
      {"hello there", ""},                                                                      // 53
  };
  check(cases);
}

TEST(ExtractCompletion, FieldsTheActionNeeds) {
  // Values lose currency signs and thousands commas, so "$1,200" is compared as 1200. On a column
  // like Price, a number after "=" or "is" gives equals; "inf" does not count as a number and
  // falls back to contains. Sorting words such as "oldest" set dir even without a column.
  const Case cases[] = {
      // Filter and highlight: the value, then the comparison from the target column.
      {"show rows where city is Paris", "col=City; value=Paris; action=filter; op=contains"},
      {"amount over 1,000", "col=Amount; value=1000; action=filter; op=gt"},
      {"filter price = 1200", "col=Price; value=1200; action=filter; op=equals"},
      {"filter name = 1200", "col=Name; value=1200; action=filter; op=contains"},
      {"filter price is $1,200", "col=Price; value=1200; action=filter; op=equals"},
      {"filter city \"New York\"", "col=City; value=New York; action=filter; op=contains"},
      {"filter price 12.50", "col=Price; action=filter; op=contains"},
      {"highlight price is 5 in red", "col=Price; value=5; action=highlight; op=equals; tone=red"},
      {"filter price = inf", "col=Price; value=inf; action=filter; op=contains"},
      // Charts that compare two columns read the pivot's columns.
      {"heatmap of region by city", "col=Region; second=City; action=chart; agg=count; kind=heatmap"},
      {"stacked bar of sales by region and year",
       "col=Region; second=Year; measure=Sales; action=chart; agg=sum; kind=stacked-bar"},
      // Sorts without a direction phrase.
      {"sort by price, most first", "col=Price; action=sort; dir=desc"},
      {"sort the oldest", "action=sort; dir=asc"},
      {"sort by price", "col=Price; action=sort"},
      // Names the file lacks.
      {"fix the date format in shipped", "to=iso; missing=shipped; action=date_format"},
      {"reformat the dates as dd/mm/yyyy", "to=day_first; action=date_format"},
      {"dedupe on customer id", "missing=customer id; action=dedupe"},
      {"separate the aliases", "missing=aliases"},
      {"dedupe on city", "col=City; action=dedupe"},
  };
  check(cases);
  // Region and Sales are the only columns here, so "nickname" cannot resolve to one and has to
  // come back in missing, while how=title is kept.
  const Case lacking[] = {{"title case the nickname column", "how=title; missing=nickname; action=clean"}};
  check(lacking, nl::Schema::make({"Region", "Sales"}, {"Sales"}));
}

}  // namespace
}  // namespace zarnu::hints
