#include <charconv>
#include <optional>

#include "text/propagate.hpp"
#include "xlsx/archive.hpp"
#include "xlsx/package.hpp"
#include "xlsx/preflight.hpp"
#include "xlsx/workbook.hpp"
#include "xlsx/xml.hpp"

// The ODS reader: content.xml streamed through expat straight from the inflating entry. Repeated
// rows and cells count as the cells they stand for, but only cells that hold a value are given,
// so the empty rows and cells a writer repeats to pad a sheet are never expanded.
namespace zarnu::xlsx {
namespace {

constexpr std::string_view CONTENT = "content.xml";
constexpr std::string_view MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";
// Set by a handler that has all it needs, to stop the parse early.
constexpr std::string_view DONE = "\x01done";
// Four bytes for each of the 32,767 characters a sheet cell holds.
constexpr std::size_t MAX_SPACED = 4 * 32767;

std::string_view prefix(const XML_Char* name) {
  std::string_view full(name);
  const std::size_t colon = full.find(':');
  return colon == std::string_view::npos ? std::string_view() : full.substr(0, colon);
}

std::uint64_t repeat_count(const XML_Char** attributes, std::string_view name) {
  const char* text = attribute(attributes, name);
  if (!text) return 1;
  std::uint64_t count = 0;
  auto done = std::from_chars(text, text + std::char_traits<char>::length(text), count);
  return done.ec == std::errc() && count > 0 ? count : 1;
}

// The sheet names: the tables directly inside the spreadsheet body.
struct NamesHandler : XmlHandler {
  std::vector<std::string> names;
  int depth = 0;
  void start(std::string_view name, const XML_Char** attributes) override {
    if (name == "table" && depth++ == 0) {
      const char* sheet = attribute(attributes, "name");
      names.emplace_back(sheet ? sheet : "");
    }
  }
  void end(std::string_view name) override {
    if (name == "table") --depth;
  }
};

// A manifest that lists encryption data belongs to a workbook saved with a password.
struct ManifestHandler : XmlHandler {
  bool encrypted = false;
  void start(std::string_view name, const XML_Char**) override {
    if (name == "encryption-data") encrypted = true;
  }
  void end(std::string_view) override {}
};

// Streams the cells of the named table.
class TableHandler : public XmlHandler {
 public:
  TableHandler(std::string_view sheet, const CellSink& sink) : sheet_(sheet), sink_(sink) {}
  bool found() const { return found_; }

  void start(std::string_view name, const XML_Char** attributes) override {
    if (!in_table_) {
      if (name == "table" && table_depth_++ == 0) {
        const char* table = attribute(attributes, "name");
        if (table && sheet_ == table) in_table_ = found_ = true;
      }
      return;
    }
    if (skip_ > 0) {
      ++skip_;
      return;
    }
    if (in_cell_) return cell_child(name, attributes);
    if (name == "table-row") {
      row_repeat_ = repeat_count(attributes, "number-rows-repeated");
      column_ = 0;
      row_cells_.clear();
    } else if (name == "table-cell" || name == "covered-table-cell") {
      start_cell(attributes);
    } else if (name == "table") {
      // A table inside the table is no part of its cells.
      skip_ = 1;
    }
  }

  void end(std::string_view name) override {
    if (!in_table_) {
      if (name == "table") --table_depth_;
      return;
    }
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (in_cell_) {
      if (cell_depth_ > 0) {
        if (--cell_depth_ == 0) in_paragraph_ = false;
        return;
      }
      if (name == "table-cell" || name == "covered-table-cell") end_cell();
      return;
    }
    if (name == "table-row") {
      end_row();
    } else if (name == "table") {
      in_table_ = false;
      --table_depth_;
      if (failure.empty()) failure = DONE;
    }
  }

  void text(std::string_view s) override {
    if (in_paragraph_ && skip_ == 0) paragraph_.append(s);
  }

 private:
  struct Repeated {
    std::uint64_t column, count;
    Cell value;
  };

  void fail(std::string text) {
    if (failure.empty()) failure = std::move(text);
  }

