#include <freexl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "text/propagate.hpp"
#include "xlsx/biff_flags.hpp"
#include "xlsx/limits.hpp"
#include "xlsx/package.hpp"
#include "xlsx/workbook.hpp"

// The XLS reader, over FreeXL. FreeXL reads every sheet of the workbook into memory when it opens
// it, so its abbreviated open lists the sheets and their dimensions first, and the full open
// happens only once every sheet is within the sheet limits. FreeXL gives dates and times as text
// of its own; they are given back as the dates and serials the other readers give.
namespace zarnu::xlsx {
namespace {

std::string freexl_sentence(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return "the file could not be found";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "there is not enough memory to read it";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
      return "the file is not an XLS workbook";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
      return "the file could not be read to its end";
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
      return "the storage inside the file is damaged";
    case FREEXL_BIFF_INVALID_BOF:
      return "the workbook inside the file is damaged";
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
      return "the workbook's shared texts are damaged";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "the file holds no workbook";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
    case FREEXL_BIFF_UNSELECTED_SHEET:
      return "a sheet of the workbook could not be found";
    case FREEXL_INVALID_CHARACTER:
      return "a text in the workbook is not valid in its character set";
    case FREEXL_UNSUPPORTED_CHARSET:
      return "the workbook's character set is not supported";
    case FREEXL_ILLEGAL_CELL_ROW_COL:
      return "a cell lies outside its sheet";
    case FREEXL_ILLEGAL_RK_VALUE:
      return "a number in the workbook is not valid";
    case FREEXL_CRAFTED_FILE:
      return "the file is damaged or made to look like a workbook";
    // Only ever met for a handle the reader itself gave back, which a damaged file leaves unusable.
    case FREEXL_NULL_HANDLE:
    case FREEXL_INVALID_HANDLE:
    case FREEXL_NULL_ARGUMENT:
    case FREEXL_INVALID_INFO_ARG:
      return "the workbook inside the file is damaged";
    default:
      return "the XLS reader failed with code " + std::to_string(code);
  }
}

constexpr std::string_view PASSWORD = "the workbook is protected by a password";

struct Handle {
  const void* raw = nullptr;
  ~Handle() {
    if (raw) freexl_close(raw);
  }
};

// "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS" that name a real calendar day, as FreeXL gives a date.
bool calendar_text(std::string_view text) {
  int y = 0;
  unsigned m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  if (text.size() == 10) {
    if (std::sscanf(std::string(text).c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return false;
  } else if (text.size() == 19) {
    if (std::sscanf(std::string(text).c_str(), "%4d-%2u-%2u %2u:%2u:%2u", &y, &m, &d, &hh, &mm, &ss) != 6) return false;
    if (hh > 23 || mm > 59 || ss > 59) return false;
  } else {
    return false;
  }
  using namespace std::chrono;
  return year_month_day(year{y}, month{m}, day{d}).ok();
}

// "HH:MM:SS" as a fraction of a day, or nothing.
std::optional<double> time_of_day(std::string_view text) {
  unsigned hh = 0, mm = 0, ss = 0;
  if (text.size() != 8 || std::sscanf(std::string(text).c_str(), "%2u:%2u:%2u", &hh, &mm, &ss) != 3)
    return std::nullopt;
  if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  return (hh * 3600.0 + mm * 60.0 + ss) / 86400.0;
}

class XlsWorkbook : public Workbook {
 public:
  explicit XlsWorkbook(std::filesystem::path path) : path_(std::move(path)) {}

  std::expected<void, std::string> load() {
    Handle info;
    if (int code = freexl_open_info(path_.c_str(), &info.raw); code != FREEXL_OK)
      return std::unexpected(freexl_sentence(code));
    unsigned int value = 0;
    if (freexl_get_info(info.raw, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK && value == FREEXL_BIFF_OBFUSCATED)
      return std::unexpected(std::string(PASSWORD));
    if (freexl_get_info(info.raw, FREEXL_BIFF_DATEMODE, &value) == FREEXL_OK)
      date1904_ = value == FREEXL_BIFF_DATEMODE_1904;
    unsigned int count = 0;
    if (int code = freexl_get_info(info.raw, FREEXL_BIFF_SHEET_COUNT, &count); code != FREEXL_OK)
      return std::unexpected(freexl_sentence(code));
    for (unsigned int i = 0; i < count; ++i) {
      const char* name = nullptr;
      if (int code = freexl_get_worksheet_name(info.raw, static_cast<unsigned short>(i), &name); code != FREEXL_OK)
        return std::unexpected(freexl_sentence(code));
      names_.emplace_back(name ? name : "");
      // The full open would hold every sheet's declared rectangle, so each must pass the limits.
      if (int code = freexl_select_active_worksheet(info.raw, static_cast<unsigned short>(i)); code != FREEXL_OK)
        return std::unexpected(freexl_sentence(code));
      unsigned int rows = 0;
      unsigned short columns = 0;
      if (int code = freexl_worksheet_dimensions(info.raw, &rows, &columns); code != FREEXL_OK)
        return std::unexpected(freexl_sentence(code));
      if (rows > MAX_ROWS || columns > MAX_COLUMNS ||
          static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns) > MAX_CELLS)
        too_large_ = true;
      sizes_.push_back({rows, columns});
    }
    return {};
  }

  std::expected<std::vector<std::string>, std::string> sheet_names() override { return names_; }
  std::uint64_t bytes_read() const override { return 0; }

  std::expected<void, std::string> cells(std::string_view sheet, const CellSink& sink) override {
    std::size_t at = 0;
    while (at < names_.size() && names_[at] != sheet) ++at;
    if (at == names_.size()) return std::unexpected(no_such_sheet(sheet));
    if (too_large_) return std::unexpected(std::string(SHEET_TOO_LARGE));
    // Without the sheet's own records FreeXL's numbers stand; they are its reading of the cells.
    auto flags = biff_flags(path_, sheet);
    Handle book;
    if (int code = freexl_open(path_.c_str(), &book.raw); code != FREEXL_OK)
      return std::unexpected("That workbook could not be opened (" + freexl_sentence(code) + ").");
    if (int code = freexl_select_active_worksheet(book.raw, static_cast<unsigned short>(at)); code != FREEXL_OK)
      return std::unexpected(freexl_sentence(code));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (int code = freexl_worksheet_dimensions(book.raw, &rows, &columns); code != FREEXL_OK)
      return std::unexpected(freexl_sentence(code));
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue value;
        if (int code = freexl_get_cell_value(book.raw, r, c, &value); code != FREEXL_OK)
          return std::unexpected(freexl_sentence(code));
        Cell cell = convert(value);
        if (flags) {
          if (Cell found = flags->find(r, c); !std::holds_alternative<Empty>(found)) cell = found;
        }
        if (std::holds_alternative<Empty>(cell)) continue;
        if (auto ok = sink(r, c, std::move(cell)); !ok) return ok;
      }
    }
    return {};
  }

 private:
  Cell convert(const FreeXL_CellValue& value) const {
    switch (value.type) {
      case FREEXL_CELL_INT:
        return static_cast<std::int64_t>(value.value.int_value);
      case FREEXL_CELL_DOUBLE:
        return number_cell(value.value.double_value);
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
        return Text{value.value.text_value ? value.value.text_value : ""};
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME: {
        std::string text = value.value.text_value ? value.value.text_value : "";
        // A day FreeXL counts that the calendar has not (29 February 1900) stays text.
        if (!calendar_text(text)) return Text{std::move(text)};
        return IsoDateTime{std::move(text)};
      }
      case FREEXL_CELL_TIME: {
        std::string text = value.value.text_value ? value.value.text_value : "";
        // A time alone is a serial below one day, as the other readers give it.
        if (auto days = time_of_day(text)) return Serial{*days, date1904_};
        return Text{std::move(text)};
      }
      default:
        return Empty{};
    }
  }

  const std::filesystem::path path_;
  std::vector<std::string> names_;
  std::vector<std::pair<unsigned int, unsigned short>> sizes_;
  bool date1904_ = false, too_large_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xls(const std::filesystem::path& path) {
  // FreeXL answers a short file of another kind with a read error; the signature tells first.
  char signature[8] = {};
  std::ifstream(path, std::ios::binary).read(signature, sizeof signature);
  if (std::memcmp(signature, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
    return std::unexpected(freexl_sentence(FREEXL_INVALID_CFBF_HEADER));
  auto workbook = std::make_unique<XlsWorkbook>(path);
  ZARNU_PROPAGATE(workbook->load());
  return workbook;
}

}  // namespace zarnu::xlsx
