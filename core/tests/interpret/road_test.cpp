// The whole road of a typed request without any model: the interpreter's own example requests whose wording
// fills every slot, read and planned, give their reply, their ok flag and what carries the work.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "interpret/interpret.hpp"
#include "nl/answer.hpp"
#include "nl/schema.hpp"
#include "state/op.hpp"
#include "support.hpp"

namespace zarnu::nl {
namespace {

// Region and City carry known values, which lets "show Portland only" find its column although the
// request names none: the value Portland belongs to City.
const Schema shop =
    Schema::make({"Order Date", "Region", "City", "Name", "Nickname", "Email", "Phone", "Address", "Price", "Cost",
                  "Revenue", "Sales", "Amount", "Discount", "Salary", "Customer"},
                 {"Price", "Cost", "Revenue", "Sales", "Amount", "Discount", "Salary"})
        .with_values({{"Region", {"North", "South", "East", "West"}}, {"City", {"Portland", "Paris"}}});

// "op:{kind}", "chart", "ui:{kind}" or "none".
std::string carrier(const Answer& a) {
  // Reports the first part that is set, in the order op, chart, ui. An answer that carried two of
  // them would show just the earlier one, and "none" means the reply is words alone.
  if (a.op) return "op:" + std::string(state::kind_of(*a.op));
  if (a.chart) return "chart";
  if (a.ui) return "ui:" + a.ui->kind;
  return "none";
}

// Takes each request through interpret and then plan, and checks the reply, the carrier and the ok
// flag together. The chooser answers no question, so a request whose wording leaves a slot open
// fails here.
TEST(InterpretRoad, ExampleRequestsFromWordingAlone) {
  struct Case {
    std::string request;
    std::string say;
    std::string carries;
    // False for the refused joke and the requests that cannot be done. These still come out of
    // interpret as intents; it is the answer made from them that is not ok.
    bool ok = true;
  };
  const std::string coloured = " Nothing in the file changed, and you can take it off from the timeline.";
  // Shared by the three rows whose requests are handed over; with no model behind the chooser,
  // this sentence is where they end.
  const std::string cannot = "I can't do that yet. Help \u203a Tumo lists what I can do.";
  const Case cases[] = {
      {"sort by order date, newest first", "Sorted by Order Date, highest first.", "op:sort"},
      {"sort sales descending", "Sorted by Sales, highest first.", "op:sort"},
      {"show Portland only", "Keeping rows where City is Portland.", "op:filter"},
      {"show rows where city is Paris", "Keeping rows where City is Paris.", "op:filter"},
      {"filter price = 1200", "Keeping rows where Price is 1200.", "op:filter"},
      {"highlight rows where price over 10", "Coloured the rows where Price is more than 10." + coloured,
       "ui:highlight"},
      {"freeze the first column", "Froze the columns up to Order Date.", "ui:freeze"},
      {"unfreeze", "Unfroze the columns.", "ui:freeze"},
      {"go to row 250", "Jumping to row 250.", "ui:goto"},
      {"find \"New York\" in all tabs", "Searching every open file for New York.", "ui:xsearch"},
      {"mask the email, keep the domain", "Masked Email (email). It stays masked in exports.", "op:mask"},
      {"redact the email and phone columns", "Redacting columns: Email, Phone.", "ui:redact_cols"},
      {"redact all personal data",
       "Scanning for personal data. I will show you what I find before masking anything.", "ui:redact"},
      {"apply gdpr to this file", "Redacting all personal data under GDPR.", "ui:redact_rule"},
      {"hipaa redaction", "Redacting all personal data under HIPAA.", "ui:redact_rule"},
      {"remove duplicates", "Removed rows that repeat every column.", "op:dedupe"},
      {"replace N/A with 0", "Replaced \"N/A\" with \"0\" in every column.", "op:replace"},
      {"change every St. to Street in address", "Replaced \"St.\" with \"Street\" in Address.", "op:replace"},
      {"add tax = price times 0.2", "Added a column called tax, set to Price \u00d7 0.2.", "op:add"},
      {"split the name column by comma", "Splitting Name on the comma.", "ui:split"},
      {"search all files for invoice", "Searching every open file for invoice.", "ui:xsearch"},
      {"convert amount to numbers", "Checking Amount for values that are not numbers.", "ui:tonumber"},
      {"clean up this file", "Looking for things to tidy across the file.", "none"},
      {"plot what drives sales", "Looking for the chart that says the most about this file.", "none"},
      {"tell me a joke", "I only answer questions about the file you have open. Try asking about one of its columns.",
       "none", false},
      {"which customers churned", cannot, "none", false},
      {"how many customers have no orders", cannot, "none", false},
      {"show rows where price at least 10", cannot, "none", false},
      // a rule reads its own "at least": the rows that break it are those below, so 1,200 itself is kept
      {"salary must be at least $1,200", "Showing the rows that break the rule: Salary must be at least 1200.",
       "op:filter"},
      {"price cannot be negative", "Showing the rows that break the rule: Price can't be negative.", "op:filter"},
  };
  for (const Case& c : cases) {
    test::Silent chooser(false);
    const auto intent = interpret(c.request, shop, chooser);
    // Stops the whole test at the first request that gives no intent, because the next line reads
    // the intent and there would be none to read.
    ASSERT_TRUE(intent) << c.request << ": " << intent.error();
    const Answer a = plan(*intent);
    EXPECT_EQ(a.say, c.say) << c.request;
    EXPECT_EQ(carrier(a), c.carries) << c.request;
    EXPECT_EQ(a.ok, c.ok) << c.request;
  }

  // The table compares just the kind of operation, so this one request is run again to check the
  // filter itself.
  test::Silent chooser(false);
  const auto rule = interpret("salary must be at least $1,200", shop, chooser);
  ASSERT_TRUE(rule);
  // The filter keeps the rows that break the rule, so "at least" turns into lt: 1199 is shown and
  // 1200 is not. The amount "$1,200" has lost its dollar sign and comma by the time it reaches the
  // filter.
  EXPECT_EQ(plan(*rule).op, state::Op(state::Op::Filter{"Salary", "lt", "1200"}));
}

}  // namespace
}  // namespace zarnu::nl
