/*
 * Turns a sparse pivot into delimited text or JSON and saves it in the form the destination's
 * extension names, handing the workbook form on to pivot_xlsx. The writers append to one Pieces
 * buffer, which passes full pieces to a Sink, while RowCells spreads the sparse cells into whole
 * rows. RowCells walks the cell list once, so rows must be visited in ascending order from 0.
 * save_pivot commits the protected output only after the writer has flushed, the file has been
 * synced and closed, and cancel has been looked at a last time.
 */
#include "pivot/pivot_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <set>
#include <utility>

#include "files/fd.hpp"
#include "files/os_error.hpp"
#include "files/write_all.hpp"
#include "outputs/export_output.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"
#include "view/snapshot.hpp"

namespace zarnu::pivot {
namespace {

constexpr std::string_view TOTAL = "Total";
// Bytes gathered before they go to the sink.
constexpr std::size_t PIECE = 1 << 20;

// Text gathered into pieces for the sink.
class Pieces {
 public:
  // The slack past PIECE lets the row that fills a piece run over by up to 4096 bytes without a
  // reallocation. Only a reference to the sink is kept, so the sink must outlive this object.
  explicit Pieces(const Sink& sink) : sink_(sink) { text_.reserve(PIECE + 4096); }
  std::string& text() { return text_; }
  // Called between rows, so a piece ends at a row's end and may be longer than PIECE: 1048575
  // bytes stay in the buffer, 1048576 or more are sent.
  std::expected<void, Failure> maybe_flush() {
    if (text_.size() < PIECE) return {};
    return flush();
  }
  // Every writer must end with this call, since nothing is sent on destruction and the tail of the
  // text would be lost. The text is dropped even when the sink fails, so a failed piece is not
  // sent twice.
  std::expected<void, Failure> flush() {
    if (text_.empty()) return {};
    auto sent = sink_(text_);
    text_.clear();
    return sent;
  }

 private:
  const Sink& sink_;
  std::string text_;
};

void add_number(std::string& out, double value) {
  if (!std::isfinite(value)) return;
  // Positional notation can be long: 1e300 takes 301 characters, and the tiniest values take over
  // 320 with their leading zeros. 400 holds any finite double, sign included.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec == std::errc()) out.append(buffer, end);
}

void add_label(std::string& out, std::string_view label, char separator) {
  // The guard runs before the quoting test, so that the test sees the text as it will be written.
  // A label a,b is quoted in comma-separated text but stays bare between tabs.
  const std::string safe = view::spreadsheet_text(label);
  if (safe.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos) {
    out += safe;
    return;
  }
  out += '"';
  for (char c : safe) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void add_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // The unsigned copy keeps bytes from 0x80 up out of the control range where char is signed, so
    // UTF-8 sequences pass through unchanged.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[u >> 4];
          out += hex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void add_json_number(std::string& out, const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) {
    out += "null";
    return;
  }
  const std::size_t from = out.size();
  add_number(out, *value);
  // The search starts where this number began, because earlier numbers in the buffer may hold a
  // point. 2 arrives as "2" and becomes "2.0"; 0.5 is left alone.
  if (out.find('.', from) == std::string::npos) out += ".0";
}

// Each row's cells laid out by column, for the writers that walk every column in order.
class RowCells {
 public:
  RowCells(const SparsePivot& p) : p_(p), values_(p.cols.size()) {}
  // Returns the same vector at each call, so the reference shows row r only until the next one.
  // The cells must be sorted by row and no row may be skipped: a cell of a skipped row would hold
  // next_ in place and leave all later rows empty.
  const std::vector<std::optional<double>>& row(std::size_t r) {
    // Clears only the columns the previous row filled, so a wide pivot with few cells costs no
    // full sweep per row.
    for (std::uint32_t c : set_) values_[c].reset();
    set_.clear();
    while (next_ < p_.cells.size() && p_.cells[next_].row == r) {
      values_[p_.cells[next_].col] = p_.cells[next_].value;
      set_.push_back(p_.cells[next_].col);
      ++next_;
    }
    return values_;
  }

