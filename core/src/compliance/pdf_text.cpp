/*
 * Measures, wraps, cuts and re-encodes UTF-8 text for a PDF page, stepping through it one decoded
 * character at a time. wrap_text takes each paragraph's words from words_of and measures every
 * candidate line with times_str_width_mm. win_ansi has to be the last step, because its result is
 * no longer UTF-8 and measuring or cutting it would misread the bytes above 0x7F.
 */
#include "compliance/pdf_text.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::compliance {

namespace {

// Advance widths in thousandths of the size for the printable ASCII range; everything else is 500.
constexpr std::array<std::uint16_t, 95> ASCII_WIDTHS = {
    250, 278, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278,  // space to /
    500, 500, 500, 500, 500, 500, 500, 500, 500, 500,                                // 0 to 9
    250, 250, 564, 564, 564, 444, 921,                                               // : to @
    722, 667, 722, 722, 611, 556, 722, 722, 278, 389, 722, 611, 889,                 // A to M
    722, 722, 556, 722, 667, 556, 556, 722, 722, 920, 722, 722, 611,                 // N to Z
    278, 278, 278, 500, 500, 180,                                                    // [ to `
    500, 500, 500, 500, 500, 333, 500, 500, 278, 278, 500, 278, 778,                 // a to m
    500, 500, 500, 500, 333, 389, 333, 500, 500, 920, 500, 500, 500,                 // n to z
    500, 500, 500, 500,                                                              // { to ~
};

// The table starts at the space, so 'A' (0x41) is entry 33 and gives 722.
unsigned width_of(char32_t code) {
  if (code >= 0x20 && code <= 0x7E) return ASCII_WIDTHS[code - 0x20];
  return 500;
}

// The Windows-1252 bytes 0x80 to 0x9F that are not Latin-1's controls (0 where the code page has none).
constexpr std::array<char16_t, 32> HIGH_CONTROLS = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Codes 0x20 to 0x7E and 0xA0 to 0xFF have the same number in Windows-1252, so they pass straight
// through; only 0x80 to 0x9F need the table.
char win_ansi_byte(char32_t code) {
  if ((code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  // The position in the table gives the byte: U+2013 stands at index 22 and becomes 0x96. Without
  // the test for 0, U+0000 would match the first empty slot and come out as 0x81 instead of "?".
  for (std::size_t i = 0; i < HIGH_CONTROLS.size(); ++i)
    if (HIGH_CONTROLS[i] != 0 && HIGH_CONTROLS[i] == code) return static_cast<char>(0x80 + i);
  return '?';
}

// The words of one paragraph, split at runs of white space.
std::vector<std::string_view> words_of(std::string_view paragraph) {
  // The views point into the paragraph, so they are good only while its text lives.
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < paragraph.size();) {
    const auto ch = text::decode(paragraph, at);
    if (text::is_space(ch.code)) {
      // npos in start means no word is open, so leading spaces and runs of spaces give no empty
      // words.
      if (start != std::string_view::npos) words.push_back(paragraph.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += ch.size;
  }
  if (start != std::string_view::npos) words.push_back(paragraph.substr(start));
  return words;
}

}  // namespace

// One "A" at 12 points is 722 / 1000 * 12 * 0.35277778, about 3.06 mm.
double times_str_width_mm(std::string_view text, double size) {
  unsigned long sum = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto ch = text::decode(text, at);
    sum += width_of(ch.code);
    at += ch.size;
  }
  return size * (static_cast<double>(sum) / 1000.0) * MM_PER_PT;
}

std::vector<std::string> wrap_text(std::string_view text, double max_mm, double size) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // When no line feed is left, end is text.size() and from becomes one more, which ends the loop.
  // A from equal to the size is still a valid start for substr.
  while (from <= text.size()) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    std::string line;
    for (const auto word : words_of(text.substr(from, end - from))) {
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (times_str_width_mm(candidate, size) <= max_mm) {
        line = std::move(candidate);
      } else {
        // The line is empty when a paragraph's first word is itself too wide; pushing it then
        // would add a blank line.
        if (!line.empty()) lines.push_back(std::move(line));
        line = std::string(word);
      }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    from = end + 1;
  }
  return lines;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  // Cutting by decoded size keeps a multi-byte character whole. Code points are counted, so a
  // combining mark counts separately from its letter.
  for (std::size_t count = 0; count < n && at < text.size(); ++count) at += text::decode(text, at).size;
  return std::string(text.substr(0, at));
}

std::string win_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto ch = text::decode(text, at);
    out.push_back(win_ansi_byte(ch.code));
    at += ch.size;
  }
  return out;
}

}  // namespace zarnu::compliance
