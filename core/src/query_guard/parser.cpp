/*
 * Turns text into DuckDB's JSON syntax tree by having the engine serialise it, without binding or
 * running it. parse calls raw_tree, which fills the parser's slot if it is empty, serialises the
 * text under the slot's mutex and reads the answer as JSON; check_tree then demands one statement
 * without error. read_tree joins at the JSON step for an answer already serialised. The overloads
 * without a Parser use the process-wide slot.
 */
#include "query_guard/parser.hpp"

#include <duckdb.h>

#include "engine/database.hpp"
#include "text/propagate.hpp"

namespace zarnu::query_guard {
namespace {

// lock_configuration stands last because DuckDB refuses a later SET once it is on; a setting
// placed after it would fail, and the connection would then not be kept.
constexpr std::string_view SETUP =
    "SET enable_external_access=false; SET threads=1; SET memory_limit='64MB'; SET max_expression_depth=128; "
    "SET lock_configuration=true;";
constexpr std::string_view NOT_PARSED = "This expression could not be parsed.";

// Runs json_serialize_sql over the text bound as a parameter, so the text never becomes SQL.
std::expected<std::string, std::string> serialise(engine::Connection& con, std::string_view text) {
  duckdb_prepared_statement statement = nullptr;
  if (duckdb_prepare(con.raw(), "SELECT json_serialize_sql(CAST(? AS VARCHAR))", &statement) != DuckDBSuccess) {
    duckdb_destroy_prepare(&statement);
    return std::unexpected(std::string(NOT_PARSED));
  }
  // Starts as the refusal, so a failed bind, a failed run or a NULL answer all fall through to the
  // same clean-up.
  std::expected<std::string, std::string> out = std::unexpected(std::string(NOT_PARSED));
  if (duckdb_bind_varchar_length(statement, 1, text.data(), text.size()) == DuckDBSuccess) {
    duckdb_result result;
    if (duckdb_execute_prepared(statement, &result) == DuckDBSuccess && duckdb_row_count(&result) == 1 &&
        duckdb_column_count(&result) == 1 && !duckdb_value_is_null(&result, 0, 0)) {
      duckdb_string cell = duckdb_value_string(&result, 0, 0);
      out = std::string(cell.data ? cell.data : "", cell.size);
      duckdb_free(cell.data);
    }
    duckdb_destroy_result(&result);
  }
  duckdb_destroy_prepare(&statement);
  return out;
}

// Parsing reads no file and keeps nothing, so it needs no working folder, one thread and the JSON extension
// alone: the engine then starts in a fraction of a working database's time, which the first query of a
// process waits for.
std::expected<engine::Connection, std::string> open_parser() {
  auto config = engine::offline_config();
  ZARNU_PROPAGATE(config);
  ZARNU_PROPAGATE(config->set("threads", "1"));
  ZARNU_PROPAGATE(config->set("memory_limit", "64MB"));
  auto con = engine::open_database(":memory:", *config);
  ZARNU_PROPAGATE(con);
  ZARNU_PROPAGATE(con->exec("LOAD json;"));
  return con;
}

}  // namespace

// Never destroyed: a worker may still be parsing while the process ends.
Parser& PARSER = *new Parser(open_parser);

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
  return parse(PARSER, text);
}

std::expected<nlohmann::json, std::string> parse(Parser& parser, std::string_view text) {
  auto tree = raw_tree(parser, text);
  if (!tree) return tree;
  if (auto refused = check_tree(*tree)) return std::unexpected(*refused);
  return tree;
}

std::expected<nlohmann::json, std::string> raw_tree(std::string_view text) {
  return raw_tree(PARSER, text);
}

std::expected<nlohmann::json, std::string> raw_tree(Parser& parser, std::string_view text) {
  if (text.size() > MAX_TEXT_BYTES) return std::unexpected("This expression is too large.");
  std::expected<std::string, std::string> serialised;
  {
    std::lock_guard lock(parser.mutex);
    if (!parser.connection) {
      auto con = parser.open();
      ZARNU_PROPAGATE(con);
      ZARNU_PROPAGATE(con->exec(SETUP));
      // Stored only once SETUP has passed. Stored earlier, a failed SETUP would leave later parses
      // using a connection whose settings are not locked.
      parser.connection = std::move(*con);
    }
    serialised = serialise(*parser.connection, text);
  }
  ZARNU_PROPAGATE(serialised);
  // Done outside the lock, which only the engine's work needs. The false makes the JSON library
  // return a discarded value for bad input instead of throwing.
  nlohmann::json tree = nlohmann::json::parse(*serialised, nullptr, false);
  if (tree.is_discarded()) return std::unexpected("Invalid expression.");
  return tree;
}

std::expected<nlohmann::json, std::string> read_tree(std::string_view serialised) {
  nlohmann::json tree = nlohmann::json::parse(serialised, nullptr, false);
  if (tree.is_discarded()) return std::unexpected("Invalid expression.");
  if (auto refused = check_tree(tree)) return std::unexpected(*refused);
  return tree;
}

std::optional<std::string> check_tree(const nlohmann::json& tree) {
  // A syntax error arrives as a normal answer with error set to true, so it is caught here and not
  // in serialise. A missing flag, or one that is not a boolean, is refused the same way.
  const auto* error = tree.is_object() && tree.contains("error") ? &tree.at("error") : nullptr;
  if (!error || !error->is_boolean() || error->get<bool>())
    return "Use a single SELECT query or a spreadsheet formula.";
  const auto statements = tree.find("statements");
  if (statements == tree.end() || !statements->is_array() || statements->size() != 1) return "Run one query at a time.";
  return std::nullopt;
}

}  // namespace zarnu::query_guard
