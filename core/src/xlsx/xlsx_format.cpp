#include <charconv>
#include <map>
#include <optional>

#include "xlsx/archive.hpp"
#include "xlsx/number_format.hpp"
#include "xlsx/package.hpp"
#include "xlsx/workbook.hpp"
#include "xlsx/xml.hpp"

// The XLSX and XLSM reader: the workbook's own parts are small and read whole; a sheet is
// streamed through expat straight from the inflating entry. Macros are never read.
namespace zarnu::xlsx {
namespace {

struct WorkbookHandler : XmlHandler {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relation id
  bool date1904 = false;
  void start(std::string_view name, const XML_Char** attributes) override {
    if (name == "sheet") {
      const char* sheet = attribute(attributes, "name");
      const char* id = attribute(attributes, "id");
      if (sheet) sheets.emplace_back(sheet, id ? id : "");
    } else if (name == "workbookPr") {
      const char* flag = attribute(attributes, "date1904");
      date1904 = flag && (std::string_view(flag) == "1" || std::string_view(flag) == "true");
    }
  }
  void end(std::string_view) override {}
};

// Shared strings: the text of each item, rich-text runs joined, phonetic runs left out.
struct SharedStringsHandler : XmlHandler {
  std::vector<std::string> strings;
  std::string current;
  bool in_item = false, in_text = false;
  int phonetic = 0;
  void start(std::string_view name, const XML_Char**) override {
    if (name == "si") {
      in_item = true;
      current.clear();
    } else if (name == "rPh") {
      ++phonetic;
    } else if (name == "t" && in_item && phonetic == 0) {
      in_text = true;
    }
  }
  void end(std::string_view name) override {
    if (name == "si") {
      strings.push_back(std::move(current));
      current.clear();
      in_item = false;
    } else if (name == "rPh") {
      --phonetic;
    } else if (name == "t") {
      in_text = false;
    }
  }
  void text(std::string_view s) override {
    if (in_text) current.append(s);
  }
};

// Styles: which cell formats show dates.
struct StylesHandler : XmlHandler {
  std::map<std::uint32_t, bool> custom;
  std::vector<std::uint32_t> formats;
  bool in_cell_xfs = false;
  static std::uint32_t number(const char* text) {
    std::uint32_t out = 0;
    if (text) std::from_chars(text, text + std::char_traits<char>::length(text), out);
    return out;
  }
  void start(std::string_view name, const XML_Char** attributes) override {
    if (name == "numFmt") {
      const char* code = attribute(attributes, "formatCode");
      custom[number(attribute(attributes, "numFmtId"))] = code && date_format_code(code);
    } else if (name == "cellXfs") {
      in_cell_xfs = true;
    } else if (name == "xf" && in_cell_xfs) {
      formats.push_back(number(attribute(attributes, "numFmtId")));
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs = false;
  }
  std::vector<bool> date_styles() const {
    std::vector<bool> out;
    for (std::uint32_t id : formats) {
      auto found = custom.find(id);
      out.push_back(found != custom.end() ? found->second : builtin_date_format(id));
    }
    return out;
  }
};

// "AB12" as column 27 and row 11 counted from 0; the row part may be missing.
bool parse_reference(std::string_view ref, std::uint64_t& column, std::optional<std::uint64_t>& row) {
  std::size_t i = 0;
  std::uint64_t col = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    col = col * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
    if (col > (1ull << 40)) return false;
    ++i;
  }
  if (i == 0) return false;
  column = col - 1;
  row.reset();
  if (i == ref.size()) return true;
  std::uint64_t r = 0;
  auto done = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
  if (done.ec != std::errc() || done.ptr != ref.data() + ref.size() || r == 0) return false;
  row = r - 1;
  return true;
}

// Streams the cells of one sheet part.
class SheetHandler : public XmlHandler {
 public:
  SheetHandler(const std::vector<std::string>& strings, const std::vector<bool>& date_styles, bool date1904,
               const CellSink& sink)
      : strings_(strings), date_styles_(date_styles), date1904_(date1904), sink_(sink) {}

