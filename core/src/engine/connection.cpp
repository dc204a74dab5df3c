/*
 * Wraps DuckDB's C interface in owning types and turns its errors into Failure or plain text. A
 * statement goes through run_sql and is either dropped by run, gathered whole by fetch, or handed
 * out chunk by chunk through the RowStream that stream returns; exec and query are the first two
 * with the failure cut down to its text. Connections share one Database, which closes after the
 * last of them. Each connection has an InterruptHandle that other holders may keep, and closing
 * detaches it before disconnecting.
 */
#include "engine/connection.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/crypto.hpp"
#include "engine/text_functions.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {

std::optional<std::string> Rows::scalar() const {
  // An empty answer and a null first cell both give nullopt, so a caller cannot tell them apart.
  if (cells.empty() || cells.front().empty()) return std::nullopt;
  return cells.front().front();
}

Config::Config() {
  // A constructor cannot return a failure, so a null config_ records it and set() reports it.
  if (duckdb_create_config(&config_) != DuckDBSuccess) config_ = nullptr;
}

Config::~Config() {
  if (config_) duckdb_destroy_config(&config_);
}

Config::Config(Config&& other) noexcept : config_(std::exchange(other.config_, nullptr)) {}

std::expected<void, std::string> Config::set(const char* name, const char* value) {
  if (!config_) return std::unexpected("Could not create the database configuration");
  if (duckdb_set_config(config_, name, value) != DuckDBSuccess)
    return std::unexpected(std::string("Unknown database setting: ") + name);
  return {};
}

Database::~Database() {
  // Connection holds a shared pointer to its Database and disconnects before letting go of it, so
  // no open Connection is left when this runs.
  duckdb_close(&db_);
}

void Database::remember_memory_limit(std::string text) {
  // Connections made by share() reach this same object, possibly from different threads, hence the
  // lock around both the write and the copy out.
  std::lock_guard lock(mutex_);
  memory_limit_ = std::move(text);
}

std::optional<std::string> Database::memory_limit() const {
  std::lock_guard lock(mutex_);
  return memory_limit_;
}

void InterruptHandle::interrupt() {
  // The lock is held through the engine call, so close() on another thread cannot disconnect con_
  // in the middle of it.
  std::lock_guard lock(mutex_);
  if (con_) duckdb_interrupt(con_);
}

std::optional<double> InterruptHandle::progress() {
  std::lock_guard lock(mutex_);
  if (!con_) return std::nullopt;
  const duckdb_query_progress_type p = duckdb_query_progress(con_);
  // The engine reports a negative percentage when it has no progress to tell. Written as a negated
  // test, this also turns away NaN: -1 and NaN give nullopt, 40 stays 40, and anything above 100
  // is cut to 100.
  if (!(p.percentage >= 0)) return std::nullopt;
  return std::min(p.percentage, 100.0);
}

std::expected<void, std::string> track_progress(Connection& con) {
  // The engine keeps progress figures for InterruptHandle::progress only with the bar enabled; the
  // second setting keeps the bar itself off the terminal.
  return con.exec("SET enable_progress_bar = true; SET enable_progress_bar_print = false;");
}

void InterruptHandle::detach() {
  // Waits for an interrupt() or progress() still under way; once this returns, both find null and
  // do nothing.
  std::lock_guard lock(mutex_);
  con_ = nullptr;
}

Connection::Connection(std::shared_ptr<Database> db, duckdb_connection con)
    : db_(std::move(db)), con_(con), interrupt_(std::make_shared<InterruptHandle>(con)) {}

Connection::~Connection() {
  close();
}

void Connection::close() {
  // Handles kept elsewhere must never reach a closed connection.
  if (interrupt_) interrupt_->detach();
  interrupt_.reset();
  // duckdb_disconnect sets con_ to null, so closing again, as the destructor does after an
  // explicit close(), has no effect.
  if (con_) duckdb_disconnect(&con_);
}

// The source is left with a null con_ and no handle, so its destructor does nothing. Handles kept
// elsewhere stay attached, since the connection they point to has only changed owner.
Connection::Connection(Connection&& other) noexcept
    : db_(std::move(other.db_)), con_(std::exchange(other.con_, nullptr)), interrupt_(std::move(other.interrupt_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Must come before db_ is replaced: this may be the last reference to the old Database, which
    // has to outlive its connection.
    close();
    db_ = std::move(other.db_);
    con_ = std::exchange(other.con_, nullptr);
    interrupt_ = std::move(other.interrupt_);
  }
  return *this;
}

