#pragma once

// Text measuring and shaping for the certificate page. The page uses only the built-in PDF fonts, so widths
// come from one fixed table of advance widths (the same for every font), never from font metrics: the layout
// is the same wherever the file is made. Nothing here fails or keeps state.

#include <string>
#include <string_view>
#include <vector>

namespace zarnu::compliance {

// Millimetres per PDF point.
inline constexpr double MM_PER_PT = 0.35277778;

// The estimated width in millimetres of text (UTF-8, each ill-formed byte counted as one character) at a
// font size in points.
double times_str_width_mm(std::string_view text, double size);

// The text broken into lines no wider than max_mm at size: paragraphs at line feeds, words at runs of white
// space, words never broken (a word wider than the line stands alone on its line), and a paragraph without
// words gives no line.
std::vector<std::string> wrap_text(std::string_view text, double max_mm, double size);

// The first n characters of text (all of it when shorter).
std::string first_chars(std::string_view text, std::size_t n);

// The text as Windows-1252 bytes for the fonts' WinAnsi encoding; a character the encoding lacks (controls
// included) becomes "?".
std::string win_ansi(std::string_view text);

}  // namespace zarnu::compliance
