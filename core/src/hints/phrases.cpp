/*
 * Cuts words, numbers and column names out of a request by searching its lower-cased bytes for
 * fixed phrases. The usual path finds the phrase that starts earliest, splits the text behind it
 * at white space, trims punctuation off each word and lets skip or stop lists decide which words
 * count. Offsets found in the lower-cased text reach the typed text through tail_at. Nothing is
 * kept between calls except the word string of a WholeWords object.
 */
#include "hints/phrases.hpp"

#include <algorithm>
#include <array>

#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::hints {

namespace {

bool alnum_at(std::string_view s, std::size_t i, std::size_t* size) {
  const text::Char c = text::decode(s, i);
  *size = c.size;
  return text::is_alphanumeric(c.code);
}

// The white-space words of a text, as views into it.
std::vector<std::string_view> space_words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const text::Char c = text::decode(s, i);
    if (text::is_space(c.code)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += c.size;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// The word without leading and trailing characters that are neither alphanumeric nor one of keep.
std::string_view trim_word(std::string_view w, std::string_view keep) {
  const auto kept = [&](char32_t c) {
    return text::is_alphanumeric(c) || (c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos);
  };
  std::size_t begin = 0;
  while (begin < w.size()) {
    const text::Char c = text::decode(w, begin);
    if (kept(c.code)) break;
    begin += c.size;
  }
  // end moves only past kept characters, so punctuation inside the word survives while a closing
  // run of it falls off: "(north-west)," gives "north-west". A word with nothing to keep comes
  // back empty, which the callers skip.
  std::size_t end = begin;
  for (std::size_t i = begin; i < w.size();) {
    const text::Char c = text::decode(w, i);
    i += c.size;
    if (kept(c.code)) end = i;
  }
  return w.substr(begin, end - begin);
}

template <std::size_t N>
bool one_of(std::string_view w, const std::array<std::string_view, N>& list) {
  return std::ranges::find(list, w) != list.end();
}
bool one_of(std::string_view w, Phrases list) {
  return std::ranges::find(list, w) != list.end();
}

struct Hit {
  std::size_t index;
  std::size_t start;
};

// The phrase whose first occurrence starts earliest; the first listed wins a tie.
std::optional<Hit> earliest(std::string_view lower, Phrases phrases) {
  std::optional<Hit> best;
  for (std::size_t k = 0; k < phrases.size(); ++k) {
    const std::size_t at = lower.find(phrases[k]);
    if (at == std::string_view::npos) continue;
    if (!best || at < best->start) best = Hit{k, at};
  }
  return best;
}

// Up to the first ";", "," or ".".
std::string_view clause(std::string_view s) {
  return s.substr(0, std::min(s.find_first_of(";,."), s.size()));
}

constexpr std::array<std::string_view, 10> text_after_skips = {"a",    "an",   "is",    "the",    "any",
                                                               "text", "word", "value", "values", "string"};
constexpr std::array<std::string_view, 11> first_word_skips = {"a",   "an",   "of",    "my",     "the",   "for",
                                                               "new", "name", "named", "called", "titled"};

constexpr std::array<std::string_view, 14> named_phrases = {
    "sorted by ", "sort by ",  "ordered by ", "order by ",     "arrange by ",      "grouped by ",   "group by ",
    "chart of ",  "graph of ", "plot of ",    "histogram of ", "distribution of ", "breakdown of ", "summary of "};
constexpr std::array<std::string_view, 3> named_skips = {"a", "an", "the"};
constexpr std::array<std::string_view, 22> named_stops = {
    "desc",   "last",   "then",   "with",    "asc",     "ascending", "descending", "first",
    "newest", "oldest", "lowest", "highest", "largest", "biggest",   "smallest",   "and",
    "where",  "per",    "by",     "in",      "as",      "column"};

// Each word works twice in words_after: it is passed over ahead of the reference and ends it once
// a word has been taken. Adding one therefore also shortens any reference that contains it.
constexpr std::array<std::string_view, 34> mark_stops = {
    "the",  "a",      "an",      "and",        "with",      "into",      "to",     "by",    "on",
    "in",   "using",  "upper",   "lower",      "uppercase", "lowercase", "case",   "title", "row",
    "rows", "column", "columns", "it",         "them",      "this",      "that",   "value", "values",
    "data", "file",   "text",    "everything", "number",    "numbers",   "numeric"};
constexpr std::array<std::string_view, 26> ref_stops = {
    "to",  "as",  "into", "in",     "using",  "with",    "so",     "that",      "they",
    "and", "the", "a",    "an",     "column", "columns", "look",   "read",      "reads",
    "be",  "is",  "are",  "should", "all",    "every",   "please", "consistent"};
constexpr std::array<std::string_view, 8> date_words = {"all",    "date",    "dates",      "every",
                                                        "format", "formats", "dateformat", "dateformats"};

constexpr std::array<std::string_view, 4> keep_phrases = {"except", "apart from", "other than", "but the"};
constexpr std::array<std::string_view, 11> drop_phrases = {"nobody",   "no one",         "none of", "not from",
                                                           "not in ",  "exclude",        "without", "remove the",
                                                           "drop the", "get rid of the", "hide the"};

struct PlaceRow {
  std::string_view phrase;
  bool goes_after;
};
// Where one phrase ends another, the longer one starts earlier in the text, so place_phrase picks
// it whatever the order here: "to the left of " begins 7 bytes before the "left of " inside it.
constexpr std::array<PlaceRow, 8> place_rows = {{{"to the right of ", true},
                                                 {"right of ", true},
                                                 {"to the left of ", false},
                                                 {"left of ", false},
                                                 {"next to ", true},
                                                 {"after ", true},
                                                 {"before ", false},
                                                 {"beside ", true}}};

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The tail with the commas of thousands groups taken out ("12,500.50" reads as 12500.50): a run
// of one to three digits followed by groups of exactly three. Every other comma stays.
std::string without_group_commas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (!ascii_digit(s[i]) || (i > 0 && ascii_digit(s[i - 1]))) {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && ascii_digit(s[j])) ++j;
    out.append(s.substr(i, j - i));
    // Only a run of at most three digits can open a grouped number: "1,234,567" loses both commas,
    // while "1234,567" keeps its own.
    if (j - i <= 3) {
      // A group is exactly three digits, so the byte after it may not be a digit: "1,2345" stays
      // as it is. The test j + 3 < s.size() keeps the three look-ups inside the text.
      while (j + 3 < s.size() && s[j] == ',' && ascii_digit(s[j + 1]) && ascii_digit(s[j + 2]) &&
             ascii_digit(s[j + 3]) && (j + 4 == s.size() || !ascii_digit(s[j + 4]))) {
        out.append(s.substr(j + 1, 3));
        j += 4;
      }
    }
    i = j;
  }
  return out;
}

}  // namespace

