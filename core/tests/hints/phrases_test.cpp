/*
 * Pins down, one table per reader, how words are found in a request and what is cut out of it:
 * phrase matches, the tail after a phrase, word lists, numbers, quoted text and column names.
 * Readers that return text as typed take the request together with its lower-cased form; the
 * phrase is matched without regard to case, and the cut comes from the typed text only where the
 * two line up. The column tests build a small schema on the spot, and the tables are local to
 * their tests, so a case can be changed without touching another reader.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hints/phrases.hpp"
#include "nl/schema.hpp"
#include "text/unicode.hpp"

namespace zarnu::hints {
namespace {

using Maybe = std::optional<std::string>;
using Words = std::vector<std::string>;
using List = std::vector<std::string_view>;

// Readers that take two forms need the lower-cased one made from the very same text, since an
// offset found in one is used to cut the other.
std::string low(std::string_view s) {
  return text::lower_each(s);
}

TEST(HasPhrase, WholeWordsWhateverStandsBetween) {
  struct Case {
    std::string_view text, phrase;
    bool want;
  };
  // Punctuation in the text separates words, but a hyphen in the phrase is kept: "de-dupe them"
  // reads as de dupe them, so the phrase "de dupe" matches and "de-dupe" cannot. Case and outer
  // spaces of the phrase do not count, a blank phrase matches nothing, and an invalid byte
  // separates words as a space does.
  const Case cases[] = {
      {"Show me the TOP-5 rows!", "top", true},
      {"Show me the TOP-5 rows!", "top 5 rows", true},
      {"stop it", "top", false},
      {"anything", "   ", false},
      {"anything", "", false},
      {"de-dupe them", "de-dupe", false},
      {"de-dupe them", "de dupe", true},
      {"Sort  by,\tregion", "sort by", true},
      {"sortby region", "sort by", false},
      {"top", " TOP ", true},
      {"", "a", false},
      {"ΟΔΟΣ ΤΙΜΗ", "οδοσ", true},
      {"Ünïcode-Test", "ünïcode", true},
      {"İyi günler", "günler", true},
      {"Ⅻ rows", "ⅻ", true},
      {"cafe\xCC\x81 au lait", "cafe", true},  // a combining accent is not alphanumeric
      {"bad \xFF bytes", "bad bytes", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.phrase));
    EXPECT_EQ(has_phrase(c.text, c.phrase), c.want);
  }
}

TEST(After, EarliestPhraseAndTypedOrLoweredTail) {
  // "replace all " and "replace " both match at the start of "replace all x with y"; the wanted
  // tail is x with y, so the longer one must win.
  const List replace = {"replace all ", "replace every ", "replace "};
  struct Case {
    std::string_view text;
    std::string lower;
    List phrases;
    std::optional<Tail> want;
  };
  // The number in Tail is the byte where the phrase starts in the lower-cased text: 7 for "Please
  // REPLACE Foo", and 4 after İ, which takes three bytes once lowered, plus a space. A phrase with
  // nothing behind it gives an empty tail, while a phrase not found gives no tail. In the last row
  // the cut is at byte 2, and the typed ẞ takes three.
  const Case cases[] = {
      {"replace all x with y", low("replace all x with y"), replace, Tail{"x with y", 0}},
      {"Please REPLACE Foo  ", low("Please REPLACE Foo  "), replace, Tail{"Foo", 7}},
      {"replace   ", low("replace   "), replace, Tail{"", 0}},
      {"swap x", low("swap x"), replace, std::nullopt},
      {"replace x", low("replace x"), {}, std::nullopt},
      // Lower-casing kept the byte length: the tail as typed.
      {"ÉTAT replace Ünï", low("ÉTAT replace Ünï"), replace, Tail{"Ünï", 6}},
      // İ grows by a byte: the tail comes from the lower-cased text.
      {"İ replace Foo", low("İ replace Foo"), replace, Tail{"foo", 4}},
      // ẞ shrinks by one and İ grows by one: equal lengths, but the cut falls inside ẞ in the typed text.
      {"ẞİx", low("ẞİx"), {"ß"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(after(c.text, c.lower, c.phrases), c.want);
  }
  // A cut past the end is refused, while a cut exactly at the end is valid and leaves an empty
  // tail.
  EXPECT_EQ(tail_at("abc", "abc", 4), std::nullopt);
  EXPECT_EQ(tail_at("abc", "abc", 3), std::string_view{});
}

TEST(TailValue, ValueAfterWithOrTo) {
  // The value loses its closing punctuation, its quotes and the spaces inside them, but keeps
  // inner signs such as the slash in N/A. "with" must be a word of its own, so withdraw does not
  // count, and a tail of dots or spaces is no value.
  const std::pair<std::string_view, Maybe> cases[] = {
      {"Set them to N/A.", "N/A"},
      {"Set them to \"N/A\".", "N/A"},
      {"change it to ...", std::nullopt},
      {"replace the bad ones with N/A", "N/A"},
      {"turn it into 'Yes'!?", "Yes"},
      {"withdraw all", std::nullopt},
      {"set to   ", std::nullopt},
      {"rename to \" spaced \"", "spaced"},
      {"fill with Ünïcode!", "Ünïcode"},
      {"set İSTANBUL to Ankara", "ankara"},  // lower-casing grew: the lower-cased tail
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(tail_value(text, low(text)), want);
  }
}

TEST(TextAfter, FirstWordNotSkippedAsTyped) {
  const List find = {"find ", "search for "};
  // Filler such as the, text, value and any is passed over and the next word is taken, with its
  // inner signs kept and its outer punctuation cut. If only filler or punctuation follows, as in
  // "find a value", there is no answer.
  const std::pair<std::string_view, Maybe> cases[] = {
      {"find the text Q1/2021-03", "Q1/2021-03"},
      {"Find the value \"ACME-Corp.\"", "ACME-Corp."},
      {"find a value", std::nullopt},
      {"find !! ??", std::nullopt},
      {"search for any e-mail: ana@example.com", "e-mail"},
      {"please find _x_", "_x_"},
      {"look for it", std::nullopt},
      {"find Ünïcode", "Ünïcode"},
      {"FIND İstanbul", "i\xCC\x87stanbul"},  // lower-casing grew: the lower-cased tail
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(text_after(text, low(text), find), want);
  }
}

TEST(FirstWord, SkipsNamingWords) {
  // The skipped words are matched without regard to case, so "THE Name" leaves nothing, but the
  // word returned keeps its typed case. In the fifth row a and new are skipped and column is not,
  // so column is the answer and total is not reached.
  const std::pair<std::string_view, Maybe> cases[] = {
      {"for my Budget-2024!", "Budget-2024"},
      {"named \"Zoë\"", "Zoë"},
      {"-- !!", std::nullopt},
      {"THE Name", std::nullopt},
      {"a new column called total", "column"},
      {"  ΟΔΟΣ", "ΟΔΟΣ"},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(first_word(text), want);
  }
}

TEST(WordsAfter, LongerPhraseWinsATie) {
  struct Case {
    std::string_view text;
    List phrases, stops;
    std::optional<Words> want;
  };
  // Stop words ahead of the first kept word are skipped; after it they end the list. With the stop
  // word a, "a b c d e" gives b to e but "x a y" gives only x. Punctuation ends the list too, as
  // the semicolon after Region shows. The bare text "sort by" finds nothing because the phrase
  // ends in a space.
  const Case cases[] = {
      {"sort by the region", {"sort by ", "sort by the "}, {}, Words{"region"}},
      {"sort by the region", {"sort by the ", "sort by "}, {}, Words{"region"}},
      {"sort by the region", {"by the ", "sort by "}, {}, Words{"the", "region"}},  // the earlier start
      {"SORT BY Region; then sales", {"sort by "}, {}, Words{"region"}},
      {"sort by a b c d e", {"sort by "}, {"a"}, Words{"b", "c", "d", "e"}},
      {"sort by x a y", {"sort by "}, {"a"}, Words{"x"}},
      {"sort by the the", {"sort by "}, {"the"}, std::nullopt},
      {"sort by", {"sort by "}, {}, std::nullopt},
      {"sort by (ΟΔΟΣ)", {"sort by "}, {}, Words{"οδοσ"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(words_after(c.text, c.phrases, c.stops), c.want);
  }
}

TEST(MarkAndRefAfter, StopWordsAndDateWords) {
  const List highlight = {"highlight ", "make "};
  // Words such as column and uppercase end the name, and so does a comma. When a stop word like
  // rows is all that follows, there is no name to return.
  const std::pair<std::string_view, Maybe> marks[] = {
      {"highlight the unit price column", "unit price"},
      {"Make the Customer Names uppercase", "customer names"},
      {"highlight region, then sales", "region"},
      {"highlight the rows", std::nullopt},
      {"highlight a b c d e", "b c d e"},
  };
  for (const auto& [text, want] : marks) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(mark_ref(text, highlight), want);
  }
  const List format = {"format "};
  // A date word alone does not name a column here, so "format all dates" gives nothing, but beside
  // another word it is kept, as in order date and ship dates.
  const std::pair<std::string_view, Maybe> refs[] = {
      {"format every date format", std::nullopt},   {"format all dates", std::nullopt},
      {"format order date as dd/mm", "order date"}, {"format the ship dates please", "ship dates"},
      {"format dates in ship date", std::nullopt},  // "in" ends the walk after "dates"
  };
  for (const auto& [text, want] : refs) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(ref_after(text, format), want);
  }
}

TEST(NamedRef, ColumnAfterSortGroupOrChart) {
  // At most four words are taken: after a and the are skipped, b c d e are kept and f is cut.
  // Unlike ref_after, a lone date is accepted. In the summary row "summary of" starts first,
  // "sorted" is not a stop word and "by" is, which leaves sales sorted.
  const std::pair<std::string_view, Maybe> cases[] = {
      {"sort by order date, newest first", "order date"},
      {"group by the region and month", "region"},
      {"Sort by Unit Price, highest first", "unit price"},
      {"chart of sales per region", "sales"},
      {"order by a the b c d e f", "b c d e"},
      {"sorted by", std::nullopt},
      {"sort by, region", std::nullopt},
      {"summary of sales sorted by region", "sales sorted"},  // the earliest phrase
      {"show a breakdown of ΟΔΟΣ by month", "οδοσ"},
      {"ordered by date descending", "date"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(named_ref(text), want);
  }
}

TEST(NumberAfter, ListOrderAndThousands) {
  struct Case {
    std::string_view lower;
    List phrases;
    Maybe want;
  };
  // A comma belongs to the number only with one to three digits before it and exactly three after
  // it, so 1,0000 stops at 1 and 12345,678 stops at 12345. The result is text, not a parsed value:
  // "5." keeps its dot and the k of -12.5k is left off, so a caller that needs the scale must read
  // it separately. Only the digits 0 to 9 count.
  const Case cases[] = {
      {"top 1,000 rows", {"top "}, "1000"},
      {"over $1,000", {"over "}, "1000"},
      {"above 12,500.50 dollars", {"above "}, "12500.50"},
      {"top 1,000,000", {"top "}, "1000000"},
      {"top 1,2 rows", {"top "}, "1"},
      {"top 1,0000 rows", {"top "}, "1"},
      {"rows 12345,678", {"rows "}, "12345"},
      {"top ten rows", {"top "}, std::nullopt},
      {"limit 5 from the top rows", {"top ", "limit "}, "5"},  // the first phrase has no number after it
      {"over 5 or above 7", {"above ", "over "}, "7"},         // list order, not position
      {"over -12.5k", {"over "}, "-12.5"},
      {"top 5.", {"top "}, "5."},
      {"top ١٢ rows", {"top "}, std::nullopt},
      {"top", {"top "}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower));
    EXPECT_EQ(number_after(c.lower, c.phrases), c.want);
  }
}

TEST(Quoted, DoubleQuotesThenApostrophes) {
  // Double quotes are tried first, and a blank pair is passed over so that apostrophes get their
  // turn: 'Net' is found after "  ". An apostrophe inside a word can open a pair, so "it's 'x'"
  // gives the s between the first two, while a single mark with no partner gives nothing.
  const std::pair<std::string_view, Maybe> cases[] = {
      {"rename it to \"Total Sales\"", "Total Sales"},
      {"call it \"  \" or 'Net'", "Net"},
      {"call it \"  \" and it's done", std::nullopt},
      {"it's 'x'", "s"},
      {"it's x", std::nullopt},
      {"say \"\" now", std::nullopt},
      {"\"a\"b\"c\"", "a"},
      {"name it \"Ünïcode\"", "Ünïcode"},
      {"one \" quote", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(quoted(text), want);
  }
}

TEST(FirstOf, EarliestRowThenTableOrder) {
  // "bar" stands ahead of "bar chart" on purpose: both match at the same place in "a bar chart",
  // and the earlier entry wins even though it is shorter. Position comes before table order, so
  // "line then bar" gives line.
  static constexpr PhrasePair table[] = {{"bar", "bar"}, {"bar chart", "barchart"}, {"line", "line"}};
  EXPECT_EQ(first_of("a bar chart", table), "bar");
  EXPECT_EQ(first_of("line then bar", table), "line");
  EXPECT_EQ(first_of("pie", table), std::nullopt);
}

TEST(Excludes, KeepWordsWinOverDropWords) {
  // One keeping word such as except, keep or but turns the answer to false even beside delete or
  // hide. "not in" counts only when something follows it, and without a dropping word the answer
  // is false.
  const std::pair<std::string_view, bool> cases[] = {
      {"delete all rows except where region is north", false},
      {"remove the north rows", true},
      {"show nobody from ohio", true},
      {"rows not in texas", true},
      {"rows not in", false},
      {"keep everything other than ohio", false},
      {"hide the ohio rows but the ones in texas", false},
      {"show ohio", false},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(excludes(text), want);
  }
}

TEST(Singulars, EveryEnding) {
  // The result is a list of candidates, the word itself first, and not one chosen singular. For
  // categories, ies becomes y, then es and s are cut, giving category, categori and categorie.
  // Some candidates are no words, and "s" even yields an empty string, so a user of the list has
  // to compare them with known names.
  const std::pair<std::string_view, Words> cases[] = {
      {"categories", {"categories", "category", "categori", "categorie"}},
      {"boxes", {"boxes", "box", "boxe"}},
      {"sales", {"sales", "sal", "sale"}},
      {"city", {"city"}},
      {"s", {"s", ""}},
      {"ies", {"ies", "y", "i", "ie"}},
      {"größes", {"größes", "größ", "größe"}},
  };
  for (const auto& [word, want] : cases) {
    SCOPED_TRACE(std::string(word));
    EXPECT_EQ(singulars(word), want);
  }
}

TEST(Mentioned, LongestFirstAndContainedNamesDropped) {
  struct Case {
    std::vector<std::string> columns;
    std::string_view text;
    Words want;
  };
  // Results go by length of name, not by place in the text: "profit and sales by region" gives
  // Region and Profit, equal in length and so in column order, then Sales. A name found only
  // inside a longer match is dropped, as Date is in Order Date, and the two-letter ID is not
  // reported.
  const Case cases[] = {
      {{"Sales", "Sales Region"}, "sales region totals", {"Sales Region"}},
      {{"Category"}, "count by categories", {"Category"}},
      {{"ID", "Region"}, "id by region", {"Region"}},
      {{"Date", "Order Date"}, "sort by order date", {"Order Date"}},
      {{"Region", "Sales", "Profit"}, "profit and sales by region", {"Region", "Profit", "Sales"}},
      {{"Unit Price"}, "average unitprice", {"Unit Price"}},
      {{"First Name", "Name"}, "first name please", {"First Name"}},
      {{"Şehir", "İl"}, "İl ve Şehir", {"Şehir", "İl"}},
      {{"Город", "Сумма"}, "сумма по городам", {"Город", "Сумма"}},
      {{"Region"}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(mentioned(c.text, nl::Schema::make(c.columns, {})), c.want);
  }
}

TEST(PlacePhrase, OneWordNameAfterTheEarliestPhrase) {
  // Place holds the name, the byte range of the whole phrase and whether the new column goes
  // after. In the first row the phrase starts at 7 and ends at 39, past the word column, so the
  // range covers more than the name. Only one "the" is skipped, which makes the second one the
  // name in "before the the price", and only one word is taken, so unit price gives unit.
  const std::pair<std::string_view, std::optional<Place>> cases[] = {
      {"add it to the right of the price column", Place{"price", 7, 39, true}},
      {"put it before ?", std::nullopt},
      {"put it before", std::nullopt},
      {"left of price, right of cost", Place{"price", 0, 13, false}},
      {"right of unit price", Place{"unit", 0, 13, true}},
      {"next to the_total column", Place{"the_total", 0, 24, true}},
      {"before the the price", Place{"the", 0, 14, false}},
      {"after οδοσ", Place{"οδοσ", 0, 14, true}},
      {"beside price columns", Place{"price", 0, 19, true}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(place_phrase(text), want);
  }
}

TEST(ColumnPlace, NameThroughTheSchema) {
  const nl::Schema schema = nl::Schema::make({"Price", "Unit Price", "Cost", "ΟΔΟΣ"}, {});
  // A place phrase whose name matches no column gives the same empty answer as a text with no
  // place phrase at all.
  const std::pair<std::string_view, std::optional<ColumnPlace>> cases[] = {
      {"add it to the right of the price column", ColumnPlace{"Price", true}},
      {"Put it LEFT OF Cost", ColumnPlace{"Cost", false}},
      {"right of unit price", ColumnPlace{"Unit Price", true}},  // 'unit' by containment
      {"beside the weather", std::nullopt},
      {"after ΟΔΟΣ", ColumnPlace{"ΟΔΟΣ", true}},
      {"add a column", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(column_place(text, schema), want);
  }
}

}  // namespace
}  // namespace zarnu::hints
