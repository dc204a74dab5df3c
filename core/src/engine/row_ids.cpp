/*
 * Runs one query and copies its first column, chunk by chunk, into a list of unsigned ids. The
 * column's type is read once before the loop and decides the integer width used for each chunk.
 * One bad value ends the loop and discards the ids gathered so far. The result is destroyed on
 * both the failing and the normal path, and each chunk before the next is fetched.
 */
#include "engine/row_ids.hpp"

#include <string>
#include <type_traits>

namespace zarnu::engine {

namespace {

// Appends one chunk's values; false at a NULL or negative one.
template <class T>
bool append(duckdb_vector vector, idx_t count, std::vector<std::uint64_t>& ids) {
  // The engine gives a null mask when the vector holds no NULLs, so the pointer is tested before
  // each use.
  const std::uint64_t* validity = duckdb_vector_get_validity(vector);
  const auto* data = static_cast<const T*>(duckdb_vector_get_data(vector));
  for (idx_t r = 0; r < count; ++r) {
    if (validity && !duckdb_validity_row_is_valid(const_cast<std::uint64_t*>(validity), r)) return false;
    if constexpr (std::is_signed_v<T>)
      if (data[r] < 0) return false;
    ids.push_back(static_cast<std::uint64_t>(data[r]));
  }
  return true;
}

}  // namespace

std::expected<std::vector<std::uint64_t>, Failure> fetch_ids(Connection& con, std::string_view sql) {
  // The query is passed as a C string, which would end at an embedded NUL and run only the part
  // before it.
  if (sql.find('\0') != std::string_view::npos) return std::unexpected(Failure{Failure::Kind::other, nul_refusal});
  const std::string text(sql);
  duckdb_result result;
  if (duckdb_query(con.raw(), text.c_str(), &result) != DuckDBSuccess) {
    // The failure is taken out first because destroying the result frees its error text.
    Failure failure = result_failure(result);
    duckdb_destroy_result(&result);
    return std::unexpected(std::move(failure));
  }
  const Failure bad{Failure::Kind::other, "The database answered something other than row numbers"};
  const duckdb_type type = duckdb_column_count(&result) ? duckdb_column_type(&result, 0) : DUCKDB_TYPE_INVALID;
  std::vector<std::uint64_t> ids;
  bool ok = true;
  while (ok) {
    duckdb_data_chunk chunk = duckdb_fetch_chunk(result);
    if (!chunk) break;
    const idx_t count = duckdb_data_chunk_get_size(chunk);
    duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, 0);
    switch (type) {
      case DUCKDB_TYPE_BIGINT:
        ok = append<std::int64_t>(vector, count, ids);
        break;
      case DUCKDB_TYPE_UBIGINT:
        ok = append<std::uint64_t>(vector, count, ids);
        break;
      case DUCKDB_TYPE_INTEGER:
        ok = append<std::int32_t>(vector, count, ids);
        break;
      case DUCKDB_TYPE_UINTEGER:
        ok = append<std::uint32_t>(vector, count, ids);
        break;
      default:
        ok = false;
    }
    duckdb_destroy_data_chunk(&chunk);
  }
  duckdb_destroy_result(&result);
  if (!ok) return std::unexpected(bad);
  return ids;
}

}  // namespace zarnu::engine
