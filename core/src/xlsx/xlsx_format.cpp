#include <string.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "text/propagate.hpp"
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
    if (named(name, "si")) {
      in_item = true;
      current.clear();
    } else if (named(name, "rPh")) {
      ++phonetic;
    } else if (named(name, "t") && in_item && phonetic == 0) {
      in_text = true;
    }
  }
  void end(std::string_view name) override {
    if (named(name, "si")) {
      strings.push_back(std::move(current));
      current.clear();
      in_item = false;
    } else if (named(name, "rPh")) {
      --phonetic;
    } else if (named(name, "t")) {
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

// The whole text as a decimal number without sign; false for anything else or an overflow.
template <typename T>
bool digits(std::string_view text, T& out) {
  if (text.empty() || text.size() > 19) {
    if (text.empty()) return false;
    auto done = std::from_chars(text.data(), text.data() + text.size(), out);
    return done.ec == std::errc() && done.ptr == text.data() + text.size() && text[0] != '-' && text[0] != '+';
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(value);
  return true;
}

std::string missing_shared(std::string_view index) {
  return "a shared text is missing (" + std::string(index) + ")";
}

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
  if (!digits(ref.substr(i), r) || r == 0) return false;
  row = r - 1;
  return true;
}

// A cell as a piece of the sheet parsed on its own gives it: its row is counted from the row
// after the previous piece's last one while no row number has been seen in the piece. The value
// is held as parsed, in a few bytes: numbers as themselves, a shared text by its index, any other
// text as where it stands in the piece's own texts. Pieces in flight are most of the memory a
// staging grows by, and a cell made of a variant and a string cost a parser a third of its time.
struct PieceCell {
  enum class Kind : std::uint8_t {
    Empty,
    Whole,
    Decimal,
    False,
    True,
    Shared,
    SharedText,
    Text,
    IsoDate,
    Error,
    Serial
  };
  std::uint64_t row, column;
  // Whole: the number's bits; Decimal and Serial: the double's; Shared: the index; Error: the
  // name; the texts: offset << 32 | length in the piece's texts.
  std::uint64_t value = 0;
  Kind kind = Kind::Empty;
  bool relative = false;
};

// What a piece of a sheet gave, its cells and the texts they point into.
struct PieceCells {
  std::vector<PieceCell> cells;
  std::string texts;
  void clear() {
    cells.clear();
    texts.clear();
  }
};

std::string_view text_of(const PieceCell& cell, std::string_view texts) {
  return texts.substr(cell.value >> 32, cell.value & 0xffffffffu);
}

// The cell a piece cell stands for; a shared text's index has been checked.
Cell cell_of(const PieceCell& cell, std::string_view texts, const std::vector<std::string>& strings, bool date1904) {
  using Kind = PieceCell::Kind;
  switch (cell.kind) {
    case Kind::Empty:
      return Empty{};
    case Kind::Whole:
      return static_cast<std::int64_t>(cell.value);
    case Kind::Decimal:
      return std::bit_cast<double>(cell.value);
    case Kind::False:
      return false;
    case Kind::True:
      return true;
    case Kind::Shared:
      return Text{strings[cell.value]};
    case Kind::SharedText: {
      std::uint64_t index = 0;
      digits(text_of(cell, texts), index);
      return Text{strings[index]};
    }
    case Kind::Text:
      return Text{std::string(text_of(cell, texts))};
    case Kind::IsoDate:
      return IsoDateTime{std::string(text_of(cell, texts))};
    case Kind::Error:
      return static_cast<ErrorName>(cell.value);
    case Kind::Serial:
      return Serial{std::bit_cast<double>(cell.value), date1904};
  }
  return Empty{};
}

// The index of a shared text cell, and the text it was written as for the sentence when it is
// missing.
std::uint64_t shared_index(const PieceCell& cell, std::string_view texts) {
  if (cell.kind == PieceCell::Kind::Shared) return cell.value;
  std::uint64_t index = 0;
  digits(text_of(cell, texts), index);
  return index;
}
std::string shared_written(const PieceCell& cell, std::string_view texts) {
  return cell.kind == PieceCell::Kind::Shared ? std::to_string(cell.value) : std::string(text_of(cell, texts));
}

// Checks that cells come in sheet order before they reach the sink.
class OrderedSink {
 public:
  explicit OrderedSink(const CellSink& sink) : sink_(sink) {}
  std::expected<void, std::string> check(std::uint64_t row, std::uint64_t column) {
    if (ordered_ && (row < last_row_ || (row == last_row_ && column <= last_column_)))
      return std::unexpected(std::string("the cells of the sheet are out of order"));
    ordered_ = true;
    last_row_ = row;
    last_column_ = column;
    return {};
  }
  std::expected<void, std::string> cell(std::uint64_t row, std::uint64_t column, Cell&& value) {
    if (auto ok = check(row, column); !ok) return ok;
    return sink_(row, column, std::move(value));
  }

 private:
  const CellSink& sink_;
  bool ordered_ = false;
  std::uint64_t last_row_ = 0, last_column_ = 0;
};

// Reads the cells of a sheet part, or of a piece of one: straight into an ordered sink when the
// part is read in one pass, or into a list when pieces are parsed side by side.
class SheetHandler : public XmlHandler {
 public:
  // Without strings, shared texts are left for the merge to look up: the shared strings are then
  // still being read on a thread of their own.
  SheetHandler(const std::vector<std::string>* strings, const std::vector<bool>& date_styles, bool date1904,
               OrderedSink* direct, PieceCells* collected)
      : strings_(strings),
        date_styles_(date_styles),
        date1904_(date1904),
        direct_(direct),
        collected_(collected ? collected : &own_),
        relative_(collected != nullptr) {}

  // Elements seen while inactive are the replayed start of the part, read only for its context.
  bool active = true;
  // Where a cell whose value could not be read stands, for the order check that comes first.
  std::optional<PieceCell> bad;

  std::uint64_t next_row() const { return next_row_; }
  bool relative() const { return relative_; }
  PieceCells take() { return std::exchange(*collected_, {}); }

  void start(std::string_view name, const XML_Char** attributes) override {
    if (!active) return;
    if (named(name, "row")) {
      const char* r = attribute(attributes, "r");
      std::uint64_t index = next_row_;
      if (r) {
        std::string_view text(r);
        if (!digits(text, index) || index == 0) return fail("a row number is not valid (" + std::string(text) + ")");
        --index;
        relative_ = false;
      }
      row_ = index;
      next_row_ = index + 1;
      next_column_ = 0;
    } else if (named(name, "c")) {
      in_cell_ = true;
      have_value_ = false;
      have_inline_ = false;
      value_.clear();
      const char *t = nullptr, *s = nullptr, *r = nullptr;
      for (int i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        if (name[0] != 0 && name[1] == 0) {
          if (name[0] == 't') t = attributes[i + 1];
          if (name[0] == 's') s = attributes[i + 1];
          if (name[0] == 'r') r = attributes[i + 1];
        } else if (std::string_view local = local_name(name); local.size() == 1) {
          if (local[0] == 't') t = attributes[i + 1];
          if (local[0] == 's') s = attributes[i + 1];
          if (local[0] == 'r') r = attributes[i + 1];
        }
      }
      type_ = t ? type_of(t) : Type::Number;
      style_ = 0;
      if (s) std::from_chars(s, s + std::char_traits<char>::length(s), style_);
      column_ = next_column_;
      if (r) {
        std::optional<std::uint64_t> row;
        if (!parse_reference(r, column_, row)) return fail("a cell reference is not valid (" + std::string(r) + ")");
        if (row && (relative_ || *row != row_)) {
          row_ = *row;
          next_row_ = *row + 1;
          relative_ = false;
        }
      }
      next_column_ = column_ + 1;
    } else if (in_cell_ && named(name, "v")) {
      in_value_ = true;
      have_value_ = true;
    } else if (in_cell_ && named(name, "is")) {
      in_inline_ = true;
      have_inline_ = true;
    } else if (in_inline_ && named(name, "rPh")) {
      ++phonetic_;
    } else if (in_inline_ && named(name, "t") && phonetic_ == 0) {
      in_value_ = true;
    }
  }

  void end(std::string_view name) override {
    if (!active) return;
    if (named(name, "c")) {
      in_cell_ = false;
      emit();
    } else if (named(name, "v") || named(name, "t")) {
      in_value_ = false;
    } else if (named(name, "is")) {
      in_inline_ = false;
    } else if (named(name, "rPh")) {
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
    PieceCell cell{row_, column_, 0, PieceCell::Kind::Empty, relative_};
    auto read = value(cell);
    if (direct_) {
      if (!read) {
        if (auto ok = direct_->check(row_, column_); !ok) return fail(ok.error());
        return fail(read.error());
      }
      if (auto ok = direct_->cell(row_, column_, cell_of(cell, own_.texts, *strings_, date1904_)); !ok)
        fail(ok.error());
      own_.texts.clear();
      return;
    }
    if (!read) {
      bad = cell;
      return fail(read.error());
    }
    collected_->cells.push_back(cell);
  }

  // The cell types; any other type is read as a number, as one without a type is.
  enum class Type : std::uint8_t { Number, Shared, Inline, Formula, Boolean, Error, Date };
  static Type type_of(std::string_view t) {
    if (t == "s") return Type::Shared;
    if (t == "inlineStr") return Type::Inline;
    if (t == "str") return Type::Formula;
    if (t == "b") return Type::Boolean;
    if (t == "e") return Type::Error;
    if (t == "d") return Type::Date;
    return Type::Number;
  }
  static std::string_view local_name(const char* name) {
    std::string_view full(name);
    const std::size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
  }

  // The value as written, kept in the piece's texts.
  void keep_text(PieceCell& cell, PieceCell::Kind kind) {
    std::string& texts = collected_->texts;
    cell.kind = kind;
    cell.value = static_cast<std::uint64_t>(texts.size()) << 32 | value_.size();
    texts.append(value_);
  }

  std::expected<void, std::string> value(PieceCell& cell) {
    using Kind = PieceCell::Kind;
    if (type_ == Type::Inline) {
      if (have_inline_) keep_text(cell, Kind::Text);
      return {};
    }
    if (!have_value_) return {};
    if (type_ == Type::Shared) {
      std::uint64_t index = 0;
      if (!digits(value_, index) || (strings_ && index >= strings_->size()))
        return std::unexpected(missing_shared(value_));
      // An index written with leading zeros keeps its text for the sentence if it is missing.
      if (value_.size() > 1 && value_[0] == '0')
        return keep_text(cell, Kind::SharedText), std::expected<void, std::string>{};
      cell.kind = Kind::Shared;
      cell.value = index;
      return {};
    }
    if (type_ == Type::Formula) return keep_text(cell, Kind::Text), std::expected<void, std::string>{};
    if (type_ == Type::Boolean) {
      if (value_ == "1" || value_ == "true") return cell.kind = Kind::True, std::expected<void, std::string>{};
      if (value_ == "0" || value_ == "false") return cell.kind = Kind::False, std::expected<void, std::string>{};
      return std::unexpected("a true-or-false cell holds " + value_);
    }
    if (type_ == Type::Error) {
      if (auto error = error_of(value_)) {
        cell.kind = Kind::Error;
        cell.value = static_cast<std::uint64_t>(*error);
        return {};
      }
      return keep_text(cell, Kind::Text), std::expected<void, std::string>{};
    }
    if (type_ == Type::Date) {
      if (!value_.empty()) keep_text(cell, Kind::IsoDate);
      return {};
    }
    if (value_.empty()) return {};
    const char* first = value_.data();
    const char* last = first + value_.size();
    const bool date = style_ < date_styles_.size() && date_styles_[style_];
    if (!date && value_.find_first_not_of("-0123456789") == std::string::npos) {
      std::int64_t whole = 0;
      auto done = std::from_chars(first, last, whole);
      if (done.ec == std::errc() && done.ptr == last) {
        cell.kind = Kind::Whole;
        cell.value = static_cast<std::uint64_t>(whole);
        return {};
      }
    }
    double number = 0;
    auto done = std::from_chars(first, last, number);
    if (done.ec != std::errc() || done.ptr != last) return std::unexpected("a number cell holds " + value_);
    cell.kind = date ? Kind::Serial : Kind::Decimal;
    cell.value = std::bit_cast<std::uint64_t>(number);
    return {};
  }

  const std::vector<std::string>* strings_;
  const std::vector<bool>& date_styles_;
  const bool date1904_;
  OrderedSink* direct_;
  // A one-pass read keeps the texts of the cell at hand here.
  PieceCells own_;
  PieceCells* collected_;
  bool relative_;
  std::uint64_t row_ = 0, next_row_ = 0, column_ = 0, next_column_ = 0;
  bool in_cell_ = false, in_value_ = false, in_inline_ = false, have_value_ = false, have_inline_ = false;
  int phonetic_ = 0;
  Type type_ = Type::Number;
  std::uint32_t style_ = 0;
  std::string value_;
};

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Whether the text holds "<" followed by c: found through c, far rarer in a sheet than "<".
bool holds_markup(std::string_view text, char c) {
  const char* at = text.data();
  const char* end = at + text.size();
  while ((at = static_cast<const char*>(::memchr(at, c, static_cast<std::size_t>(end - at))))) {
    if (at > text.data() && at[-1] == '<') return true;
    ++at;
  }
  return false;
}

// The start tag of the element named tag, with or without a prefix, as the text first holds it:
// where it ends (after its ">"), its prefix with the colon, and whether it closes itself. Nothing
// while more text is needed to tell.
struct StartTag {
  std::size_t end;
  std::string prefix;
  bool closed;
};
std::optional<StartTag> find_start_tag(std::string_view text, std::string_view tag) {
  std::size_t at = 0;
  while ((at = text.find(tag, at)) != std::string_view::npos) {
    std::size_t open = at;
    if (open > 0 && text[open - 1] == ':') {
      --open;
      while (open > 0 && name_char(text[open - 1])) --open;
      if (open + 1 == at) open = at;
    }
    const bool named = open > 0 && text[open - 1] == '<';
    const std::size_t after = at + tag.size();
    if (after >= text.size()) return std::nullopt;
    const char next = text[after];
    if (!named || !(next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r')) {
      at = after;
      continue;
    }
    std::size_t end = after;
    char quote = 0;
    for (; end < text.size(); ++end) {
      const char c = text[end];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (end == text.size()) return std::nullopt;
    return StartTag{end + 1, std::string(text.substr(open, at - open)), text[end - 1] == '/'};
  }
  return std::nullopt;
}

// Whether the text before a start tag holds only the XML declaration besides elements and text:
// no comment, CDATA, document type or processing instruction that a piece parsed after it could
// depend on.
bool plain_head(std::string_view head) {
  std::size_t declaration = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  declaration = head.substr(declaration).starts_with("<?xml") ? declaration + 2 : 0;
  return head.find("<!") == std::string_view::npos && head.find("<?", declaration) == std::string_view::npos;
}

// What one piece of a sheet part gave: its cells, then the failure that ended it, if any.
struct PieceResult {
  PieceCells cells;
  std::optional<PieceCell> bad;
  std::string failure;
  // The row after the piece's last, counted from the piece's start while relative.
  std::uint64_t next_row = 0;
  bool relative = true;
  // Part of the read that takes over to the end: its rows count from where it started.
  bool same_base = false;
};

// Reads a sheet part once, cut at row ends into pieces that several parsers read side by side,
// while the part is still being inflated; the cells reach the sink in sheet order. Every piece is
// parsed after the part's start up to its <sheetData> tag, the context every row end shares. Text
// that could hide a row end (comments, CDATA, processing instructions) or the end of the rows
// hands the rest of the part to one parser that reads on to its end.
class SplitRead {
 public:
  // strings_ready waits for the shared strings, read meanwhile, and gives their outcome; the merge
  // asks it before its first cell, so their failure comes first as it would in one pass.
  using Ready = std::function<std::expected<void, std::string>()>;
  SplitRead(Archive& archive, std::string part, const std::vector<std::string>& strings, Ready strings_ready,
            const std::vector<bool>& date_styles, bool date1904, SheetSplit split)
      : archive_(archive),
        part_(std::move(part)),
        strings_(strings),
        strings_ready_(std::move(strings_ready)),
        date_styles_(date_styles),
        date1904_(date1904),
        split_(split) {}

  std::expected<void, std::string> run(const CellSink& sink) {
    std::thread reader([&] { read(); });
    std::vector<std::thread> parsers;
    for (unsigned i = 0; i < split_.threads; ++i) parsers.emplace_back([&] { parse(); });
    auto merged = merge(sink);
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    reader.join();
    for (auto& parser : parsers) parser.join();
    return merged;
  }

 private:
  struct Job {
    std::string text;
    bool first;
    std::int64_t line_offset;
    std::promise<PieceResult> done;
  };
  static constexpr std::size_t HEAD_LIMIT = 8 << 20;
  static constexpr std::size_t PIECE_LIMIT = 64 << 20;
  // Buffers kept for reuse, of each kind: enough for the reader and parsers to take turns.
  static constexpr std::size_t SPARES = 4;
  // About what the archive hands over at a time.
  static constexpr std::size_t READ_BYTES = 1 << 20;

  // Waits for room among the pieces in flight; false once the read is to stop.
  bool room(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return stop_ || results_.size() < 2 * split_.threads + 2; });
    return !stop_;
  }

  // Buffers of pieces gone through are used again: fresh ones of this size cost a page fault for
  // every few kilobytes, on the threads the read waits for.
  std::string spare_text() {
    std::lock_guard lock(spare_mutex_);
    if (spare_texts_.empty()) return {};
    std::string text = std::move(spare_texts_.back());
    spare_texts_.pop_back();
    return text;
  }
  PieceCells spare_cells() {
    std::lock_guard lock(spare_mutex_);
    if (spare_cells_.empty()) return {};
    PieceCells cells = std::move(spare_cells_.back());
    spare_cells_.pop_back();
    return cells;
  }
  template <typename Buffer>
  void give_back(Buffer&& buffer) {
    buffer.clear();
    std::lock_guard lock(spare_mutex_);
    auto& spares = [&]() -> auto& {
      if constexpr (std::is_same_v<std::decay_t<Buffer>, std::string>)
        return spare_texts_;
      else
        return spare_cells_;
    }
    ();
    if (spares.size() < SPARES) spares.push_back(std::move(buffer));
  }

  bool dispatch(std::string text) {
    Job job{std::move(text), jobs_sent_ == 0, jobs_sent_ == 0 ? 0 : lines_ - head_lines_, {}};
    lines_ += std::count(job.text.begin(), job.text.end(), '\n');
    if (jobs_sent_ == 0) lines_ += head_lines_;
    ++jobs_sent_;
    std::unique_lock lock(mutex_);
    if (!room(lock)) return false;
    results_.push_back(job.done.get_future());
    jobs_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
    return true;
  }

  bool deliver(PieceResult result) {
    std::promise<PieceResult> done;
    done.set_value(std::move(result));
    std::unique_lock lock(mutex_);
    if (!room(lock)) return false;
    results_.push_back(done.get_future());
    lock.unlock();
    changed_.notify_all();
    return true;
  }

  // The parser that reads on to the end of the part, from the start if no piece went out yet.
  struct Rest {
    PieceCells cells;
    SheetHandler handler;
    XmlParser parser;
    Rest(SplitRead& read) : handler(nullptr, read.date_styles_, read.date1904_, nullptr, &cells), parser(handler) {}
  };

  // Feeds the rest parser and passes its cells on; false once it failed or the read is to stop.
  bool feed_rest(std::string_view text, bool last) {
    std::expected<void, std::string> fed;
    if (!rest_) {
      rest_ = std::make_unique<Rest>(*this);
      // After pieces went out the start of the part is only their context; before, it is read.
      if (jobs_sent_ > 0) {
        rest_->parser.set_line_offset(lines_ - head_lines_);
        rest_->handler.active = false;
      }
      fed = rest_->parser.feed(head_, false);
      rest_->handler.active = true;
    }
    if (fed) fed = rest_->parser.feed(text, last);
    PieceResult result{rest_->handler.take(), rest_->handler.bad, {}, 0, true, true};
    if (!fed) result.failure = fed.error();
    return deliver(std::move(result)) && fed;
  }

  // Finds the end of the <sheetData> start tag; false while more text is needed.
  bool find_head() {
    auto tag = find_start_tag(buffer_, "sheetData");
    if (!tag) return false;
    const std::size_t end = tag->end - 1;
    std::string_view head(buffer_.data(), tag->end);
    const bool plain = !tag->closed && plain_head(head);
    if (plain) {
      row_end_ = "</" + tag->prefix + "row>";
      rows_end_ = "</" + tag->prefix + "sheetData";
      rows_end_search_.emplace(rows_end_.begin(), rows_end_.end());
      head_ = std::string(head);
      head_lines_ = std::count(head_.begin(), head_.end(), '\n');
      buffer_.erase(0, end + 1);
    }
    head_found_ = true;
    one_pass_ = !plain;
    return true;
  }

  // Sends out every piece the text holds; false once the read is to stop.
  bool cut() {
    if (one_pass_) return feed_rest(std::exchange(buffer_, {}), false);
    if (!head_found_) {
      if (!find_head()) {
        if (buffer_.size() > HEAD_LIMIT) one_pass_ = true;
        return one_pass_ ? cut() : true;
      }
      if (one_pass_) return cut();
    }
    std::size_t start = 0;
    while (buffer_.size() - start >= split_.piece_bytes) {
      const std::size_t from =
          start + (split_.piece_bytes > row_end_.size() ? split_.piece_bytes - row_end_.size() : 0);
      const std::size_t at = buffer_.find(row_end_, from);
      if (at == std::string::npos) {
        if (buffer_.size() - start > PIECE_LIMIT) one_pass_ = true;
        break;
      }
      const std::size_t end = at + row_end_.size();
      std::string_view piece(buffer_.data() + start, end - start);
      if (holds_markup(piece, '!') || holds_markup(piece, '?') ||
          std::search(piece.begin(), piece.end(), *rows_end_search_) != piece.end()) {
        one_pass_ = true;
        break;
      }
      if (start > 0) {
        std::string text = spare_text();
        text.assign(piece);
        if (!dispatch(std::move(text))) return false;
        start = end;
        continue;
      }
      // The piece leaves in the buffer itself and only what follows it is copied.
      std::string rest = spare_text();
      rest.reserve(split_.piece_bytes + READ_BYTES);
      rest.assign(buffer_, end);
      buffer_.resize(end);
      if (!dispatch(std::exchange(buffer_, std::move(rest)))) return false;
    }
    buffer_.erase(0, start);
    return one_pass_ ? cut() : true;
  }

  // Inflates the part on a thread of its own, handing the bytes over in the archive's pieces, a
  // few at most waiting: inflating alone keeps one core busy.
  void inflate() {
    auto done = archive_.read(part_, [&](std::string_view bytes) -> std::expected<void, std::string> {
      std::unique_lock lock(chunk_mutex_);
      chunk_room_.wait(lock, [&] { return chunks_.size() < CHUNKS || cutting_over_; });
      if (cutting_over_) return std::unexpected(std::string("stopped"));
      std::string chunk;
      if (!spare_chunks_.empty()) {
        chunk = std::move(spare_chunks_.back());
        spare_chunks_.pop_back();
      }
      lock.unlock();
      chunk.assign(bytes);
      lock.lock();
      chunks_.push_back(std::move(chunk));
      chunk_ready_.notify_one();
      return {};
    });
    std::lock_guard lock(chunk_mutex_);
    inflated_ = std::move(done);
    inflating_done_ = true;
    chunk_ready_.notify_one();
  }

  void read() {
    std::thread inflater([&] { inflate(); });
    bool failed = false;
    for (;;) {
      std::string chunk;
      {
        std::unique_lock lock(chunk_mutex_);
        chunk_ready_.wait(lock, [&] { return !chunks_.empty() || inflating_done_; });
        if (chunks_.empty()) break;
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
        chunk_room_.notify_one();
      }
      buffer_.append(chunk);
      {
        std::lock_guard lock(chunk_mutex_);
        chunk.clear();
        spare_chunks_.push_back(std::move(chunk));
      }
      if (!cut()) {
        failed = true;
        std::lock_guard lock(chunk_mutex_);
        cutting_over_ = true;
        chunk_room_.notify_one();
        break;
      }
    }
    inflater.join();
    const std::expected<void, std::string> done = inflated_;
    if (!failed) {
      // What was read before a failure is parsed first, as one pass over the part would.
      if (feed_rest(std::exchange(buffer_, {}), bool(done)) && !done) deliver({{}, {}, done.error(), 0, true, true});
    }
    std::lock_guard lock(mutex_);
    reading_done_ = true;
    changed_.notify_all();
  }

  void parse() {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      PieceCells cells = spare_cells();
      cells.cells.reserve(job.text.size() / 32 + 16);
      SheetHandler handler(nullptr, date_styles_, date1904_, nullptr, &cells);
      XmlParser parser(handler);
      parser.set_line_offset(job.line_offset);
      handler.active = job.first;
      auto fed = parser.feed(head_, false);
      handler.active = true;
      if (fed) fed = parser.feed(job.text, false);
      PieceResult result{std::move(cells),   handler.bad,        fed ? "" : fed.error(),
                         handler.next_row(), handler.relative(), false};
      job.done.set_value(std::move(result));
      give_back(std::move(job.text));
    }
  }

  std::expected<void, std::string> merge(const CellSink& sink) {
    OrderedSink ordered(sink);
    std::uint64_t base = 0;
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !results_.empty() || reading_done_; });
      if (results_.empty()) return {};
      auto next = std::move(results_.front());
      results_.pop_front();
      lock.unlock();
      changed_.notify_all();
      PieceResult result = next.get();
      if (strings_ready_) {
        auto ready = std::exchange(strings_ready_, nullptr)();
        if (!ready) return ready;
      }
      const std::string_view texts = result.cells.texts;
      for (const auto& cell : result.cells.cells) {
        const std::uint64_t row = cell.relative ? base + cell.row : cell.row;
        if ((cell.kind == PieceCell::Kind::Shared || cell.kind == PieceCell::Kind::SharedText) &&
            shared_index(cell, texts) >= strings_.size()) {
          if (auto ok = ordered.check(row, cell.column); !ok) return ok;
          return std::unexpected(missing_shared(shared_written(cell, texts)));
        }
        if (auto ok = ordered.cell(row, cell.column, cell_of(cell, texts, strings_, date1904_)); !ok) return ok;
      }
      give_back(std::move(result.cells));
      if (!result.failure.empty()) {
        if (result.bad) {
          const std::uint64_t row = result.bad->relative ? base + result.bad->row : result.bad->row;
          if (auto ok = ordered.check(row, result.bad->column); !ok) return ok;
        }
        return std::unexpected(result.failure);
      }
      if (!result.same_base) base = result.relative ? base + result.next_row : result.next_row;
    }
  }

  Archive& archive_;
  const std::string part_;
  const std::vector<std::string>& strings_;
  Ready strings_ready_;
  const std::vector<bool>& date_styles_;
  const bool date1904_;
  const SheetSplit split_;

  // The reading thread's own.
  std::string buffer_, row_end_, rows_end_;
  std::optional<std::boyer_moore_horspool_searcher<std::string::const_iterator>> rows_end_search_;
  bool head_found_ = false, one_pass_ = false;
  std::unique_ptr<Rest> rest_;
  std::size_t jobs_sent_ = 0;
  std::int64_t lines_ = 0, head_lines_ = 0;
  // Set before the first piece goes out, read-only after.
  std::string head_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::deque<std::future<PieceResult>> results_;
  bool reading_done_ = false, stop_ = false;

  // Between the inflating thread and the reading one.
  static constexpr std::size_t CHUNKS = 4;
  std::mutex chunk_mutex_;
  std::condition_variable chunk_ready_, chunk_room_;
  std::deque<std::string> chunks_;
  std::vector<std::string> spare_chunks_;
  std::expected<void, std::string> inflated_;
  bool inflating_done_ = false, cutting_over_ = false;

  std::mutex spare_mutex_;
  std::vector<std::string> spare_texts_;
  std::vector<PieceCells> spare_cells_;
};

