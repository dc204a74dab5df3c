#include "xlsx/staging.hpp"

#include <malloc.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "engine/parquet.hpp"
#include "engine/reader_path.hpp"
#include "files/hex.hpp"
#include "files/work_dir.hpp"
#include "xlsx/column_kind.hpp"
#include "xlsx/header_names.hpp"
#include "xlsx/limits.hpp"
#include "xlsx/preflight.hpp"

namespace zarnu::xlsx {
namespace {

constexpr std::string_view NO_RANDOMNESS = "secure operating-system randomness is unavailable";
// The rows wait here while the sheet is read; past it the engine spills to the staging's folder.
constexpr std::string_view STAGING_MEMORY = "256MB";

std::expected<std::string, std::string> random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    ssize_t n = ::getrandom(out.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string(NO_RANDOMNESS));
    got += static_cast<std::size_t>(n);
  }
  return to_hex(out);
}

std::string column_name(std::uint64_t column) {
  return "c" + std::to_string(column);
}

// The spill folder: process id, seconds since the epoch and a random part, so stagings that
// start in the same second never share one.
std::expected<void, std::string> spill_to_own_folder(engine::Connection& con, const std::filesystem::path& session) {
  auto tail = random_hex(8);
  if (!tail) return std::unexpected(tail.error());
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::filesystem::path spill = session / ("zarnu-sheet-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(secs < 0 ? 0 : secs) + "-" + *tail + ".scratch");
  if (auto ok = files::register_file(spill); !ok) return ok;
  std::error_code error;
  std::filesystem::create_directories(spill, error);
  if (error) return std::unexpected(error.message());
  return con.exec("SET temp_directory=" + engine::quote_literal(spill.string()) +
                  "; SET memory_limit=" + engine::quote_literal(STAGING_MEMORY) + ";");
}

// Holds the sheet's rows as text in the table `rows`, one column per sheet column seen (named by
// its index), added as they appear; the types are decided when the rows are copied out.
class RowTable {
 public:
  explicit RowTable(engine::Connection& con) : con_(con) {}
  ~RowTable() { close(); }

  std::expected<void, std::string> add_column(std::uint64_t column) {
    if (auto ok = close(); !ok) return ok;
    const std::string definition = engine::quote_ident(column_name(column)) + " VARCHAR";
    auto ok = width_ == 0 ? con_.exec("CREATE TABLE rows (" + definition + ");")
                          : con_.exec("ALTER TABLE rows ADD COLUMN " + definition + ";");
    if (!ok) return ok;
    if (column >= positions_.size()) positions_.resize(column + 1, NONE);
    positions_[column] = width_++;
    return {};
  }
  bool has(std::uint64_t column) const { return column < positions_.size() && positions_[column] != NONE; }
  std::size_t position(std::uint64_t column) const { return positions_[column]; }
  std::size_t width() const { return width_; }

  // Appends one row: a text per table column, nothing for NULL.
  std::expected<void, std::string> append(const std::vector<std::optional<std::string>>& row) {
    if (!appender_) {
      if (duckdb_appender_create(con_.raw(), nullptr, "rows", &appender_) != DuckDBSuccess) return failure();
    }
    for (std::size_t i = 0; i < width_; ++i) {
      const auto& cell = i < row.size() ? row[i] : std::nullopt;
      duckdb_state state =
          cell ? duckdb_append_varchar_length(appender_, cell->data(), cell->size()) : duckdb_append_null(appender_);
      if (state != DuckDBSuccess) return failure();
    }
    if (duckdb_appender_end_row(appender_) != DuckDBSuccess) return failure();
    return {};
  }

  std::expected<void, std::string> close() {
    if (!appender_) return {};
    std::expected<void, std::string> done;
    if (duckdb_appender_close(appender_) != DuckDBSuccess) done = failure();
    duckdb_appender_destroy(&appender_);
    appender_ = nullptr;
    return done;
  }

 private:
  std::unexpected<std::string> failure() const {
    const char* text = appender_ ? duckdb_appender_error(appender_) : nullptr;
    return std::unexpected(std::string(text ? text : "the rows could not be appended"));
  }

  engine::Connection& con_;
  duckdb_appender appender_ = nullptr;
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  // Table position by sheet column, NONE for a column not seen yet.
  std::vector<std::size_t> positions_;
  std::size_t width_ = 0;
};

// A cell as it is staged: the kind it gives its column and its text, worked out on the reading
// thread so the thread that appends does no more than append.
struct StagedCell {
  ColumnKind kind;
  std::string text;
};

StagedCell staged_cell(Cell&& value) {
  if (auto* text = std::get_if<Text>(&value)) return {ColumnKind::Text, std::move(text->value)};
  return {cell_kind(value), text(value)};
}

// Takes the streamed cells: the first row that holds a cell is the header row, every later row a
// data row, and the rows between with no cell are empty data rows.
class SheetStager {
 public:
  SheetStager(RowTable& table, Progress* progress) : table_(table), progress_(progress) {}

  std::expected<void, std::string> cell(std::uint64_t row, std::uint64_t column, StagedCell&& value) {
    if (progress_ && progress_->stop.load(std::memory_order_relaxed)) return std::unexpected(std::string("cancelled"));
    if (auto ok = bounds_.add(row, column); !ok) return ok;
    if (!table_.has(column)) {
      if (auto ok = table_.add_column(column); !ok) return ok;
      current_.resize(table_.width());
    }
    if (!header_row_) header_row_ = row;
    if (row == *header_row_) {
      headers_[column] = std::move(value.text);
      return {};
    }
    if (!data_row_ || row != *data_row_) {
      if (auto ok = finish_row(); !ok) return ok;
      // Rows without cells inside the range are empty data rows.
      const std::uint64_t from = data_row_ ? *data_row_ + 1 : *header_row_ + 1;
      for (std::uint64_t gap = from; gap < row; ++gap)
        if (auto ok = append_row(); !ok) return ok;
      data_row_ = row;
    }
    if (column >= kinds_.size()) kinds_.resize(column + 1, ColumnKind::Empty);
    kinds_[column] = merge(kinds_[column], value.kind);
    if (!value.text.empty()) current_[table_.position(column)] = std::move(value.text);
    return {};
  }

  std::expected<void, std::string> finish_row() {
    if (!data_row_) return {};
    return append_row();
  }

  const SheetBounds& bounds() const { return bounds_; }
  std::uint64_t rows() const { return rows_; }
  const std::map<std::uint64_t, std::string>& headers() const { return headers_; }
  ColumnKind kind(std::uint64_t column) const { return column < kinds_.size() ? kinds_[column] : ColumnKind::Empty; }

 private:
  std::expected<void, std::string> append_row() {
    current_.resize(table_.width());
    if (auto ok = table_.append(current_); !ok) return ok;
    for (auto& cell : current_) cell.reset();
    ++rows_;
    if (progress_) progress_->rows.store(rows_, std::memory_order_relaxed);
    return {};
  }

  RowTable& table_;
  Progress* progress_;
  SheetBounds bounds_;
  std::optional<std::uint64_t> header_row_, data_row_;
  std::map<std::uint64_t, std::string> headers_;
  std::vector<ColumnKind> kinds_;
  std::vector<std::optional<std::string>> current_;
  std::uint64_t rows_ = 0;
};

// Cells handed from the reading thread to the staging one in batches, a few batches at most in
// flight, so inflating and parsing overlap the appends without holding the sheet.
class CellQueue {
 public:
  struct Item {
    std::uint64_t row, column;
    StagedCell value;
  };
  using Batch = std::vector<Item>;
  static constexpr std::size_t BATCH = 16384;
  static constexpr std::size_t IN_FLIGHT = 8;

  // False once the taker has given up, so the reader stops.
  bool put(Batch&& batch) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return batches_.size() < IN_FLIGHT || abandoned_; });
    if (abandoned_) return false;
    batches_.push_back(std::move(batch));
    ready_.notify_one();
    return true;
  }
  void finish(std::expected<void, std::string> outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    finished_ = true;
    ready_.notify_one();
  }
  // The next batch, or nothing once the reader finished and every batch was taken.
  std::optional<Batch> take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !batches_.empty() || finished_; });
    if (batches_.empty()) return std::nullopt;
    Batch batch = std::move(batches_.front());
    batches_.pop_front();
    room_.notify_one();
    return batch;
  }
  // A batch taken and gone through, kept for the reader to fill again: fresh batches cost page
  // faults on the two threads the staging waits for.
  void give_back(Batch&& batch) {
    batch.clear();
    std::lock_guard lock(mutex_);
    if (spares_.size() < IN_FLIGHT) spares_.push_back(std::move(batch));
  }
  Batch spare() {
    std::lock_guard lock(mutex_);
    Batch batch;
    if (!spares_.empty()) {
      batch = std::move(spares_.back());
      spares_.pop_back();
    }
    batch.reserve(BATCH);
    return batch;
  }
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    batches_.clear();
    room_.notify_all();
  }
  std::expected<void, std::string> outcome() {
    std::lock_guard lock(mutex_);
    return outcome_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Batch> batches_;
  std::vector<Batch> spares_;
  bool finished_ = false, abandoned_ = false;
  std::expected<void, std::string> outcome_;
};

