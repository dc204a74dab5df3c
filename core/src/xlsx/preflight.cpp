/*
 * Applies the size limits to a workbook in stages, cheapest first, and words failures for the
 * user. preflight looks at the file and its archive's directory, opened_workbook runs it before
 * any reader is opened, and sheets and checked_workbook both start from opened_workbook.
 * checked_workbook then streams one sheet through SheetBounds, which carries the only state that
 * builds up from cell to cell.
 */
#include "xlsx/preflight.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

#include "files/fd.hpp"
#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "text/propagate.hpp"
#include "xlsx/archive.hpp"
#include "xlsx/limits.hpp"

namespace zarnu::xlsx {
namespace {

// Limit sentences reached while a part is read are already meant for the user.
bool limit_sentence(std::string_view text) {
  return text == EXPANDS_TOO_FAR || text == SHEET_TOO_LARGE;
}

// Limit sentences pass through unchanged; any other reason is put in brackets inside a general
// sentence.
std::string not_opened(const std::string& reason) {
  return limit_sentence(reason) ? reason : "That workbook could not be opened (" + reason + ").";
}

}  // namespace

std::expected<void, std::string> preflight(const std::filesystem::path& path) {
  if (auto ok = files::local_path(path); !ok) return ok;
  files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(files::os_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(files::os_error());
  if (static_cast<std::uint64_t>(info.st_size) > MAX_FILE_BYTES) return std::unexpected(std::string(TOO_LARGE));

  auto archive = Archive::open(path);
  if (!archive) {
    // The entry limits have no meaning for a file that is not a ZIP, so it is left to
    // open_workbook to accept or refuse.
    if (archive.error().not_zip) return {};
    return std::unexpected(not_opened(archive.error().text));
  }
  const std::uint64_t entries = (*archive)->entries();
  if (entries > MAX_ENTRIES) return std::unexpected(std::string(TOO_MANY_ENTRIES));
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    auto size = (*archive)->declared_size(i);
    ZARNU_PROPAGATE(size);
    // The sum stops at the largest value instead of wrapping. With total 10 and a declared size of
    // 2^64 - 5, plain addition would give 5 and slip under the limit.
    total = *size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + *size;
    if (total > MAX_INFLATED_BYTES) return std::unexpected(std::string(EXPANDS_TOO_FAR));
  }
  return {};
}

std::expected<std::unique_ptr<Workbook>, std::string> opened_workbook(const std::filesystem::path& path) {
  ZARNU_PROPAGATE(preflight(path));
  auto workbook = open_workbook(path);
  if (!workbook) return std::unexpected(not_opened(workbook.error()));
  return workbook;
}

std::expected<std::vector<std::string>, std::string> sheets(const std::filesystem::path& path) {
  auto workbook = opened_workbook(path);
  ZARNU_PROPAGATE(workbook);
  auto names = (*workbook)->sheet_names();
  if (!names) return std::unexpected(not_opened(names.error()));
  return names;
}

// The limit counts the spanned rectangle, not the cells present: cells at (0, 0) and (9, 4) span
// 10 by 5, so 50. The bounds are widened before the checks, so they include a refused cell.
std::expected<void, std::string> SheetBounds::add(std::uint64_t row, std::uint64_t column) {
  if (!any_) {
    any_ = true;
    min_row_ = max_row_ = row;
    min_column_ = max_column_ = column;
  } else {
    min_row_ = std::min(min_row_, row);
    max_row_ = std::max(max_row_, row);
    min_column_ = std::min(min_column_, column);
    max_column_ = std::max(max_column_, column);
  }
  // Rows and columns count from zero, so an index equal to the limit is already one too many.
  // Checking this first also keeps the + 1 below from overflowing.
  if (max_row_ >= MAX_ROWS || max_column_ >= MAX_COLUMNS) return std::unexpected(std::string(SHEET_TOO_LARGE));
  const std::uint64_t height = max_row_ - min_row_ + 1;
  const std::uint64_t width = max_column_ - min_column_ + 1;
  std::uint64_t cells = 0;
  if (__builtin_mul_overflow(height, width, &cells) || cells > MAX_CELLS)
    return std::unexpected(std::string(SHEET_TOO_LARGE));
  return {};
}

std::expected<std::unique_ptr<Workbook>, std::string> checked_workbook(const std::filesystem::path& path,
                                                                       std::string_view sheet) {
  auto workbook = opened_workbook(path);
  if (!workbook) return workbook;
  // These bounds serve only this pass and are dropped; the caller gets the workbook, not the cells
  // or their extent.
  SheetBounds bounds;
  auto streamed = (*workbook)->cells(
      sheet, [&](std::uint64_t row, std::uint64_t column, Cell&&) { return bounds.add(row, column); });
  ZARNU_PROPAGATE(streamed);
  return workbook;
}

}  // namespace zarnu::xlsx