// Reads the shared strings cut at item ends into pieces that several parsers read side by side,
// each after the part's start up to its <sst> tag. Every piece but the last must read as whole
// items: it is parsed with the end tag of <sst> after it and the end of the document. Nothing is
// given when anything differs from that, when the read or a parse fails, or when an item is too
// long to cut: the caller then reads the part in one pass, which gives its exact outcome.
class SharedSplit {
 public:
  SharedSplit(Archive& archive, const std::string& part, SheetSplit split)
      : archive_(archive),
        part_(part),
        piece_bytes_(std::min<std::size_t>(std::max<std::size_t>(split.piece_bytes, 1), 1 << 20)),
        threads_(split.threads) {}

  std::optional<std::vector<std::string>> run() {
    std::vector<std::thread> parsers;
    for (unsigned i = 0; i < threads_; ++i) parsers.emplace_back([&] { parse(); });
    const bool read = this->read();
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& parser : parsers) parser.join();
    if (!read || failed_) return std::nullopt;
    return std::move(strings_);
  }

 private:
  static constexpr std::size_t HEAD_LIMIT = 8 << 20;
  static constexpr std::size_t PIECE_LIMIT = 64 << 20;
  struct Job {
    std::string text;
    bool last;
    std::promise<std::optional<std::vector<std::string>>> done;
  };

  // Parses pieces until the read is over; a piece that does not read whole gives nothing.
  void parse() {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      SharedStringsHandler handler;
      XmlParser parser(handler);
      auto fed = parser.feed(head_, false);
      if (fed) fed = parser.feed(job.text, job.last);
      if (fed && !job.last) fed = parser.feed(close_, true);
      if (fed)
        job.done.set_value(std::move(handler.strings));
      else
        job.done.set_value(std::nullopt);
    }
  }

  // Takes the oldest result; false once a piece failed.
  bool collect() {
    auto result = results_.front().get();
    results_.pop_front();
    if (!result) return !(failed_ = true);
    if (strings_.empty())
      strings_ = std::move(*result);
    else
      std::move(result->begin(), result->end(), std::back_inserter(strings_));
    return true;
  }

  bool dispatch(std::string text, bool last) {
    while (results_.size() >= 2 * threads_ + 2)
      if (!collect()) return false;
    Job job{std::move(text), last, {}};
    results_.push_back(job.done.get_future());
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_one();
    return true;
  }

  // Sends out the pieces the buffer holds; false once the split read is to give way.
  bool cut() {
    if (head_.empty()) {
      auto tag = find_start_tag(buffer_, "sst");
      if (!tag) return buffer_.size() <= HEAD_LIMIT;
      if (tag->closed || !plain_head(std::string_view(buffer_).substr(0, tag->end))) return false;
      head_ = buffer_.substr(0, tag->end);
      item_end_ = "</" + tag->prefix + "si>";
      close_ = "</" + tag->prefix + "sst>";
      buffer_.erase(0, tag->end);
    }
    std::size_t start = 0;
    while (buffer_.size() - start >= piece_bytes_) {
      const std::size_t from = start + (piece_bytes_ > item_end_.size() ? piece_bytes_ - item_end_.size() : 0);
      const std::size_t at = buffer_.find(item_end_, from);
      if (at == std::string::npos) {
        if (buffer_.size() - start > PIECE_LIMIT) return false;
        break;
      }
      const std::size_t end = at + item_end_.size();
      if (!dispatch(buffer_.substr(start, end - start), false)) return false;
      start = end;
    }
    buffer_.erase(0, start);
    return true;
  }

  bool read() {
    bool gave_way = false;
    auto done = archive_.read(part_, [&](std::string_view bytes) -> std::expected<void, std::string> {
      buffer_.append(bytes);
      if (cut()) return {};
      gave_way = true;
      return std::unexpected(std::string("stopped"));
    });
    if (gave_way || !done || head_.empty()) return false;
    if (!dispatch(std::exchange(buffer_, {}), true)) return false;
    while (!results_.empty())
      if (!collect()) return false;
    return true;
  }

  Archive& archive_;
  const std::string& part_;
  const std::size_t piece_bytes_;
  const unsigned threads_;
  // The reading thread's own.
  std::string buffer_, item_end_;
  std::deque<std::future<std::optional<std::vector<std::string>>>> results_;
  std::vector<std::string> strings_;
  bool failed_ = false;
  // Set before the first piece goes out, read-only after.
  std::string head_, close_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool stop_ = false;
};

