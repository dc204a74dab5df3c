/*
 * Reads column names from the loaded `data` relation or from a file that is only described, and
 * writes the Parquet file of a blank table. Looking into a file and writing one each use an
 * in-memory database of their own that ends with the call. A failed statement ends the call with
 * its text.
 */
#include "engine/columns.hpp"

#include "engine/database.hpp"
#include "engine/parquet.hpp"
#include "engine/reader_path.hpp"
#include "engine/source_kind.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {

std::expected<std::vector<std::string>, std::string> table_columns(Connection& con) {
  // Attached databases appear in information_schema too, so without the catalog test another one's
  // `data` would mix its columns in.
  auto rows = con.query(
      "SELECT column_name FROM information_schema.columns WHERE table_catalog = current_database() AND "
      "table_schema = 'main' AND table_name='data' AND column_name <> '__rid' ORDER BY ordinal_position");
  ZARNU_PROPAGATE(rows);
  std::vector<std::string> names;
  for (const auto& row : rows->cells) {
    if (!row[0]) return std::unexpected("A column of the data has no name");
    names.push_back(*row[0]);
  }
  return names;
}

std::optional<std::string> name_with_nul(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Names {"id", "a\0b"} give Column 2 of the header ("ab"): positions count from one and the
    // NUL is left out of the text.
    if (names[i].find('\0') == std::string::npos) continue;
    std::string shown;
    for (char c : names[i])
      if (c != '\0') shown.push_back(c);
    return "Column " + std::to_string(i + 1) + " of the header (\"" + shown +
           "\") holds a NUL character, which no column name can hold.";
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> peek_columns(const Env& env, const std::filesystem::path& path) {
  auto con = memory_db(env);
  if (!con) return std::unexpected(con.error());
  auto readable = glob_free(env, path);
  if (!readable) return std::unexpected(readable.error());
  // The kind and the read option come from the original path, while the reader opens the path
  // glob_free gave.
  std::string reader = is_parquet(path)
                           ? "read_parquet('" + path_text(*readable) + "'" + parquet_read_option(env, path) + ")"
                           : text_reader(path_text(*readable), false);
  auto rows = con->query("DESCRIBE SELECT * FROM " + reader + " LIMIT 0");
  // Done before the result is checked, so a failed read also removes the substitute; an unchanged
  // path is the caller's own file and stays.
  if (*readable != path) env.remove_owned(*readable);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> names;
  for (const auto& row : rows->cells) names.push_back(row[0].value_or(""));
  return names;
}

std::expected<void, std::string> create_private_empty_file(const Env& env, const std::filesystem::path& path,
                                                           const std::vector<std::string>& headers) {
  if (headers.empty()) return std::unexpected("Choose at least one column");
  // Comes before COPY, so a refusal here leaves nothing written.
  if (auto ok = env.register_file(path); !ok) return std::unexpected(ok.error());
  auto con = memory_db(env);
  if (!con) return std::unexpected(con.error());
  std::string columns;
  std::string values;
  for (const auto& header : headers) {
    if (!columns.empty()) {
      columns += ", ";
      values += ", ";
    }
    columns += '"';
    // A quote inside a name is doubled to stay part of it: a"b becomes "a""b".
    for (char c : header) {
      columns.push_back(c);
      if (c == '"') columns.push_back('"');
    }
    columns += "\" VARCHAR";
    values += "''";
  }
  if (auto ok = con->exec("CREATE TABLE rows (" + columns + "); INSERT INTO rows VALUES (" + values + ");"); !ok)
    return ok;
  return con->exec("COPY rows TO '" + path_text(path) + "' (FORMAT PARQUET" + private_parquet_option(env, path) + ");");
}

}  // namespace zarnu::engine