  void start_cell(const XML_Char** attributes) {
    in_cell_ = true;
    cell_depth_ = 0;
    column_repeat_ = repeat_count(attributes, "number-columns-repeated");
    paragraphs_ = 0;
    paragraph_.clear();
    type_.clear();
    calc_type_.clear();
    value_.reset();
    for (int i = 0; attributes[i]; i += 2) {
      std::string_view full(attributes[i]);
      const std::size_t colon = full.find(':');
      const std::string_view local = colon == std::string_view::npos ? full : full.substr(colon + 1);
      if (local == "value-type") {
        (prefix(attributes[i]) == "calcext" ? calc_type_ : type_) = attributes[i + 1];
      }
    }
    const char* value = nullptr;
    if (type_ == "float" || type_ == "percentage" || type_ == "currency")
      value = attribute(attributes, "value");
    else if (type_ == "date")
      value = attribute(attributes, "date-value");
    else if (type_ == "time")
      value = attribute(attributes, "time-value");
    else if (type_ == "boolean")
      value = attribute(attributes, "boolean-value");
    else if (type_ == "string")
      value = attribute(attributes, "string-value");
    if (value) value_ = value;
  }

  // Inside a cell only its paragraphs hold its text: spans, links, spaces, tabs and line breaks
  // within them; notes and annotations are not the cell's value.
  void cell_child(std::string_view name, const XML_Char** attributes) {
    if (cell_depth_ == 0) {
      if (name == "p" || name == "h") {
        if (paragraphs_++ > 0) paragraph_ += '\n';
        in_paragraph_ = true;
        cell_depth_ = 1;
      } else {
        skip_ = 1;
      }
      return;
    }
    if (name == "note" || name == "annotation" || name == "frame") {
      skip_ = 1;
      return;
    }
    ++cell_depth_;
    if (name == "tab") {
      paragraph_ += '\t';
    } else if (name == "line-break") {
      paragraph_ += '\n';
    } else if (name == "s") {
      // Space counts never take a cell's text past what a cell may hold: a few bytes of them
      // must not expand to gigabytes.
      const std::size_t room = paragraph_.size() < MAX_SPACED ? MAX_SPACED - paragraph_.size() : 0;
      paragraph_.append(std::min<std::uint64_t>(repeat_count(attributes, "c"), room), ' ');
    }
  }

  void end_cell() {
    in_cell_ = false;
    auto cell = value();
    if (!cell) return fail(cell.error());
    if (!std::holds_alternative<Empty>(*cell)) row_cells_.push_back({column_, column_repeat_, std::move(*cell)});
    column_ = column_repeat_ > UINT64_MAX - column_ ? UINT64_MAX : column_ + column_repeat_;
  }

  std::expected<Cell, std::string> value() const {
    if (calc_type_ == "error") {
      if (auto error = error_of(paragraph_)) return *error;
    }
    if (type_.empty() || type_ == "void") return paragraph_.empty() ? Cell(Empty{}) : Cell(Text{paragraph_});
    if (type_ == "string") return Text{value_ ? *value_ : paragraph_};
    if (!value_) return Empty{};
    const std::string& v = *value_;
    if (type_ == "float" || type_ == "percentage" || type_ == "currency") {
      const char* first = v.data();
      const char* last = first + v.size();
      if (v.find_first_not_of("-0123456789") == std::string::npos) {
        std::int64_t whole = 0;
        auto done = std::from_chars(first, last, whole);
        if (done.ec == std::errc() && done.ptr == last) return whole;
      }
      double number = 0;
      auto done = std::from_chars(first, last, number);
      if (done.ec != std::errc() || done.ptr != last) return std::unexpected("a number cell holds " + v);
      return number;
    }
    if (type_ == "date") return IsoDateTime{v};
    if (type_ == "time") return IsoDuration{v};
    if (type_ == "boolean") {
      if (v == "true" || v == "1") return true;
      if (v == "false" || v == "0") return false;
      return std::unexpected("a true-or-false cell holds " + v);
    }
    return std::unexpected("a cell has the unknown value type " + type_);
  }

