/*
 * Checks a date pattern typed by a user and answers two questions about patterns. valid_pattern
 * walks the text by decoded character, tests literals with is_allowed and pieces with is_piece and
 * takes_dash, and returns a sentence at the first problem. char_literal and unseen make the
 * refused character readable in that sentence. text_sorts_right and has_time do no checking of
 * their own.
 */
#include "dates/pattern.hpp"

#include <unicode/uchar.h>

#include <cstdio>

#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::dates {
namespace {

// The same eleven letters are handled by parse_with and by piece_code. A letter added only here
// would be accepted, then fail in parse_with and vanish from the spreadsheet format.
bool is_piece(char32_t c) {
  switch (c) {
    case 'B':
    case 'H':
    case 'I':
    case 'M':
    case 'S':
    case 'Y':
    case 'b':
    case 'd':
    case 'm':
    case 'p':
    case 'y':
      return true;
    default:
      return false;
  }
}

// The pieces the engine also takes as %-x (a number without its leading zero).
bool takes_dash(char32_t c) {
  switch (c) {
    case 'd':
    case 'm':
    case 'y':
    case 'H':
    case 'I':
    case 'M':
    case 'S':
      return true;
    default:
      return false;
  }
}

// Only ASCII passes, so an accented letter is refused even as plain text between pieces.
bool is_allowed(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case ' ':
    case '-':
    case '/':
    case '.':
    case ',':
    case ':':
    case '(':
    case ')':
    case 'T':
    case '_':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

// Whether a character would not show in the sentence (a control or format character,
// any space but the plain one, a combining mark, an unassigned code point), so it is
// written by its number instead.
bool unseen(char32_t c) {
  // The plain space is itself a space separator, so it must be let through before the switch.
  if (c == ' ') return false;
  const auto u = static_cast<UChar32>(c);
  switch (u_charType(u)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      // Combining marks are caught here; printed as they are, they would attach to the opening
      // quote.
      return u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND) != 0;
  }
}

// The character as a character literal: in single quotes, with a quote, a backslash
// or a character that would not show escaped.
std::string char_literal(char32_t c) {
  std::string inner;
  switch (c) {
    case '\'':
      inner = "\\'";
      break;
    case '\\':
      inner = "\\\\";
      break;
    case '\n':
      inner = "\\n";
      break;
    case '\r':
      inner = "\\r";
      break;
    case '\t':
      inner = "\\t";
      break;
    case '\0':
      inner = "\\0";
      break;
    default:
      if (unseen(c)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
        inner = buf;
      } else {
        inner = text::encode(c);
      }
  }
  return "'" + inner + "'";
}

}  // namespace

// A returned value means failure, so callers must not read has_value() as success. Trimming
// affects only this check; the caller's own text keeps its spaces.
std::optional<std::string> valid_pattern(std::string_view raw) {
  const std::string_view p = text::trim_space(raw);
  if (p.empty()) return "Type a pattern, such as %d %b %Y.";
  if (text::length(p) > MAX_PATTERN_CHARS) {
    return "That pattern is longer than " + std::to_string(MAX_PATTERN_CHARS) +
           " characters, which is more than a date needs.";
  }
  std::size_t pieces = 0;
  for (std::size_t at = 0; at < p.size();) {
    text::Char c = text::decode(p, at);
    at += c.size;
    if (c.code != '%') {
      if (!is_allowed(c.code)) {
        return "A date pattern cannot contain " + char_literal(c.code) + ". Use letters, digits, spaces and - / . , :";
      }
      continue;
    }
    // Each step past a % or a dash checks the end before p[at] or decode reads there.
    if (at >= p.size()) return "That pattern ends in a stray %. Follow it with a piece such as Y, m or d.";
    if (p[at] == '%') {
      ++at;
      continue;
    }
    const bool dash = p[at] == '-';
    if (dash) {
      ++at;
      if (at >= p.size()) return "That pattern ends in a stray %-. Follow it with a piece such as I or d.";
    }
    // Decoding the whole character, not one byte, lets the message show a non-ASCII letter intact.
    c = text::decode(p, at);
    at += c.size;
    if (!is_piece(c.code)) {
      return "I do not understand %" + text::encode(c.code) +
             " in that pattern. Use pieces like %Y for the year, %m for the month and %d for the day.";
    }
    if (dash && !takes_dash(c.code)) {
      return "I do not understand %-" + text::encode(c.code) +
             " in that pattern. Only the number pieces d, m, y, H, I, M and S can drop their leading zero with -.";
    }
    ++pieces;
  }
  // Literals and %% do not count as pieces, so "2026" and "%%" are both refused here.
  if (pieces == 0) return "That pattern has no date pieces in it. Add something like %Y for the year.";
  return std::nullopt;
}

// Only the first two bytes are looked at: "%Y-%m-%d" passes and "%d/%m/%Y" does not.
bool text_sorts_right(std::string_view pattern) {
  return pattern.size() >= 2 && pattern.starts_with("%Y");
}

bool has_time(std::string_view pattern) {
  // Adding to at, instead of subtracting from the size, keeps an empty pattern from wrapping
  // around.
  for (std::size_t at = 0; at + 1 < pattern.size(); ++at) {
    if (pattern[at] != '%') continue;
    std::size_t letter = at + 1;
    // Both signs of %% are skipped together; otherwise the H in "%%H" would be taken for an hour.
    if (pattern[letter] == '%') {
      at = letter;
      continue;
    }
    if (pattern[letter] == '-') ++letter;
    if (letter >= pattern.size()) return false;
    switch (pattern[letter]) {
      case 'H':
      case 'I':
      case 'M':
      case 'S':
      case 'p':
        return true;
      default:
        at = letter;
    }
  }
  return false;
}

}  // namespace zarnu::dates
