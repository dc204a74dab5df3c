/*
 * Throws damaged requests at the hint readers and checks properties of the answers instead of
 * exact results. Each round takes the next seed text, lets mutate() damage it and hands it to the
 * readers, whose texts go through expect_well_formed(). The first test covers the small text and
 * column readers, the second those that interpret a whole request, and the third extract() itself.
 * Seed texts and pieces are shared but constant, and each test owns its generator, so a failing
 * round comes back on the next run whichever tests ran before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hints/classify.hpp"
#include "hints/derived.hpp"
#include "hints/extract.hpp"
#include "hints/phrases.hpp"
#include "hints/rules.hpp"
#include "hints/sheet_action.hpp"
#include "nl/schema.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

// Cut and altered requests, from a fixed seed: every reader answers, none throws, every text it
// returns from well-formed input is well formed (nothing is cut inside a character), every
// position lies inside the text, and every column named is one of the schema's.
namespace zarnu::hints {
namespace {

// Several of these name columns of the schemas below, such as Order Date, Profit and ΟΔΟΣ, so that
// lookups also succeed and their results get checked, rather than every reader answering with
// nothing.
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

// Takes the seed by value, so the shared table stays intact, and applies one to four edits. The
// draws use rng() with % because the standard fixes the output of mt19937 but not that of its
// distributions. An added or removed draw changes every later round of the test.
std::string mutate(std::string s, std::mt19937& rng) {
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < steps; ++k) {
    // The position may equal the size, which lets insert append. For "abc" it runs from 0 to 3,
    // and 3 is past the last byte, hence the checks before erasing and overwriting.
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 4) {
      case 0:  // cut, anywhere, even inside a character
        // Keeps the front or the back. A cut at either end can leave an empty request, which the
        // readers have to accept as well.
        s = rng() % 2 ? s.substr(0, at) : s.substr(at);
        break;
      case 1:
        s.insert(at, pieces[rng() % pieces.size()]);
        break;
      case 2:
        // Counts bytes, not characters, so it can leave half a character behind. erase() stops at
        // the end of the string by itself.
        if (at < s.size()) s.erase(at, 1 + rng() % 3);
        break;
      default:
        if (at < s.size()) s[at] = static_cast<char>(rng() % 256);
        break;
    }
  }
  return s;
}

// Damaged input may give damaged output, so nothing is asked of it. Valid input must never come
// back cut inside a character.
void expect_well_formed(std::string_view out, bool input_ok) {
  if (input_ok) {
    EXPECT_TRUE(text::valid_utf8(out)) << out;
  }
}

TEST(ReadersFuzz, CutAndAlteredRequestsAlwaysAnswer) {
  // State and City have samples but are not in the column list, which is why the result of
  // column_holding() is looked up in schema.values and not with has().
  const nl::Schema schema =
      nl::Schema::make({"Order Date", "Profit", "Unit Price", "État", "ΟΔΟΣ", "İl", "Город"}, {"Profit"})
          .with_values({{"State", {"NY", "CA"}}, {"City", {"New York", "Portland", "İzmir"}}});
  // "ß" is the lower case of the "ẞ" in the seeds and pieces and is one byte shorter, so offsets
  // in the lowered text and in the request can drift apart.
  const std::vector<std::string_view> phrases = {"sort by ", "top ", "find ", " with ", "to the right of ", "ß"};
  const std::vector<std::string_view> stops = {"the", "a", "and"};
  static constexpr PhrasePair table[] = {{"sort", "sort"}, {"top", "top"}, {"İ", "dotted"}};

  std::mt19937 rng(20261227);
  // Going round the eleven seeds in turn gives each of them at least 363 damaged variants.
  for (int round = 0; round < 4000; ++round) {
    const std::string request = mutate(seeds[static_cast<std::size_t>(round) % seeds.size()], rng);
    const std::string lower = text::lower_each(request);
    // Judged after the damage, since an edit can break a valid seed.
    const bool ok = text::valid_utf8(request);
    // Adds the request to each failure in this round; most checks below would otherwise print just
    // the returned piece.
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

    // No distance exceeds the length of the longer text. The limit is in bytes and also holds for
    // a count of characters, which is never higher. The calls cast to void are run only to see
    // that they return: an exception would fail the test.
    EXPECT_LE(nl::edit_distance(request, lower), std::max(request.size(), lower.size()));
    (void)has_phrase(request, "sort by");
    (void)excludes(lower);
    EXPECT_FALSE(singulars(request).empty());
    // Overflowing digits or a word like "inf" must not come out as an infinite number.
    if (const auto n = nl::read_number(request)) {
      EXPECT_TRUE(std::isfinite(*n));
    }
    if (const auto v = first_of(lower, table)) {
      EXPECT_FALSE(v->empty());
    }

    // The start is an offset into lower, whose length can differ from that of request, so it is
    // bounded by lower.
    if (const auto tail = after(request, lower, phrases)) {
      EXPECT_LE(tail->start, lower.size());
      expect_well_formed(tail->text, ok);
    }
    if (const auto place = place_phrase(lower)) {
      EXPECT_LE(place->start, place->end);
      EXPECT_LE(place->end, lower.size());
      expect_well_formed(place->name, ok);
    }
    // All seven readers run before the first check, because the list is built first. An
    // unqualified quoted() could also find std::quoted through its std::string argument.
    for (const auto& out :
         {tail_value(request, lower), text_after(request, lower, phrases), first_word(request),
          mark_ref(request, phrases), ref_after(request, phrases), named_ref(request), hints::quoted(request)}) {
      if (out) expect_well_formed(*out, ok);
    }
    // Finding no words has to be reported as no result, not as an empty list.
    if (const auto words = words_after(request, phrases, stops)) {
      EXPECT_TRUE(words->size() >= 1 && words->size() <= 4);
      for (const auto& w : *words) expect_well_formed(w, ok);
    }
    // Thousands commas must be gone by now, as in "top 2,500".
    if (const auto n = number_after(lower, phrases)) {
      EXPECT_TRUE(std::ranges::all_of(*n, [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }));
    }
  }
}

const std::vector<std::string> reader_seeds = {
    "please can you add a column called Yr with the year of Order Date",
    "flag rows where Profit is over 1,250.5k",
    "price times 15% of Profit divided by Unit Price",
    "Unit Price can't be more than €2.5k and must contain \"x\" in it",
    "sum of profit by état and город",
    "chart this by whatever, then freeze the first column",
    "take the red off the bad values in this file",
    "show it in euros without decimals, as numbers",
    "Please can you show me the duplicates?",
    "how many İSTANBUL rows appear twice?",
    "mark the rows where ΟΔΟΣ below 9.9.9",
};

// Inside the function vocabulary is a named object, so the iterator stays valid even if the caller
// passes a temporary array.
bool in(std::string_view word, auto const& vocabulary) {
  return std::ranges::find(vocabulary, word) != std::end(vocabulary);
}

TEST(ReadersFuzz, RequestReadersAlwaysAnswer) {
  const nl::Schema schema =
      nl::Schema::make({"Order Date", "Profit", "Unit Price", "État", "ΟΔΟΣ", "İl", "Город"}, {"Profit", "ΟΔΟΣ"})
          .with_kinds({"Order Date"}, {});
  std::mt19937 rng(20261228);
  for (int round = 0; round < 4000; ++round) {
    // Halving the round walks both pools without gaps: rounds 0, 2, 4 take seeds 0, 1, 2 and
    // rounds 1, 3, 5 take reader_seeds 0, 1, 2.
    const auto& seed = round % 2 ? reader_seeds[static_cast<std::size_t>(round / 2) % reader_seeds.size()]
                                 : seeds[static_cast<std::size_t>(round / 2) % seeds.size()];
    const std::string request = mutate(seed, rng);
    const std::string lower = text::lower_each(request);
    const bool ok = text::valid_utf8(request);
    SCOPED_TRACE(request);

    if (const auto d = derived_column(request, schema)) {
      EXPECT_FALSE(d->name.empty());
      expect_well_formed(d->name, ok);
      expect_well_formed(d->expr, ok);
    }
    if (const auto e = words_to_expr(request, schema)) {
      expect_well_formed(*e, ok);
    }
    if (const auto r = rule_of(request)) {
      EXPECT_TRUE(in(r->test, std::array<std::string_view, 4>{"lt", "gt", "contains", "not_contains"}));
      EXPECT_FALSE(r->value.empty());
      expect_well_formed(r->value, ok);
    }

    // A new object each round, so that no field left from an earlier request can pass for an
    // answer to this one.
    Hints pivot;
    parse_pivot(request, lower, schema, pivot);
    for (const auto& c : {pivot.col, pivot.second, pivot.measure}) {
      if (c) {
        EXPECT_TRUE(schema.has(*c)) << *c;
      }
    }
    if (pivot.agg) {
      EXPECT_TRUE(in(*pivot.agg, aggregates));
    }

    Hints sheet;
    // Every third round starts with a column already known, so sheet_action() is run both with and
    // without one.
    if (round % 3 == 0) sheet.col = "Profit";
    // A true result promises an action. "none" and "plain" are not looked up in the vocabularies
    // but accepted on their own.
    if (sheet_action(request, lower, sheet)) {
      EXPECT_TRUE(sheet.action.has_value());
      if (sheet.tone && *sheet.tone != "none") {
        EXPECT_TRUE(in(*sheet.tone, tones));
      }
      if (sheet.fmt && *sheet.fmt != "plain") {
        EXPECT_TRUE(in(*sheet.fmt, number_formats));
      }
      if (sheet.agg) {
        EXPECT_TRUE(in(*sheet.agg, aggregates));
      }
      if (sheet.with) expect_well_formed(*sheet.with, ok);
      if (sheet.value) expect_well_formed(*sheet.value, ok);
    }

    (void)on_topic(request, schema, sheet);
    // Receives sheet as sheet_action() left it, whether that call matched or not.
    EXPECT_LE(kinds_of_request(request, sheet), 8u);
    (void)picks_rows(request);
    (void)asks_for_a_number(request);
    (void)has_condition(request);
    (void)sees_duplicates(request);
    if (const auto q = duplicate_question(request)) {
      EXPECT_TRUE(*q == "count" || *q == "show");
    }
    // This reader has no way to say "nothing", so even an empty request must give one of the six
    // modes.
    EXPECT_TRUE(in(default_mask_mode(request),
                   std::array<std::string_view, 6>{"email", "network", "last4", "year", "initials", "full"}));
  }
}

TEST(ExtractFuzz, EveryRequestGivesAWellFormedRecord) {
  // State has samples but is no column, so a request that mentions "NY" must not put State into
  // col; column() would fail it.
  const nl::Schema schema =
      nl::Schema::make({"Order Date", "Profit", "Unit Price", "État", "ΟΔΟΣ", "İl", "Город"}, {"Profit", "ΟΔΟΣ"})
          .with_values({{"State", {"NY", "CA"}}, {"Город", {"Москва", "Portland"}}, {"État", {"Nord", "Sud"}}});
  // Requests that combine several actions or fields, so that the readers inside extract() compete
  // for the same words.
  const std::vector<std::string> more = {
      "add a column called Status with value \"Ouvert\" after État",
      "add margin = profit minus unit price, right of Profit",
      "replace all İ with \"I\" in Город everywhere",
      "redact the ΟΔΟΣ and Город columns, gdpr mode",
      "stacked bar of profit by état and город",
      "go to row 1,250 then find \"Москва\"",
      "rename İl to province; show only Nord; col 12",
  };
  std::mt19937 rng(20261229);
  const auto column = [&](const std::optional<std::string>& c) {
    if (c) {
      EXPECT_TRUE(schema.has(*c)) << *c;
    }
  };
  // An unset field passes. The extra list takes words that are valid for the field but not looked
  // up in its vocabulary, such as "auto" for a chart kind.
  const auto word_in = [](Word w, auto const& vocabulary, std::initializer_list<std::string_view> extra = {}) {
    if (w) {
      EXPECT_TRUE(in(*w, vocabulary) || in(*w, extra)) << *w;
    }
  };
  const auto text_in = [](const std::optional<std::string>& t, auto const& vocabulary) {
    if (t) {
      EXPECT_TRUE(in(*t, vocabulary)) << *t;
    }
  };
  for (int round = 0; round < 3000; ++round) {
    // Each pool gets every third round, 1000 in all, and round / 3 steps through it one entry at a
    // time.
    const std::vector<std::string>& pool = round % 3 == 0 ? seeds : round % 3 == 1 ? reader_seeds : more;
    const std::string request = mutate(pool[static_cast<std::size_t>(round / 3) % pool.size()], rng);
    const bool ok = text::valid_utf8(request);
    SCOPED_TRACE(request);

    const Hints h = extract(request, schema);
    column(h.col);
    column(h.second);
    column(h.measure);
    for (const auto& c : h.cols) EXPECT_TRUE(schema.has(c)) << c;
    word_in(h.agg, aggregates);
    word_in(h.op, comparisons, {"good", "bad"});
    word_in(h.dir, directions);
    word_in(h.kind, chart_kinds, {"auto"});
    word_in(h.mode, mask_styles);
    word_in(h.rule, redaction_rules);
    word_in(h.tone, tones, {"none"});
    word_in(h.fmt, number_formats, {"plain"});
    text_in(h.format, export_formats);
    text_in(h.how, clean_methods);
    text_in(h.to, date_formats);
    // These fields carry free text from the request or built from it, so there is no vocabulary to
    // hold them to, just valid UTF-8.
    for (const auto& t : {h.name, h.expr, h.needle, h.row, h.find, h.with, h.missing, h.value, h.sep}) {
      if (t) expect_well_formed(*t, ok);
    }
    // An empty text to find would match everywhere. An empty with is fine, as it deletes the
    // match.
    if (h.find) {
      EXPECT_FALSE(h.find->empty());
    }
    // Called again on its own because extract() can settle on an earlier action, such as a clean
    // method, and then shows no pair at all.
    if (const auto pair = parse_replace(request, text::lower_each(request))) {
      EXPECT_FALSE(pair->find.empty());
      expect_well_formed(pair->find, ok);
      expect_well_formed(pair->with, ok);
    }
  }
}

}  // namespace
}  // namespace zarnu::hints
