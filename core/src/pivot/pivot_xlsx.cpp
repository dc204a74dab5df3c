// The workbook form of a pivot. The library streams rows to its temporary files (constant memory), so the
// sheet is never held whole; it has no fitting of widths, which are measured here from the texts written.
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "files/scratch_folder.hpp"
#include "outputs/export_output.hpp"
#include "pivot/pivot_files.hpp"

namespace zarnu::pivot {
namespace {

constexpr const char* TOTAL = "Total";
// Column widths in characters: the usual default of a spreadsheet, and the widest it accepts.
constexpr double NARROWEST = 8.43, WIDEST = 255;

Failure failed(std::string text) {
  return other_failure(std::move(text));
}

struct WorkbookFree {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookFree>;

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx: "é" is two
// bytes but counts as one.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t number_width(const std::optional<double>& value) {
  return value ? number_text(*value).size() : 0;
}

// Each column's width from its longest text: the labels, and the numbers as a spreadsheet shows them in full.
std::vector<double> widths(const SparsePivot& p, std::string_view corner) {
  // Slot 0 is for the row labels, slot c + 1 for column c and the last one for the totals, the
  // same layout as the sheet's columns.
  std::vector<std::size_t> most(p.cols.size() + 2, 0);
  most[0] = std::max(characters(corner), characters(TOTAL));
  for (const std::string& r : p.rows) most[0] = std::max(most[0], characters(r));
  for (std::size_t c = 0; c < p.cols.size(); ++c)
    most[c + 1] = std::max(characters(p.cols[c]), number_width(p.col_totals[c]));
  for (const Cell& cell : p.cells) most[cell.col + 1] = std::max(most[cell.col + 1], number_width(cell.value));
  std::size_t& total = most.back();
  total = std::max(characters(TOTAL), number_width(p.grand));
  for (const auto& v : p.row_totals) total = std::max(total, number_width(v));
  std::vector<double> out;
  // Two characters of room are added before clamping: a longest text of 5 gives 7, raised to 8.43;
  // 20 gives 22; 300 is cut to 255.
  for (std::size_t m : most) out.push_back(std::clamp(static_cast<double>(m) + 2, NARROWEST, WIDEST));
  return out;
}

}  // namespace

std::expected<void, Failure> pivot_xlsx(const SparsePivot& p, std::string_view corner,
                                        const std::filesystem::path& destination, const Env& env,
                                        const std::atomic<bool>& cancel) {
  // Declared before the workbook, so that on every return the workbook is freed first and its
  // temporary folder goes after it.
  auto scratch = files::ScratchFolder::make(env, "pivot");
  if (!scratch) return std::unexpected(failed(scratch.error()));
  auto out = outputs::ExportOutput::for_export(destination, true);
  if (!out) return std::unexpected(failed(out.error()));

  // The options hold a bare pointer into this string, so it needs a name and must live through the
  // call that starts the workbook.
  const std::string tmpdir = scratch->path().string();
  lxw_workbook_options options{};
  // In this mode a row is flushed once a later one begins, so the sheet must be written from top
  // to bottom, with the Total row last.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(tmpdir.c_str());
  options.use_zip64 = LXW_TRUE;
  Workbook workbook(workbook_new_opt(out->write_path().c_str(), &options));
  if (!workbook) return std::unexpected(failed("Could not start the workbook"));
  lxw_format* bold = workbook_add_format(workbook.get());
  format_set_bold(bold);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
  if (!sheet) return std::unexpected(failed("Could not add the sheet"));

  const auto total_col = static_cast<lxw_col_t>(p.cols.size() + 1);
  const std::vector<double> width = widths(p, corner);
  for (std::size_t c = 0; c < width.size(); ++c)
    worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width[c], nullptr);
  worksheet_freeze_panes(sheet, 1, 1);

  // The first error sticks: the two writers below do nothing after it, so it needs testing only
  // once, after the Total row. An absent value writes no cell at all.
  lxw_error error = LXW_NO_ERROR;
  const auto text = [&](lxw_row_t row, lxw_col_t col, std::string_view value, lxw_format* format) {
    // Copied into a string because the library reads up to a terminating zero, which a view need
    // not have.
    if (error == LXW_NO_ERROR) error = worksheet_write_string(sheet, row, col, std::string(value).c_str(), format);
  };
  const auto number = [&](lxw_row_t row, lxw_col_t col, const std::optional<double>& value, lxw_format* format) {
    if (value && error == LXW_NO_ERROR) error = worksheet_write_number(sheet, row, col, *value, format);
  };

  text(0, 0, corner, bold);
  for (std::size_t c = 0; c < p.cols.size(); ++c) text(0, static_cast<lxw_col_t>(c + 1), p.cols[c], bold);
  text(0, total_col, TOTAL, bold);
  // Runs on across all rows and is not reset, which relies on the cells being sorted by row. A
  // cell in column 0 lands in sheet column 1, beside the label.
  std::size_t next = 0;
  for (std::size_t r = 0; r < p.rows.size() && error == LXW_NO_ERROR; ++r) {
    // Returning here frees the workbook without packing it and leaves the output uncommitted.
    if (cancel.load()) return std::unexpected(cancelled_failure());
    const auto row = static_cast<lxw_row_t>(r + 1);
    text(row, 0, p.rows[r], nullptr);
    for (; next < p.cells.size() && p.cells[next].row == r; ++next)
      number(row, static_cast<lxw_col_t>(p.cells[next].col + 1), p.cells[next].value, nullptr);
    number(row, total_col, p.row_totals[r], bold);
  }
  const auto last = static_cast<lxw_row_t>(p.rows.size() + 1);
  text(last, 0, TOTAL, bold);
  for (std::size_t c = 0; c < p.cols.size(); ++c) number(last, static_cast<lxw_col_t>(c + 1), p.col_totals[c], bold);
  number(last, total_col, p.grand, bold);
  if (error != LXW_NO_ERROR) return std::unexpected(failed(lxw_strerror(error)));

  // Packing cannot be interrupted: a cancel that came with the last rows is honoured before it starts.
  if (cancel.load()) return std::unexpected(cancelled_failure());
  // The library frees the workbook on closing, also when closing fails, so ownership is released
  // first; otherwise it would be freed twice.
  if (const lxw_error closed = workbook_close(workbook.release()); closed != LXW_NO_ERROR)
    return std::unexpected(failed(lxw_strerror(closed)));
  if (cancel.load()) return std::unexpected(cancelled_failure());
  if (auto ok = std::move(*out).commit(); !ok) return std::unexpected(failed(ok.error()));
  return {};
}

}  // namespace zarnu::pivot