// Call it before destroying the result, which owns the message. Only an interrupted statement gets
// the cancelled kind; the engine's own error type is kept beside it as a number.
Failure result_failure(duckdb_result& result) {
  const char* message = duckdb_result_error(&result);
  const duckdb_error_type type = duckdb_result_error_type(&result);
  Failure failure{type == DUCKDB_ERROR_INTERRUPT ? Failure::Kind::cancelled : Failure::Kind::other,
                  message ? message : "The database reported an unknown error"};
  failure.engine_type = static_cast<int>(type);
  return failure;
}

namespace {

Failure failure_of(duckdb_result& result) {
  return result_failure(result);
}

// Runs the statements; on failure the result is already released.
std::expected<void, Failure> run_sql(duckdb_connection con, std::string_view sql, duckdb_result& result) {
  // Never run what the engine would read only up to a NUL.
  if (sql.find('\0') != std::string_view::npos) return std::unexpected(Failure{Failure::Kind::other, nul_refusal});
  // A string_view need not end in a NUL, which the C call relies on, so the text is copied first.
  std::string text(sql);
  if (duckdb_query(con, text.c_str(), &result) != DuckDBSuccess) {
    Failure failure = failure_of(result);
    duckdb_destroy_result(&result);
    return std::unexpected(std::move(failure));
  }
  return {};
}

// Drops the kind and the engine type. A caller that must tell a cancelled statement from a failed
// one needs run or fetch, not exec or query.
template <class T>
std::expected<T, std::string> as_text(std::expected<T, Failure> result) {
  if (!result) return std::unexpected(std::move(result.error().text));
  return std::move(*result);
}

std::expected<void, std::string> as_text(std::expected<void, Failure> result) {
  if (!result) return std::unexpected(std::move(result.error().text));
  return {};
}

}  // namespace

std::expected<void, std::string> Connection::exec(std::string_view sql) {
  return as_text(run(sql));
}

std::expected<Rows, std::string> Connection::query(std::string_view sql) {
  return as_text(fetch(sql));
}

std::expected<void, Failure> Connection::run(std::string_view sql) {
  duckdb_result result;
  // On failure run_sql has already released the result, so only the successful path destroys it
  // below.
  if (auto ok = run_sql(con_, sql, result); !ok) return ok;
  duckdb_destroy_result(&result);
  return {};
}

namespace {

// Whether the chunks' own values can be read as text exactly as the engine casts them: text, and whole numbers
// (row ids above all), which every page holds.
bool read_from_chunks(duckdb_type type) {
  switch (type) {
    case DUCKDB_TYPE_VARCHAR:
    case DUCKDB_TYPE_TINYINT:
    case DUCKDB_TYPE_SMALLINT:
    case DUCKDB_TYPE_INTEGER:
    case DUCKDB_TYPE_BIGINT:
    case DUCKDB_TYPE_UTINYINT:
    case DUCKDB_TYPE_USMALLINT:
    case DUCKDB_TYPE_UINTEGER:
    case DUCKDB_TYPE_UBIGINT:
      return true;
    default:
      return false;
  }
}

template <class T>
std::string number_text(const void* data, idx_t row) {
  // Room enough for every 64-bit value: the longest, such as -9223372036854775808, take 20
  // characters.
  char out[24];
  auto end = std::to_chars(out, out + sizeof out, static_cast<const T*>(data)[row]).ptr;
  return std::string(out, end);
}

// The default branch reads the data as strings, so only types accepted by read_from_chunks may
// come here. Text is copied by its stored length, which keeps a NUL inside a value.
std::string cell_text(duckdb_type type, void* data, idx_t row) {
  switch (type) {
    case DUCKDB_TYPE_TINYINT:
      return number_text<std::int8_t>(data, row);
    case DUCKDB_TYPE_SMALLINT:
      return number_text<std::int16_t>(data, row);
    case DUCKDB_TYPE_INTEGER:
      return number_text<std::int32_t>(data, row);
    case DUCKDB_TYPE_BIGINT:
      return number_text<std::int64_t>(data, row);
    case DUCKDB_TYPE_UTINYINT:
      return number_text<std::uint8_t>(data, row);
    case DUCKDB_TYPE_USMALLINT:
      return number_text<std::uint16_t>(data, row);
    case DUCKDB_TYPE_UINTEGER:
      return number_text<std::uint32_t>(data, row);
    case DUCKDB_TYPE_UBIGINT:
      return number_text<std::uint64_t>(data, row);
    default: {
      auto* texts = static_cast<duckdb_string_t*>(data);
      return std::string(duckdb_string_t_data(&texts[row]), duckdb_string_t_length(texts[row]));
    }
  }
}

}  // namespace

