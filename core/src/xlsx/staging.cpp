#include "xlsx/staging.hpp"

#include <malloc.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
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
#include "text/propagate.hpp"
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

// How a cell waits in the staging table: whole and decimal numbers in columns of their own type,
// so they are neither written out as text nor read back; everything else as its text.
enum class Slot : std::uint8_t { Text, Whole, Decimal };
constexpr std::size_t SLOTS = 3;

std::string column_name(std::uint64_t column, Slot slot) {
  static constexpr char PREFIX[SLOTS] = {'c', 'w', 'd'};
  return PREFIX[static_cast<std::size_t>(slot)] + std::to_string(column);
}

// A cell as it is staged: the kind it gives its column and its value, worked out on the reading
// thread so the thread that appends does no more than append. Its text, for every kind but whole
// and decimal numbers, stands in a buffer beside it: a string of its own per cell cost the
// appending thread, which the staging waits for, a third of its time.
struct StagedCell {
  ColumnKind kind = ColumnKind::Empty;
  std::uint32_t length = 0;
  // Whole: the number's bits; Decimal: the double's; a text: its offset in the buffer.
  std::uint64_t value = 0;
  std::int64_t whole() const { return static_cast<std::int64_t>(value); }
  double decimal() const { return std::bit_cast<double>(value); }
  std::string_view text(std::string_view texts) const { return texts.substr(value, length); }
};

StagedCell text_cell(ColumnKind kind, std::string_view text, std::string& texts) {
  StagedCell cell{kind, static_cast<std::uint32_t>(text.size()), texts.size()};
  texts.append(text);
  return cell;
}

StagedCell staged_cell(Cell&& value, std::string& texts) {
  if (auto* text = std::get_if<Text>(&value)) return text_cell(ColumnKind::Text, text->value, texts);
  if (auto* whole = std::get_if<std::int64_t>(&value))
    return {ColumnKind::Whole, 0, static_cast<std::uint64_t>(*whole)};
  if (auto* decimal = std::get_if<double>(&value))
    return {ColumnKind::Decimal, 0, std::bit_cast<std::uint64_t>(*decimal)};
  return text_cell(cell_kind(value), text(value), texts);
}

std::string cell_text(const StagedCell& cell, std::string_view texts) {
  if (cell.kind == ColumnKind::Whole) return std::to_string(cell.whole());
  if (cell.kind == ColumnKind::Decimal) return number_text(cell.decimal());
  return std::string(cell.text(texts));
}

Slot slot_of(ColumnKind kind) {
  return kind == ColumnKind::Whole ? Slot::Whole : kind == ColumnKind::Decimal ? Slot::Decimal : Slot::Text;
}

// Decimal numbers in a column that turned to text read as the text a text cell of theirs gives.
constexpr std::string_view NUMBER_TEXT = "zarnu_number_text";

void number_text_rows(duckdb_function_info, duckdb_data_chunk input, duckdb_vector output) {
  const idx_t rows = duckdb_data_chunk_get_size(input);
  duckdb_vector numbers = duckdb_data_chunk_get_vector(input, 0);
  const auto* values = static_cast<const double*>(duckdb_vector_get_data(numbers));
  const std::uint64_t* valid = duckdb_vector_get_validity(numbers);
  duckdb_vector_ensure_validity_writable(output);
  std::uint64_t* out_valid = duckdb_vector_get_validity(output);
  for (idx_t row = 0; row < rows; ++row) {
    if (valid && !duckdb_validity_row_is_valid(const_cast<std::uint64_t*>(valid), row)) {
      duckdb_validity_set_row_invalid(out_valid, row);
      continue;
    }
    const std::string text = number_text(values[row]);
    duckdb_vector_assign_string_element_len(output, row, text.data(), text.size());
  }
}

std::expected<void, std::string> register_number_text(engine::Connection& con) {
  duckdb_scalar_function function = duckdb_create_scalar_function();
  duckdb_scalar_function_set_name(function, std::string(NUMBER_TEXT).c_str());
  duckdb_logical_type number = duckdb_create_logical_type(DUCKDB_TYPE_DOUBLE);
  duckdb_logical_type text = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
  duckdb_scalar_function_add_parameter(function, number);
  duckdb_scalar_function_set_return_type(function, text);
  duckdb_destroy_logical_type(&number);
  duckdb_destroy_logical_type(&text);
  duckdb_scalar_function_set_function(function, number_text_rows);
  const bool done = duckdb_register_scalar_function(con.raw(), function) == DuckDBSuccess;
  duckdb_destroy_scalar_function(&function);
  if (!done) return std::unexpected(std::string("the number texts could not be set up"));
  return {};
}