  void start(std::string_view name, const XML_Char** attributes) override {
    if (name == "row") {
      const char* r = attribute(attributes, "r");
      std::uint64_t index = next_row_;
      if (r) {
        std::string_view text(r);
        auto done = std::from_chars(text.data(), text.data() + text.size(), index);
        if (done.ec != std::errc() || done.ptr != text.data() + text.size() || index == 0)
          return fail("a row number is not valid (" + std::string(text) + ")");
        --index;
      }
      row_ = index;
      next_row_ = index + 1;
      next_column_ = 0;
    } else if (name == "c") {
      in_cell_ = true;
      have_value_ = false;
      have_inline_ = false;
      value_.clear();
      type_ = attribute(attributes, "t") ? attribute(attributes, "t") : "n";
      const char* s = attribute(attributes, "s");
      style_ = 0;
      if (s) std::from_chars(s, s + std::char_traits<char>::length(s), style_);
      column_ = next_column_;
      if (const char* r = attribute(attributes, "r")) {
        std::optional<std::uint64_t> row;
        if (!parse_reference(r, column_, row)) return fail("a cell reference is not valid (" + std::string(r) + ")");
        if (row && *row != row_) {
          row_ = *row;
          next_row_ = *row + 1;
        }
      }
      next_column_ = column_ + 1;
    } else if (in_cell_ && name == "v") {
      in_value_ = true;
      have_value_ = true;
    } else if (in_cell_ && name == "is") {
      in_inline_ = true;
      have_inline_ = true;
    } else if (in_inline_ && name == "rPh") {
      ++phonetic_;
    } else if (in_inline_ && name == "t" && phonetic_ == 0) {
      in_value_ = true;
    }
  }

  void end(std::string_view name) override {
    if (name == "c") {
      in_cell_ = false;
      emit();
    } else if (name == "v" || name == "t") {
      in_value_ = false;
    } else if (name == "is") {
      in_inline_ = false;
    } else if (name == "rPh") {
      --phonetic_;
    }
  }

  void text(std::string_view s) override {
    if (in_value_) value_.append(s);
  }

 private:
  void fail(std::string text) {
    if (failure.empty()) failure = std::move(text);
  }

  void emit() {
    if (!failure.empty()) return;
    if (ordered_ && (row_ < last_row_ || (row_ == last_row_ && column_ <= last_column_)))
      return fail("the cells of the sheet are out of order");
    ordered_ = true;
    last_row_ = row_;
    last_column_ = column_;
    auto cell = value();
    if (!cell) return fail(cell.error());
    if (auto ok = sink_(row_, column_, std::move(*cell)); !ok) fail(ok.error());
  }

  std::expected<Cell, std::string> value() const {
    if (type_ == "inlineStr") return have_inline_ ? Cell(Text{value_}) : Cell(Empty{});
    if (!have_value_) return Empty{};
    if (type_ == "s") {
      std::size_t index = 0;
      auto done = std::from_chars(value_.data(), value_.data() + value_.size(), index);
      if (done.ec != std::errc() || done.ptr != value_.data() + value_.size() || index >= strings_.size())
        return std::unexpected("a shared text is missing (" + value_ + ")");
      return Text{strings_[index]};
    }
    if (type_ == "str") return Text{value_};
    if (type_ == "b") {
      if (value_ == "1" || value_ == "true") return true;
      if (value_ == "0" || value_ == "false") return false;
      return std::unexpected("a true-or-false cell holds " + value_);
    }
    if (type_ == "e") {
      if (auto error = error_of(value_)) return *error;
      return Text{value_};
    }
    if (type_ == "d") return value_.empty() ? Cell(Empty{}) : Cell(IsoDateTime{value_});
    if (value_.empty()) return Empty{};
    const char* first = value_.data();
    const char* last = first + value_.size();
    const bool date = style_ < date_styles_.size() && date_styles_[style_];
    if (!date && value_.find_first_not_of("-0123456789") == std::string::npos) {
      std::int64_t whole = 0;
      auto done = std::from_chars(first, last, whole);
      if (done.ec == std::errc() && done.ptr == last) return whole;
    }
    double number = 0;
    auto done = std::from_chars(first, last, number);
    if (done.ec != std::errc() || done.ptr != last) return std::unexpected("a number cell holds " + value_);
    if (date) return Serial{number, date1904_};
    return number;
  }