 private:
  const SparsePivot& p_;
  std::vector<std::optional<double>> values_;
  std::vector<std::uint32_t> set_;
  std::size_t next_ = 0;
};

// The destination's write path opened for the text forms, refusing a link swapped in there.
class FileSink {
 public:
  static std::expected<FileSink, Failure> open(const std::filesystem::path& path, const std::atomic<bool>& cancel) {
    // Without O_CREAT the file must already exist at the write path; O_TRUNC empties it.
    files::Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return std::unexpected(other_failure(files::os_error()));
    return FileSink(std::move(fd), cancel);
  }
  Sink sink() {
    // The function captures this, so the FileSink must neither move nor go away while the sink is
    // in use. Cancel is read before each piece, which bounds the wait after a cancel to about one
    // piece.
    return [this](std::string_view bytes) -> std::expected<void, Failure> {
      if (cancel_.load()) return std::unexpected(cancelled_failure());
      if (auto ok = files::write_all(fd_.get(), bytes); !ok) return std::unexpected(other_failure(ok.error()));
      return {};
    };
  }
  std::expected<void, Failure> close() {
    // Synced before closing, so that a write error the system has held back is reported here,
    // before the caller commits.
    if (::fsync(fd_.get()) != 0) return std::unexpected(other_failure(files::os_error()));
    if (fd_.close() != 0) return std::unexpected(other_failure(files::os_error()));
    return {};
  }

 private:
  FileSink(files::Fd fd, const std::atomic<bool>& cancel) : fd_(std::move(fd)), cancel_(cancel) {}
  files::Fd fd_;
  const std::atomic<bool>& cancel_;
};

}  // namespace

std::optional<Form> form_of(const std::filesystem::path& destination) {
  // The extension comes with its dot, removed below: "a.b.JSON" gives "json". A file named just
  // ".json" has no extension by the library's rule and so becomes csv.
  std::string ext = destination.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (!text::valid_utf8(ext)) return Form::csv;
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (ext == "xlsx") return Form::xlsx;
  if (ext == "json") return Form::json;
  if (ext == "tsv" || ext == "tab") return Form::tsv;
  for (std::string_view other : {"parquet", "xls", "xlsm", "xlsb", "ods"})
    if (ext == other) return std::nullopt;
  return Form::csv;
}

std::string number_text(double value) {
  std::string out;
  add_number(out, value);
  return out;
}

std::expected<void, Failure> pivot_text(const SparsePivot& p, std::string_view corner, char separator,
                                        const Sink& sink) {
  Pieces pieces(sink);
  std::string& out = pieces.text();
  // Each value is preceded by its separator, as the line's label is already written. An absent
  // value thus leaves an empty field and the columns stay aligned: North with 2, nothing and a
  // total of 2 gives "North,2,,2".
  const auto numbers = [&](const std::vector<std::optional<double>>& values, const std::optional<double>& total) {
    for (const auto& v : values) {
      out += separator;
      if (v) add_number(out, *v);
    }
    out += separator;
    if (total) add_number(out, *total);
    out += '\n';
  };
  add_label(out, corner, separator);
  for (const std::string& c : p.cols) {
    out += separator;
    add_label(out, c, separator);
  }
  out += separator;
  out += TOTAL;
  out += '\n';
  RowCells cells(p);
  for (std::size_t r = 0; r < p.rows.size(); ++r) {
    add_label(out, p.rows[r], separator);
    numbers(cells.row(r), p.row_totals[r]);
    ZARNU_PROPAGATE(pieces.maybe_flush());
  }
  out += TOTAL;
  numbers(p.col_totals, p.grand);
  return pieces.flush();
}

std::expected<void, Failure> pivot_csv(const SparsePivot& p, std::string_view corner, const Sink& sink) {
  return pivot_text(p, corner, ',', sink);
}

std::vector<std::string> json_keys(const std::vector<std::string>& cols, std::string_view row_col) {
  // All labels are taken before any name is made up, so that a made-up one cannot hit a label
  // further on. With the row column "Region" and columns "Region" and "Region 2", the first
  // becomes "Region 3".
  std::set<std::string, std::less<>> taken(cols.begin(), cols.end());
  taken.emplace(row_col);
  taken.emplace(TOTAL);
  std::vector<std::string> keys{std::string(row_col)};
  for (const std::string& label : cols) {
    if (label != row_col && label != TOTAL) {
      keys.push_back(label);
      continue;
    }
    std::string key;
    for (std::uint64_t n = 2;; ++n) {
      key = label + " " + std::to_string(n);
      if (!taken.contains(key)) break;
    }
    taken.insert(key);
    keys.push_back(std::move(key));
  }
  // A row column itself named "Total" would lose its labels to the row totals.
  std::string total(TOTAL);
  // Names made up for columns are in the taken set by now: if a column is called "Total" too, it
  // has become "Total 2" and the totals get "Total 3".
  if (row_col == TOTAL)
    for (std::uint64_t n = 2;; ++n)
      if (total = std::string(TOTAL) + " " + std::to_string(n); !taken.contains(total)) break;
  keys.push_back(std::move(total));
  return keys;
}

std::expected<void, Failure> pivot_json(const SparsePivot& p, std::string_view row_col, const Sink& sink) {
  const std::vector<std::string> keys = json_keys(p.cols, row_col);
  // Key k is the row label for 0, column k - 1's value, then the total; objects write them in byte order.
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  // Positions are sorted instead of the keys, so that k still tells which value to write. Keys
  // Region, a, B, Total give the order 2, 0, 3, 1, since capitals come before small letters in
  // bytes.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  // The keys are the same in each object, so they are escaped and indented once here.
  std::vector<std::string> written_keys(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::string& text = written_keys[k];
    text = "    ";
    add_json_string(text, keys[k]);
    text += ": ";
  }

  Pieces pieces(sink);
  std::string& out = pieces.text();
  const auto object = [&](std::string_view label, const std::vector<std::optional<double>>& values,
                          const std::optional<double>& total, bool last) {
    out += "  {\n";
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::size_t k = order[i];
      out += written_keys[k];
      if (k == 0)
        add_json_string(out, label);
      else if (k == keys.size() - 1)
        add_json_number(out, total);
      else
        add_json_number(out, values[k - 1]);
      out += i + 1 < order.size() ? ",\n" : "\n";
    }
    out += last ? "  }\n" : "  },\n";
  };
  out += "[\n";
  RowCells cells(p);
  for (std::size_t r = 0; r < p.rows.size(); ++r) {
    object(p.rows[r], cells.row(r), p.row_totals[r], false);
    ZARNU_PROPAGATE(pieces.maybe_flush());
  }
  // The totals object closes the array, which is why each row's object above can end in a comma. A
  // pivot without rows still gives an array of one object.
  object(TOTAL, p.col_totals, p.grand, true);
  out += "]";
  return pieces.flush();
}

