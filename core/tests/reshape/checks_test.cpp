// The checks of a request in their order, the output names and the refusal of masked groups.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "reshape/reshape.hpp"
#include "reshape/support.hpp"

namespace zarnu::reshape {
namespace {

using test::shape;
using Names = std::vector<std::string>;

// Three of these names, "rows", "rows (2)" and "Rows", are here to collide with the count column a
// group adds, also called rows. The names "nope" and "gone" must stay out of the list, because the
// refusal cases below use them as columns that do not exist.
const Names COLS = {"region", "amount", "customer", "jan", "feb", "rows", "rows (2)", "Rows"};

// The output names, or the refusal.
std::variant<Names, std::string> outcome(const std::string& text) {
  // A request whose JSON does not read is already a test failure inside shape, which then hands
  // back a default Reshape. A typo in a case therefore shows up as a read error as well as a
  // mismatch here.
  auto names = column_names(COLS, shape(text));
  if (!names) return names.error();
  return *names;
}

// Where a request has two or more faults, the one reported shows which check runs first. The
// second case has an unknown key, an unknown measure column and a bad word, and only 'nope' is
// named.
TEST(ReshapeChecks, GroupChecksInTheirOrder) {
  struct Case {
    const char* json;
    std::string refusal;
  };
  // The summary words are matched exactly: "Sum" and " sum" are refused although "sum" is
  // accepted. In the case with two measures the first is good, so the check has to go past it to
  // find the second.
  const Case cases[] = {
      {R"({"kind":"group","by":[],"measures":[]})", "Pick a column to group by, or a column to add up."},
      // Keys are looked for first, then the measures' columns.
      {R"({"kind":"group","by":["nope"],"measures":[["gone","Sum"]]})", "This file has no column called 'nope'"},
      {R"({"kind":"group","by":["region"],"measures":[["gone","sum"]]})", "This file has no column called 'gone'"},
      // A repeated key is found before a bad word.
      {R"({"kind":"group","by":["region","amount","region"],"measures":[["amount","Sum"]]})",
       "region is picked twice."},
      {R"({"kind":"group","by":["region"],"measures":[["amount","sum"],["amount","Sum"]]})",
       "Sum is not something a group can work out."},
      {R"({"kind":"group","by":["region"],"measures":[["amount","count"]]})",
       "count is not something a group can work out."},
      {R"({"kind":"group","by":["region"],"measures":[["amount"," sum"]]})",
       " sum is not something a group can work out."},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.json), (std::variant<Names, std::string>(c.refusal))) << c.json;
}

// A group puts out its keys, then the row count, then the measures in the order asked for. Each
// later name gives way to the earlier ones. With the keys "rows" and "rows (2)" both taken, the
// count becomes "rows (3)".
TEST(ReshapeChecks, GroupOutputNamesStayUniqueIgnoringCase) {
  struct Case {
    const char* json;
    Names names;
  };
  // Names are held against the output and not against the source: grouping by "rows" gives "rows
  // (2)" although COLS has a column of that name. One case uses the raw string delimiter j because
  // its JSON contains a bracket followed by a quote, which would end a plain raw string early.
  const Case cases[] = {
      {R"({"kind":"group","by":[],"measures":[["amount","sum"]]})", {"rows", "sum of amount"}},
      {R"({"kind":"group","by":["region"],"measures":[["amount","avg"],["amount","median"],["amount","min"],
          ["amount","max"],["customer","distinct"]]})",
       {"region", "rows", "average of amount", "median of amount", "lowest of amount", "highest of amount",
        "different values of customer"}},
      {R"({"kind":"group","by":["rows"],"measures":[]})", {"rows", "rows (2)"}},
      {R"j({"kind":"group","by":["rows","rows (2)"],"measures":[]})j", {"rows", "rows (2)", "rows (3)"}},
      // The engine takes "Rows" and "rows" for one name.
      {R"({"kind":"group","by":["Rows"],"measures":[]})", {"Rows", "rows (2)"}},
      {R"({"kind":"group","by":["amount"],"measures":[["amount","sum"],["amount","sum"]]})",
       {"amount", "rows", "sum of amount", "sum of amount (2)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.json), (std::variant<Names, std::string>(c.names))) << c.json;
}

// The order is: no value columns, unknown kept columns, unknown value columns, repeats, blank new
// names, equal new names, and last a clash with a picked column. The early cases leave both new
// names empty to show that the column checks come first.
TEST(ReshapeChecks, UnpivotChecksInTheirOrderAndItsNames) {
  struct Case {
    const char* json;
    std::variant<Names, std::string> out;
  };
  // New names are compared trimmed and without case, so "v" and " V " are equal and "Region"
  // clashes with the kept region. A column being turned into rows also blocks its name: jan cannot
  // be the new name while jan is among the values.
  const Case cases[] = {
      {R"({"kind":"unpivot","ids":["nope"],"values":[],"name":"","value":"","skip_blank":false})",
       "Pick the columns to turn into rows."},
      {R"({"kind":"unpivot","ids":["nope"],"values":["gone"],"name":"","value":"","skip_blank":false})",
       "This file has no column called 'nope'"},
      {R"({"kind":"unpivot","ids":["region"],"values":["jan","gone"],"name":"","value":"","skip_blank":false})",
       "This file has no column called 'gone'"},
      {R"({"kind":"unpivot","ids":["jan"],"values":["feb","jan"],"name":"","value":"","skip_blank":false})",
       "jan cannot be both kept and turned into rows, or picked twice."},
      {R"({"kind":"unpivot","ids":[],"values":["jan"],"name":"  ","value":"v","skip_blank":false})",
       "Give both new columns a name."},
      {R"({"kind":"unpivot","ids":[],"values":["jan"],"name":"v","value":" V ","skip_blank":false})",
       "The two new columns need different names."},
      {R"({"kind":"unpivot","ids":[],"values":["jan","feb"],"name":"jan","value":"v","skip_blank":false})",
       "A new column has the same name as one already in use."},
      {R"({"kind":"unpivot","ids":["region"],"values":["jan"],"name":"m","value":"Region","skip_blank":false})",
       "A new column has the same name as one already in use."},
      // Trimmed; a source column neither kept nor turned is free to use.
      {R"({"kind":"unpivot","ids":["region"],"values":["jan","feb"],"name":" month ","value":"customer",
          "skip_blank":true})",
       Names{"region", "month", "customer"}},
      {R"({"kind":"unpivot","ids":[],"values":["jan"],"name":"m","value":"v","skip_blank":false})", Names{"m", "v"}},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.json), c.out) << c.json;
}

