// Every expression the derived-column readers write, told back in words: the wording is checked against what
// the readers actually produce over a few files, so the two cannot drift apart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hints/derived.hpp"
#include "nl/readable.hpp"

namespace zarnu::hints {
namespace {

// The roles a request template fills, named as the file has them, and the column words a reply uses.
struct File {
  nl::Schema schema;
  // Column names exactly as the schema spells them, since the readers have to find them in the
  // request.
  std::string date, email, name, num, num2;
};

// Gives the form in which a reply shows a column: unit_price becomes "unit price", while "Cost
// (USD)" has no underscore and stays as it is.
std::string words(std::string name) {
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

std::string fill(std::string s, const File& f) {
  const std::pair<std::string, std::string> roles[] = {
      {"{date}", f.date}, {"{email}", f.email}, {"{name}", f.name}, {"{num2}", f.num2}, {"{num}", f.num}};
  // The search starts again from the front after each replacement, so a key may occur more than
  // once. It ends because no column name contains a key. The closing brace keeps "{num}" from
  // matching inside "{num2}", so the order of the roles does not matter.
  for (const auto& [key, value] : roles)
    for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key)) s.replace(at, key.size(), value);
  return s;
}

std::vector<File> files() {
  // The same roles under three naming styles: words with spaces, names with underscores, and names
  // unlike the role, one of them with brackets that must survive inside an expression.
  return {
      {nl::Schema::make({"Order Date", "Email", "Full Name", "Price", "Quantity"}, {"Price", "Quantity"})
           .with_kinds({"Order Date"}, {}),
       "Order Date", "Email", "Full Name", "Price", "Quantity"},
      {nl::Schema::make({"ship_date", "contact_email", "customer_name", "unit_price", "qty"}, {"unit_price", "qty"})
           .with_kinds({"ship_date"}, {}),
       "ship_date", "contact_email", "customer_name", "unit_price", "qty"},
      {nl::Schema::make({"Joined", "Mail", "Person", "Cost (USD)", "Units"}, {"Cost (USD)", "Units"})
           .with_kinds({"Joined"}, {}),
       "Joined", "Mail", "Person", "Cost (USD)", "Units"},
  };
}

struct Told {
  // One template serves both sides: the request is filled with the file's names, the wording with
  // their spoken form.
  std::string request;  // with role keys
  std::string wording;  // with role keys, each standing for the column's words
};

TEST(PlannerToldInWords, EveryDerivedColumnShape) {
  // Numbers keep their written digits apart from the commas: 99.50 keeps its last zero, and 20,000
  // is told as 20000.
  const Told requests[] = {
      {"add a column with the weekday of {date}", "the weekday of {date}"},
      {"add a column with the quarter of {date}", "the quarter of {date}"},
      {"add a column with the year of {date}", "the year of {date}"},
      {"add a column with the month of {date}", "the month of {date}"},
      {"add a column with the domain of {email}", "the part of {email} after @"},
      {"add a column with the first word of {name}", "the first word of {name}"},
      {"add a column with the last word of {name}", "the last word of {name}"},
      {"add a column with the length of {name}", "the length of {name}"},
      {"flag {num} over 1000", "yes where {num} is over 1000, otherwise no"},
      {"flag {num} under 99.50", "yes where {num} is under 99.50, otherwise no"},
      {"flag {num} over 20,000", "yes where {num} is over 20000, otherwise no"},
  };
  for (const File& f : files()) {
    // A copy, because the request must still use the names in f, which match the schema.
    File shown = f;
    for (std::string* s : {&shown.date, &shown.email, &shown.name, &shown.num, &shown.num2}) *s = words(*s);
    for (const Told& t : requests) {
      const std::string request = fill(t.request, f);
      SCOPED_TRACE(request);
      const auto d = derived_column(request, f.schema);
      // Stops the test here, since the next line reads the result. The trace above tells which
      // file and request it was.
      ASSERT_TRUE(d.has_value());
      // The raw expression is printed on failure, which shows whether the reader or the wording
      // changed.
      EXPECT_EQ(nl::readable_expr(d->expr), fill(t.wording, shown)) << d->expr;
    }
  }
}

TEST(PlannerToldInWords, EveryArithmeticStep) {
  // A percentage becomes a factor: 15 / 100 gives 0.15 and 2.5 / 100 gives 0.025. The divisor is
  // told in brackets, the other operands are not.
  const Told steps[] = {
      {"{num} times {num2}", "{num} \u00d7 {num2}"},
      {"{num} multiplied by {num2}", "{num} \u00d7 {num2}"},
      {"{num} divided by {num2}", "{num} \u00f7 ({num2})"},
      {"{num} plus {num2}", "{num} + {num2}"},
      {"{num} minus {num2}", "{num} - {num2}"},
      {"{num} times 3", "{num} \u00d7 3"},
      {"15% of {num}", "{num} \u00d7 0.15"},
      {"2.5 percent of {num2}", "{num2} \u00d7 0.025"},
  };
  for (const File& f : files()) {
    File shown = f;
    // The steps use just the two number roles, so the other names can stay as they are.
    for (std::string* s : {&shown.num, &shown.num2}) *s = words(*s);
    for (const Told& t : steps) {
      const std::string w = fill(t.request, f);
      SCOPED_TRACE(w);
      // Takes the bare phrase, without the "add a column with" that derived_column is given above.
      const auto expr = words_to_expr(w, f.schema);
      ASSERT_TRUE(expr.has_value());
      EXPECT_EQ(nl::readable_expr(*expr), fill(t.wording, shown)) << *expr;
    }
  }
}

}  // namespace
}  // namespace zarnu::hints