std::optional<std::string_view> tail_at(std::string_view text, std::string_view lower, std::size_t cut) {
  // Lower-casing can change a character's byte length, and then offsets into lower do not fit
  // text. Equal total lengths do not prove that each offset agrees, so a cut landing on a UTF-8
  // continuation byte (10xxxxxx) is also turned down below.
  const std::string_view from = text.size() == lower.size() ? text : lower;
  if (cut > from.size()) return std::nullopt;
  if (cut < from.size() && (static_cast<unsigned char>(from[cut]) & 0xC0) == 0x80) return std::nullopt;
  return from.substr(cut);
}

// "Hello, world!" is stored as " hello world ". Leading punctuation adds no space of its own
// because hay_ already opens with one. An apostrophe splits a word, so "can't" is stored as "can
// t".
WholeWords::WholeWords(std::string_view text) : hay_(" ") {
  const std::string lower = text::lower_each(text);
  bool gap = false;
  for (std::size_t i = 0; i < lower.size();) {
    std::size_t size = 0;
    if (alnum_at(lower, i, &size)) {
      if (gap && hay_.size() > 1) hay_ += ' ';
      hay_.append(lower, i, size);
      gap = false;
    } else {
      gap = true;
    }
    i += size;
  }
  hay_ += ' ';
}

