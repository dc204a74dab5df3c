/*
 * Draws a one-page PDF through libharu, with positions in millimetres from the bottom left of the
 * page. PdfDocument owns the library handle, the page and the fonts, and its error callback
 * records the first failure. PdfCursor draws on that page and moves y downwards as blocks are
 * placed. The callback returns instead of throwing, so calls are guarded by failed() and drawing
 * stops quietly after an error. The failure surfaces in bytes(), which gives either the finished
 * file or the recorded text.
 */
#include "compliance/pdf_cursor.hpp"

#include <cstdio>

#include "compliance/pdf_text.hpp"

namespace zarnu::compliance {

namespace {

// 72 points to the inch of 25.4 mm, so a width of 210 mm becomes about 595.28 points.
constexpr double PT_PER_MM = 2.834646;

HPDF_REAL pt(double mm) {
  return static_cast<HPDF_REAL>(mm * PT_PER_MM);
}

// The library wants colour parts from 0 to 1: 0x47 is 71, giving about 0.278.
HPDF_REAL channel(std::uint8_t c) {
  return static_cast<HPDF_REAL>(c / 255.0);
}

constexpr Rgb LABEL = rgb(0x475569);
constexpr Rgb VALUE = rgb(0x0F172A);
constexpr Rgb PANEL = rgb(0xF8FAFC);
constexpr Rgb OUTLINE = rgb(0xCBD5E1);
constexpr Rgb ACCENT = rgb(0x334155);
constexpr double RIGHT_COLUMN = 111.668;

}  // namespace

PdfDocument::PdfDocument(double width_mm, double height_mm, std::string_view title) {
  // The library keeps this pointer for its error callback, so the object must stay at the same
  // address while doc_ lives.
  doc_ = HPDF_New(&PdfDocument::on_error, this);
  if (!doc_) {
    if (!error_) error_ = "could not start a PDF document";
    return;
  }
  // Text streams stay uncompressed: the page is small, and its drawing can then be read in the file.
  HPDF_SetCompressionMode(doc_, HPDF_COMP_NONE);
  // The copy gives the C interface the closing zero that a string_view need not have.
  if (!failed()) HPDF_SetInfoAttr(doc_, HPDF_INFO_TITLE, std::string(title).c_str());
  if (!failed()) page_ = HPDF_AddPage(doc_);
  if (!failed()) HPDF_Page_SetWidth(page_, pt(width_mm));
  if (!failed()) HPDF_Page_SetHeight(page_, pt(height_mm));
  static constexpr std::array<const char*, 4> NAMES = {"Times-Roman", "Times-Bold", "Times-Italic", "Courier"};
  // The position in NAMES decides the slot in fonts_, so reordering it changes which face a slot
  // holds. The encoding has to agree with the bytes win_ansi produces in txt.
  for (std::size_t i = 0; i < NAMES.size() && !failed(); ++i) fonts_[i] = HPDF_GetFont(doc_, NAMES[i], "WinAnsiEncoding");
}

PdfDocument::~PdfDocument() {
  if (doc_) HPDF_Free(doc_);
}

void PdfDocument::on_error(HPDF_STATUS error, HPDF_STATUS detail, void* self) {
  auto& doc = *static_cast<PdfDocument*>(self);
  // Later errors are often just results of the first, so that one is kept.
  if (doc.error_) return;
  char text[96];
  std::snprintf(text, sizeof text, "the PDF writer failed (error 0x%04X, detail %u)", static_cast<unsigned>(error),
                static_cast<unsigned>(detail));
  doc.error_ = text;
}

std::expected<std::string, std::string> PdfDocument::bytes() {
  if (!failed()) HPDF_SaveToStream(doc_);
  std::string out;
  if (!failed()) {
    // Puts the reading position back at the start of the saved stream before it is read.
    HPDF_ResetStream(doc_);
    // One read of exactly what the stream holds, so the end of the stream is never reached as an error.
    auto n = static_cast<HPDF_UINT32>(HPDF_GetStreamSize(doc_));
    out.resize(n);
    if (!failed() && n > 0) HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(out.data()), &n);
    // n now holds the count actually read, so a shorter read leaves no zero bytes at the end.
    out.resize(n);
  }
  if (error_) return std::unexpected(*error_);
  return out;
}

