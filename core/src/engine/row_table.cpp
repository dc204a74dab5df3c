#include "engine/row_table.hpp"

#include <string>
#include <system_error>

#include "engine/database.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {

namespace {

// Whether `data` is still the row store's reader as the load left it.
std::expected<bool, Failure> reads_store(Connection& con) {
  auto found = con.fetch(
      "SELECT sql FROM duckdb_views() WHERE database_name = current_database() AND schema_name = current_schema() "
      "AND view_name = 'data'");
  ZARNU_PROPAGATE(found);
  if (found->cells.size() != 1 || found->cells[0].empty() || !found->cells[0][0]) return false;
  const std::string& sql = *found->cells[0][0];
  return sql.find("read_parquet(") != std::string::npos && sql.find("file_row_number AS __rid") != std::string::npos;
}

}  // namespace

std::expected<bool, Failure> keep_rows_table(Connection& con) {
  const std::filesystem::path store = store_path(con);
  std::error_code error;
  if (!std::filesystem::is_regular_file(store, error)) return false;
  const std::uintmax_t bytes = std::filesystem::file_size(store, error);
  if (error) return false;
  // The table takes about as much as the store; room for twice that leaves the views their share.
  const auto room = std::filesystem::space(store.parent_path(), error);
  if (error || room.available / 2 < bytes) return false;

  ZARNU_PROPAGATE(con.run("BEGIN TRANSACTION;"));
  auto undo = [&](Failure failure) -> std::expected<bool, Failure> {
    (void)con.run("ROLLBACK;");
    return std::unexpected(std::move(failure));
  };
  // Read inside the transaction: a change that wrapped `data` meanwhile makes the commit fail instead of being lost.
  auto plain = reads_store(con);
  if (!plain) return undo(plain.error());
  if (!*plain) {
    (void)con.run("ROLLBACK;");
    return false;
  }
  // The scan keeps the store's order, so the table is in row-id order and each of its row groups spans a narrow
  // range of row ids.
  const std::string table = quote_ident(ROWS_TABLE);
  if (auto copied = con.run(fill_in("CREATE OR REPLACE TABLE {} AS SELECT * FROM data; CREATE OR REPLACE VIEW data AS "
                                    "SELECT * FROM {};",
                                    {table, table}));
      !copied)
    return undo(copied.error());
  if (auto done = con.run("COMMIT;"); !done) return undo(done.error());
  return true;
}

}  // namespace zarnu::engine