  void end_row() {
    if (!failure.empty()) return;
    // The corners of each repeated block show what the block would span, so a repeat count that
    // claims far more than the limits is refused before one of its cells is given.
    for (const auto& cell : row_cells_) {
      auto first = bounds_.add(row_, cell.column);
      if (first) first = bounds_.add(last_of(row_, row_repeat_), last_of(cell.column, cell.count));
      if (!first) return fail(first.error());
    }
    for (std::uint64_t r = 0; r < row_repeat_ && !row_cells_.empty(); ++r) {
      for (const auto& cell : row_cells_) {
        for (std::uint64_t c = 0; c < cell.count; ++c) {
          Cell copy = cell.value;
          if (auto ok = sink_(row_ + r, cell.column + c, std::move(copy)); !ok) return fail(ok.error());
        }
      }
    }
    row_ = row_repeat_ > UINT64_MAX - row_ ? UINT64_MAX : row_ + row_repeat_;
  }

  static std::uint64_t last_of(std::uint64_t first, std::uint64_t count) {
    return count - 1 > UINT64_MAX - first ? UINT64_MAX : first + count - 1;
  }

  const std::string_view sheet_;
  const CellSink& sink_;
  SheetBounds bounds_;
  bool in_table_ = false, found_ = false, in_cell_ = false, in_paragraph_ = false;
  int table_depth_ = 0, skip_ = 0, cell_depth_ = 0, paragraphs_ = 0;
  std::uint64_t row_ = 0, row_repeat_ = 1, column_ = 0, column_repeat_ = 1;
  std::string type_, calc_type_, paragraph_;
  std::optional<std::string> value_;
  std::vector<Repeated> row_cells_;
};

class OdsWorkbook : public Workbook {
 public:
  explicit OdsWorkbook(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

  std::expected<void, std::string> load() {
    if (archive_->has("mimetype")) {
      auto type = archive_->read_all("mimetype");
      ZARNU_PROPAGATE(type);
      while (!type->empty() && (type->back() == '\n' || type->back() == '\r' || type->back() == ' ')) type->pop_back();
      if (*type != MIMETYPE) return std::unexpected(std::string("the file is not an OpenDocument spreadsheet"));
    }
    if (archive_->has("META-INF/manifest.xml")) {
      auto manifest = archive_->read_all("META-INF/manifest.xml");
      ZARNU_PROPAGATE(manifest);
      ManifestHandler handler;
      if (auto ok = parse_xml(*manifest, handler); !ok) return ok;
      if (handler.encrypted) return std::unexpected(std::string("the workbook is protected by a password"));
    }
    if (!archive_->has(CONTENT)) return std::unexpected("the part " + std::string(CONTENT) + " is missing");
    return {};
  }

  std::expected<std::vector<std::string>, std::string> sheet_names() override {
    if (!names_) {
      NamesHandler handler;
      ZARNU_PROPAGATE(parse(handler));
      names_ = std::move(handler.names);
    }
    return *names_;
  }

  std::uint64_t bytes_read() const override { return archive_->inflated(); }

  std::expected<void, std::string> cells(std::string_view sheet, const CellSink& sink) override {
    TableHandler table(sheet, sink);
    if (auto ok = parse(table); !ok) return ok;
    if (!table.found()) return std::unexpected(no_such_sheet(sheet));
    return {};
  }

 private:
  std::expected<void, std::string> parse(XmlHandler& handler) {
    XmlParser parser(handler);
    auto read = archive_->read(CONTENT, [&](std::string_view piece) { return parser.feed(piece, false); });
    if (read) read = parser.feed({}, true);
    if (!read && read.error() == DONE) return {};
    return read;
  }

  std::unique_ptr<Archive> archive_;
  std::optional<std::vector<std::string>> names_;
};

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_ods(const std::filesystem::path& path) {
  auto archive = Archive::open(path);
  if (!archive) return std::unexpected(archive.error().text);
  auto workbook = std::make_unique<OdsWorkbook>(std::move(*archive));
  ZARNU_PROPAGATE(workbook->load());
  return workbook;
}

}  // namespace zarnu::xlsx
