/*
 * Reads an XLSB workbook by splitting each part into typed records and turning the wanted ones
 * into sheet names, shared texts, date styles and cells. Bytes inflated by the archive go through
 * RecordSplitter, which hands each whole record to a callback that decodes its body with Fields.
 * Opening a file runs load, which learns only the sheets and where their parts are. The first call
 * of cells also loads the shared texts and styles, since cells refer to both by index. Cells then
 * reach the caller's sink one at a time, and the first error stops the read.
 */
#include <cstring>
#include <optional>

#include "text/propagate.hpp"
#include "text/utf8.hpp"
#include "xlsx/archive.hpp"
#include "xlsx/number_format.hpp"
#include "xlsx/package.hpp"
#include "xlsx/workbook.hpp"

// The XLSB reader: the workbook's parts are streams of binary records, each a type and a length
// of variable size followed by that many bytes. The record stream of a sheet is read as it is
// inflated; every length and every field is checked against its record and its part.
namespace zarnu::xlsx {
namespace {

// Values are the decoded type numbers, with the continuation bits already taken out by varint. The
// cell and formula types from CELL_BLANK to FORMULA_ERROR run without a gap, and the filter in
// cells relies on that range.
enum Record : std::uint32_t {
  ROW_HEADER = 0x0000,
  CELL_BLANK = 0x0001,
  CELL_RK = 0x0002,
  CELL_ERROR = 0x0003,
  CELL_BOOL = 0x0004,
  CELL_REAL = 0x0005,
  CELL_STRING = 0x0006,
  CELL_SHARED = 0x0007,
  FORMULA_STRING = 0x0008,
  FORMULA_NUMBER = 0x0009,
  FORMULA_BOOL = 0x000A,
  FORMULA_ERROR = 0x000B,
  SHARED_ITEM = 0x0013,
  FORMAT = 0x002C,
  CELL_FORMAT = 0x002F,
  CELL_RICH_STRING = 0x003E,
  WORKBOOK_PROPERTIES = 0x0099,
  BUNDLED_SHEET = 0x009C,
  BEGIN_CELL_FORMATS = 0x0269,
  END_CELL_FORMATS = 0x026A,
};

// Reads the fields of one record; a field past its end marks the record as cut.
class Fields {
 public:
  // Only views the bytes, so the record body must outlive this object.
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  // Failure is sticky: after one cut field the later reads give 0 or empty text, so a caller can
  // read several fields and ask once at the end.
  bool ok() const { return ok_; }

  std::uint32_t u8() { return static_cast<std::uint32_t>(take(1)); }
  std::uint32_t u16() { return static_cast<std::uint32_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  double f64() {
    // The integer is put together byte by byte with the lowest first, so copying its bits gives
    // the right double whatever the byte order of the machine.
    const std::uint64_t bits = take(8);
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
  }
  // A count of UTF-16 code units and the units, given as UTF-8. A count of all ones is the
  // nullable string's null, given as empty.
  std::string wide() {
    const std::uint32_t count = u32();
    if (!ok_ || count == 0xFFFFFFFFu) return {};
    // Dividing what is left, rather than doubling count, keeps a huge count from wrapping around.
    // With 10 bytes left, a count of 5 passes and 6 marks the record as cut, before anything is
    // reserved.
    if (count > (bytes_.size() - at_) / 2) {
      ok_ = false;
      return {};
    }
    std::string out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t unit = unit_at(at_ + 2 * i);
      // A high surrogate is joined with the next unit only if that is a low one: D83D DE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i skips the low half.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
        const std::uint32_t low = unit_at(at_ + 2 * (i + 1));
        if (low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      // A surrogate left without its partner has no valid UTF-8 form, so it becomes the
      // replacement character. The unit after it is still read on its own.
      if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
      text::append_utf8(out, unit);
    }
    at_ += 2 * static_cast<std::size_t>(count);
    return out;
  }

 private:
  // Reads n bytes, at most 8, lowest first. at_ never passes the size of the record, so the
  // subtraction cannot wrap.
  std::uint64_t take(std::size_t n) {
    if (!ok_ || bytes_.size() - at_ < n) {
      ok_ = false;
      return 0;
    }
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < n; ++i)
      out |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
    at_ += n;
    return out;
  }
  // Does no check of its own; wide has already made sure that all count units lie within the
  // record.
  std::uint32_t unit_at(std::size_t at) const {
    return static_cast<unsigned char>(bytes_[at]) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at + 1])) << 8;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

using RecordSink = std::function<std::expected<void, std::string>(std::uint32_t type, std::string_view body)>;

// Splits a part's bytes, as they arrive in pieces, into records. What is left over at the end
// is a record cut short.
class RecordSplitter {
 public:
  // Keeps a reference to the sink, which must outlive the splitter.
  RecordSplitter(std::string part, const RecordSink& sink) : part_(std::move(part)), sink_(sink) {}

