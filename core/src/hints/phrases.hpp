#pragma once

// The phrase toolkit of the request interpreter: whole-phrase tests, the text, words and
// numbers after the earliest of several phrases, quoted texts, table look-ups, and the columns
// and placements a request names. Every function is pure and never fails; an absent phrase
// gives none, false or an empty list.
//
// Texts are UTF-8 and positions are byte offsets. "Lower-cased" is text::lower_each; where a
// function takes both the typed and the lower-cased request, the caller passes both. A phrase
// list's order is behaviour: of phrases starting at the same place the first listed wins
// (words_after alone prefers the longer one).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nl/schema.hpp"

namespace zarnu::hints {

using Phrases = std::span<const std::string_view>;

struct PhrasePair {
  std::string_view phrase;
  std::string_view value;
};
using PairTable = std::span<const PhrasePair>;

struct Tail {
  std::string text;   // trimmed of white space; may be empty
  std::size_t start;  // where the winning phrase starts in the lower-cased text
  bool operator==(const Tail&) const = default;
};

struct Place {
  std::string name;  // one word
  std::size_t start;
  std::size_t end;  // after the name, and after " column" when that follows
  bool goes_after;
  bool operator==(const Place&) const = default;
};

struct ColumnPlace {
  std::string column;
  bool goes_after;
  bool operator==(const ColumnPlace&) const = default;
};

// The text from the cut on: from the typed text when lower-casing kept its byte length, else
// from the lower-cased one; none when the cut does not fall on a character boundary there.
std::optional<std::string_view> tail_at(std::string_view text, std::string_view lower, std::size_t cut);

// Whether the phrase stands in the text as whole words, whatever punctuation lies between them.
bool has_phrase(std::string_view text, std::string_view phrase);

// has_phrase for many phrases over one text, its words read once.
class WholeWords {
 public:
  explicit WholeWords(std::string_view text);
  bool has(std::string_view phrase) const;

 private:
  std::string hay_;  // the lower-cased alphanumeric runs, one space between and around them
};

std::optional<Tail> after(std::string_view text, std::string_view lower, Phrases phrases);
// The value after " with ", " to " or " into ", as typed, without closing punctuation or quotes.
std::optional<std::string> tail_value(std::string_view text, std::string_view lower);
std::optional<std::string> text_after(std::string_view text, std::string_view lower, Phrases phrases);
std::optional<std::string> first_word(std::string_view text);
std::optional<std::vector<std::string>> words_after(std::string_view text, Phrases phrases, Phrases stops);
std::optional<std::string> mark_ref(std::string_view text, Phrases phrases);
std::optional<std::string> ref_after(std::string_view text, Phrases phrases);
// The column named after a sort, group or chart phrase.
std::optional<std::string> named_ref(std::string_view text);
// The first number after the first listed phrase that has one; thousands commas read whole.
std::optional<std::string> number_after(std::string_view lower, Phrases phrases);

std::optional<std::string> quoted(std::string_view text);
std::optional<std::string_view> first_of(std::string_view text, PairTable table);
// Whether a value the request names is to be left out rather than kept.
bool excludes(std::string_view lower);
// The word, then its forms without "ies" (plus "y"), "es" and "s".
std::vector<std::string> singulars(std::string_view word);
// The columns a request names, longest first, none that another kept name contains.
std::vector<std::string> mentioned(std::string_view text, const nl::Schema& schema);
std::optional<Place> place_phrase(std::string_view lower);
std::optional<ColumnPlace> column_place(std::string_view text, const nl::Schema& schema);

}  // namespace zarnu::hints
