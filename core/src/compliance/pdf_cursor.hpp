#pragma once

// One PDF page drawn from the top down. The document lives in memory; the writer's first error is kept as a
// text and every drawing call after it does nothing, so a page either comes out whole or not at all. All
// positions and lengths are millimetres from the page's lower-left corner; font sizes are points.

#include <hpdf.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::compliance {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex)};
}

enum class Font { roman = 0, bold = 1, italic = 2, courier = 3 };

// The document with its one page and its four fonts, numbered as Font. Neither copied nor moved: the writer's
// error handler holds its address.
class PdfDocument {
 public:
  PdfDocument(double width_mm, double height_mm, std::string_view title);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  bool failed() const { return error_.has_value(); }
  // The whole file, or the first error of building it.
  std::expected<std::string, std::string> bytes();

  HPDF_Page page() const { return page_; }
  HPDF_Font font(Font f) const { return fonts_[static_cast<std::size_t>(f)]; }

 private:
  static void on_error(HPDF_STATUS error, HPDF_STATUS detail, void* self);

  std::optional<std::string> error_;
  HPDF_Doc doc_ = nullptr;
  HPDF_Page page_ = nullptr;
  std::array<HPDF_Font, 4> fonts_{};
};

// The drawing cursor: the page, its fonts and the current height y, which only moves down.
class PdfCursor {
 public:
  PdfCursor(PdfDocument& doc, double y) : y(y), doc_(doc) {}

  // The current height, in millimetres from the bottom edge.
  double y;

  // One line of text at (x, y), never wrapped or measured.
  void txt(std::string_view text, Font font, Rgb colour, double size, double x, double y);
  void hline(Rgb colour, double x, double y, double length, double line_width);
  void stroke_rect(Rgb colour, double x, double y, double width, double height, double line_width);
  void fill_rect(Rgb colour, double x, double y, double width, double height);

  // A panel with an accent bar, a title and a value (its first 70 characters) just below the cursor, which
  // then moves below it.
  void hash_box(std::string_view title, std::string_view value, double h);
  // A two-column row of labels over values at the cursor, which then moves down by step; the right value,
  // monospaced, shows its first 48 characters.
  void grid2_mono(std::string_view left_label, std::string_view left_value, std::string_view right_label,
                  std::string_view right_value, double step);
  // The same row with both values in the plain font and nothing cut; the cursor does not move.
  void grid2_plain(std::string_view left_label, std::string_view left_value, std::string_view right_label,
                   std::string_view right_value);

 private:
  void set_line(Rgb colour, double line_width);

  PdfDocument& doc_;
};

}  // namespace zarnu::compliance
