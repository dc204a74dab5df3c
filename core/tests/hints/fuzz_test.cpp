#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hints/phrases.hpp"
#include "nl/schema.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

// Cut and altered requests, from a fixed seed: every reader answers, none throws, every text it
// returns from well-formed input is well formed (nothing is cut inside a character), every
// position lies inside the text, and every column named is one of the schema's.
namespace zarnu::hints {
namespace {

const std::vector<std::string> seeds = {
    "sort by order date, newest first",
    "Replace blanks with \"Unknown\"!",
    "add a margin column to the right of Profit",
    "show the top 2,500 customers over $1,250.75",
    "find the text Q1/2021-03 in İSTANBUL",
    "ΟΔΟΣ totals by Τιμή; group by the regions",
    "remove the rows except where État is 'Nord'",
    "highlight the Customer Names uppercase",
    "chart of сумма по городам before Şehir",
    "format every date format to dd/mm",
    "ẞİx Ⅻ e\xCC\x81 हिंदी 東京支店 ١٢",
};

// Pieces spliced in: punctuation the readers cut at, letters whose lower case changes length,
// combining marks, and bytes that are not UTF-8.
const std::vector<std::string> pieces = {" ",
                                         ",",
                                         ".",
                                         ";",
                                         "\"",
                                         "'",
                                         "$",
                                         "-",
                                         "_",
                                         "/",
                                         "1",
                                         "1,000",
                                         "İ",
                                         "ẞ",
                                         "Σ",
                                         "\xCC\x81",
                                         "\xE2\x85\xAB",
                                         "\xFF",
                                         "\xC3",
                                         "\xE2\x82",
                                         "to the right of ",
                                         "sort by ",
                                         " with ",
                                         "top ",
                                         "the ",
                                         " column",
                                         "\t"};

std::string mutate(std::string s, std::mt19937& rng) {
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < steps; ++k) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 4) {
      case 0:  // cut, anywhere, even inside a character
        s = rng() % 2 ? s.substr(0, at) : s.substr(at);
        break;
      case 1:
        s.insert(at, pieces[rng() % pieces.size()]);
        break;
      case 2:
        if (at < s.size()) s.erase(at, 1 + rng() % 3);
        break;
      default:
        if (at < s.size()) s[at] = static_cast<char>(rng() % 256);
        break;
    }
  }
  return s;
}

void expect_well_formed(std::string_view out, bool input_ok) {
  if (input_ok) {
    EXPECT_TRUE(text::valid_utf8(out)) << out;
  }
}

TEST(ReadersFuzz, CutAndAlteredRequestsAlwaysAnswer) {
  const nl::Schema schema =
      nl::Schema::make({"Order Date", "Profit", "Unit Price", "État", "ΟΔΟΣ", "İl", "Город"}, {"Profit"})
          .with_values({{"State", {"NY", "CA"}}, {"City", {"New York", "Portland", "İzmir"}}});
  const std::vector<std::string_view> phrases = {"sort by ", "top ", "find ", " with ", "to the right of ", "ß"};
  const std::vector<std::string_view> stops = {"the", "a", "and"};
  static constexpr PhrasePair table[] = {{"sort", "sort"}, {"top", "top"}, {"İ", "dotted"}};

  std::mt19937 rng(20261227);
  for (int round = 0; round < 4000; ++round) {
    const std::string request = mutate(seeds[static_cast<std::size_t>(round) % seeds.size()], rng);
    const std::string lower = text::lower_each(request);
    const bool ok = text::valid_utf8(request);
    SCOPED_TRACE(request);

    const auto column = [&](const std::optional<std::string>& c) {
      if (c) {
        EXPECT_TRUE(schema.has(*c)) << *c;
      }
    };
    column(schema.resolve(request));
    column(schema.exact(request));
    if (const auto held = schema.column_holding(request)) {
      EXPECT_TRUE(schema.values.contains(held->column));
    }
    for (const auto& c : mentioned(request, schema)) EXPECT_TRUE(schema.has(c)) << c;
    if (const auto place = column_place(request, schema)) {
      EXPECT_TRUE(schema.has(place->column));
    }

    EXPECT_LE(nl::edit_distance(request, lower), std::max(request.size(), lower.size()));
    (void)has_phrase(request, "sort by");
    (void)excludes(lower);
    EXPECT_FALSE(singulars(request).empty());
    if (const auto n = nl::read_number(request)) {
      EXPECT_TRUE(std::isfinite(*n));
    }
    if (const auto v = first_of(lower, table)) {
      EXPECT_FALSE(v->empty());
    }

    if (const auto tail = after(request, lower, phrases)) {
      EXPECT_LE(tail->start, lower.size());
      expect_well_formed(tail->text, ok);
    }
    if (const auto place = place_phrase(lower)) {
      EXPECT_LE(place->start, place->end);
      EXPECT_LE(place->end, lower.size());
      expect_well_formed(place->name, ok);
    }
    for (const auto& out :
         {tail_value(request, lower), text_after(request, lower, phrases), first_word(request),
          mark_ref(request, phrases), ref_after(request, phrases), named_ref(request), hints::quoted(request)}) {
      if (out) expect_well_formed(*out, ok);
    }
    if (const auto words = words_after(request, phrases, stops)) {
      EXPECT_TRUE(words->size() >= 1 && words->size() <= 4);
      for (const auto& w : *words) expect_well_formed(w, ok);
    }
    if (const auto n = number_after(lower, phrases)) {
      EXPECT_TRUE(std::ranges::all_of(*n, [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }));
    }
  }
}

}  // namespace
}  // namespace zarnu::hints
