#pragma once

#include <duckdb.h>

#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/env.hpp"
#include "files/failure.hpp"

namespace zarnu::engine {

// A query's answer read out as text: column names and row-major cells (nullopt for NULL).
struct Rows {
  std::vector<std::string> names;
  std::vector<std::vector<std::optional<std::string>>> cells;

  std::size_t size() const { return cells.size(); }
  bool empty() const { return cells.empty(); }
  // The first cell of the first row, for one-value queries.
  std::optional<std::string> scalar() const;
};

// The open configuration handed to the engine when a database is opened.
class Config {
 public:
  Config();
  ~Config();
  Config(Config&& other) noexcept;
  Config& operator=(Config&&) = delete;
  Config(const Config&) = delete;

  std::expected<void, std::string> set(const char* name, const char* value);
  duckdb_config raw() const { return config_; }

 private:
  duckdb_config config_ = nullptr;
};

// Keeps a database open for as long as any connection to it lives.
class Database {
 public:
  explicit Database(duckdb_database db) : db_(db) {}
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  duckdb_database raw() const { return db_; }

  // The memory limit last applied to this database, kept so it can be put back exactly
  // (the engine reports its limit rounded).
  void remember_memory_limit(std::string text);
  std::optional<std::string> memory_limit() const;

  // The environment the database was opened in, set once before it is shared; a database opened without
  // one has the default environment (no working folder, no protected data).
  void set_env(Env env) { env_ = std::move(env); }
  const Env& env() const { return env_; }

 private:
  duckdb_database db_;
  Env env_;
  mutable std::mutex mutex_;
  std::optional<std::string> memory_limit_;
};

// Stops the query running on one connection, from any thread. Kept by whoever may want to stop the work
// later (the cancellation registry); once the connection has closed, interrupting does nothing.
class InterruptHandle {
 public:
  explicit InterruptHandle(duckdb_connection con) : con_(con) {}
  InterruptHandle(const InterruptHandle&) = delete;
  InterruptHandle& operator=(const InterruptHandle&) = delete;

  void interrupt();
  // How far the statement running now has come, 0 to 100, or none when no statement runs or the connection does
  // not track progress (see track_progress).
  std::optional<double> progress();
  // Called by the connection before it closes.
  void detach();

 private:
  std::mutex mutex_;
  duckdb_connection con_;
};

// A query's answer read chunk by chunk as the engine produces it, so no more than one chunk of rows is held.
// Cells are views into the current chunk, valid until the next call of next().
class RowStream {
 public:
  RowStream(duckdb_result result, std::vector<duckdb_type> types);
  ~RowStream();
  RowStream(RowStream&& other) noexcept;
  RowStream& operator=(RowStream&&) = delete;
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  std::size_t columns() const { return types_.size(); }
  // Reads the next chunk: its row count, 0 once the answer is over. A failure while the engine produces
  // rows (an interrupt above all, which keeps the cancelled kind) ends the stream.
  std::expected<std::size_t, Failure> next();
  // A cell of the current chunk as text, nullopt for NULL.
  std::optional<std::string_view> cell(std::size_t row, std::size_t col) const;
  // A whole-number cell of the current chunk; nullopt for NULL or a column of another type.
  std::optional<std::int64_t> integer(std::size_t row, std::size_t col) const;

 private:
  void release_chunk();

  duckdb_result result_{};
  bool open_ = false;
  std::vector<duckdb_type> types_;
  duckdb_data_chunk chunk_ = nullptr;
  std::vector<void*> data_;
  std::vector<std::uint64_t*> validity_;
  // Whole numbers of the current chunk written out as text, per column (empty for text columns).
  std::vector<std::vector<std::string>> numbers_;
};

class Connection {
 public:
  Connection(std::shared_ptr<Database> db, duckdb_connection con);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements separated by semicolons.
  std::expected<void, std::string> exec(std::string_view sql);
  // Runs the statements and reads the last one's answer as text.
  std::expected<Rows, std::string> query(std::string_view sql);
  // As exec and query, with the failure's kind for a caller that reacts to it: cancelled when the
  // engine reports the statement was interrupted, else other (with the engine's own words).
  std::expected<void, Failure> run(std::string_view sql);
  std::expected<Rows, Failure> fetch(std::string_view sql);
  // One statement's answer, streamed by chunks; columns of types other than text and whole numbers come as the
  // engine's text of them.
  std::expected<RowStream, Failure> stream(std::string_view sql);
  // A second connection to the same database, working in the same current database and
  // usable from another thread.
  std::expected<Connection, std::string> share() const;
  // Stops the query running on this connection; safe from another thread.
  void interrupt();
  // A handle that stops this connection's query and stays safe to use after the connection closed.
  std::shared_ptr<InterruptHandle> interrupt_handle() const { return interrupt_; }

  duckdb_connection raw() const { return con_; }
  const std::shared_ptr<Database>& database() const { return db_; }
  const Env& env() const { return db_->env(); }

 private:
  void close();

  std::shared_ptr<Database> db_;
  duckdb_connection con_ = nullptr;
  std::shared_ptr<InterruptHandle> interrupt_;
};

// A failed result's words, and the cancelled kind when the engine reports the interrupt error type.
Failure result_failure(duckdb_result& result);

// Whatever can hand out a second connection to the database it works on.
template <class T>
concept Share = requires(const T& source) {
  { source.share() } -> std::same_as<std::expected<Connection, std::string>>;
};
static_assert(Share<Connection>);

// Makes the connection keep count of its statements' progress, printing nothing, so that another thread can read
// it through the connection's interrupt handle.
std::expected<void, std::string> track_progress(Connection& con);

// The offline open configuration: no extension is installed or loaded on demand.
std::expected<Config, std::string> offline_config();

// Turns off extension downloads and the HTTP and S3 file systems on a connection.
std::expected<void, std::string> no_network(Connection& con);

// Opens a database file (or ":memory:") with the given configuration, gives it the
// crypto provider, and connects. Callers add their own session settings.
std::expected<Connection, std::string> open_database(const std::string& path, const Config& config);

// The refusal of text holding U+0000: the engine reads statements as C strings, so a NUL would cut one short.
inline constexpr const char* nul_refusal =
    "That text holds a NUL character (U+0000), which cannot be stored or searched for.";

// A SQL string literal: the text in single quotes, inner single quotes doubled.
std::string quote_literal(std::string_view text);

// A SQL identifier: the name in double quotes, inner double quotes doubled.
std::string quote_ident(std::string_view name);

}  // namespace zarnu::engine