std::expected<Rows, Failure> Connection::fetch(std::string_view sql) {
  duckdb_result result;
  ZARNU_PROPAGATE(run_sql(con_, sql, result));
  Rows rows;
  idx_t columns = duckdb_column_count(&result);
  std::vector<duckdb_type> types;
  bool from_chunks = true;
  for (idx_t c = 0; c < columns; ++c) {
    rows.names.emplace_back(duckdb_column_name(&result, c));
    types.push_back(duckdb_column_type(&result, c));
    // One column of another type sends the whole result down the cell-by-cell path, as the two
    // ways of reading are not mixed within one answer.
    if (!read_from_chunks(types.back())) from_chunks = false;
  }
  if (!from_chunks) {
    // The engine casts each cell to text by its own rules.
    idx_t count = duckdb_row_count(&result);
    // Every cell starts as nullopt, so a null needs no more than being skipped.
    rows.cells.resize(count, std::vector<std::optional<std::string>>(columns));
    for (idx_t r = 0; r < count; ++r)
      for (idx_t c = 0; c < columns; ++c) {
        if (duckdb_value_is_null(&result, c, r)) continue;
        duckdb_string text = duckdb_value_string(&result, c, r);
        rows.cells[r][c] = std::string(text.data ? text.data : "", text.size);
        // The engine allocated this text for the caller, so it is freed once copied.
        duckdb_free(text.data);
      }
    duckdb_destroy_result(&result);
    return rows;
  }
  // Text and whole numbers are read straight from the chunks: a cell at a time through the engine cost more than
  // the query of a page.
  while (true) {
    duckdb_data_chunk chunk = duckdb_fetch_chunk(result);
    if (!chunk) break;
    idx_t count = duckdb_data_chunk_get_size(chunk);
    // Row numbers restart in each chunk, so `first` shifts them: after a chunk of 2048 rows, row 0
    // of the next one lands in rows.cells[2048].
    std::size_t first = rows.cells.size();
    rows.cells.resize(first + count, std::vector<std::optional<std::string>>(columns));
    for (idx_t c = 0; c < columns; ++c) {
      duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
      uint64_t* validity = duckdb_vector_get_validity(vector);
      void* data = duckdb_vector_get_data(vector);
      for (idx_t r = 0; r < count; ++r) {
        // A null validity mask means the column has no nulls in this chunk.
        if (validity && !duckdb_validity_row_is_valid(validity, r)) continue;
        rows.cells[first + r][c] = cell_text(types[c], data, r);
      }
    }
    duckdb_destroy_data_chunk(&chunk);
  }
  duckdb_destroy_result(&result);
  return rows;
}

// Takes over the result, which the destructor releases; the caller must not destroy it as well.
RowStream::RowStream(duckdb_result result, std::vector<duckdb_type> types)
    : result_(result), open_(true), types_(std::move(types)) {}

RowStream::~RowStream() {
  release_chunk();
  if (open_) duckdb_destroy_result(&result_);
}

// duckdb_result is a plain struct, so both objects hold the same handle after the copy. Clearing
// open_ in the source keeps it from being destroyed twice, and data_ and validity_ stay good
// because the chunk they point into moves along.
RowStream::RowStream(RowStream&& other) noexcept
    : result_(other.result_),
      open_(std::exchange(other.open_, false)),
      types_(std::move(other.types_)),
      chunk_(std::exchange(other.chunk_, nullptr)),
      data_(std::move(other.data_)),
      validity_(std::move(other.validity_)),
      numbers_(std::move(other.numbers_)) {}

void RowStream::release_chunk() {
  if (chunk_) duckdb_destroy_data_chunk(&chunk_);
  chunk_ = nullptr;
}

