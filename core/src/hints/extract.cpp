/*
 * Fills one Hints value from a request in a fixed order: phrase tables first, then columns, then a
 * new column or a replacement pair, with decide and complete at the end. A Reading carries the
 * typed text, its lower-cased copy and the mentioned columns through the steps. Several steps run
 * only while certain hints are still empty, so moving one can change the result. Phrases are
 * searched in the lower-cased copy, and on_typed maps the places found back so that names and
 * values can keep their typed letters.
 */
#include "hints/extract.hpp"

#include <algorithm>
#include <array>

#include "engine/connection.hpp"
#include "hints/derived.hpp"
#include "hints/extract_tables.hpp"
#include "hints/phrases.hpp"
#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::hints {

namespace {

using extractor::Reading;

constexpr std::string_view new_column_phrases[] = {"add a column called ", "add a column ",      "add the column ",
                                                   "add new column ",      "add column ",        "new column ",
                                                   "create a column ",     "create the column ", "create column "};
constexpr std::string_view value_phrases[] = {"should have ",
                                              "should contain ",
                                              "should be ",
                                              "set to ",
                                              "filled with ",
                                              "with value ",
                                              "with the value ",
                                              "equal to ",
                                              "equals ",
                                              "value of ",
                                              " as ",
                                              " = ",
                                              "="};
// formula runs through the list once and cuts at each match, so longer forms stand before shorter
// ones and "called " and "named " come last: "column named Net" loses "column ", then "named ",
// and leaves "Net".
constexpr std::string_view name_prefixes[] = {"a new column called ", "a column called ", "a column named ",
                                              "a new column ",        "a column ",        "column ",
                                              "new column ",          "called ",          "named "};
constexpr std::string_view value_prefixes[] = {"each cell ",  "every cell ",    "each row ",   "every row ",
                                               "cell value ", "the value of ",  "a value of ", "the value ",
                                               "value ",      "the result of ", "the "};
constexpr std::string_view add_verbs[] = {
    "add ",      "create ",  "new column",       "make a column", "extract ",      "pull out", "flag ",
    "split out", "get the ", "give me a column", "tag ",          "mark the rows", "work out"};
constexpr std::string_view replace_verbs[] = {"replace all ",  "replace every ", "replace ", "change all ",
                                              "change every ", "change ",        "swap "};
constexpr std::string_view replace_separators[] = {" with ", " to ", " for ", " into "};
constexpr std::string_view grouping[] = {" per ", " by ", " for each", " each ", "grouped"};
constexpr std::string_view not_whole_file[] = {
    "all pii",       "all the pii",          "all personal",   "all sensitive", "everything sensitive", "any pii",
    "personal data", "personal information", "sensitive data", "whole file",    "entire file",          "all columns"};
constexpr std::string_view formula_starts[] = {"add ", "create ", "make a column", "new column"};
// Tried in this order, so " as " is the split point even if " = " stands earlier in the request.
constexpr std::string_view formula_links[] = {" as ", " = ", " which is ", " that is "};

struct Position {
  std::array<std::string_view, 5> phrases;  // unused places are empty
  int index;                                // from the front; -1 for the last column
};
constexpr std::array<Position, 4> positions = {{
    {{"first column", "1st column", "col 1", "column 1", "first col"}, 0},
    {{"last column", "final column", "last col"}, -1},
    {{"second column", "2nd column", "col 2", "column 2", "second col"}, 1},
    {{"third column", "3rd column", "col 3", "column 3", "third col"}, 2},
}};

template <class List>
bool contains_any(std::string_view low, const List& list) {
  return std::ranges::any_of(list,
                             [&](std::string_view p) { return !p.empty() && low.find(p) != std::string_view::npos; });
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// The typed text's offset for an offset of its lower-cased copy, when that offset falls between
// the lower-cased forms of two typed characters; none otherwise.
std::optional<std::size_t> typed_offset(std::string_view text, std::size_t lowered) {
  // Lower-casing can change a character's length in UTF-8, so offsets cannot be shared between the
  // two texts. The Kelvin sign takes three bytes and its lower-case k one, so offset 1 after it
  // maps to 3. Both counters therefore advance one typed character at a time.
  std::size_t low = 0;
  for (std::size_t i = 0; i <= text.size();) {
    if (low == lowered) return i;
    if (low > lowered || i == text.size()) return std::nullopt;
    const text::Char c = text::decode(text, i);
    low += text::lower_each(text.substr(i, c.size)).size();
    i += c.size;
  }
  return std::nullopt;
}

// The typed text and the offsets in it of a piece found in the lower-cased copy; the lower-cased
// copy itself when the piece does not map onto whole typed characters.
struct Span {
  std::string_view in;
  std::size_t from, to;
};
Span on_typed(std::string_view text, std::string_view lower, std::size_t from, std::size_t to) {
  const auto a = typed_offset(text, from);
  const auto b = typed_offset(text, to);
  if (a && b) return {text, *a, *b};
  return {lower, from, to};
}

std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// The earliest standalone occurrence of a row's phrase: neither neighbour is alphanumeric.
std::optional<std::string_view> standalone_kind(std::string_view low) {
  std::optional<std::string_view> best;
  std::size_t best_at = std::string_view::npos;
  const auto alnum_before = [&](std::size_t at) {
    if (at == 0) return false;
    // Steps back over UTF-8 continuation bytes, which have the form 10xxxxxx, so that the
    // preceding character is decoded from its first byte.
    std::size_t k = at - 1;
    while (k > 0 && (static_cast<unsigned char>(low[k]) & 0xC0) == 0x80) --k;
    return text::is_alphanumeric(text::decode(low, k).code);
  };
  const auto alnum_after = [&](std::size_t end) {
    return end < low.size() && text::is_alphanumeric(text::decode(low, end).code);
  };
  for (const auto& row : extractor::chart_kind_table) {
    // A place must lie strictly before the best one so far, so on a tie the row listed first
    // stays. After a rejected place the search goes on one byte later, since the same phrase may
    // stand alone further on.
    for (std::size_t at = low.find(row.phrase); at != std::string_view::npos && at < best_at;
         at = low.find(row.phrase, at + 1)) {
      if (alnum_before(at) || alnum_after(at + row.phrase.size())) continue;
      best = row.value;
      best_at = at;
      break;
    }
  }
  return best;
}

// Step 7: "region is West" names its column, then its value.
void stated_column(const Reading& r, Hints& h) {
  const std::string_view l = text::trim_space(r.low);
  for (const auto& c : r.mentioned) {
    const std::string lc = text::lower_each(c);
    // The request has to begin with the column's name. Where the name is just the start of a
    // longer word, as "reg" is in "region is West", no link follows and the next column is tried.
    if (!l.starts_with(lc)) continue;
    std::string_view rest = l.substr(lc.size());
    while (!rest.empty()) {
      const text::Char ch = text::decode(rest, 0);
      if (!text::is_space(ch.code)) break;
      rest.remove_prefix(ch.size);
    }
    std::size_t link = 0;
    if (rest.size() >= 3 && rest.starts_with("is "))
      link = 3;
    else if (rest.starts_with("= "))
      link = 2;
    else if (rest.starts_with("="))
      link = 1;
    else if (rest.starts_with(": "))
      link = 2;
    else if (rest.size() >= 7 && rest.starts_with("equals "))
      link = 7;
    if (link == 0) continue;
    const std::string_view value = text::trim_space(rest.substr(link));
    if (value.empty() || value.starts_with("not ")) continue;
    // "region is West" sets equals and region; the value is not written here. "region is not West"
    // was turned away by the check above.
    h.op = "equals";
    h.col = c;
    return;
  }
}

// Step 8: "show Portland only" names the column through one of its values.
void value_names_column(const Reading& r, Hints& h) {
  std::optional<nl::Holding> kept;
  const nl::SampleIndex samples(r.schema);
  const std::string_view text = r.text;
  for (std::size_t i = 0; i < text.size();) {
    const auto token_char = [&](std::size_t at, std::size_t* size) {
      const text::Char c = text::decode(text, at);
      *size = c.size;
      return text::is_alphanumeric(c.code) || c.code == '_' || c.code == '-';
    };
    std::size_t size = 0;
    if (!token_char(i, &size)) {
      i += size;
      continue;
    }
    // A token runs over letters, digits, "_" and "-", so "north-east" is looked up as one value.
    // The minimum length below is in bytes.
    const std::size_t start = i;
    while (i < text.size() && token_char(i, &size)) i += size;
    const std::string_view token = text.substr(start, i - start);
    if (token.size() < 3) continue;
    auto hit = samples.holding(token);
    if (!hit) continue;
    // Values from two different columns leave the condition ambiguous, so nothing is written. Two
    // values of the same column are accepted, and the later one is kept.
    if (kept && kept->column != hit->column) return;
    kept = std::move(hit);
  }
  if (!kept) return;
  if (!r.mentioned.empty() && std::ranges::find(r.mentioned, kept->column) == r.mentioned.end()) return;
  h.col = kept->column;
  h.value = kept->value;
  h.op = excludes(r.low) ? "not_equals" : "equals";
}

void grouping_columns(const Reading& r, Hints& h) {
  // "average price per region" with a numeric price and a text region makes price the measure and
  // region the column. A count needs no measure, so it falls through to the branches that set the
  // column alone.
  if (r.grouped && r.numbers.size() == 1 && r.texts.size() == 1 && h.agg && *h.agg != "count") {
    h.measure = r.numbers[0];
    h.col = r.texts[0];
  } else if (r.mentioned.size() == 1) {
    h.col = r.mentioned[0];
  } else if (r.grouped && r.texts.size() == 1) {
    h.col = r.texts[0];
  }
}

// A positional word stands whole: no digit right after it, so "col 12" is not "col 1".
bool names_position(std::string_view low, std::string_view phrase) {
  for (std::size_t at = low.find(phrase); at != std::string_view::npos; at = low.find(phrase, at + 1)) {
    const std::size_t end = at + phrase.size();
    if (end == low.size() || !digit(low[end])) return true;
  }
  return false;
}

void column_by_position(const Reading& r, Hints& h) {
  const auto& cols = r.schema.columns;
  for (const Position& p : positions) {
    if (std::ranges::none_of(p.phrases, [&](std::string_view ph) { return !ph.empty() && names_position(r.low, ph); }))
      continue;
    if (p.index < 0) {
      if (!cols.empty()) h.col = cols.back();
    } else if (cols.size() > static_cast<std::size_t>(p.index)) {
      h.col = cols[static_cast<std::size_t>(p.index)];
    }
    // A recognised position ends the search even when the file is too short: "third column" with
    // two columns leaves col empty and does not go on to named_ref.
    return;
  }
  const auto name = named_ref(r.text);
  if (!name) return;
  if (auto c = r.schema.resolve(*name))
    h.col = std::move(*c);
  else
    h.missing = *name;
}

std::optional<std::string> column_named(std::string_view words, const nl::Schema& schema) {
  if (auto c = schema.exact(words)) return c;
  return schema.resolve(words);
}

// Reads "add net price as price minus discount": the text after the link becomes the expression,
// and the text before it loses its first word and becomes net_price. Hints is written after the
// last check, so a false result leaves it untouched and named_new_column can still try.
bool formula(const Reading& r, Hints& h) {
  if (std::ranges::none_of(formula_starts, [&](std::string_view s) { return r.low.starts_with(s); })) return false;
  std::size_t at = std::string::npos;
  std::size_t len = 0;
  for (std::string_view link : formula_links) {
    at = r.low.find(link);
    if (at != std::string::npos) {
      len = link.size();
      break;
    }
  }
  if (at == std::string::npos) return false;
  const Span s = on_typed(r.text, r.low, at, at + len);
  const auto expr = words_to_expr(s.in.substr(s.to), r.schema);
  if (!expr) return false;
  std::string_view name = text::trim_space(s.in.substr(0, s.from));
  const std::size_t space = name.find(' ');
  name = space == std::string_view::npos ? std::string_view{} : text::trim_space(name.substr(space + 1));
  for (std::string_view prefix : name_prefixes) {
    if (text::lower_each(name).starts_with(prefix)) {
      const auto cut = on_typed(name, text::lower_each(name), prefix.size(), prefix.size());
      name = text::trim_space(cut.in.substr(cut.from));
    }
  }
  std::string named(name);
  std::ranges::replace(named, ' ', '_');
  if (named.empty()) return false;
  h.action = "add";
  h.name = std::move(named);
  h.expr = *expr;
  return true;
}

// A constant stays a constant: quoted or naming no column it is a text literal, a number stays a
// number, and only words over the file's columns are passed on as an expression.
std::string constant_or_expression(std::string_view value, bool was_quoted, const nl::Schema& schema) {
  if (nl::read_number(value)) return std::string(value);
  // Quotes win over a column match: price in quotes is the text itself, while a bare price that
  // names a column is passed on as an expression. A bare word that names no column becomes a text
  // literal.
  if (was_quoted || mentioned(value, schema).empty()) return engine::quote_literal(value);
  return std::string(value);
}

void named_new_column(const Reading& r, Hints& h) {
  const auto tail = after(r.text, r.low, new_column_phrases);
  if (!tail) return;
  // Action and name are set before a value is looked for, so a request without one still gives an
  // add, with expr left empty.
  h.action = "add";
  h.name = first_word(tail->text);
  const std::string tail_low = text::lower_each(tail->text);
  const auto value = after(tail->text, tail_low, value_phrases);
  if (!value) return;
  std::string v(text::trim_space(value->text));
  // A place phrase that names a real column is cut from the value, from where it starts. With an
  // unknown name the words stay, as they may be part of the value.
  if (const auto place = place_phrase(text::lower_each(v)); place && column_named(place->name, r.schema)) {
    const std::string v_low = text::lower_each(v);
    const Span s = on_typed(v, v_low, place->start, place->start);
    std::string_view cut = text::trim_space(s.in.substr(0, s.from));
    while (cut.ends_with(" and")) cut = cut.substr(0, cut.size() - 4);
    v = std::string(cut);
  }
  // Prefixes can be stacked, so the list is tried again after each cut: "every row the value 5"
  // loses "every row ", then "the value ", and leaves "5".
  for (bool cut = true; cut;) {
    cut = false;
    const std::string v_low = text::lower_each(v);
    for (std::string_view prefix : value_prefixes) {
      if (!v_low.starts_with(prefix)) continue;
      const Span s = on_typed(v, v_low, prefix.size(), prefix.size());
      std::string_view rest = s.in.substr(s.from);
      while (!rest.empty()) {
        const text::Char c = text::decode(rest, 0);
        if (!text::is_space(c.code)) break;
        rest.remove_prefix(c.size);
      }
      // rest may point into v, so the new string has to be complete before v is overwritten.
      v = std::string(rest);
      cut = true;
      break;
    }
  }
  std::string_view out = text::trim_space(v);
  while (!out.empty() && (out.back() == '.' || out.back() == '!')) out.remove_suffix(1);
  // A length that shrinks while quotes are trimmed shows that the value was quoted: West in double
  // quotes goes from six bytes to four and is then kept as text.
  const std::size_t before_quotes = out.size();
  out = trim_char(out, '"');
  out = trim_char(out, '\'');
  if (out.empty()) return;
  h.expr = constant_or_expression(out, out.size() != before_quotes, r.schema);
}

void new_column(const Reading& r, Hints& h) {
  // derived_column also recognises wording that adds nothing, such as "which year of order date
  // sold best", so an adding verb is required too. Without one, the two looser readings below get
  // their turn.
  if (const auto d = derived_column(r.text, r.schema); d && contains_any(r.low, add_verbs)) {
    h.action = "add";
    h.name = d->name;
    h.expr = d->expr;
    return;
  }
  if (formula(r, h)) return;
  named_new_column(r, h);
}

}  // namespace

// Needs lower to be the lower-cased copy of text. "change all N/A to unknown in status" loses the
// verb, splits at " to " and drops " in status", which gives N/A and unknown. The replacement may
// be empty, the text to find may not.
std::optional<Replacement> parse_replace(std::string_view text, std::string_view lower) {
  // The tail after the earliest verb, on the typed text wherever its characters line up.
  std::size_t at_verb = std::string_view::npos;
  std::size_t verb_len = 0;
  for (std::string_view v : replace_verbs) {
    const std::size_t k = lower.find(v);
    // At the same position the verb listed first stays, so "replace all " wins over "replace " and
    // "all" does not end up in the text to find.
    if (k != std::string_view::npos && k < at_verb) {
      at_verb = k;
      verb_len = v.size();
    }
  }
  if (at_verb == std::string_view::npos) return std::nullopt;
  const Span cut_at = on_typed(text, lower, at_verb + verb_len, at_verb + verb_len);
  const std::string tail(text::trim_space(cut_at.in.substr(cut_at.from)));
  const std::string tail_low = text::lower_each(tail);
  std::size_t at = std::string::npos;
  std::size_t len = 0;
  for (std::string_view sep : replace_separators) {
    const std::size_t k = tail_low.find(sep);
    if (k != std::string::npos && k < at) {
      at = k;
      len = sep.size();
    }
  }
  if (at == std::string::npos) return std::nullopt;
  const Span s = on_typed(tail, tail_low, at, at + len);
  std::string_view find = trim_char(trim_char(text::trim_space(s.in.substr(0, s.from)), '"'), '\'');
  if (find.empty()) return std::nullopt;
  std::string_view rest = text::trim_space(s.in.substr(s.to));
  const std::string rest_low = text::lower_each(rest);
  // What follows " in " says where to replace and is no part of the new text. " everywhere" is
  // looked for only when " in " does not occur.
  std::size_t cut = rest_low.find(" in ");
  if (cut == std::string::npos) cut = rest_low.find(" everywhere");
  if (cut != std::string::npos) {
    const Span c = on_typed(rest, rest_low, cut, cut);
    rest = text::trim_space(c.in.substr(0, c.from));
  }
  const std::string_view with = trim_char(trim_char(rest, '"'), '\'');
  return Replacement{std::string(find), std::string(with)};
}

std::optional<std::string_view> comparison_phrase(std::string_view lower) {
  // The same earliest-first, first-listed reading as the comparison itself.
  std::optional<std::string_view> phrase;
  std::size_t best = std::string_view::npos;
  for (const auto& row : extractor::comparison_table) {
    const std::size_t at = lower.find(row.phrase);
    if (at == std::string_view::npos || (phrase && at >= best)) continue;
    best = at;
    phrase = row.phrase;
  }
  return phrase;
}

Hints extract(std::string_view request, const nl::Schema& schema) {
  Reading r{request, text::lower_each(request), schema, {}, {}, {}};
  Hints h;
  h.dir = first_of(r.low, extractor::direction_table);
  h.op = first_of(r.low, extractor::comparison_table);
  h.agg = first_of(r.low, extractor::aggregate_table);
  h.kind = standalone_kind(r.low);
  h.mode = first_of(r.low, extractor::mask_style_table);

  r.mentioned = mentioned(request, schema);
  for (const auto& c : r.mentioned) (schema.numeric.contains(c) ? r.numbers : r.texts).push_back(c);

  // Both steps are for requests without a comparison phrase, and the second also checks what the
  // first wrote: "region is West" is settled before the sample values are searched.
  if (!h.op) stated_column(r, h);
  if (!h.op) value_names_column(r, h);
  r.grouped = contains_any(r.low, grouping);
  grouping_columns(r, h);
  if (!h.col) column_by_position(r, h);

  r.whole_file = !contains_any(r.low, not_whole_file) && !r.has("everything");
  new_column(r, h);
  if (const auto how = first_of(r.low, extractor::clean_method_table)) h.how = std::string(*how);
  if (const auto to = first_of(r.low, extractor::date_format_table)) h.to = std::string(*to);
  // Wording such as "change ... to ..." can also ask for a date format or a cleaning method, so a
  // pair is read only when those and the new column have left their hints empty.
  if (!h.action && !h.how && !h.to) {
    if (auto pair = parse_replace(request, r.low)) {
      h.action = "replace";
      h.find = std::move(pair->find);
      h.with = std::move(pair->with);
    }
  }

  // These two receive the reading and the hints found so far, whole_file and the replacement pair
  // included, so they have to stay after the steps that write them.
  extractor::decide(r, h);
  extractor::complete(r, h);
  return h;
}

}  // namespace zarnu::hints