// A free name comes back unchanged. In the second call "rows" equals "ROWS" without case and "rows
// (2)" is taken, so the count moves on to 3.
TEST(ReshapeChecks, UniqueCountsFromTwo) {
  EXPECT_EQ(unique("rows", Names{}), "rows");
  EXPECT_EQ(unique("rows", Names{"ROWS", "rows (2)"}), "rows (3)");
}

// In the first request both customer and amount are masked, and the key is the one named. In the
// second, jan is not masked, so the search goes on to amount. The unpivot uses both masked columns
// and still gives no clash, since only groups are refused.
TEST(ReshapeChecks, MaskedClashNamesTheFirstMaskedKeyThenMeasure) {
  const std::set<std::string> masked = {"customer", "amount"};
  const auto clash = [&](const std::string& text) { return masked_clash(shape(text), masked); };
  const std::string tail = " is masked, so its values cannot be told apart or added up. Unmask it first, or pick another column.";
  EXPECT_EQ(clash(R"({"kind":"group","by":["region","customer"],"measures":[["amount","sum"]]})"), "customer" + tail);
  EXPECT_EQ(clash(R"({"kind":"group","by":["region"],"measures":[["jan","sum"],["amount","sum"]]})"), "amount" + tail);
  EXPECT_EQ(clash(R"({"kind":"group","by":["region"],"measures":[["jan","sum"]]})"), std::nullopt);
  EXPECT_EQ(clash(R"({"kind":"unpivot","ids":["customer"],"values":["amount"],"name":"n","value":"v",
                      "skip_blank":false})"),
            std::nullopt);
}

// The suffix goes in front of the last dot and everything after that dot is kept, which is why
// "archive.tar.gz" becomes "archive.tar_grouped.gz" and the sheet name stays at the end. Without a
// dot it is appended. A name that already has the suffix gets it again.
TEST(ReshapeChecks, ResultTabNames) {
  const Reshape group = shape(R"({"kind":"group","by":[],"measures":[]})");
  // This is the array form of a request. It reads although it has no value columns and blank
  // names, because reading looks at the form only and column_names does the other checks.
  const Reshape unpivot = shape(R"(["unpivot",[],[],"","",false])");
  struct Case {
    const char* source;
    const Reshape& shape;
    const char* name;
  };
  const Case cases[] = {
      {"sales.csv", group, "sales_grouped.csv"},
      {"sales.csv", unpivot, "sales_unpivoted.csv"},
      {"Untitled", group, "Untitled_grouped.csv"},
      {"archive.tar.gz", group, "archive.tar_grouped.gz"},
      {"book.xlsx (Sheet1)", group, "book_grouped.xlsx (Sheet1)"},
      {"sales_grouped.csv", group, "sales_grouped_grouped.csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(result_name(c.source, c.shape), c.name) << c.source;
}

}  // namespace
}  // namespace zarnu::reshape
