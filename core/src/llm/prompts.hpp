#pragma once

// The texts the model is prompted with, byte for byte: the chooser's two system texts, and the SQL writer's
// system texts and user prefixes by the model's version. Older models were trained on a query-only prompt;
// version 9 also plans changes, and version 10 reads the previous request and may ask back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nl/schema.hpp"

namespace zarnu::llm {

inline constexpr std::string_view MENU_SYSTEM =
    "You read a question about one spreadsheet file and pick the best option. Reply with exactly one of the "
    "listed options and nothing else.";
inline constexpr std::string_view FREE_SYSTEM =
    "You extract one short literal value from a question about a spreadsheet. Reply with the value only.";

// Versions 0 to 8.
inline constexpr std::string_view QUERY_SYSTEM =
    "You answer questions about one open spreadsheet. Every column is VARCHAR text, so cast with TRY_CAST before "
    "comparing, sorting or aggregating, and never cast a column marked as an identifier. Reply with a single "
    "DuckDB SELECT, with `-- DESCRIBE` if the question asks what the file is, or with a line beginning "
    "`-- CANNOT ANSWER:` if the file cannot answer it. Output only that, no prose and no markdown fences.";
// Version 9.
inline constexpr std::string_view PLAN_SYSTEM =
    "You work on one open spreadsheet. Every column is VARCHAR text, so cast with TRY_CAST before comparing, "
    "sorting or aggregating, and never cast a column marked as an identifier. If the request asks a question, "
    "reply with a single DuckDB SELECT. If it asks to change, clean, filter, sort, format, chart or rearrange the "
    "sheet, reply with `-- DO` and then one JSON action per line. Reply `-- DESCRIBE` if it asks what the file "
    "is, or a line beginning `-- CANNOT ANSWER:` if the file cannot answer it. Output only that, no prose and no "
    "markdown fences.";
// Versions 10 and later.
inline constexpr std::string_view FOLLOW_SYSTEM =
    "You work on one open spreadsheet. Every column is VARCHAR text, so cast with TRY_CAST before comparing, "
    "sorting or aggregating, and never cast a column marked as an identifier. If the request asks a question, "
    "reply with a single DuckDB SELECT. If it asks to change, clean, filter, sort, format, chart or rearrange the "
    "sheet, reply with `-- DO` and then one JSON action per line. Read the request in the light of the previous "
    "request when one is given. Reply `-- DESCRIBE` if it asks what the file is, `-- ASK:` and one short question "
    "if it could mean two different columns, or a line beginning `-- CANNOT ANSWER:` if the file cannot answer "
    "it. Output only that, no prose and no markdown fences.";
inline constexpr std::string_view QUERY_PREFIX =
    "Convert the natural language request into a correct, idiomatic DuckDB SQL query using the given table "
    "schema. Return only the SQL.";
inline constexpr std::string_view PLAN_PREFIX =
    "Answer the request using the given table schema: a DuckDB SQL query for a question, or `-- DO` and JSON "
    "actions for a change. Return only that.";

// What the SQL writer sends for one request.
struct SqlPrompt {
  std::string_view system;
  std::string user;
  std::uint32_t limit = 0;
};

// The previous request is sent only from version 10 on.
SqlPrompt sql_prompt(std::uint32_t version, std::string_view request, std::optional<std::string_view> previous,
                     std::string_view schema_line);

// "Table: {table} ({items})", each item the column's name, " VARCHAR" and a hint of what it holds.
std::string schema_line(std::string_view table, std::span<const std::string> columns, const nl::Schema& schema);

// The name bare when it is lower case, starts with no ASCII digit and holds only letters, digits and "_";
// otherwise in double quotes, inner ones doubled.
std::string name_for_prompt(std::string_view name);

}  // namespace zarnu::llm
