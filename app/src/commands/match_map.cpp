/*
 * Stores the matched pairs in a new table by creating it and then feeding the rows through a
 * DuckDB appender. The table has to exist first, since the appender binds to it by name. The first
 * step that fails ends the work, and its error text is read while the appender is still alive.
 */
#include "commands/match_map.hpp"

#include <string>

#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

namespace {

// Owns an appender from creation to destruction; closing it is the caller's, so its error can be read first.
class Appender {
 public:
  Appender(engine::Connection& con, std::string_view table) {
    if (duckdb_appender_create(con.raw(), nullptr, std::string(table).c_str(), &raw_) != DuckDBSuccess) failed_ = true;
  }
  ~Appender() {
    // Runs after a failed creation too, as DuckDB can hand back an appender that holds the error
    // and still has to be freed.
    if (raw_) duckdb_appender_destroy(&raw_);
  }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  bool ok() const { return !failed_; }
  bool row(const similar::Matched& m) {
    const std::string_view word = similar::kind_word(m.kind);
    // Values go in by position, so this order must match the lv, rv, kind, score of the CREATE
    // TABLE. Lengths are passed because a string_view need not end in a null byte.
    return duckdb_append_varchar_length(raw_, m.left.data(), m.left.size()) == DuckDBSuccess &&
           duckdb_append_varchar_length(raw_, m.right.data(), m.right.size()) == DuckDBSuccess &&
           duckdb_append_varchar_length(raw_, word.data(), word.size()) == DuckDBSuccess &&
           duckdb_append_double(raw_, m.score) == DuckDBSuccess && duckdb_appender_end_row(raw_) == DuckDBSuccess;
  }
  bool flush() { return duckdb_appender_flush(raw_) == DuckDBSuccess; }
  bool close() { return duckdb_appender_close(raw_) == DuckDBSuccess; }
  Failure failure() const {
    const char* text = raw_ ? duckdb_appender_error(raw_) : nullptr;
    return other_failure(text ? text : "the matched pairs could not be stored");
  }

 private:
  duckdb_appender raw_ = nullptr;
  bool failed_ = false;
};

}  // namespace

std::expected<void, Failure> write_match_map(engine::Connection& con, std::string_view table,
                                             const std::vector<similar::Matched>& matches) {
  // An empty match list still leaves the table, with no rows, for the result to join through. A
  // table of that name already there makes this fail.
  ZARNU_PROPAGATE(con.run(engine::fill_in("CREATE TABLE {} (lv VARCHAR, rv VARCHAR, kind VARCHAR, score DOUBLE);",
                                          {engine::quote_ident(table)})));
  Appender appender(con, table);
  if (!appender.ok()) return std::unexpected(appender.failure());
  // An error part way leaves the table in place; match_apply then discards the whole database.
  for (const similar::Matched& m : matches)
    if (!appender.row(m)) return std::unexpected(appender.failure());
  // The pairs reach the table in one flush, not a statement per pair.
  if (!appender.flush() || !appender.close()) return std::unexpected(appender.failure());
  return {};
}

}  // namespace zarnu::commands
