/*
 * Supplies the wording for step labels, mostly by mapping a short word to a fixed phrase. The
 * mappings compare exactly, letter case included, and end in a default, so an unknown word still
 * yields a phrase instead of an error; a new word needs its own line before that default.
 * upper_first and filter_value_words do real text work, the one through ICU and the other by
 * splitting a list.
 */
#include "state/label_words.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace zarnu::state {

std::string_view plural(std::uint64_t n) {
  return n == 1 ? "" : "s";
}

// Decodes the first character, maps it in UTF-16, converts it back to UTF-8 and appends the rest
// unchanged. Whenever a step fails the text is returned as it came.
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t end = 0;
  UChar32 first = 0;
  // Moves `end` past the first character, which is where the untouched rest begins, and sets
  // `first` negative on malformed bytes.
  U8_NEXT(bytes, end, length, first);
  if (first < 0) return std::string(text);  // not well-formed UTF-8: leave it alone

  // Two units are enough for a surrogate pair. The append below checks no bounds and relies on
  // `first` being a valid code point, which the test above ensures.
  UChar source[2];
  std::int32_t source_len = 0;
  U16_APPEND_UNSAFE(source, source_len, first);
  // Full mappings can grow one character into three (such as U+0390).
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t upper_len = u_strToUpper(upper, 8, source, source_len, "", &status);
  if (U_FAILURE(status)) return std::string(text);

  std::string out;
  // Eight UTF-16 units need at most 24 bytes of UTF-8, so this has room to spare.
  char utf8[32];
  std::int32_t utf8_len = 0;
  // Clears any warning left by the mapping before the next call.
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8, sizeof utf8, &utf8_len, upper, upper_len, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.assign(utf8, static_cast<std::size_t>(utf8_len));
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

std::string_view clean_word(std::string_view how) {
  if (how == "trim") return "trimmed the spaces from";
  if (how == "upper") return "made UPPER CASE";
  if (how == "lower") return "made lower case";
  if (how == "price" || how == "currency") return "read the money values in";
  if (how == "email") return "normalized email addresses in";
  if (how == "ip") return "cleaned IP addresses in";
  return "made Title Case";
}

std::string_view colour_of(std::string_view tone) {
  if (tone == "good") return "green";
  if (tone == "warn") return "yellow";
  // Returns the literal from the list and not `tone`, so the result stays valid after the caller's
  // text is gone.
  for (std::string_view name : {"orange", "yellow", "green", "teal", "blue", "purple", "pink", "brown", "grey"}) {
    if (tone == name) return name;
  }
  // Red is missing from the list because this default already covers it.
  return "red";
}

std::string rule_words(std::string_view kind, std::string_view value) {
  if (kind == "gt") return "is above " + std::string(value);
  if (kind == "lt") return "is below " + std::string(value);
  if (kind == "eq") return "is \"" + std::string(value) + "\"";
  return "contains \"" + std::string(value) + "\"";
}

// An empty value would leave nothing to see between two commas.
std::string shown_value(std::string_view value) {
  return value.empty() ? "(blank)" : std::string(value);
}

std::string_view filter_words(std::string_view kind) {
  if (kind == "equals") return "is";
  if (kind == "not_equals") return "is not";
  if (kind == "not_contains") return "does not contain";
  if (kind == "gt") return "is above";
  if (kind == "lt") return "is below";
  if (kind == "one_of") return "is one of";
  return "contains";
}

// Only "one_of" values are split; others are shown as they are. The values "a", "" and "b" read
// "a, (blank), b".
std::string filter_value_words(std::string_view kind, std::string_view value) {
  if (kind != "one_of") return std::string(value);
  std::vector<std::string> shown;
  // The last value has no separator after it, so the loop ends inside, after storing that piece.
  // At least one value is therefore stored, even for empty text.
  for (std::size_t at = 0;;) {
    const std::size_t sep = value.find('\x01', at);
    shown.push_back(shown_value(value.substr(at, sep == std::string_view::npos ? sep : sep - at)));
    if (sep == std::string_view::npos) break;
    at = sep + 1;
  }
  // Up to three values are listed in full. Four read "a, b and 2 more", so the remainder is never
  // 1.
  if (shown.size() > 3) return shown[0] + ", " + shown[1] + " and " + std::to_string(shown.size() - 2) + " more";
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) out += (i ? ", " : "") + shown[i];
  return out;
}

// An unknown mode falls through to "hidden completely", so a mode that leaves something visible
// needs its own line.
std::string_view mask_words(std::string_view mode) {
  if (mode == "year") return "keeping the year";
  if (mode == "hash") return "scrambled beyond recovery";
  if (mode == "zip3") return "truncated to 3-digit ZIP prefix";
  if (mode == "email") return "keeping the domain";
  if (mode == "last4") return "keeping the last 4";
  if (mode == "first") return "keeping the first letter";
  if (mode == "shift") return "shifted deterministically by 14 days";
  if (mode == "network") return "keeping the network";
  if (mode == "initials") return "keeping initials";
  // The band is shown, so the label must not claim the value is hidden.
  if (mode == "age_bracket") return "grouped into 10-year age bands";
  return "hidden completely";
}

}  // namespace zarnu::state