std::expected<void, Failure> save_pivot(const SparsePivot& p, std::string_view row_col,
                                        const std::filesystem::path& destination, const Env& env,
                                        const std::atomic<bool>& cancel) {
  const auto form = form_of(destination);
  if (!form) return std::unexpected(refused(std::string(FORMS_OFFERED)));
  // Leaves before the output below is opened, because the workbook writer opens its own for the
  // same destination.
  if (*form == Form::xlsx) return pivot_xlsx(p, row_col, destination, env, cancel);

  auto out = outputs::ExportOutput::for_export(destination, true);
  if (!out) return std::unexpected(other_failure(out.error()));
  auto file = FileSink::open(out->write_path(), cancel);
  ZARNU_PROPAGATE(file);
  // Taken only now that the FileSink has reached its final place, since the sink points back to
  // it.
  const Sink sink = file->sink();
  if (*form == Form::json)
    ZARNU_PROPAGATE(pivot_json(p, row_col, sink));
  else
    ZARNU_PROPAGATE(pivot_text(p, row_col, *form == Form::tsv ? '\t' : ',', sink));
  ZARNU_PROPAGATE(file->close());
  // A cancel that arrives after the last piece is seen by no sink call, so it is checked once more
  // before the commit replaces the destination.
  if (cancel.load()) return std::unexpected(cancelled_failure());
  if (auto ok = std::move(*out).commit(); !ok) return std::unexpected(other_failure(ok.error()));
  return {};
}

}  // namespace zarnu::pivot