  std::expected<void, std::string> feed(std::string_view piece) {
    // With nothing left over, records are split straight from the piece and only the unfinished
    // tail is copied.
    if (pending_.empty()) {
      auto used = split(piece);
      ZARNU_PROPAGATE(used);
      pending_.assign(piece.substr(*used));
      return {};
    }
    // The leftover starts at a record's first byte, so once the piece is joined to it, splitting
    // can start from the front again.
    pending_.append(piece);
    auto used = split(pending_);
    ZARNU_PROPAGATE(used);
    // Erased only after split returns, because the bodies given to the sink are views into
    // pending_. A sink must copy whatever it keeps.
    pending_.erase(0, *used);
    return {};
  }

  std::expected<void, std::string> finish() const {
    if (!pending_.empty()) return std::unexpected(cut());
    return {};
  }

 private:
  std::string cut() const { return "a record of the part " + part_ + " is cut short"; }

  // Hands on every whole record at the front of bytes; gives how many bytes they took.
  std::expected<std::size_t, std::string> split(std::string_view bytes) {
    // Moves only past whole records. When a header or body is incomplete it still points at the
    // record's first byte, and the header is read again with the next piece.
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t next = at;
      std::uint32_t type = 0, size = 0;
      if (!varint(bytes, next, 2, type) || !varint(bytes, next, 4, size)) {
        // Tells a malformed number from one that merely needs more bytes; only the latter may wait
        // for the next piece.
        if (bad_) return std::unexpected("a record of the part " + part_ + " has a length that is not valid");
        break;
      }
      // A record with an empty body at the very end of the bytes still passes, as 0 < 0 is false.
      if (bytes.size() - next < size) break;
      ZARNU_PROPAGATE(sink_(type, bytes.substr(next, size)));
      at = next + size;
    }
    return at;
  }

  // A number of at most `most` bytes of seven bits each, the high bit telling that another
  // follows. False when the bytes end first, or (setting bad_) when it runs past `most`.
  bool varint(std::string_view bytes, std::size_t& at, int most, std::uint32_t& out) {
    // The lowest seven bits come first: the bytes 0x9C 0x01 give 0x1C | (1 << 7) = 0x9C, the type
    // BUNDLED_SHEET. Four bytes hold 28 bits, so a size stays below 2^28.
    out = 0;
    for (int i = 0; i < most; ++i) {
      if (at >= bytes.size()) return false;
      const auto byte = static_cast<unsigned char>(bytes[at++]);
      out |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
      if (!(byte & 0x80)) return true;
    }
    bad_ = true;
    return false;
  }

  const std::string part_;
  const RecordSink& sink_;
  std::string pending_;
  bool bad_ = false;
};

std::expected<void, std::string> read_records(Archive& archive, const std::string& part, const RecordSink& sink) {
  RecordSplitter splitter(part, sink);
  auto read = archive.read(part, [&](std::string_view piece) { return splitter.feed(piece); });
  // A failed read returns before finish, so that its own error is not replaced by one about a cut
  // record.
  if (!read) return read;
  return splitter.finish();
}

// The same sentence as the splitter's, for a record that is whole by its length but too short for
// its fields.
std::string cut(std::string_view part) {
  return "a record of the part " + std::string(part) + " is cut short";
}

// An RK number: thirty bits of either a whole number or the top of a double, perhaps a hundredth.
Cell rk_number(std::uint32_t rk) {
  // Bit 0 asks for a division by 100 and bit 1 marks a whole number. 49383 is 12345 << 2 | 3, so
  // it gives 123.45.
  const bool hundredth = rk & 1;
  if (rk & 2) {
    // The signed shift keeps the sign: 0xFFFFFFFE gives -1.
    const std::int64_t whole = static_cast<std::int32_t>(rk) >> 2;
    if (!hundredth) return whole;
    return number_cell(static_cast<double>(whole) / 100.0);
  }
  // The two flag bits are cleared and the rest becomes the upper half of the double, the lower
  // half being zero: 0x3FF00000 gives 1.0, and 0x3FF00001 gives 0.01.
  const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return number_cell(hundredth ? value / 100.0 : value);
}