// The spaces around the needle hold the match to whole words: "sum" is not found in " summary ".
// The phrase itself is only trimmed and lower-cased, so to match it must have single spaces
// between its words and no punctuation.
bool WholeWords::has(std::string_view phrase) const {
  const std::string needle = text::lower_each(text::trim_space(phrase));
  if (needle.empty()) return false;
  return hay_.find(" " + needle + " ") != std::string::npos;
}

bool has_phrase(std::string_view text, std::string_view phrase) {
  return WholeWords(text).has(phrase);
}

std::optional<Tail> after(std::string_view text, std::string_view lower, Phrases phrases) {
  const auto hit = earliest(lower, phrases);
  if (!hit) return std::nullopt;
  const auto tail = tail_at(text, lower, hit->start + phrases[hit->index].size());
  if (!tail) return std::nullopt;
  return Tail{std::string(text::trim_space(*tail)), hit->start};
}

// Closing punctuation is stripped before the quotes, so the tail "Done!". gives Done! and the mark
// inside the quotes is kept. The earliest join wins, and a later " to " stays part of the value.
std::optional<std::string> tail_value(std::string_view text, std::string_view lower) {
  static constexpr std::array<std::string_view, 3> joins = {" with ", " to ", " into "};
  const auto tail = after(text, lower, joins);
  if (!tail) return std::nullopt;
  std::string_view v = tail->text;
  while (!v.empty() && (v.back() == '!' || v.back() == '.' || v.back() == '?')) v.remove_suffix(1);
  for (char quote : {'"', '\''}) {
    while (!v.empty() && v.front() == quote) v.remove_prefix(1);
    while (!v.empty() && v.back() == quote) v.remove_suffix(1);
  }
  v = text::trim_space(v);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

// Takes a single word; it is lower-cased only for the skip test. The keep set holds on to edge
// characters that belong to the value, as in "-5" or "_id".
std::optional<std::string> text_after(std::string_view text, std::string_view lower, Phrases phrases) {
  const auto hit = earliest(lower, phrases);
  if (!hit) return std::nullopt;
  const auto tail = tail_at(text, lower, hit->start + phrases[hit->index].size());
  if (!tail) return std::nullopt;
  for (std::string_view w : space_words(*tail)) {
    w = trim_word(w, "-./@_");
    if (w.empty() || one_of(text::lower_each(w), text_after_skips)) continue;
    return std::string(w);
  }
  return std::nullopt;
}

std::optional<std::string> first_word(std::string_view text) {
  for (std::string_view w : space_words(text)) {
    w = trim_word(w, "_");
    if (w.empty() || one_of(text::lower_each(w), first_word_skips)) continue;
    return std::string(w);
  }
  return std::nullopt;
}

// Reads up to four lower-cased words from the clause behind the phrase. With "highlight " and
// mark_stops, "highlight the order total with red" passes over "the", takes "order" and "total"
// and ends at "with".
std::optional<std::vector<std::string>> words_after(std::string_view text, Phrases phrases, Phrases stops) {
  const std::string lower = text::lower_each(text);
  std::optional<Hit> best;
  for (std::size_t k = 0; k < phrases.size(); ++k) {
    const std::size_t at = lower.find(phrases[k]);
    if (at == std::string::npos) continue;
    // On a tie the longer phrase wins: with "sort " and "sort by " both listed, the shorter one
    // would leave "by" among the words.
    if (!best || at < best->start || (at == best->start && phrases[k].size() > phrases[best->index].size()))
      best = Hit{k, at};
  }
  if (!best) return std::nullopt;
  const std::string_view rest = clause(std::string_view(lower).substr(best->start + phrases[best->index].size()));
  std::vector<std::string> words;
  for (std::string_view w : space_words(rest)) {
    w = trim_word(w, "_");
    if (w.empty()) continue;
    if (one_of(w, stops)) {
      if (words.empty()) continue;
      break;
    }
    words.emplace_back(w);
    if (words.size() == 4) break;
  }
  if (words.empty()) return std::nullopt;
  return words;
}

std::optional<std::string> mark_ref(std::string_view text, Phrases phrases) {
  const auto words = words_after(text, phrases, mark_stops);
  if (!words) return std::nullopt;
  return joined(*words);
}

// "change all dates to iso" read after "change " leaves just "dates", which speaks of dates in
// general, so the result is none. "order date" has a word outside date_words and stays.
std::optional<std::string> ref_after(std::string_view text, Phrases phrases) {
  const auto words = words_after(text, phrases, ref_stops);
  if (!words) return std::nullopt;
  if (std::ranges::all_of(*words, [](const std::string& w) { return one_of(w, date_words); })) return std::nullopt;
  return joined(*words);
}

// "sort by the order date desc" gives "order date". Unlike in words_after, a stop word ends the
// name even when it comes first, so "sort by newest" names no column.
std::optional<std::string> named_ref(std::string_view text) {
  const std::string lower = text::lower_each(text);
  const auto hit = earliest(lower, named_phrases);
  if (!hit) return std::nullopt;
  const std::string_view rest = clause(std::string_view(lower).substr(hit->start + named_phrases[hit->index].size()));
  std::vector<std::string> words;
  for (std::string_view w : space_words(rest)) {
    w = trim_word(w, "_");
    if (w.empty() || one_of(w, named_skips)) continue;
    if (one_of(w, named_stops)) break;
    words.emplace_back(w);
    if (words.size() == 4) break;
  }
  if (words.empty()) return std::nullopt;
  return joined(words);
}

// Phrases are tried in list order, not by their place in the text, and one with no digit behind it
// gives way to the next. Only the first occurrence of each is looked at.
std::optional<std::string> number_after(std::string_view lower, Phrases phrases) {
  for (std::string_view phrase : phrases) {
    const std::size_t at = lower.find(phrase);
    if (at == std::string_view::npos) continue;
    std::string rest = without_group_commas(lower.substr(at + phrase.size()));
    // Group commas are already gone, so a comma left here parts two values: "10,20" reads as 10,
    // while "$12,500.50" reads as 12500.50.
    std::ranges::replace(rest, ',', ' ');
    std::ranges::replace(rest, '$', ' ');
    for (std::string_view w : space_words(rest)) {
      if (std::ranges::none_of(w, ascii_digit)) continue;
      std::string kept;
      for (char c : w)
        if (ascii_digit(c) || c == '-' || c == '.') kept.push_back(c);
      return kept;
    }
  }
  return std::nullopt;
}

// Double quotes are tried over the whole text before single ones, so the apostrophe in the
// client's "Acme" does not hide the quoted name. An unclosed or blank pair counts as absent and
// the next kind is tried.
std::optional<std::string> quoted(std::string_view text) {
  for (char quote : {'"', '\''}) {
    const std::size_t open = text.find(quote);
    if (open == std::string_view::npos) continue;
    const std::size_t close = text.find(quote, open + 1);
    if (close == std::string_view::npos) continue;
    const std::string_view inside = text::trim_space(text.substr(open + 1, close - open - 1));
    if (!inside.empty()) return std::string(inside);
  }
  return std::nullopt;
}

// The phrase standing earliest in the text decides. The table's order only breaks ties, because a
// later row must start strictly earlier to replace the value. The result is a view of the row's
// text, so that text must outlive it.
std::optional<std::string_view> first_of(std::string_view text, PairTable table) {
  std::optional<std::string_view> value;
  std::size_t best = std::string_view::npos;
  for (const auto& row : table) {
    const std::size_t at = text.find(row.phrase);
    if (at == std::string_view::npos || (value && at >= best)) continue;
    best = at;
    value = row.value;
  }
  return value;
}

// The keep phrases are tested first and win: "exclude all except Canada" names Canada as the value
// to keep, so the answer is false although "exclude" is present.
bool excludes(std::string_view lower) {
  const auto holds = [&](std::string_view p) { return lower.find(p) != std::string_view::npos; };
  if (std::ranges::any_of(keep_phrases, holds)) return false;
  return std::ranges::any_of(drop_phrases, holds);
}

// "companies" gives "companies", "company", "compani" and "companie". The endings are cut without
// checking which form is a word; callers match the forms against column names.
std::vector<std::string> singulars(std::string_view word) {
  std::vector<std::string> out{std::string(word)};
  if (word.size() > 2 && word.ends_with("ies")) out.push_back(std::string(word.substr(0, word.size() - 3)) + "y");
  if (word.ends_with("es")) out.emplace_back(word.substr(0, word.size() - 2));
  if (word.ends_with("s")) out.emplace_back(word.substr(0, word.size() - 1));
  return out;
}

std::vector<std::string> mentioned(std::string_view text, const nl::Schema& schema) {
  std::string hay = nl::norm(text);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t size = 0;
    if (!alnum_at(text, i, &size)) {
      i += size;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && alnum_at(text, i, &size)) i += size;
    const std::string run = nl::norm(text.substr(start, i - start));
    // The singular forms are appended to the searched text, so "categories" in the request also
    // finds a column "category".
    for (const auto& form : singulars(run))
      if (form != run && form.size() > 2) hay += ' ' + form;
  }

  struct Candidate {
    const std::string* name;
    std::string normal;
  };
  std::vector<Candidate> candidates;
  for (const auto& c : schema.columns) {
    std::string n = nl::norm(c);
    // Names of one or two bytes are passed over, since they turn up inside ordinary words: "id"
    // stands in "paid".
    if (n.size() > 2 && hay.find(n) != std::string::npos) candidates.push_back({&c, std::move(n)});
  }
  // Longest first, so that a longer name is already kept when the shorter ones inside it are
  // tested. The stable sort leaves equal lengths in schema order.
  std::ranges::stable_sort(candidates,
                           [](const Candidate& a, const Candidate& b) { return a.normal.size() > b.normal.size(); });
  std::vector<const Candidate*> kept;
  for (const auto& c : candidates) {
    // With "order date" kept, "order" and "date" are dropped. Of two columns with the same
    // normalised name only the first stays.
    const bool inside =
        std::ranges::any_of(kept, [&](const Candidate* k) { return k->normal.find(c.normal) != std::string::npos; });
    if (!inside) kept.push_back(&c);
  }
  std::vector<std::string> out;
  for (const auto* k : kept) out.push_back(*k->name);
  return out;
}

