// The DuckDB reader: runs one query on the engine alone, with no module of ours between, and prints the result as
// JSON ({"columns": [...], "rows": [[text or null, ...], ...]}), so tests can read back the files the program
// wrote with something that is not its own reader. A failing query prints the engine's message and exits 1.
#include <cstdio>
#include <iostream>

#include <duckdb.hpp>
#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: duckdb-reader QUERY\n";
    return 2;
  }
  duckdb::DuckDB db(nullptr);
  duckdb::Connection con(db);
  auto result = con.Query(argv[1]);
  if (result->HasError()) {
    std::cerr << result->GetError() << "\n";
    return 1;
  }
  nlohmann::json out{{"columns", nlohmann::json::array()}, {"rows", nlohmann::json::array()}};
  for (const auto& name : result->names) out["columns"].push_back(name);
  for (duckdb::idx_t r = 0; r < result->RowCount(); ++r) {
    nlohmann::json row = nlohmann::json::array();
    for (duckdb::idx_t c = 0; c < result->ColumnCount(); ++c) {
      const duckdb::Value v = result->GetValue(c, r);
      if (v.IsNull())
        row.push_back(nullptr);
      else
        row.push_back(v.ToString());
    }
    out["rows"].push_back(std::move(row));
  }
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}
