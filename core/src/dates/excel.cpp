/*
 * Translates a %-style date pattern into a spreadsheet number format in one pass, sending pieces
 * through piece_code and copying the text between them. Nothing is reported as wrong: an unknown
 * piece adds nothing and a dangling % ends the result. "%d/%m/%Y %-I:%M %p" becomes "dd/mm/yyyy
 * h:mm AM/PM".
 */
#include "dates/excel.hpp"

#include "text/utf8.hpp"

namespace zarnu::dates {
namespace {

// The number-format code of one piece; empty for a piece with no counterpart.
std::string_view piece_code(char letter, bool no_pad) {
  switch (letter) {
    case 'Y':
      return "yyyy";
    case 'y':
      return "yy";
    case 'm':
      return no_pad ? "m" : "mm";
    case 'B':
      return "mmmm";
    case 'b':
      return "mmm";
    case 'd':
      return no_pad ? "d" : "dd";
    case 'H':
    // Both clocks share one code; a spreadsheet switches to 12 hours when AM/PM is in the format.
    case 'I':
      return no_pad ? "h" : "hh";
    case 'M':
      return "mm";
    case 'S':
      return "ss";
    case 'p':
      return "AM/PM";
    default:
      return "";
  }
}

bool copied_as_is(char c) {
  return c == ' ' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':';
}

}  // namespace

std::string excel_num_format(std::string_view pattern) {
  std::string out;
  for (std::size_t at = 0; at < pattern.size();) {
    if (pattern[at] == '%') {
      ++at;
      if (at >= pattern.size()) break;
      if (pattern[at] == '%') {
        ++at;
        continue;
      }
      const bool no_pad = pattern[at] == '-';
      if (no_pad && ++at >= pattern.size()) break;
      out += piece_code(pattern[at], no_pad);
      at += text::decode(pattern, at).size;
      continue;
    }
    const std::size_t size = text::decode(pattern, at).size;
    // The backslash makes the next character literal, so the T of an ISO stamp becomes "\T" and is
    // not taken for a format code.
    if (!copied_as_is(pattern[at])) out += '\\';
    out += pattern.substr(at, size);
    at += size;
  }
  return out;
}

}  // namespace zarnu::dates