std::expected<std::size_t, Failure> RowStream::next() {
  // Ends the previous chunk, and with it the text views that cell() gave out for it; a caller must
  // copy what it wants to keep.
  release_chunk();
  if (!open_) return 0;
  chunk_ = duckdb_fetch_chunk(result_);
  if (!chunk_) {
    // The end of the answer, or the engine stopped producing it: an error set on the result says which.
    if (duckdb_result_error(&result_) != nullptr) return std::unexpected(result_failure(result_));
    return 0;
  }
  const idx_t count = duckdb_data_chunk_get_size(chunk_);
  data_.assign(types_.size(), nullptr);
  validity_.assign(types_.size(), nullptr);
  numbers_.resize(types_.size());
  for (std::size_t c = 0; c < types_.size(); ++c) {
    duckdb_vector vector = duckdb_data_chunk_get_vector(chunk_, c);
    data_[c] = duckdb_vector_get_data(vector);
    validity_[c] = duckdb_vector_get_validity(vector);
    // Text stays in the chunk, but cell() returns views, so whole numbers are written out here to
    // give those views something to point at. Null cells keep an empty entry that cell() never
    // reaches, because it tests validity first.
    numbers_[c].clear();
    if (types_[c] == DUCKDB_TYPE_VARCHAR) continue;
    numbers_[c].resize(count);
    for (idx_t r = 0; r < count; ++r)
      if (!validity_[c] || duckdb_validity_row_is_valid(validity_[c], r))
        numbers_[c][r] = cell_text(types_[c], data_[c], r);
  }
  // Zero tells the caller that the stream has ended, so an empty chunk is passed over instead of
  // returned.
  if (count == 0) return next();
  return count;
}

std::optional<std::string_view> RowStream::cell(std::size_t row, std::size_t col) const {
  // The row must lie below the count the last next() returned, and the column within the
  // statement's columns; neither is checked here.
  if (validity_[col] && !duckdb_validity_row_is_valid(validity_[col], row)) return std::nullopt;
  if (types_[col] != DUCKDB_TYPE_VARCHAR) return numbers_[col][row];
  auto* texts = static_cast<duckdb_string_t*>(data_[col]);
  return std::string_view(duckdb_string_t_data(&texts[row]), duckdb_string_t_length(texts[row]));
}

// Reads the stored number without going through text. Nullopt stands for a null and also for a
// column of any type not listed, including UBIGINT, whose values above 9223372036854775807 have no
// std::int64_t.
std::optional<std::int64_t> RowStream::integer(std::size_t row, std::size_t col) const {
  if (validity_[col] && !duckdb_validity_row_is_valid(validity_[col], row)) return std::nullopt;
  const void* data = data_[col];
  switch (types_[col]) {
    case DUCKDB_TYPE_TINYINT:
      return static_cast<const std::int8_t*>(data)[row];
    case DUCKDB_TYPE_SMALLINT:
      return static_cast<const std::int16_t*>(data)[row];
    case DUCKDB_TYPE_INTEGER:
      return static_cast<const std::int32_t*>(data)[row];
    case DUCKDB_TYPE_BIGINT:
      return static_cast<const std::int64_t*>(data)[row];
    case DUCKDB_TYPE_UTINYINT:
      return static_cast<const std::uint8_t*>(data)[row];
    case DUCKDB_TYPE_USMALLINT:
      return static_cast<const std::uint16_t*>(data)[row];
    case DUCKDB_TYPE_UINTEGER:
      return static_cast<const std::uint32_t*>(data)[row];
    default:
      return std::nullopt;
  }
}

namespace {

// A prepared statement, destroyed with its owner.
struct Prepared {
  // Starting from null lets the destructor run even when nothing was prepared.
  duckdb_prepared_statement statement = nullptr;
  ~Prepared() { duckdb_destroy_prepare(&statement); }
};

std::expected<void, Failure> prepare(duckdb_connection con, const std::string& sql, Prepared& out) {
  if (duckdb_prepare(con, sql.c_str(), &out.statement) == DuckDBSuccess) return {};
  // A failed prepare still leaves a statement that holds the message; the owner of `out` destroys
  // it afterwards.
  const char* message = duckdb_prepare_error(out.statement);
  return std::unexpected(other_failure(message ? message : "The database reported an unknown error"));
}

}  // namespace