class XlsxWorkbook : public Workbook {
 public:
  XlsxWorkbook(std::unique_ptr<Archive> archive, SheetSplit split) : archive_(std::move(archive)), split_(split) {}

  std::expected<void, std::string> load() {
    auto main = main_part(*archive_, "xl/workbook.xml");
    ZARNU_PROPAGATE(main);
    const std::string workbook = *main;
    auto text = archive_->read_all(workbook);
    ZARNU_PROPAGATE(text);
    WorkbookHandler handler;
    if (auto ok = parse_xml(*text, handler); !ok) return ok;
    date1904_ = handler.date1904;
    auto parts = workbook_parts(*archive_, workbook, handler.sheets);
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
    const bool part_missing = parts_[at].empty() || !archive_->has(parts_[at]);
    auto missing = [&] { return std::unexpected("the part of the sheet \"" + std::string(sheet) + "\" is missing"); };
    if (split_.threads > 0 && !shared_loaded_) {
      if (auto second = archive_->reopen())
        return split_cells(std::move(*second), parts_[at], part_missing, missing, sink);
    }
    if (auto ok = load_shared(); !ok) return ok;
    if (auto ok = load_styles(); !ok) return ok;
    if (part_missing) return missing();
    if (split_.threads > 0)
      return SplitRead(*archive_, parts_[at], strings_, nullptr, date_styles_, date1904_, split_).run(sink);
    OrderedSink ordered(sink);
    SheetHandler handler(&strings_, date_styles_, date1904_, &ordered, nullptr);
    XmlParser parser(handler);
    auto read = archive_->read(parts_[at], [&](std::string_view piece) { return parser.feed(piece, false); });
    if (!read) return read;
    return parser.feed({}, true);
  }

