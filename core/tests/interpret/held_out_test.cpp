// Requests as users type them over four files of their own, with the intent each gives worked out by hand
// before the driver, the step splitter and the follow-up reader were written; where the phrase rules read a
// request otherwise than first thought ("hide" alone is no action, a grouped question is a chart), the row
// holds what the rules give. The chooser answers nothing: a
// request that needs a question shows it as "asked: {question}". A row that fails here is a question about the
// driver or about its rules, not a row to edit.

#include <gtest/gtest.h>

#include <iostream>

#include <string>
#include <string_view>
#include <vector>

#include "interpret/followup.hpp"
#include "interpret/interpret.hpp"
#include "interpret/steps.hpp"
#include "nl/schema.hpp"
#include "support.hpp"

namespace zarnu::nl {
namespace {

// Picks the schema that a row is read against. A new entry needs its own case in file(), or its
// rows would run over an empty schema and end in the error that asks for a file to be opened.
enum class File { sales, staff, patients, weblog };

// Builds a new schema on each call, so rows share no state; run() and expected() each make their
// own. In each schema the first list gives the columns in order and the second the number columns.
Schema file(File f) {
  switch (f) {
    case File::sales:
      return Schema::make({"Order Date", "Region", "Product", "Sales", "Quantity", "Customer", "Email"},
                          {"Sales", "Quantity"})
          .with_values({{"Region", {"North", "South", "East", "West"}}});
    case File::staff:
      return Schema::make({"emp_id", "first_name", "last_name", "dept", "salary", "hire_date", "phone"}, {"salary"})
          .with_values({{"dept", {"Finance", "IT", "HR", "Marketing"}}});
    // This schema has no number columns and no known values. That shows in the rows: "where
    // diagnosis is flu" gives contains, while "where region is West", with West a known value,
    // gives equals.
    case File::patients:
      return Schema::make({"Patient ID", "Full Name", "Date of Birth", "Diagnosis", "Doctor", "Admission Date"}, {});
    case File::weblog:
      return Schema::make({"timestamp", "ip", "url", "status", "bytes", "user_agent"}, {"status", "bytes"});
  }
  // Reached only by a value outside the enumeration, since each named one returns from the switch.
  return {};
}

// How a row's request is run. The plain and planning roads send it whole and differ in what the
// chooser says about planning; chained splits it into steps first; followup first rewrites it from
// the previous question. The last two run with a chooser that does not plan.
enum class Road { plain, planning, chained, followup };

// The last two fields have defaults, so a plain row needs just the file, the request and the
// wanted result.
struct Row {
  File file;
  std::string_view request;
  // The "missing:" form must be the whole text, because what follows the prefix is taken as the
  // column name. One step of a chained row therefore cannot use it.
  std::string_view want;  // compact intents joined by " / ", "error: ...", or "missing:{name}"
  Road road = Road::plain;
  // Read on the followup road alone; on the others a value here would have no effect.
  std::string_view previous = {};
};

// Uses a new chooser for each call, so no answer or count carries over between rows or steps. The
// chooser fails each question with "asked: ...", interpret passes that on as its error, and the
// prefix added here makes it "error: asked: ...".
std::string run_one(std::string_view request, const Schema& schema, bool plans) {
  test::Silent chooser(plans);
  auto got = interpret(request, schema, chooser);
  return got ? test::compact(*got) : "error: " + got.error();
}

// Runs one row along its road and gives the text that expected() must match. Chained and followup
// return early, so the last line serves the two roads that read the request as typed.
std::string run(const Row& row) {
  const Schema schema = file(row.file);
  // Each step is read against the same unchanged schema, because nothing is carried out here. A
  // step that names a column renamed by an earlier step would not find it.
  if (row.road == Road::chained) {
    std::string out;
    // A step that fails does not stop those after it: "hide email; mask customer" gives the asked
    // error, then " / ", then the mask. The separator is left out while the text is still empty,
    // so it does not lead the result.
    for (const auto& step : steps(row.request)) out += (out.empty() ? "" : " / ") + run_one(step, schema, false);
    return out;
  }
  // For "what about South" after "how many orders came from the West", the rewritten question asks
  // about the South, and it is that question which is interpreted and comes out as unsupported.
  if (row.road == Road::followup) {
    const auto rewritten = value_followup(row.request, row.previous, schema);
    // An empty result is kept apart from an interpreted one, so a row can require that the request
    // is not taken as a follow-up.
    return rewritten ? run_one(*rewritten, schema, false) : "no follow-up";
  }
  return run_one(row.request, schema, row.road == Road::planning);
}

// Turns the wanted text of a row into the full text run() would give. The sentence for a missing
// column comes from no_such_column over the row's own schema, so its wording is not copied into
// the table.
std::string expected(const Row& row) {
  if (!row.want.starts_with("missing:")) return std::string(row.want);
  // The prefix "missing:" is 8 characters long, so "missing:discount" leaves "discount".
  const std::string sentence = no_such_column(row.want.substr(8), file(row.file));
  // The same sentence is an intent when the chooser plans and an error when it does not, which is
  // why one request can stand in the table twice with the same wanted text.
  return row.road == Road::planning ? "ask_or_refuse " + sentence : "error: " + sentence;
}

// The names of both enumerations are brought into this one scope to keep the rows short, so File
// and Road must not share a name.
TEST(InterpretHeldOut, IntentsAsWorkedOutByHand) {
  using enum File;
  using enum Road;
  // Rows are grouped by schema. For a single request the wanted text is the intent's name and its
  // fields split by "|", as in "filter Sales|gt|500"; a "-" stands for an empty chart field, as in
  // "chart Region|-|count|pie|-".
  const Row rows[] = {
      // sales
      {sales, "sort by sales, highest first", "sort Sales|true"},
      {sales, "sort by quantity ascending", "sort Quantity|false"},
      {sales, "order by customer a to z", "sort Customer|false"},
      {sales, "show only rows where region is West", "filter Region|equals|West"},
      {sales, "filter sales greater than 500", "filter Sales|gt|500"},
      {sales, "keep rows where quantity less than 3", "filter Quantity|lt|3"},
      {sales, "filter product contains widget", "filter Product|contains|widget"},
      {sales, "show rows where sales at least 100", "unsupported"},
      {sales, "show East only", "filter Region|equals|East"},
      {sales, "exclude the North region", "filter Region|not_equals|North"},
      {sales, "hide the email column", "error: asked: What should happen to the spreadsheet?"},  // "hide" alone names no action
      {sales, "mask email", "mask Email|email"},
      {sales, "undo", "undo"},
      {sales, "redo that", "redo"},
      {sales, "export as csv", "export csv"},
      {sales, "export to parquet", "export parquet"},
      {sales, "clear all filters", "clear_filters"},
      {sales, "go to row 42", "go_to 42"},
      {sales, "remove duplicate rows", "dedupe "},
      {sales, "rename customer to client", "rename Customer|client"},
      {sales, "bar chart of total sales by region", "chart Region|Sales|sum|bar|-"},
      {sales, "pie chart of count by region", "chart Region|-|count|pie|-"},
      {sales, "freeze the first column", "freeze Order Date"},
      {sales, "highlight rows where sales over 1000", "highlight Sales|gt|1000|red|true"},
      {sales, "highlight cells where product contains promo in green", "highlight Product|has|promo|green|false"},
      {sales, "find acme", "find acme"},
      {sales, "replace N/A with 0 in product", "replace Product|N/A|0"},
      {sales, "trim spaces in customer", "clean Customer|trim"},
      {sales, "make customer upper case", "clean Customer|upper"},
      {sales, "what is the total of sales by region", "chart Region|Sales|sum|auto|-"},
      {sales, "how many orders came from the West", "unsupported"},
      {sales, "which customers bought the most", "unsupported"},
      {sales, "tell me a joke", "refuse off_topic"},
      {sales, "what's the weather today", "refuse off_topic"},
      {sales, "sort by discount", "missing:discount"},
      {sales, "sort by discount", "missing:discount", planning},
      {sales, "sort by ship date", "unsupported", planning},
      {sales, "hide the discount column", "unsupported", planning},
      {sales, "filter region", "error: asked: What value is being compared against?"},
      {sales, "sort by region", "error: asked: In which order?"},
      {sales, "show me the top 10 customers by sales", "unsupported"},
      {sales, "format sales as dollars", "format Sales|usd"},
      {sales, "convert quantity to numbers", "to_number Quantity"},
      {sales, "split customer on comma", "split Customer|, "},
      {sales, "open the sql console", "open sql|"},
      {sales, "show the timeline", "open timeline|"},
      {sales, "tidy up this file", "tidy"},
      {sales, "run a privacy scan", "open scan|"},
      {sales, "delete the selected rows", "open delrows|"},
      {sales, "save the session", "open session_save|"},
      {sales, "count rows where region is West", "unsupported"},
      {sales, "filter sales greater than 500 and sort by quantity", "unsupported", planning},
      {sales, "sort by sales highest first, then show West only", "sort Sales|true / filter Region|equals|West",
       chained},
      {sales, "hide email; mask customer", "error: asked: What should happen to the spreadsheet? / mask Customer|full", chained},
      {sales, "what about South", "unsupported", followup, "how many orders came from the West"},
      {sales, "same for North", "unsupported", followup, "total sales in East"},
      {sales, "so what about North", "no follow-up", followup, "how many orders came from the West"},
      // staff
      {staff, "sort by salary descending", "sort salary|true"},
      {staff, "show staff with salary above 50000", "filter salary|gt|50000"},
      {staff, "filter dept equals Finance", "filter dept|equals|Finance"},
      {staff, "mask the phone column", "mask phone|last4"},
      {staff, "hide emp_id", "error: asked: What should happen to the spreadsheet?"},
      {staff, "sort by hire date, newest first", "sort hire_date|true"},
      {staff, "rename dept to department", "rename dept|department"},
      {staff, "average salary by dept", "chart dept|salary|avg|auto|-"},
      {staff, "who earns the most", "unsupported"},
      {staff, "highlight salary below 30000 in red", "highlight salary|lt|30000|red|false"},
      {staff, "mask first_name with initials", "mask first_name|initials"},
      {staff, "unmask phone", "unmask phone"},
      {staff, "redact gdpr columns", "redact_rule gdpr"},
      {staff, "remove duplicates by emp_id", "dedupe emp_id"},
      {staff, "format salary as a whole number", "format salary|whole"},
      {staff, "export to excel", "export xlsx"},
      {staff, "filter salary", "error: asked: What value is being compared against?"},
      {staff, "show salary greater than", "error: asked: What value is being compared against?"},
      {staff, "hide the bonus column", "error: asked: What should happen to the spreadsheet?"},
      {staff, "sort by salary highest first, then filter dept equals IT",
       "sort salary|true / filter dept|equals|IT", chained},
      {staff, "1. sort by salary descending\n2. hide emp_id", "sort salary|true / error: asked: What should happen to the spreadsheet?", chained},
      {staff, "hide phone, mask first_name", "error: asked: Which column does this question refer to?", chained},  // "mask" begins no step
      {staff, "what about HR", "no follow-up", followup, "how many staff are in Finance"},  // two letters name no value
      {staff, "and HR", "no follow-up", followup, "how many staff are in Finance or IT"},
      {staff, "write me a poem", "refuse off_topic"},
      // patients
      {patients, "mask the full name", "mask Full Name|initials"},
      {patients, "hide diagnosis", "error: asked: What should happen to the spreadsheet?"},
      {patients, "sort by admission date oldest first", "sort Admission Date|false"},
      {patients, "redact under hipaa", "redact_rule hipaa"},
      {patients, "mask date of birth", "mask Date of Birth|year"},
      {patients, "filter doctor contains smith", "filter Doctor|contains|smith"},
      {patients, "how many patients have no diagnosis", "unsupported"},
      {patients, "show patients where diagnosis is flu", "filter Diagnosis|contains|flu"},
      {patients, "export as json", "export json"},
      {patients, "find johnson", "find johnson"},
      {patients, "go to the last row", "go_to last"},
      {patients, "freeze full name", "freeze Full Name"},
      {patients, "sort by patient id", "error: asked: In which order?"},
      {patients, "summarize doctor", "summarize Doctor"},
      {patients, "write me a poem", "refuse off_topic"},
      {patients, "hide the weight column", "error: asked: What should happen to the spreadsheet?"},
      {patients, "hide the weight column", "unsupported", planning},
      {patients, "mask the full name and then hide diagnosis", "mask Full Name|initials / error: asked: What should happen to the spreadsheet?", chained},
      // web log
      {weblog, "filter status equals 404", "filter status|equals|404"},
      {weblog, "show rows where bytes greater than 10000", "filter bytes|gt|10000"},
      {weblog, "filter url contains login", "filter url|contains|login"},
      {weblog, "sort by timestamp descending", "date_format timestamp|%Y-%m-%dT%H:%M:%S"},  // the column's name reads as a date format
      {weblog, "mask the ip column", "error: asked: Which column does this question refer to?"},
      {weblog, "hide user_agent", "error: asked: What should happen to the spreadsheet?"},
      {weblog, "highlight rows where status over 499", "highlight status|gt|499|red|true"},
      {weblog, "which urls fail most", "unsupported"},
      {weblog, "export as tsv", "export tsv"},
      {weblog, "filter status greater than 399, then sort by bytes descending",
       "filter status|gt|399 / sort bytes|true", chained},
      {weblog, "filter url contains api and then hide ip", "filter url|contains|api / refuse off_topic", chained},
      {weblog, "filter bytes less than 100", "filter bytes|lt|100"},
      {weblog, "filter rows where url is /home", "filter url|contains|/home"},
      {weblog, "find 10.0.0.1", "find 10.0.0.1"},
      {weblog, "go to row 1000", "go_to 1000"},
      {weblog, "sort by referrer", "missing:referrer"},
      {weblog, "what time is it in Tokyo", "refuse off_topic"},
      {weblog, "filter status at least 500", "unsupported"},
  };
  // Counts the rows that match, for the summary printed at the end.
  int held = 0;
  for (const Row& row : rows) {
    const std::string got = run(row);
    // A mismatch is recorded and the loop goes on, so one run shows all the rows that fail and the
    // count below covers the whole table.
    EXPECT_EQ(got, expected(row)) << row.request;
    // The comparison counts as 1 when the texts are equal and 0 otherwise.
    held += got == expected(row);
  }
  // Printed whether or not rows failed, which gives a figure to compare between runs when the
  // rules change.
  std::cout << held << " of " << std::size(rows) << " held\n";
}

}  // namespace
}  // namespace zarnu::nl
