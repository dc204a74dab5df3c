#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "nl/schema.hpp"

namespace zarnu::nl {
namespace {

using Cols = std::vector<std::string>;
using Maybe = std::optional<std::string>;

TEST(SchemaResolve, Cases) {
  struct Case {
    Cols columns;
    std::string spoken;
    Maybe want;
  };
  const Case cases[] = {
      {{"Region"}, "", std::nullopt},
      {{"Region"}, "  -- ", std::nullopt},
      // Equal normalised names come first, in display order.
      {{"Region", "region_code"}, "REGION", "Region"},
      {{"Region", "region_code"}, "region code", "region_code"},
      {{"region", "Region"}, "REGION", "region"},
      // One or two significant characters match exactly or not at all.
      {{"ID", "Identifier"}, "id", "ID"},
      {{"ID", "Identifier"}, "i d", "ID"},
      {{"ID", "Identifier"}, "idx", std::nullopt},
      {{"Identifier"}, "id", std::nullopt},
      // Containment either way, shortest name first, then display order; it beats a closer distance.
      {{"Amount Paid", "Amnt"}, "amount", "Amount Paid"},
      {{"Sales", "Total"}, "total sales", "Sales"},
      {{"Total", "Sales"}, "total sales", "Total"},
      {{"Net Sales", "Sales"}, "sales", "Sales"},
      {{"Sales Region", "Sales Rep"}, "sales", "Sales Rep"},
      {{"Revenue"}, "revenu", "Revenue"},
      {{"Tax"}, "tax amount", "Tax"},
      {{"ab"}, "abc", std::nullopt},  // a two-byte name is no containment candidate
      // Distance: 1 unless both sides are longer than 6 bytes, then 2; names under 4 bytes never.
      {{"Revenue"}, "revnue", "Revenue"},
      {{"Revenue"}, "rvnue", std::nullopt},
      {{"Description"}, "descripton", "Description"},
      {{"Description"}, "desrciption", "Description"},
      {{"Description"}, "dscriptio", "Description"},
      {{"Description"}, "dscrptn", std::nullopt},
      {{"Quantity"}, "quanity", "Quantity"},
      {{"Quantity"}, "qunaity", "Quantity"},
      {{"Price"}, "prcie", "Price"},
      {{"Price"}, "prc", std::nullopt},
      {{"Cost"}, "cots", "Cost"},
      {{"Cat"}, "cart", std::nullopt},
      // The closest wins, then display order.
      {{"Stare", "State"}, "stae", "Stare"},  // both at 1: the earlier
      {{"Colour", "Color"}, "colr", "Color"},
      {{"Colours", "Colour"}, "coluor", "Colour"},
      // Non-ASCII: lengths in bytes, distance in characters; İ lowers to two characters.
      {{"İl", "Şehir"}, "İL", "İl"},
      {{"İl", "Şehir"}, "il", std::nullopt},
      {{"İl", "Şehir"}, "sehir", "Şehir"},
      {{"ΟΔΟΣ"}, "οδοσ", "ΟΔΟΣ"},
      {{"ΟΔΟΣ"}, "οδος", "ΟΔΟΣ"},  // the final sigma is one substitution away
      {{"Código Postal"}, "codigo postal", "Código Postal"},
      {{"État"}, "etat", "État"},
      {{"Город"}, "город", "Город"},
      {{"Сумма"}, "сумму", "Сумма"},
      {{"東京支店"}, "東京", "東京支店"},  // six bytes, contained
      {{"नाम", "शहर"}, "नाम", "नाम"},
      {{"Café"}, "Cafe\xCC\x81", "Café"},        // a combining accent is no letter: 'cafe' is one away
      {{"Ⅻ Count"}, "xii count", std::nullopt},  // a letter number stays itself
      {{"Ⅻ Count"}, "ⅻ count", "Ⅻ Count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spoken);
    const Schema s = Schema::make(c.columns, {});
    EXPECT_EQ(s.resolve(c.spoken), c.want);
  }
}

TEST(SchemaExact, MatchesOnlyEqualNormalisedNames) {
  const Schema s = Schema::make({"Total_Sales (USD)", "Region", "region"}, {});
  EXPECT_EQ(s.exact("total sales usd"), "Total_Sales (USD)");
  EXPECT_EQ(s.exact("REGION!"), "Region");
  EXPECT_EQ(s.exact("Regio"), std::nullopt);
  EXPECT_EQ(s.exact(" -- "), std::nullopt);
  EXPECT_EQ(Schema::make({"--"}, {}).exact("!!"), std::nullopt);  // two empty forms are no match
}

TEST(Norm, KeepsLettersAndDigitsLowerCased) {
  const std::pair<std::string, std::string> cases[] = {
      {"Total_Sales (USD)", "totalsalesusd"},
      {"  -- ", ""},
      {"İstanbul", "i\xCC\x87stanbul"},  // full mapping: two characters
      {"ΟΔΟΣ", "οδοσ"},                  // each character on its own: no final form
      {"Ünïcode 2024", "ünïcode2024"},
      {"Ⅻ²", "ⅻ²"},        // a letter number and a superscript digit are numeric
      {"e\xCC\x81", "e"},  // a combining acute is not alphabetic
      {"हिंदी", "हिंदी"},    // vowel signs are alphabetic
      {"a\xFF"
       "b",
       "ab"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(norm(in), want);
  }
}

TEST(EditDistance, OptimalStringAlignment) {
  struct Case {
    std::string a, b;
    std::size_t want;
  };
  const Case cases[] = {
      {"", "", 0},           {"abc", "", 3},           {"", "abc", 3},
      {"ab", "ba", 1},       {"abc", "ca", 3},         {"kitten", "sitting", 3},
      {"abcd", "acbd", 1},   {"revnue", "revenue", 1}, {"ab", "ab", 0},
      {"é", "e", 1},         {"οδος", "οδοσ", 1},      {"日本", "本日", 1},
      {"a\xFF", "a\xFE", 0},  // both bytes read as U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(edit_distance(c.a, c.b), c.want);
    EXPECT_EQ(edit_distance(c.b, c.a), c.want);
  }
}

TEST(SchemaColumnHolding, Cases) {
  const SampleMap samples = {
      {"State Code", {"NY", "ny", "Ny", "CA"}}, {"City", {"NY", "New York", "Portland"}},
      {"Office", {"Portland", "Boston"}},       {"us_state", {"TX"}},
      {"Region", {"North", "NORTH"}},           {"Land", {"Ελλάς", "İzmir"}},
  };
  struct Case {
    std::string text;
    std::optional<Holding> want;
  };
  const Case cases[] = {
      {"ny", Holding{"State Code", "NY"}},
      {"NY", Holding{"State Code", "NY"}},
      {"ca", Holding{"State Code", "CA"}},
      {"tx", Holding{"us_state", "TX"}},
      {"new york", Holding{"City", "New York"}},
      {"NEW-YORK!", Holding{"City", "New York"}},
      {"portland", std::nullopt},             // in two columns
      {"north", Holding{"Region", "NORTH"}},  // the last match in the column's list
      {"a", std::nullopt},
      {"", std::nullopt},
      {"boston", Holding{"Office", "Boston"}},
      {"ελλάς", Holding{"Land", "Ελλάς"}},
      {"İZMIR", Holding{"Land", "İzmir"}},
      {"İZMİR", std::nullopt},  // a second dotted capital is a second combining dot
      {"izmir", std::nullopt},  // İ lowers to i and a combining dot
      {"nowhere", std::nullopt},
  };
  // The same samples inserted in every rotation, with different bucket counts: iteration order changes,
  // answers do not.
  std::vector<std::pair<std::string, std::vector<std::string>>> entries(samples.begin(), samples.end());
  for (std::size_t turn = 0; turn < entries.size(); ++turn) {
    SampleMap map(1 + turn * 7);
    for (std::size_t k = 0; k < entries.size(); ++k) map.insert(entries[(k + turn) % entries.size()]);
    const Schema s = Schema::make({}, {}).with_values(map);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text + " turn " + std::to_string(turn));
      EXPECT_EQ(s.column_holding(c.text), c.want);
    }
  }
  // A two-letter code is found only as two capitals in a state column.
  EXPECT_EQ(Schema::make({}, {}).with_values({{"State", {"ny", "Ny"}}}).column_holding("ny"), std::nullopt);
  EXPECT_EQ(Schema::make({}, {}).with_values({{"City", {"NY"}}}).column_holding("ny"), std::nullopt);
  EXPECT_EQ(Schema::make({}, {}).with_values({{"US-STATE code", {"NY"}}}).column_holding("ny"),
            (Holding{"US-STATE code", "NY"}));
  EXPECT_EQ(Schema::make({}, {}).with_values({{"States", {"NY"}}}).column_holding("ny"), std::nullopt);
}

TEST(ColumnReplies, ListAndMissingColumn) {
  const auto named = [](int n) {
    Cols cols;
    for (int i = 1; i <= n; ++i) cols.push_back("c" + std::to_string(i));
    return Schema::make(cols, {});
  };
  EXPECT_EQ(column_list(named(12)), "c1, c2, c3, c4, c5, c6, c7, c8, and 4 more");
  EXPECT_EQ(column_list(named(9)), "c1, c2, c3, c4, c5, c6, c7, c8, and 1 more");
  EXPECT_EQ(column_list(named(8)), "c1, c2, c3, c4, c5, c6, c7, c8");
  EXPECT_EQ(column_list(named(1)), "c1");
  EXPECT_EQ(column_list(named(0)), "");
  EXPECT_EQ(no_such_column("Profit", Schema::make({"A", "B", "C"}, {})),
            "This file has no \"Profit\" column, so I have not changed anything. The columns are: A, B, C.");
  EXPECT_EQ(no_such_column("", Schema::make({}, {})),
            "This file has no \"\" column, so I have not changed anything. The columns are: .");
}

TEST(SchemaKinds, ExactMembershipInDisplayOrder) {
  const Schema s = Schema::make({"Region", "Qty", "Price", "Notes", "Paid"}, {"Price", "Qty", "Ghost"})
                       .with_kinds({"Paid"}, {"Paid"})
                       .with_mostly({"Notes"})
                       .with_ids({"Region"})
                       .with_stamps({"Paid"});
  EXPECT_TRUE(s.has("Region"));
  EXPECT_FALSE(s.has("region"));
  EXPECT_FALSE(s.has("Ghost"));
  EXPECT_TRUE(s.measurable("Paid"));
  EXPECT_TRUE(s.measurable("Notes"));
  EXPECT_TRUE(s.measurable("Ghost"));  // a set may name what is not a column
  EXPECT_FALSE(s.measurable("price"));
  EXPECT_FALSE(s.measurable("Region"));
  EXPECT_EQ(s.numeric_cols(), (Cols{"Qty", "Price"}));
  EXPECT_EQ(s.measurable_cols(), (Cols{"Qty", "Price", "Notes", "Paid"}));

  // A setter replaces its field wholesale.
  const Schema t = s.with_kinds({}, {"Price"}).with_mostly({});
  EXPECT_EQ(s.money, (NameSet{"Paid"}));  // the named schema is left as it was
  EXPECT_TRUE(t.date_cols.empty());
  EXPECT_EQ(t.money, (NameSet{"Price"}));
  EXPECT_EQ(t.measurable_cols(), (Cols{"Qty", "Price"}));
  EXPECT_EQ(t.ids, (NameSet{"Region"}));
}

TEST(ReadNumber, StrictDecimalsOnly) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"0", 0.0},
      {"42", 42.0},
      {"-12.5", -12.5},
      {"+3", 3.0},
      {"1e3", 1000.0},
      {"2.5E-2", 0.025},
      {".5", 0.5},
      {"5.", 5.0},
      {"007", 7.0},
      {"-0", -0.0},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"infinity", std::nullopt},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"0x10", std::nullopt},
      {"0X1p3", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"1 000", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1,000", std::nullopt},
      {"1.2.3", std::nullopt},
      {"--1", std::nullopt},
      {"1e999", std::nullopt},
      {"١٢", std::nullopt},  // digits of other scripts are not this grammar's
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    const auto got = read_number(in);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      EXPECT_DOUBLE_EQ(*got, *want);
    }
  }
}

}  // namespace
}  // namespace zarnu::nl