// The spill folder: process id, seconds since the epoch and a random part, so stagings that
// start in the same second never share one.
std::expected<void, std::string> spill_to_own_folder(engine::Connection& con, const std::filesystem::path& session) {
  auto tail = random_hex(8);
  ZARNU_PROPAGATE(tail);
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::filesystem::path spill = session / ("zarnu-sheet-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(secs < 0 ? 0 : secs) + "-" + *tail + ".scratch");
  if (auto ok = con.env().register_file(spill); !ok) return ok;
  std::error_code error;
  std::filesystem::create_directories(spill, error);
  if (error) return std::unexpected(error.message());
  return con.exec("SET temp_directory=" + engine::quote_literal(spill.string()) +
                  "; SET memory_limit=" + engine::quote_literal(STAGING_MEMORY) + ";");
}

// Holds the sheet's rows in the table `rows`: for each sheet column, one table column per slot
// its cells use (named by slot and index), added as they appear; the column's type is decided
// when the rows are copied out.
class RowTable {
 public:
  explicit RowTable(engine::Connection& con) : con_(con) {}
  ~RowTable() { close(); }

  // The table starts with a column that stays NULL, so rows without cells have somewhere to go.
  std::expected<void, std::string> open() {
    if (auto ok = con_.exec("CREATE TABLE rows (\"_\" VARCHAR);"); !ok) return ok;
    slots_.push_back(Slot::Text);
    width_ = 1;
    return {};
  }

  std::expected<void, std::string> add_column(std::uint64_t column, Slot slot) {
    if (auto ok = close(); !ok) return ok;
    static constexpr std::string_view TYPES[SLOTS] = {"VARCHAR", "BIGINT", "DOUBLE"};
    const std::string definition =
        engine::quote_ident(column_name(column, slot)) + " " + std::string(TYPES[static_cast<std::size_t>(slot)]);
    if (auto ok = con_.exec("ALTER TABLE rows ADD COLUMN " + definition + ";"); !ok) return ok;
    if (column >= positions_.size()) positions_.resize(column + 1, {NONE, NONE, NONE});
    positions_[column][static_cast<std::size_t>(slot)] = width_++;
    slots_.push_back(slot);
    return {};
  }
  bool has(std::uint64_t column, Slot slot) const {
    return column < positions_.size() && positions_[column][static_cast<std::size_t>(slot)] != NONE;
  }
  std::size_t position(std::uint64_t column, Slot slot) const {
    return positions_[column][static_cast<std::size_t>(slot)];
  }
  std::size_t width() const { return width_; }

  // Appends one row: a cell per table column, those whose mark is not the row's NULL, their texts
  // in texts. Rows gather in a chunk of the engine's own vectors, appended whole.
  std::expected<void, std::string> append(const std::vector<StagedCell>& row, const std::vector<std::uint64_t>& marks,
                                          std::uint64_t mark, std::string_view texts) {
    if (!chunk_) {
      if (!appender_ && duckdb_appender_create(con_.raw(), nullptr, "rows", &appender_) != DuckDBSuccess)
        return failure();
      std::vector<duckdb_logical_type> types;
      for (Slot slot : slots_)
        types.push_back(duckdb_create_logical_type(slot == Slot::Text    ? DUCKDB_TYPE_VARCHAR
                                                   : slot == Slot::Whole ? DUCKDB_TYPE_BIGINT
                                                                         : DUCKDB_TYPE_DOUBLE));
      chunk_ = duckdb_create_data_chunk(types.data(), width_);
      for (auto& type : types) duckdb_destroy_logical_type(&type);
      vectors_.clear();
      for (std::size_t i = 0; i < width_; ++i) vectors_.push_back(duckdb_data_chunk_get_vector(chunk_, i));
      fresh_vectors();
      filled_ = 0;
    }
    for (std::size_t i = 0; i < width_; ++i) {
      if (i >= row.size() || marks[i] != mark) {
        duckdb_validity_set_row_invalid(validity_[i], filled_);
        continue;
      }
      const StagedCell& cell = row[i];
      if (slots_[i] == Slot::Text)
        duckdb_vector_assign_string_element_len(vectors_[i], filled_, texts.data() + cell.value, cell.length);
      else  // whole and decimal numbers alike: eight bytes as they are
        static_cast<std::uint64_t*>(data_[i])[filled_] = cell.value;
    }
    if (++filled_ == duckdb_vector_size()) return flush();
    return {};
  }

  std::expected<void, std::string> close() {
    std::expected<void, std::string> done = flush();
    if (chunk_) duckdb_destroy_data_chunk(&chunk_);
    chunk_ = nullptr;
    if (!appender_) return done;
    if (duckdb_appender_close(appender_) != DuckDBSuccess && done) done = failure();
    duckdb_appender_destroy(&appender_);
    appender_ = nullptr;
    return done;
  }

 private:
  std::unexpected<std::string> failure() const {
    const char* text = appender_ ? duckdb_appender_error(appender_) : nullptr;
    return std::unexpected(std::string(text ? text : "the rows could not be appended"));
  }

  // A reset chunk has every row valid again, no validity buffer of its own and maybe other data.
  void fresh_vectors() {
    validity_.clear();
    data_.clear();
    for (auto vector : vectors_) {
      duckdb_vector_ensure_validity_writable(vector);
      validity_.push_back(duckdb_vector_get_validity(vector));
      data_.push_back(duckdb_vector_get_data(vector));
    }
  }

  // Hands the rows gathered to the appender and starts the chunk again, every row valid.
  std::expected<void, std::string> flush() {
    if (!chunk_ || filled_ == 0) return {};
    duckdb_data_chunk_set_size(chunk_, filled_);
    const bool appended = duckdb_append_data_chunk(appender_, chunk_) == DuckDBSuccess;
    duckdb_data_chunk_reset(chunk_);
    fresh_vectors();
    filled_ = 0;
    if (!appended) return failure();
    return {};
  }

  engine::Connection& con_;
  duckdb_appender appender_ = nullptr;
  duckdb_data_chunk chunk_ = nullptr;
  std::vector<duckdb_vector> vectors_;
  std::vector<std::uint64_t*> validity_;
  std::vector<void*> data_;
  std::size_t filled_ = 0;
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  // Table position by sheet column and slot, NONE for one not used yet.
  std::vector<std::array<std::size_t, SLOTS>> positions_;
  std::vector<Slot> slots_;  // by table position
  std::size_t width_ = 0;
};

// Takes the streamed cells: the first row that holds a cell is the header row, every later row a
// data row, and the rows between with no cell are empty data rows.
class SheetStager {
 public:
  SheetStager(RowTable& table, Progress* progress) : table_(table), progress_(progress) {}

  // texts holds the cell's text.
  std::expected<void, std::string> cell(std::uint64_t row, std::uint64_t column, const StagedCell& value,
                                        std::string_view texts) {
    if (progress_ && progress_->stop.load(std::memory_order_relaxed)) return std::unexpected(std::string(CANCELLED_TEXT));
    if (auto ok = bounds_.add(row, column); !ok) return ok;
    if (!header_row_) header_row_ = row;
    if (row == *header_row_) {
      headers_[column] = cell_text(value, texts);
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
    const Slot slot = slot_of(value.kind);
    if (slot == Slot::Text && value.length == 0) return {};
    if (!table_.has(column, slot)) {
      if (auto ok = table_.add_column(column, slot); !ok) return ok;
      current_.resize(table_.width());
      marks_.resize(table_.width(), 0);
    }
    const std::size_t at = table_.position(column, slot);
    // The row's texts are its own: the batch it came in may be taken back before the row ends.
    current_[at] = slot == Slot::Text ? text_cell(value.kind, value.text(texts), row_texts_) : value;
    marks_[at] = mark_;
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
    if (auto ok = table_.append(current_, marks_, mark_, row_texts_); !ok) return ok;
    ++mark_;
    row_texts_.clear();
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
  // The row being read: a cell per table column, set for this row where its mark is mark_.
  std::vector<StagedCell> current_;
  std::vector<std::uint64_t> marks_;
  std::uint64_t mark_ = 1;
  std::string row_texts_;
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
  // Cells and the texts they point into.
  struct Batch {
    std::vector<Item> items;
    std::string texts;
  };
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
    batch.items.clear();
    batch.texts.clear();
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
    batch.items.reserve(BATCH);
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
          batch.items.push_back({row, column, staged_cell(std::move(value), batch.texts)});
          if (batch.items.size() < CellQueue::BATCH) return {};
          if (progress) {
            const std::uint64_t bytes = workbook.bytes_read();
            if (bytes != last_bytes) progress->bytes.store(last_bytes = bytes, std::memory_order_relaxed);
          }
          if (!queue.put(std::move(batch))) return std::unexpected(std::string(ABANDONED));
          batch = queue.spare();
          return {};
        });
    if (read && !batch.items.empty() && !queue.put(std::move(batch))) read = std::unexpected(std::string(ABANDONED));
    queue.finish(std::move(read));
  });
  std::expected<void, std::string> staged;
  while (auto batch = queue.take()) {
    for (const auto& item : batch->items) {
      staged = stager.cell(item.row, item.column, item.value, batch->texts);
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

std::expected<std::filesystem::path, std::string> private_staging(const Env& env) {
  auto session = env.session();
  if (!session) return std::unexpected(session.error());
  auto hex = random_hex(32);
  ZARNU_PROPAGATE(hex);
  return *session / ("zarnu-sheet-" + *hex + ".parquet");
}

std::expected<Staged, std::string> to_private_store(const Env& env, const std::filesystem::path& path,
                                                    std::string_view sheet, const std::filesystem::path& destination,
                                                    Progress* progress) {
  auto workbook = opened_workbook(path);
  if (!workbook) return std::unexpected(workbook.error());
  auto session = env.session();
  if (!session) return std::unexpected(session.error());
  auto con = engine::memory_db(env);
  if (!con) return std::unexpected(con.error());
  if (auto ok = spill_to_own_folder(*con, *session); !ok) return std::unexpected(ok.error());

  RowTable table(*con);
  ZARNU_PROPAGATE(table.open());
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
  bool decimals_as_text = false;
  for (std::uint64_t i = 0; i < width; ++i) {
    const std::uint64_t c = first + i;
    const ColumnKind kind = stager.kind(c);
    const std::string type(table_type(kind));
    auto source = [&](Slot slot) { return engine::quote_ident(column_name(c, slot)); };
    // Each cell sits in one slot, so the first of them that is not NULL is the cell.
    std::vector<std::string> sources;
    if (kind == ColumnKind::Whole || kind == ColumnKind::Decimal) {
      if (table.has(c, Slot::Whole))
        sources.push_back(kind == ColumnKind::Whole ? source(Slot::Whole)
                                                    : "CAST(" + source(Slot::Whole) + " AS DOUBLE)");
      if (table.has(c, Slot::Decimal)) sources.push_back(source(Slot::Decimal));
    } else if (type == "VARCHAR") {
      if (table.has(c, Slot::Text)) sources.push_back(source(Slot::Text));
      if (table.has(c, Slot::Whole)) sources.push_back("CAST(" + source(Slot::Whole) + " AS VARCHAR)");
      if (table.has(c, Slot::Decimal)) {
        sources.push_back(std::string(NUMBER_TEXT) + "(" + source(Slot::Decimal) + ")");
        decimals_as_text = true;
      }
    } else if (table.has(c, Slot::Text)) {
      sources.push_back("CAST(" + source(Slot::Text) + " AS " + type + ")");
    }
    std::string expression = sources.empty()       ? "CAST(NULL AS " + type + ")"
                             : sources.size() == 1 ? sources[0]
                                                   : "COALESCE(" + sources[0];
    for (std::size_t k = 1; k < sources.size(); ++k) expression += ", " + sources[k];
    if (sources.size() > 1) expression += ")";
    select += (i ? ", " : "") + expression + " AS " + engine::quote_ident(staged.columns[i]);
  }
  if (decimals_as_text)
    if (auto ok = register_number_text(*con); !ok) return std::unexpected(ok.error());
  if (auto ok = env.register_file(destination); !ok) return std::unexpected(ok.error());
  if (auto ok = con->exec("COPY (SELECT " + select + " FROM rows) TO " + engine::quote_literal(destination.string()) +
                          " (FORMAT PARQUET" + engine::private_parquet_option(env, destination) + ");");
      !ok)
    return std::unexpected(ok.error());
  return staged;
}

}  // namespace zarnu::xlsx