// "move total after the price column" gives name "price", start 11, end 33 and goes_after true, so
// the span covers the whole placement wording. A phrase with no name behind it gives none.
std::optional<Place> place_phrase(std::string_view lower) {
  std::optional<Hit> hit;
  for (std::size_t k = 0; k < place_rows.size(); ++k) {
    const std::size_t at = lower.find(place_rows[k].phrase);
    if (at != std::string_view::npos && (!hit || at < hit->start)) hit = Hit{k, at};
  }
  if (!hit) return std::nullopt;
  std::size_t i = hit->start + place_rows[hit->index].phrase.size();
  if (lower.substr(i).starts_with("the ")) i += 4;
  const std::size_t name_start = i;
  while (i < lower.size()) {
    std::size_t size = 0;
    if (!alnum_at(lower, i, &size) && lower[i] != '_') break;
    i += size;
  }
  if (i == name_start) return std::nullopt;
  std::string name(lower.substr(name_start, i - name_start));
  if (lower.substr(i).starts_with(" column")) i += 7;
  return Place{std::move(name), hit->start, i, place_rows[hit->index].goes_after};
}

// resolve is asked only when exact finds nothing, so it cannot displace an exact match.
std::optional<ColumnPlace> column_place(std::string_view text, const nl::Schema& schema) {
  const auto place = place_phrase(text::lower_each(text));
  if (!place) return std::nullopt;
  auto column = schema.exact(place->name);
  if (!column) column = schema.resolve(place->name);
  if (!column) return std::nullopt;
  return ColumnPlace{std::move(*column), place->goes_after};
}

}  // namespace zarnu::hints