void PdfCursor::txt(std::string_view text, Font font, Rgb colour, double size, double x, double at_y) {
  if (doc_.failed()) return;
  const HPDF_Page page = doc_.page();
  HPDF_Page_SetRGBFill(page, channel(colour.r), channel(colour.g), channel(colour.b));
  if (!doc_.failed()) HPDF_Page_BeginText(page);
  if (!doc_.failed()) HPDF_Page_SetFontAndSize(page, doc_.font(font), static_cast<HPDF_REAL>(size));
  // This moves relative to the start of the text object, which is the page origin. Opening a new
  // object for each string is what makes x and at_y absolute.
  if (!doc_.failed()) HPDF_Page_MoveTextPos(page, pt(x), pt(at_y));
  if (!doc_.failed()) HPDF_Page_ShowText(page, win_ansi(text).c_str());
  if (!doc_.failed()) HPDF_Page_EndText(page);
}

// Does not test failed() on entry, so callers must. It has to run before a path is begun, as PDF
// does not allow colour or width changes between building a path and painting it.
void PdfCursor::set_line(Rgb colour, double line_width) {
  const HPDF_Page page = doc_.page();
  HPDF_Page_SetRGBStroke(page, channel(colour.r), channel(colour.g), channel(colour.b));
  if (!doc_.failed()) HPDF_Page_SetLineWidth(page, pt(line_width));
}

void PdfCursor::hline(Rgb colour, double x, double at_y, double length, double line_width) {
  if (doc_.failed()) return;
  const HPDF_Page page = doc_.page();
  set_line(colour, line_width);
  if (!doc_.failed()) HPDF_Page_MoveTo(page, pt(x), pt(at_y));
  if (!doc_.failed()) HPDF_Page_LineTo(page, pt(x + length), pt(at_y));
  if (!doc_.failed()) HPDF_Page_Stroke(page);
}

void PdfCursor::stroke_rect(Rgb colour, double x, double at_y, double width, double height, double line_width) {
  if (doc_.failed()) return;
  const HPDF_Page page = doc_.page();
  set_line(colour, line_width);
  if (!doc_.failed()) HPDF_Page_Rectangle(page, pt(x), pt(at_y), pt(width), pt(height));
  if (!doc_.failed()) HPDF_Page_Stroke(page);
}

// at_y is the lower edge; the rectangle grows upwards from it.
void PdfCursor::fill_rect(Rgb colour, double x, double at_y, double width, double height) {
  if (doc_.failed()) return;
  const HPDF_Page page = doc_.page();
  HPDF_Page_SetRGBFill(page, channel(colour.r), channel(colour.g), channel(colour.b));
  if (!doc_.failed()) HPDF_Page_Rectangle(page, pt(x), pt(at_y), pt(width), pt(height));
  if (!doc_.failed()) HPDF_Page_Fill(page);
}

// y is the top of the box. With y = 100 and h = 10 the box spans 90 to 100, the title sits at
// 97.2, the value at 93.8, and y ends at 87.8. The panel is filled first, as later drawing covers
// earlier.
void PdfCursor::hash_box(std::string_view title, std::string_view value, double h) {
  fill_rect(PANEL, 19.5, y - h, 176.9, h);
  stroke_rect(OUTLINE, 19.5, y - h, 176.9, h, 0.35);
  fill_rect(ACCENT, 19.5, y - h, 2.2, h);
  txt(title, Font::bold, LABEL, 5.2, 23.3, y - 2.8);
  // 70 Courier characters at 6.8 points take about 101 mm, well inside the box, and a 64-digit
  // SHA-256 fits uncut.
  txt(first_chars(value, 70), Font::courier, VALUE, 6.8, 23.3, y - 6.2);
  y -= h + 2.2;
}

void PdfCursor::grid2_mono(std::string_view left_label, std::string_view left_value, std::string_view right_label,
                           std::string_view right_value, double step) {
  txt(left_label, Font::bold, LABEL, 5.6, 19.5, y);
  txt(left_value, Font::roman, VALUE, 7.8, 19.5, y - 3.6);
  txt(right_label, Font::bold, LABEL, 5.6, RIGHT_COLUMN, y);
  // 48 characters at 7 points take about 71 mm, so the value ends near 183 mm, before the boxes'
  // right edge at 196.4.
  txt(first_chars(right_value, 48), Font::courier, VALUE, 7.0, RIGHT_COLUMN, y - 3.6);
  y -= step;
}

// Leaves y unchanged, unlike grid2_mono, so whatever is drawn next at the cursor starts from this
// same row.
void PdfCursor::grid2_plain(std::string_view left_label, std::string_view left_value, std::string_view right_label,
                            std::string_view right_value) {
  txt(left_label, Font::bold, LABEL, 5.6, 19.5, y);
  txt(left_value, Font::roman, VALUE, 7.8, 19.5, y - 3.6);
  txt(right_label, Font::bold, LABEL, 5.6, RIGHT_COLUMN, y);
  txt(right_value, Font::roman, VALUE, 7.8, RIGHT_COLUMN, y - 3.6);
}

}  // namespace zarnu::compliance