  const std::vector<std::string>& strings_;
  const std::vector<bool>& date_styles_;
  const bool date1904_;
  const CellSink& sink_;
  std::uint64_t row_ = 0, next_row_ = 0, column_ = 0, next_column_ = 0;
  std::uint64_t last_row_ = 0, last_column_ = 0;
  bool ordered_ = false;
  bool in_cell_ = false, in_value_ = false, in_inline_ = false, have_value_ = false, have_inline_ = false;
  int phonetic_ = 0;
  std::string type_;
  std::uint32_t style_ = 0;
  std::string value_;
};

class XlsxWorkbook : public Workbook {
 public:
  XlsxWorkbook(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

  std::expected<void, std::string> load() {
    auto main = main_part(*archive_, "xl/workbook.xml");
    if (!main) return std::unexpected(main.error());
    const std::string workbook = *main;
    auto text = archive_->read_all(workbook);
    if (!text) return std::unexpected(text.error());
    WorkbookHandler handler;
    if (auto ok = parse_xml(*text, handler); !ok) return ok;
    date1904_ = handler.date1904;
    std::map<std::string, Relation> rels;
    if (archive_->has(rels_of(workbook))) {
      auto read = read_relations(*archive_, rels_of(workbook));
      if (!read) return std::unexpected(read.error());
      rels = std::move(*read);
    }
    const std::string base = folder_of(workbook);
    for (const auto& [id, relation] : rels) {
      if (ends_with(relation.type, "/sharedStrings")) shared_part_ = resolve(base, relation.target);
      if (ends_with(relation.type, "/styles")) styles_part_ = resolve(base, relation.target);
    }
    for (const auto& [name, id] : handler.sheets) {
      names_.push_back(name);
      auto found = rels.find(id);
      parts_.push_back(found == rels.end() ? "" : resolve(base, found->second.target));
    }
    return {};
  }

  std::expected<std::vector<std::string>, std::string> sheet_names() override { return names_; }
  std::uint64_t bytes_read() const override { return archive_->inflated(); }

  std::expected<void, std::string> cells(std::string_view sheet, const CellSink& sink) override {
    std::size_t at = 0;
    while (at < names_.size() && names_[at] != sheet) ++at;
    if (at == names_.size()) return std::unexpected(no_such_sheet(sheet));
    if (auto ok = load_shared(); !ok) return ok;
    if (parts_[at].empty() || !archive_->has(parts_[at]))
      return std::unexpected("the part of the sheet \"" + std::string(sheet) + "\" is missing");
    SheetHandler handler(strings_, date_styles_, date1904_, sink);
    XmlParser parser(handler);
    auto read = archive_->read(parts_[at], [&](std::string_view piece) { return parser.feed(piece, false); });
    if (!read) return read;
    return parser.feed({}, true);
  }

 private:
  std::expected<void, std::string> load_shared() {
    if (shared_loaded_) return {};
    if (!shared_part_.empty() && archive_->has(shared_part_)) {
      SharedStringsHandler handler;
      XmlParser parser(handler);
      auto read = archive_->read(shared_part_, [&](std::string_view piece) { return parser.feed(piece, false); });
      if (!read) return read;
      if (auto ok = parser.feed({}, true); !ok) return ok;
      strings_ = std::move(handler.strings);
    }
    if (!styles_part_.empty() && archive_->has(styles_part_)) {
      auto text = archive_->read_all(styles_part_);
      if (!text) return std::unexpected(text.error());
      StylesHandler handler;
      if (auto ok = parse_xml(*text, handler); !ok) return ok;
      date_styles_ = handler.date_styles();
    }
    shared_loaded_ = true;
    return {};
  }

  std::unique_ptr<Archive> archive_;
  std::vector<std::string> names_;
  std::vector<std::string> parts_;
  std::string shared_part_, styles_part_;
  bool date1904_ = false;
  bool shared_loaded_ = false;
  std::vector<std::string> strings_;
  std::vector<bool> date_styles_;
};

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx(const std::filesystem::path& path) {
  auto archive = Archive::open(path);
  if (!archive) return std::unexpected(archive.error().text);
  auto workbook = std::make_unique<XlsxWorkbook>(std::move(*archive));
  if (auto ok = workbook->load(); !ok) return std::unexpected(ok.error());
  return workbook;
}

}  // namespace zarnu::xlsx
