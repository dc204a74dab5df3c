/*
 * Runs typed requests through the phrase readers and schema lookups and compares each answer with
 * one written by hand. A row names the reader, a column set and the wanted text; answer builds the
 * schema for that set, calls the reader and flattens its result to one optional string, so readers
 * with different return types share a single comparison. Rows share nothing but the constant
 * column sets, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hints/phrases.hpp"
#include "nl/schema.hpp"
#include "text/unicode.hpp"

// Requests as users type them, over column sets of their own, with the answers worked out by hand
// before the readers were written. The readers are not tuned against this table: a row that
// fails here is a question about the reader or about the rule, not a row to edit.
namespace zarnu::hints {
namespace {

// Selects the branch in answer. Some enumerators, such as mentioned and quoted, share their name
// with a reader, so answer writes Ask:: in full and keeps the bare names for the functions.
enum class Ask { mentioned, resolve, sort_col, place, number, holding, tail, quoted };

struct Row {
  Ask ask;
  int columns;  // index into column_sets
  std::string_view input;
  // An absent value means the reader must find nothing, which is not the same as an empty string.
  std::optional<std::string_view> want;  // lists and pairs joined by "|"
  // Read by the number rows alone; the trailing space inside a phrase is part of what is matched.
  std::vector<std::string_view> phrases = {};
};

// Rows and schema_of refer to a set by position, so a new set belongs at the end.
const std::vector<std::vector<std::string>> column_sets = {
    {"Order Date", "Customer Name", "Region", "Sales", "Profit", "Quantity", "Unit Price", "Ship Mode"},
    {"emp_id", "first_name", "last_name", "dept", "salary_usd", "hire_date"},
    {"Date", "Order Date", "Ship Date"},
    {"État", "Código Postal", "Ciudad", "Importe"},
    {"Город", "Сумма", "Дата"},
    {"ΟΔΟΣ", "Τιμή"},
    {"İl", "Şehir", "Nüfus"},
    {"Region", "US State", "City", "Office"},
};

nl::Schema schema_of(int set) {
  nl::Schema s = nl::Schema::make(column_sets[static_cast<std::size_t>(set)], {});
  // Set 7 alone carries values. Portland stands under both City and Office, which is why the row
  // asking for it expects no answer: two columns hold it and neither is picked.
  if (set != 7) return s;
  return std::move(s).with_values({{"Region", {"North", "South", "East", "West"}},
                                   {"US State", {"CA", "NY", "TX"}},
                                   {"City", {"New York", "Portland"}},
                                   {"Office", {"Portland", "Denver"}}});
}

// The bar goes in only once out has text, so Region and Sales give Region|Sales with none at
// either end.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "|") + p;
  return out;
}

std::optional<std::string> answer(const Row& row) {
  const nl::Schema schema = schema_of(row.columns);
  const std::string lower = text::lower_each(row.input);
  switch (row.ask) {
    case Ask::mentioned: {
      auto found = mentioned(row.input, schema);
      // No match is an empty list here, which must become an absent answer to equal a row without
      // wanted text.
      return found.empty() ? std::nullopt : std::optional(joined(found));
    }
    case Ask::resolve:
      return schema.resolve(row.input);
    case Ask::sort_col: {
      auto ref = named_ref(row.input);
      // Two steps: "Sort by Unit Price, highest first" gives the words unit price, and the schema
      // turns those into the column Unit Price.
      return ref ? schema.resolve(*ref) : std::nullopt;
    }
    case Ask::place: {
      auto place = column_place(row.input, schema);
      if (!place) return std::nullopt;
      return place->column + (place->goes_after ? "|after" : "|before");
    }
    case Ask::number:
      return number_after(lower, row.phrases);
    case Ask::holding: {
      auto held = schema.column_holding(row.input);
      if (!held) return std::nullopt;
      return held->column + "|" + held->value;
    }
    case Ask::tail:
      // Both forms go in because the value is returned as typed where the byte offsets agree:
      // Ünïcode keeps its capital, while İ grows from two bytes to three when lowered, so Ankara
      // comes back as ankara.
      return tail_value(row.input, lower);
    case Ask::quoted:
      return quoted(row.input);
  }
  return std::nullopt;
}

TEST(HeldOutRequests, AnswerAsWorkedOutByHand) {
  using enum Ask;
  // In the number rows the phrase order decides: with "top " listed before "first ", "keep first 3
  // and then top 10" gives 10. In the mentioned rows longer names come first, so "profits per
  // ship-mode" gives Ship Mode before Profit.
  const Row rows[] = {
      {mentioned, 0, "Sum of SALES by region!!", "Region|Sales"},
      {mentioned, 0, "profits per ship-mode", "Ship Mode|Profit"},
      {mentioned, 0, "avg unitprice for each customer", "Unit Price"},
      {mentioned, 0, "quantities over 10", "Quantity"},
      {mentioned, 0, "orders dated last week", std::nullopt},
      {mentioned, 1, "show first name and last name", "first_name|last_name"},
      {mentioned, 1, "salary USD by dept", "salary_usd|dept"},
      {mentioned, 1, "emp id list", "emp_id"},
      {mentioned, 2, "sort by order date", "Order Date"},
      {mentioned, 3, "Importe por ciudad y ÉTAT", "Importe|Ciudad|État"},
      {mentioned, 4, "сумма по городам", "Город|Сумма"},
      {mentioned, 5, "τιμή ανά οδός", "Τιμή"},
      {mentioned, 5, "ΟΔΟΣ totals", "ΟΔΟΣ"},
      {mentioned, 6, "şehir ve nüfus", "Şehir|Nüfus"},
      {mentioned, 6, "İL bazında", "İl"},
      {resolve, 0, "unit-price", "Unit Price"},
      {resolve, 0, "custmer name", "Customer Name"},
      {resolve, 0, "proft", "Profit"},
      {resolve, 0, "qty", std::nullopt},
      {resolve, 0, "the sales amount", "Sales"},
      {resolve, 0, "Ship", "Ship Mode"},
      {resolve, 0, "dates", std::nullopt},
      {resolve, 1, "hire", "hire_date"},
      {resolve, 1, "name", "last_name"},
      {resolve, 1, "salry", std::nullopt},
      {resolve, 1, "dpet", "dept"},
      {resolve, 3, "codigo postal", "Código Postal"},
      {resolve, 3, "etat", "État"},
      {resolve, 4, "сумму", "Сумма"},
      {resolve, 5, "οδος", "ΟΔΟΣ"},
      {resolve, 6, "sehir", "Şehir"},
      {sort_col, 0, "Sort by Unit Price, highest first", "Unit Price"},
      {sort_col, 0, "please group by the regions and year", "Region"},
      {sort_col, 0, "chart of profit by ship mode", "Profit"},
      {sort_col, 0, "ordered by order date descending", "Order Date"},
      {sort_col, 1, "histogram of salary_usd", "salary_usd"},
      {place, 0, "add a margin column to the right of Profit", "Profit|after"},
      {place, 0, "insert it before the unit price column", "Unit Price|before"},
      {place, 0, "put it beside region.", "Region|after"},
      {place, 0, "new column after ??", std::nullopt},
      {place, 1, "add bonus left of salary_usd", "salary_usd|before"},
      {number, 0, "show the top 2,500 customers", "2500", {"top "}},
      {number, 0, "rows where profit is over $1,250.75", "1250.75", {"over ", "above "}},
      {number, 0, "keep first 3 and then top 10", "10", {"top ", "first "}},
      {number, 0, "top 1,2,3", "1", {"top "}},
      {number, 0, "over -5k", "-5", {"over "}},
      {holding, 7, "NY", "US State|NY"},
      {holding, 7, "new-york", "City|New York"},
      {holding, 7, "portland", std::nullopt},
      {holding, 7, "north", "Region|North"},
      {holding, 7, "ny ", "US State|NY"},
      {tail, 0, "Replace blanks with \"Unknown\"!", "Unknown"},
      {quoted, 0, "rename it to 'Net Revenue' please", "Net Revenue"},
      {tail, 3, "change ÉTAT to Ünïcode", "Ünïcode"},
      {tail, 6, "set İSTANBUL to Ankara", "ankara"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.input));
    const auto want = row.want ? std::optional<std::string>(*row.want) : std::nullopt;
    EXPECT_EQ(answer(row), want);
  }
}

}  // namespace
}  // namespace zarnu::hints