 private:
  // Reads the shared strings on a second handle of the archive while the sheet is read; a failure
  // of theirs comes first, then the styles', then the sheet's, as when they are read in turn. The
  // merge waits for them before its first cell, so meanwhile the sheet is read no further than
  // the pieces in flight allow.
  template <typename Missing>
  std::expected<void, std::string> split_cells(std::unique_ptr<Archive> second, const std::string& part,
                                               bool part_missing, Missing missing, const CellSink& sink) {
    auto strings = std::async(std::launch::async, [&]() -> std::expected<void, std::string> {
      auto read = read_shared(*second);
      ZARNU_PROPAGATE(read);
      strings_ = std::move(*read);
      return {};
    });
    std::optional<std::expected<void, std::string>> strings_read;
    auto wait = [&]() -> std::expected<void, std::string> {
      // Built in place: g++ 12 at -O2 can free an error text twice when such an optional is assigned a
      // returned expected.
      if (!strings_read) strings_read.emplace(strings.get());
      shared_loaded_ = bool(*strings_read);
      return *strings_read;
    };
    auto styles = load_styles();
    if (!styles || part_missing) {
      if (auto ok = wait(); !ok) return ok;
      if (!styles) return styles;
      return missing();
    }
    auto done = SplitRead(*archive_, part, strings_, wait, date_styles_, date1904_, split_).run(sink);
    // The merge asks before anything it passes on; this only makes sure they were waited for.
    if (auto ok = wait(); !ok) return ok;
    return done;
  }

