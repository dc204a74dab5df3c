/*
 * Turns wording about a new column into a name and an SQL expression by way of fixed phrase
 * tables. derived_column takes a whole request: it declines colouring, then tries the groups in
 * table order through column_after and shaped, and last the threshold flags. words_to_expr takes
 * the description of a value: a percentage first, then one arithmetic step whose two sides go
 * through operand. Searches run on lower-cased text, and column words are resolved against the
 * schema before they reach the SQL.
 */
#include "hints/derived.hpp"

#include <algorithm>
#include <array>

#include "engine/connection.hpp"
#include "hints/decimal.hpp"
#include "hints/phrases.hpp"
#include "hints/words.hpp"
#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::hints {

namespace {

enum class Shape { weekday, quarter, year, month, domain, first_word, last_word, length };

struct Group {
  Shape shape;
  // When set, a column that dated rejects makes derived_column move on to the next group.
  bool needs_date;
  std::array<std::string_view, 6> phrases;  // unused places are empty
};

// The first group with a usable column wins, whatever its place in the request. Entries end in a
// space because the column's name starts right after them. Reading stops at the first empty place,
// so phrases must be stored without gaps.
constexpr std::array<Group, 8> groups = {{
    {Shape::weekday,
     true,
     {"day of the week from ", "day of the week of ", "day of week from ", "day of week of ", "weekday from ",
      "weekday of "}},
    {Shape::quarter, true, {"quarter from ", "quarter of "}},
    {Shape::year, true, {"year from ", "year of ", "year in "}},
    {Shape::month, true, {"month from ", "month of ", "month in "}},
    {Shape::domain, false, {"domain from ", "domain of ", "domain in ", "domains from "}},
    {Shape::first_word,
     false,
     {"first word of ", "first word from ", "first name from ", "first name out of ", "first name of "}},
    {Shape::last_word,
     false,
     {"last word of ", "last word from ", "last name from ", "surname from ", "last name out of ", "last name of "}},
    {Shape::length, false, {"length of ", "number of characters in "}},
}};

// The spaces on both sides keep a column such as "brand" from being cut at its "and".
constexpr std::array<std::string_view, 7> column_ends = {" and ",  " then ", " called ", " named ",
                                                         " into ", " as a ", " in a "};
constexpr std::array<std::string_view, 6> date_name_words = {"date", "time", "_at", "_on", "day", "when"};
constexpr std::array<std::string_view, 4> colouring = {"highlight", "colour", "color", "paint"};
constexpr std::array<std::string_view, 4> flag_starts = {"flag ", "add a flag", "mark the rows", "tag "};

struct Threshold {
  std::string_view phrase;
  std::string_view op;
  std::string_view word;
};
constexpr std::array<Threshold, 9> thresholds = {{{"over ", ">", "over"},
                                                  {"above ", ">", "over"},
                                                  {"more than ", ">", "over"},
                                                  {"greater than ", ">", "over"},
                                                  {"bigger than ", ">", "over"},
                                                  {"under ", "<", "under"},
                                                  {"below ", "<", "under"},
                                                  {"less than ", "<", "under"},
                                                  {"smaller than ", "<", "under"}}};

struct Arithmetic {
  std::string_view phrase;
  std::string_view op;  // empty for division, written with NULLIF
};
// The order decides where a text with two of these words is split. operand then refuses the side
// that still holds the other word, so "price minus discount times quantity" gives none instead of
// a guess at precedence.
constexpr std::array<Arithmetic, 6> arithmetic = {{{" multiplied by ", "*"},
                                                   {" times ", "*"},
                                                   {" divided by ", ""},
                                                   {" plus ", "+"},
                                                   {" minus ", "-"},
                                                   {" less ", "-"}}};
constexpr std::array<std::string_view, 2> percent_phrases = {"% of ", " percent of "};

bool holds(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string_view drop_leading_the(std::string_view s) {
  while (s.starts_with("the ")) s.remove_prefix(4);
  return s;
}

std::string_view before(std::string_view s, std::string_view part) {
  // An absent part makes find return npos, which std::min turns into the full length, so the text
  // comes back whole.
  return s.substr(0, std::min(s.find(part), s.size()));
}

std::optional<std::string> column_named(std::string_view words, const nl::Schema& schema) {
  if (auto c = schema.exact(words)) return c;
  return schema.resolve(words);
}

// The column named right after the phrase, up to the words that end a name.
std::optional<std::string> column_after(std::string_view low, std::string_view phrase, const nl::Schema& schema) {
  // The first occurrence of the phrase is the one read. In "add the year of the order date, then
  // sort", the text after "year of " loses "the " and everything from the comma on, which leaves
  // "order date".
  const std::size_t at = low.find(phrase);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = drop_leading_the(text::trim_space(low.substr(at + phrase.size())));
  while (!rest.empty() && (rest.back() == '!' || rest.back() == '.' || rest.back() == '?')) rest.remove_suffix(1);
  rest = before(rest, ",");
  // Cutting at one ending after another leaves the text before the earliest of them, so their
  // order in the table does not matter.
  for (std::string_view end : column_ends) rest = before(rest, end);
  rest = text::trim_space(rest);
  if (rest.ends_with(" column")) rest = text::trim_space(rest.substr(0, rest.size() - 7));
  return column_named(rest, schema);
}

bool dated(const std::string& column, const nl::Schema& schema) {
  // A column the schema lists as a date passes at once. Otherwise a telling name such as
  // "created_at" is enough, because TRY_CAST in shaped gives NULL for values that are no dates.
  if (schema.date_cols.contains(column)) return true;
  const std::string low = text::lower_each(column);
  return std::ranges::any_of(date_name_words, [&](std::string_view w) { return holds(low, w); });
}

// Takes a single word as the name, in lower case because the caller passes lower-cased text.
// "named " is looked for only when "called " does not occur.
std::optional<std::string> chosen_name(std::string_view low) {
  std::size_t at = low.find("called ");
  std::size_t skip = 7;
  if (at == std::string_view::npos) {
    at = low.find("named ");
    skip = 6;
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = low.substr(at + skip);
  // The first white-space word, then without what is neither a letter, a digit nor "_" at its ends.
  std::size_t i = 0;
  while (i < rest.size()) {
    const text::Char c = text::decode(rest, i);
    if (!text::is_space(c.code)) break;
    i += c.size;
  }
  std::size_t end = i;
  while (end < rest.size()) {
    const text::Char c = text::decode(rest, end);
    if (text::is_space(c.code)) break;
    end += c.size;
  }
  const std::string_view word = rest.substr(i, end - i);
  const auto kept = [](char32_t c) { return text::is_alphanumeric(c) || c == '_'; };
  std::size_t from = 0;
  while (from < word.size()) {
    const text::Char c = text::decode(word, from);
    if (kept(c.code)) break;
    from += c.size;
  }
  // Marks the end of the last kept character, so punctuation inside the word survives while quotes
  // and a full stop after "net-price" fall away.
  std::size_t to = from;
  for (std::size_t k = from; k < word.size();) {
    const text::Char c = text::decode(word, k);
    k += c.size;
    if (kept(c.code)) to = k;
  }
  if (to == from) return std::nullopt;
  return std::string(word.substr(from, to - from));
}

Derived shaped(Shape shape, const std::string& column, std::string_view low) {
  const std::string q = engine::quote_ident(column);
  const std::string day = "TRY_CAST(" + q + " AS DATE)";
  switch (shape) {
    case Shape::weekday:
      return {column + "_weekday", "dayname(" + day + ")"};
    case Shape::quarter:
      return {column + "_quarter", "'Q' || quarter(" + day + ")"};
    case Shape::year:
      return {column + "_year", "year(" + day + ")"};
    case Shape::month:
      // The year stays in the value, so March 2023 and March 2024 remain two different months.
      return {column + "_month", "strftime(" + day + ", '%Y-%m')"};
    case Shape::domain:
      return {column + "_domain", "split_part(" + q + ", '@', 2)"};
    case Shape::first_word:
      // Trimming comes first, since a leading space would make the first part empty.
      return {holds(low, "first name") ? "first_name" : column + "_first", "split_part(trim(" + q + "), ' ', 1)"};
    case Shape::last_word:
      // Testing for "word" lets the "surname from" and "last name" phrases share the name
      // last_name. The pattern takes the final run without spaces, so a text of one word is its
      // own first and last word.
      return {holds(low, "word") ? column + "_last" : "last_name", "regexp_extract(trim(" + q + "), '([^ ]+)$', 1)"};
    case Shape::length:
      return {column + "_length", "length(" + q + ")"};
  }
  return {};
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// The run of digits and points at the start; a whole number of one to three digits takes the
// thousands groups that follow it (",000"), so "20,000" is twenty thousand and not twenty.
std::pair<std::string, std::size_t> number_run(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (digit(s[i]) || s[i] == '.')) ++i;
  std::string run(s.substr(0, i));
  const bool groupable = !run.empty() && run.size() <= 3 && std::ranges::all_of(run, digit);
  if (!groupable) return {run, i};
  const auto group_at = [&](std::size_t k) {
    // A group is a comma with exactly three digits, so "20,0000" is read as 20. The length test
    // has to come first, as it guards the reads up to k + 3.
    return k + 3 < s.size() && s[k] == ',' && digit(s[k + 1]) && digit(s[k + 2]) && digit(s[k + 3]) &&
           (k + 4 == s.size() || !digit(s[k + 4]));
  };
  if (!group_at(i)) return {run, i};
  // From "1,234,567.89" the run starts as "1" and gains "234" and "567" without their commas. The
  // loop after this one adds ".89", giving 1234567.89 with 12 characters used.
  while (group_at(i)) {
    run.append(s.substr(i + 1, 3));
    i += 4;
  }
  while (i < s.size() && (digit(s[i]) || s[i] == '.')) run.push_back(s[i++]);
  return {run, i};
}

std::optional<Derived> threshold_flag(std::string_view low, const nl::Schema& schema) {
  if (std::ranges::none_of(flag_starts, [&](std::string_view s) { return low.starts_with(s); })) return std::nullopt;
  for (const Threshold& t : thresholds) {
    const std::size_t at = low.find(t.phrase);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = low.substr(at + t.phrase.size());
    auto [number, end] = number_run(rest);
    // A phrase without a number does not end the search: in "mark the rows over budget with price
    // below 5" the entry for "below " still gets its turn.
    if (number.empty()) continue;
    if (end < rest.size() && rest[end] == 'k') {
      const auto value = nl::read_number(number);
      if (!value) return std::nullopt;
      number = shortest_decimal(*value * 1000);
    }
    const auto columns = mentioned(low.substr(0, at), schema);
    if (columns.empty()) return std::nullopt;
    const std::string& column = columns.front();
    std::string shown = number;
    while (shown.ends_with(".0")) shown.resize(shown.size() - 2);
    // A value that cannot be read as a number becomes NULL, the comparison is then not true, and
    // the row gets 'no'.
    return Derived{column + "_" + std::string(t.word) + "_" + shown,
                   "CASE WHEN TRY_CAST(" + engine::quote_ident(column) + " AS DOUBLE) " + std::string(t.op) + " " +
                       number + " THEN 'yes' ELSE 'no' END"};
  }
  return std::nullopt;
}

// A number as written, or a column read as a number. A piece that holds a further arithmetic
// word is no operand: only one operation is understood, and reading "quantity minus discount" as
// the column Quantity would quietly compute something else.
std::optional<std::string> operand(std::string_view piece, const nl::Schema& schema) {
  const std::string low = text::lower_each(piece);
  for (std::string_view p : percent_phrases)
    if (holds(low, p)) return std::nullopt;
  for (const Arithmetic& a : arithmetic)
    if (holds(low, a.phrase)) return std::nullopt;
  piece = text::trim_space(piece);
  while (text::lower_each(piece.substr(0, 4)) == "the ") piece = piece.substr(4);
  piece = text::trim_space(piece);
  if (nl::read_number(piece)) return std::string(piece);
  const auto column = column_named(piece, schema);
  if (!column) return std::nullopt;
  return "TRY_CAST(" + engine::quote_ident(*column) + " AS DOUBLE)";
}

}  // namespace

std::optional<Derived> derived_column(std::string_view request, const nl::Schema& schema) {
  const std::string lowered = text::lower_each(request);
  std::string_view low = lowered;
  while (low.starts_with("please ")) low.remove_prefix(7);
  while (low.starts_with("can you ")) low.remove_prefix(8);

  const WholeWords words(low);
  // Colour requests can hold the same comparisons, as "highlight amounts over 100" does, but they
  // ask for no new column.
  if (std::ranges::any_of(colour_words, [&](std::string_view w) { return words.has(w); }) ||
      std::ranges::any_of(colouring, [&](std::string_view w) { return holds(low, w); }))
    return std::nullopt;

  const auto name = chosen_name(low);
  for (const Group& group : groups) {
    std::optional<std::string> column;
    for (std::string_view phrase : group.phrases) {
      if (phrase.empty()) break;
      column = column_after(low, phrase, schema);
      if (column) break;
    }
    // A group without a column, or with one that is not date-like, is passed over, so later groups
    // and the threshold flag still get a chance.
    if (!column || (group.needs_date && !dated(*column, schema))) continue;
    Derived d = shaped(group.shape, *column, low);
    if (name) d.name = *name;
    return d;
  }
  auto flag = threshold_flag(low, schema);
  if (flag && name) flag->name = *name;
  return flag;
}

std::optional<std::string> words_to_expr(std::string_view words, const nl::Schema& schema) {
  std::string_view w = text::trim_space(words);
  while (!w.empty() && (w.back() == '.' || w.back() == '!')) w.remove_suffix(1);
  w = text::trim_space(w);
  const std::string lowered = text::lower_each(w);
  // Operands keep their letters where lower-casing kept the byte positions.
  const std::string_view typed = lowered.size() == w.size() ? w : std::string_view(lowered);
  const std::string_view low = lowered;

  for (std::string_view p : percent_phrases) {
    const std::size_t at = low.find(p);
    if (at == std::string_view::npos) continue;
    // For "15% of price" the number 15 is read before the phrase and the column after it, giving
    // the cast column times 0.15. If no number stands before the phrase, the reading ends here and
    // the arithmetic table is not tried.
    const auto x = nl::read_number(text::trim_space(typed.substr(0, at)));
    if (!x) return std::nullopt;
    const auto of = operand(typed.substr(at + p.size()), schema);
    if (!of) return std::nullopt;
    return *of + " * " + shortest_decimal(*x / 100);
  }
  for (const Arithmetic& a : arithmetic) {
    const std::size_t at = low.find(a.phrase);
    if (at == std::string_view::npos) continue;
    const auto left = operand(typed.substr(0, at), schema);
    const auto right = operand(typed.substr(at + a.phrase.size()), schema);
    if (!left || !right) return std::nullopt;
    // NULLIF turns a zero divisor into NULL, so such a row gets NULL instead of a division by
    // zero.
    if (a.op.empty()) return *left + " / NULLIF(" + *right + ", 0)";
    return *left + " " + std::string(a.op) + " " + *right;
  }
  return std::nullopt;
}

}  // namespace zarnu::hints