class XlsbWorkbook : public Workbook {
 public:
  explicit XlsbWorkbook(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

  // Must succeed before the other methods are of use, as it fills the names and parts they work
  // from.
  std::expected<void, std::string> load() {
    auto main = main_part(*archive_, "xl/workbook.bin");
    ZARNU_PROPAGATE(main);
    const std::string workbook = *main;
    // A main part without the .bin ending is reported as missing even when the archive holds it.
    if (!ends_with(workbook, ".bin") || !archive_->has(workbook))
      return std::unexpected("the part " + workbook + " is missing");
    std::vector<std::pair<std::string, std::string>> sheets;  // name, relation id
    auto read = read_records(*archive_, workbook,
                             [&](std::uint32_t type, std::string_view body) -> std::expected<void, std::string> {
                               Fields fields(body);
                               if (type == WORKBOOK_PROPERTIES) {
                                 date1904_ = fields.u32() & 1;
                               } else if (type == BUNDLED_SHEET) {
                                 // Fields can only be read in order, so unneeded ones are still
                                 // read to get past them.
                                 fields.u32();  // visibility
                                 fields.u32();  // tab id
                                 // The record holds the id before the name, while the pair keeps
                                 // the name first.
                                 std::string id = fields.wide();
                                 std::string name = fields.wide();
                                 if (fields.ok()) sheets.emplace_back(std::move(name), std::move(id));
                               } else {
                                 return {};
                               }
                               if (!fields.ok()) return std::unexpected(cut(workbook));
                               return {};
                             });
    if (!read) return read;
    auto parts = workbook_parts(*archive_, workbook, sheets);
    ZARNU_PROPAGATE(parts);
    names_ = std::move(parts->names);
    parts_ = std::move(parts->sheets);
    shared_part_ = std::move(parts->shared);
    styles_part_ = std::move(parts->styles);
    return {};
  }

  std::expected<std::vector<std::string>, std::string> sheet_names() override { return names_; }
  std::uint64_t bytes_read() const override { return archive_->inflated(); }

  std::expected<void, std::string> cells(std::string_view sheet, const CellSink& sink) override {
    std::size_t at = 0;
    while (at < names_.size() && names_[at] != sheet) ++at;
    if (at == names_.size()) return std::unexpected(no_such_sheet(sheet));
    // Comes before the check of the sheet's part, so a failure in the shared texts or styles is
    // reported first.
    if (auto ok = load_shared(); !ok) return ok;
    const std::string part = parts_[at];
    if (part.empty() || !archive_->has(part))
      return std::unexpected("the part of the sheet \"" + std::string(sheet) + "\" is missing");
    // Cell records carry only their column; the row comes from the last ROW_HEADER and is kept
    // here between records.
    std::uint64_t row = 0;
    bool ordered = false;
    std::uint64_t last_row = 0, last_column = 0;
    return read_records(*archive_, part,
                        [&](std::uint32_t type, std::string_view body) -> std::expected<void, std::string> {
                          Fields fields(body);
                          if (type == ROW_HEADER) {
                            row = fields.u32();
                            if (!fields.ok()) return std::unexpected(cut(part));
                            return {};
                          }
                          if (type > FORMULA_ERROR && type != CELL_RICH_STRING) return {};
                          if (type < CELL_BLANK) return {};
                          const std::uint64_t column = fields.u32();
                          // The style index is the low 24 bits; the upper byte is dropped, so
                          // 0x01000005 means style 5.
                          const std::uint32_t style = fields.u32() & 0xFFFFFF;
                          Cell cell = Empty{};
                          switch (type) {
                            case CELL_BLANK:
                              break;
                            case CELL_RK:
                              cell = dated(rk_number(fields.u32()), style);
                              break;
                            case CELL_ERROR:
                            case FORMULA_ERROR:
                              cell = error_of_code(fields.u8());
                              break;
                            case CELL_BOOL:
                            case FORMULA_BOOL:
                              cell = fields.u8() != 0;
                              break;
                            case CELL_REAL:
                            case FORMULA_NUMBER:
                              cell = dated(number_cell(fields.f64()), style);
                              break;
                            case CELL_STRING:
                            case FORMULA_STRING:
                              cell = Text{fields.wide()};
                              break;
                            case CELL_RICH_STRING:
                              fields.u8();  // flags: the runs after the text are only formatting
                              cell = Text{fields.wide()};
                              break;
                            case CELL_SHARED: {
                              const std::uint32_t index = fields.u32();
                              // A cut record reads as index 0, so ok is asked first; otherwise it
                              // could be reported as a missing text instead of a cut record.
                              if (fields.ok() && index >= strings_.size())
                                return std::unexpected("a shared text is missing (" + std::to_string(index) + ")");
                              if (fields.ok()) cell = Text{strings_[index]};
                              break;
                            }
                          }
                          // One check serves every cell type and stands before the sink, so no
                          // value made from a cut field is passed on.
                          if (!fields.ok()) return std::unexpected(cut(part));
                          // Positions must strictly grow. After row 3, column 5, another cell at
                          // column 5 or a cell in row 2 is refused, while row 4, column 0 is fine.
                          // The first cell has nothing to be compared with.
                          if (ordered && (row < last_row || (row == last_row && column <= last_column)))
                            return std::unexpected(std::string("the cells of the sheet are out of order"));
                          ordered = true;
                          last_row = row;
                          last_column = column;
                          return sink(row, column, std::move(cell));
                        });
  }

 private:
  // Turns a number into a date serial if its style shows dates. A style index beyond the list
  // leaves the number as it is. The cell must hold an integer or a double, since std::get throws
  // on anything else.
  Cell dated(Cell number, std::uint32_t style) const {
    if (style >= date_styles_.size() || !date_styles_[style]) return number;
    const double days = std::holds_alternative<std::int64_t>(number)
                            ? static_cast<double>(std::get<std::int64_t>(number))
                            : std::get<double>(number);
    return Serial{days, date1904_};
  }

  std::expected<void, std::string> load_shared() {
    // Set only once both parts are read, so later sheets reuse the texts and styles.
    if (shared_loaded_) return {};
    // A workbook without this part is accepted; strings_ then stays empty, and any cell that
    // refers to a shared text fails.
    if (!shared_part_.empty() && archive_->has(shared_part_)) {
      auto read = read_records(*archive_, shared_part_,
                               [&](std::uint32_t type, std::string_view body) -> std::expected<void, std::string> {
                                 if (type != SHARED_ITEM) return {};
                                 Fields fields(body);
                                 fields.u8();  // flags: rich-text runs and phonetic text follow the text
                                 std::string text = fields.wide();
                                 if (!fields.ok()) return std::unexpected(cut(shared_part_));
                                 // Order matters: a cell's index is the position of its item in
                                 // the part.
                                 strings_.push_back(std::move(text));
                                 return {};
                               });
      if (!read) return read;
    }
    // Without styles date_styles_ stays empty and dated leaves every number plain.
    if (!styles_part_.empty() && archive_->has(styles_part_)) {
      std::map<std::uint32_t, bool> custom;
      std::vector<std::uint32_t> formats;
      // Only CELL_FORMAT records between the begin and end markers count. Taking in others would
      // shift the positions that cells use as style indexes.
      bool in_cell_formats = false;
      auto read = read_records(*archive_, styles_part_,
                               [&](std::uint32_t type, std::string_view body) -> std::expected<void, std::string> {
                                 Fields fields(body);
                                 if (type == FORMAT) {
                                   const std::uint32_t id = fields.u16();
                                   const std::string code = fields.wide();
                                   custom[id] = date_format_code(code);
                                 } else if (type == BEGIN_CELL_FORMATS) {
                                   in_cell_formats = true;
                                 } else if (type == END_CELL_FORMATS) {
                                   in_cell_formats = false;
                                 } else if (type == CELL_FORMAT && in_cell_formats) {
                                   fields.u16();  // parent
                                   formats.push_back(fields.u16());
                                 }
                                 if (!fields.ok()) return std::unexpected(cut(styles_part_));
                                 return {};
                               });
      if (!read) return read;
      // Done after the whole part is read, so it does not matter whether a FORMAT record came
      // before or after its use. A format defined in the file wins over the built-in one of the
      // same id.
      for (std::uint32_t id : formats) {
        auto found = custom.find(id);
        date_styles_.push_back(found != custom.end() ? found->second : builtin_date_format(id));
      }
    }
    shared_loaded_ = true;
    return {};
  }

  std::unique_ptr<Archive> archive_;
  // Indexed alike: parts_[i] is the part of the sheet names_[i].
  std::vector<std::string> names_, parts_;
  std::string shared_part_, styles_part_;
  bool date1904_ = false, shared_loaded_ = false;
  std::vector<std::string> strings_;
  // One entry for each cell format, in file order, true where it shows a date.
  std::vector<bool> date_styles_;
};

}  // namespace

// Gives a workbook only once load has succeeded; on failure the workbook and the archive it owns
// are released. No sheet's cells are read here, so an error in them shows up later, from cells.
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsb(const std::filesystem::path& path) {
  auto archive = Archive::open(path);
  if (!archive) return std::unexpected(archive.error().text);
  auto workbook = std::make_unique<XlsbWorkbook>(std::move(*archive));
  ZARNU_PROPAGATE(workbook->load());
  return workbook;
}

}  // namespace zarnu::xlsx