  std::expected<std::vector<std::string>, std::string> read_shared(Archive& archive) {
    std::vector<std::string> out;
    if (shared_part_.empty() || !archive.has(shared_part_)) return out;
    if (split_.threads > 0)
      if (auto strings = SharedSplit(archive, shared_part_, split_).run()) return std::move(*strings);
    SharedStringsHandler handler;
    XmlParser parser(handler);
    auto read = archive.read(shared_part_, [&](std::string_view piece) { return parser.feed(piece, false); });
    ZARNU_PROPAGATE(read);
    ZARNU_PROPAGATE(parser.feed({}, true));
    return std::move(handler.strings);
  }

  std::expected<void, std::string> load_shared() {
    if (shared_loaded_) return {};
    auto read = read_shared(*archive_);
    ZARNU_PROPAGATE(read);
    strings_ = std::move(*read);
    shared_loaded_ = true;
    return {};
  }

  std::expected<void, std::string> load_styles() {
    if (styles_loaded_) return {};
    if (!styles_part_.empty() && archive_->has(styles_part_)) {
      auto text = archive_->read_all(styles_part_);
      ZARNU_PROPAGATE(text);
      StylesHandler handler;
      if (auto ok = parse_xml(*text, handler); !ok) return ok;
      date_styles_ = handler.date_styles();
    }
    styles_loaded_ = true;
    return {};
  }

  std::unique_ptr<Archive> archive_;
  const SheetSplit split_;
  std::vector<std::string> names_;
  std::vector<std::string> parts_;
  std::string shared_part_, styles_part_;
  bool date1904_ = false;
  bool shared_loaded_ = false, styles_loaded_ = false;
  std::vector<std::string> strings_;
  std::vector<bool> date_styles_;
};

}  // namespace

unsigned SheetSplit::default_threads() {
  return std::clamp(std::thread::hardware_concurrency() * 2 / 3, 1u, 10u);
}

std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx(const std::filesystem::path& path) {
  return open_xlsx(path, SheetSplit{});
}

std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx(const std::filesystem::path& path, SheetSplit split) {
  auto archive = Archive::open(path);
  if (!archive) return std::unexpected(archive.error().text);
  auto workbook = std::make_unique<XlsxWorkbook>(std::move(*archive), split);
  ZARNU_PROPAGATE(workbook->load());
  return workbook;
}

}  // namespace zarnu::xlsx
