/*
 * Judges a query with the guard, then runs it on DuckDB and returns its cells as text. run_query
 * goes to the database twice: a first pass with LIMIT 0 learns the column names, and a second
 * casts each of those columns to text and fetches the rows. Both passes go through run, which
 * frees the statement and the result on failure as on success.
 */
#include "query_guard/run_query.hpp"

#include <duckdb.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "query_guard/guard.hpp"
#include "text/propagate.hpp"

namespace zarnu::query_guard {
namespace {

// Quotes a column name for SQL by doubling the quotes inside it: a"b becomes "a""b". Otherwise a
// quote in the name would end the identifier early.
std::string identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

// The column names and, when cells are wanted, the cells (all text) of one prepared statement;
// preparing refuses a text of more than one statement.
struct Answer {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
};

std::expected<Answer, std::string> run(engine::Connection& con, const std::string& sql, bool cells) {
  // duckdb_prepare reads a C string, so a NUL inside would silently cut the query short.
  if (sql.find('\0') != std::string::npos) return std::unexpected(std::string(engine::nul_refusal));
  duckdb_prepared_statement statement = nullptr;
  if (duckdb_prepare(con.raw(), sql.c_str(), &statement) != DuckDBSuccess) {
    // The message belongs to the statement, so it is copied before the statement is destroyed.
    const char* message = duckdb_prepare_error(statement);
    std::string error = message ? message : "The database could not prepare the query";
    duckdb_destroy_prepare(&statement);
    return std::unexpected(std::move(error));
  }
  duckdb_result result;
  if (duckdb_execute_prepared(statement, &result) != DuckDBSuccess) {
    std::string error = engine::result_failure(result).text;
    duckdb_destroy_result(&result);
    duckdb_destroy_prepare(&statement);
    return std::unexpected(std::move(error));
  }
  duckdb_destroy_prepare(&statement);
  Answer answer;
  idx_t columns = duckdb_column_count(&result);
  std::expected<Answer, std::string> out;
  for (idx_t c = 0; c < columns; ++c) {
    answer.names.emplace_back(duckdb_column_name(&result, c));
    // The loop below reads each cell as a duckdb_string_t, which only fits VARCHAR columns; a
    // mismatch sets out to an error and so skips the fetching.
    if (cells && duckdb_column_type(&result, c) != DUCKDB_TYPE_VARCHAR)
      out = std::unexpected("The query answered a cell that is not text");
  }
  while (out) {
    duckdb_data_chunk chunk = duckdb_fetch_chunk(result);
    if (!chunk) break;
    idx_t count = duckdb_data_chunk_get_size(chunk);
    // Each new row starts as empty strings, so a NULL cell, skipped below, stays empty text.
    for (idx_t r = 0; r < count; ++r) answer.rows.emplace_back(columns);
    for (idx_t c = 0; c < columns; ++c) {
      duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
      uint64_t* validity = duckdb_vector_get_validity(vector);
      auto* data = static_cast<duckdb_string_t*>(duckdb_vector_get_data(vector));
      // Index of this chunk's first row: with 2048 rows already held and 100 just added, 2148 -
      // 100 = 2048.
      std::size_t first = answer.rows.size() - count;
      for (idx_t r = 0; r < count; ++r) {
        if (validity && !duckdb_validity_row_is_valid(validity, r)) continue;
        answer.rows[first + r][c].assign(duckdb_string_t_data(&data[r]), duckdb_string_t_length(data[r]));
      }
    }
    duckdb_destroy_data_chunk(&chunk);
  }
  // A failure while reading (an interrupt) shows only here.
  if (out) {
    if (duckdb_result_error(&result)) out = std::unexpected(engine::result_failure(result).text);
  }
  duckdb_destroy_result(&result);
  if (!out) return out;
  return answer;
}

}  // namespace

std::expected<std::string, std::string> safe_query(std::string_view text) {
  return query_guard::query(text);
}

std::optional<std::string> safe_expr(std::string_view formula) {
  return query_guard::expression(formula);
}

std::expected<QueryOut, std::string> run_query(engine::Connection& con, std::string_view text, std::uint64_t limit) {
  auto checked = query_guard::query(text);
  ZARNU_PROPAGATE(checked);
  // The closing bracket on a line of its own: a query ending in a line comment cannot swallow it.
  auto shape = run(con, "SELECT * FROM (" + *checked + "\n) AS q LIMIT 0", false);
  ZARNU_PROPAGATE(shape);
  QueryOut out;
  out.columns = std::move(shape->names);
  if (out.columns.empty()) return out;
  std::string items;
  for (const auto& name : out.columns) {
    if (!items.empty()) items += ", ";
    items += "CAST(" + identifier(name) + " AS VARCHAR) AS " + identifier(name);
  }
  // One row past the limit tells whether there were more.
  std::uint64_t wanted = std::min<std::uint64_t>(limit, INT64_MAX - 1) + 1;
  auto answer = run(con, "SELECT " + items + " FROM (" + *checked + "\n) AS q LIMIT " + std::to_string(wanted), true);
  ZARNU_PROPAGATE(answer);
  out.rows = std::move(answer->rows);
  // With a limit of 0 one row is still asked for, so truncated tells whether there was a row at
  // all while rows comes back empty.
  if (out.rows.size() > limit) {
    out.truncated = true;
    out.rows.resize(limit);
  }
  return out;
}

}  // namespace zarnu::query_guard