constexpr std::string_view ABANDONED = "the staging stopped";

// Streams the sheet on a thread of its own into the stager; the first error on either side wins.
std::expected<void, std::string> stream_into(Workbook& workbook, std::string_view sheet, SheetStager& stager,
                                             Progress* progress) {
  CellQueue queue;
  std::thread reader([&] {
    CellQueue::Batch batch = queue.spare();
    std::uint64_t last_bytes = 0;
    auto read = workbook.cells(
        sheet, [&](std::uint64_t row, std::uint64_t column, Cell&& value) -> std::expected<void, std::string> {
          batch.push_back({row, column, staged_cell(std::move(value))});
          if (batch.size() < CellQueue::BATCH) return {};
          if (progress) {
            const std::uint64_t bytes = workbook.bytes_read();
            if (bytes != last_bytes) progress->bytes.store(last_bytes = bytes, std::memory_order_relaxed);
          }
          if (!queue.put(std::move(batch))) return std::unexpected(std::string(ABANDONED));
          batch = queue.spare();
          return {};
        });
    if (read && !batch.empty() && !queue.put(std::move(batch))) read = std::unexpected(std::string(ABANDONED));
    queue.finish(std::move(read));
  });
  std::expected<void, std::string> staged;
  while (auto batch = queue.take()) {
    for (auto& item : *batch) {
      staged = stager.cell(item.row, item.column, std::move(item.value));
      if (!staged) break;
    }
    if (!staged) break;
    queue.give_back(std::move(*batch));
  }
  if (!staged) queue.abandon();
  reader.join();
  if (!staged) return staged;
  if (auto read = queue.outcome(); !read) return read;
  if (progress) progress->bytes.store(workbook.bytes_read(), std::memory_order_relaxed);
  return stager.finish_row();
}