std::expected<RowStream, Failure> Connection::stream(std::string_view sql) {
  std::string text(sql);
  Prepared prepared;
  if (auto ok = prepare(con_, text, prepared); !ok) return std::unexpected(ok.error());
  std::vector<duckdb_type> types;
  bool readable = true;
  // Column types are known once the statement is prepared, so the choice between reading directly
  // and casting falls before anything runs.
  for (idx_t c = 0; c < duckdb_prepared_statement_column_count(prepared.statement); ++c) {
    types.push_back(duckdb_prepared_statement_column_type(prepared.statement, c));
    if (!read_from_chunks(types.back())) readable = false;
  }
  if (!readable) {
    // The engine writes every other type out as text itself, under the same names.
    Prepared cast;
    if (auto ok = prepare(con_, "SELECT COLUMNS(*)::VARCHAR FROM (" + text + ") AS streamed", cast); !ok)
      return std::unexpected(ok.error());
    // The swap hands the first statement to `cast`, which destroys it at the end of this block,
    // while the casting one lives on in `prepared`.
    std::swap(prepared.statement, cast.statement);
    types.assign(types.size(), DUCKDB_TYPE_VARCHAR);
  }
  duckdb_pending_result pending = nullptr;
  // Asks for a streaming result, whose rows are produced as next() fetches them, so a large answer
  // is not gathered in memory first. An error in a later row therefore shows up in next(), not
  // here.
  if (duckdb_pending_prepared_streaming(prepared.statement, &pending) != DuckDBSuccess) {
    const char* message = duckdb_pending_error(pending);
    Failure failure = other_failure(message ? message : "The database reported an unknown error");
    duckdb_destroy_pending(&pending);
    return std::unexpected(std::move(failure));
  }
  duckdb_result result;
  const duckdb_state state = duckdb_execute_pending(pending, &result);
  duckdb_destroy_pending(&pending);
  if (state != DuckDBSuccess) {
    Failure failure = result_failure(result);
    duckdb_destroy_result(&result);
    return std::unexpected(std::move(failure));
  }
  return RowStream(result, std::move(types));
}

// Opens another connection to the same Database. A new connection starts in the default database,
// so the name in use here is read first and selected again there.
std::expected<Connection, std::string> Connection::share() const {
  duckdb_result result;
  if (auto ok = run_sql(con_, "SELECT current_database()", result); !ok) return std::unexpected(ok.error().text);
  char* name_text = duckdb_value_varchar(&result, 0, 0);
  std::string name = name_text ? name_text : "";
  duckdb_free(name_text);
  duckdb_destroy_result(&result);

  duckdb_connection con = nullptr;
  if (duckdb_connect(db_->raw(), &con) != DuckDBSuccess)
    return std::unexpected("Could not open a second connection to the working database");
  // Wrapped at once, so a failing USE below still disconnects it on return.
  Connection second(db_, con);
  std::string use = "USE \"";
  for (char c : name) {
    use.push_back(c);
    if (c == '"') use.push_back('"');
  }
  use += "\";";
  ZARNU_PROPAGATE(second.exec(use));
  return second;
}

void Connection::interrupt() {
  // The handle is gone after close() or a move, and the call then does nothing.
  if (interrupt_) interrupt_->interrupt();
}

std::expected<Config, std::string> offline_config() {
  Config config;
  // These go into the configuration because the engine refuses some of them, such as
  // allow_unsigned_extensions, once a database is running.
  for (const char* name : {"autoinstall_known_extensions", "autoload_known_extensions", "allow_community_extensions",
                           "allow_unsigned_extensions"}) {
    ZARNU_PROPAGATE(config.set(name, "false"));
  }
  return config;
}

std::expected<void, std::string> no_network(Connection& con) {
  // Works on a database that is already open, and also shuts off the file systems that read over
  // HTTP and S3.
  return con.exec(
      "SET autoinstall_known_extensions=false; SET autoload_known_extensions=false; "
      "SET disabled_filesystems='HTTPFileSystem,S3FileSystem';");
}

std::expected<Connection, std::string> open_database(const std::string& path, const Config& config) {
  duckdb_database db = nullptr;
  char* error = nullptr;
  if (duckdb_open_ext(path.c_str(), &db, config.raw(), &error) != DuckDBSuccess) {
    std::string message = error ? error : "Could not open the database";
    duckdb_free(error);
    return std::unexpected(std::move(message));
  }
  install_crypto(db);
  // From here the shared pointer owns db, so the early returns below close it without further
  // calls.
  auto database = std::make_shared<Database>(db);
  duckdb_connection con = nullptr;
  if (duckdb_connect(db, &con) != DuckDBSuccess) return std::unexpected("Could not connect to the database");
  Connection opened(std::move(database), con);
  // View SQL calls it, so every database that may run view SQL has it from the start.
  if (!register_text_functions(con)) return std::unexpected("Could not prepare the database's text functions");
  return opened;
}

namespace {

std::string quoted(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (char c : text) {
    out.push_back(c);
    // Doubling keeps a quote inside the text from ending it: it's becomes 'it''s' as a literal,
    // and a"b becomes "a""b" as a name.
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
  return out;
}

}  // namespace

std::string quote_literal(std::string_view text) {
  return quoted(text, '\'');
}

std::string quote_ident(std::string_view name) {
  return quoted(name, '"');
}

}  // namespace zarnu::engine