std::string quoted_sheet(std::string_view sheet) {
  return "\"" + std::string(sheet) + "\"";
}

}  // namespace

std::expected<std::filesystem::path, std::string> private_staging() {
  auto session = engine::work_dir();
  if (!session) return std::unexpected(session.error());
  auto hex = random_hex(32);
  if (!hex) return std::unexpected(hex.error());
  return *session / ("zarnu-sheet-" + *hex + ".parquet");
}

std::expected<Staged, std::string> to_private_store(const std::filesystem::path& path, std::string_view sheet,
                                                    const std::filesystem::path& destination, Progress* progress) {
  auto workbook = opened_workbook(path);
  if (!workbook) return std::unexpected(workbook.error());
  auto session = engine::work_dir();
  if (!session) return std::unexpected(session.error());
  auto con = engine::memory_db();
  if (!con) return std::unexpected(con.error());
  if (auto ok = spill_to_own_folder(*con, *session); !ok) return std::unexpected(ok.error());

  RowTable table(*con);
  SheetStager stager(table, progress);
  auto streamed = stream_into(**workbook, sheet, stager, progress);
  // The read's buffers go back to the system before the copy, which needs memory of its own.
  ::malloc_trim(0);
  if (streamed) streamed = table.close();
  if (!streamed) {
    const std::string& error = streamed.error();
    return std::unexpected(error);
  }
  if (!stager.bounds().any()) return std::unexpected("The sheet " + quoted_sheet(sheet) + " is empty.");

  const std::uint64_t first = stager.bounds().first_column();
  const std::uint64_t width = stager.bounds().width();
  std::vector<std::string> headers;
  headers.reserve(width);
  for (std::uint64_t c = first; c < first + width; ++c) {
    auto found = stager.headers().find(c);
    headers.push_back(found == stager.headers().end() ? "" : found->second);
  }
  Staged staged{stager.rows(), header_names(headers)};

  std::string select;
  for (std::uint64_t i = 0; i < width; ++i) {
    const std::uint64_t c = first + i;
    const std::string type(table_type(stager.kind(c)));
    const std::string source = table.has(c) ? engine::quote_ident(column_name(c)) : "NULL";
    select += (i ? ", " : "") + (type == "VARCHAR" && table.has(c) ? source : "CAST(" + source + " AS " + type + ")") +
              " AS " + engine::quote_ident(staged.columns[i]);
  }
  if (auto ok = files::register_file(destination); !ok) return std::unexpected(ok.error());
  if (auto ok = con->exec("COPY (SELECT " + select + " FROM rows) TO " + engine::quote_literal(destination.string()) +
                          " (FORMAT PARQUET" + engine::private_parquet_option(destination) + ");");
      !ok)
    return std::unexpected(ok.error());
  return staged;
}

}  // namespace zarnu::xlsx
