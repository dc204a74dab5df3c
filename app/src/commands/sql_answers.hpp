#pragma once

// The local model's written queries as answers, and the SQL console's two commands. Every query runs through the
// SQL guard, on a second connection, over the temporary view "view": the tab's current view with the masks in
// force and without the reserved "__" columns.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/state.hpp"
#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "llm/llm.hpp"
#include "nl/intent.hpp"
#include "nl/schema.hpp"
#include "replies/records.hpp"

namespace zarnu::commands {

inline constexpr std::uint64_t ASK_ROWS = 200;
inline constexpr std::uint64_t CONSOLE_ROWS = 500;
inline constexpr std::size_t REQUEST_BYTES = 16384;

// Makes "view" over the relation on the connection.
std::expected<void, Failure> make_view(engine::Connection& con, std::string_view relation);

// The model's query for a request mended before the guard sees it: STARTS WITH and ENDS WITH as calls, bare
// numeric columns read as numbers, converted columns keeping their names, money text read as numbers.
std::string mend_sql(std::string_view reply, const nl::Schema& schema);

// A request answered by the model: a clarifying question, a plan (into `plan`, answering none), the file's
// description, a refusal, or a guarded query run as a table, or for a request that only filters and sorts handed
// back as grid steps (into `plan`). None when the model is missing or fails, writes nothing, or its query is
// refused or cannot be mended.
std::optional<replies::AskOut> answer_with_sql(std::optional<llm::Llm>& model, engine::Connection& con,
                                               std::string_view relation, std::string_view request,
                                               const std::vector<std::string>& cols, const nl::Schema& schema,
                                               std::uint64_t rows, std::optional<std::vector<nl::Intent>>& plan,
                                               std::optional<std::string_view> previous);

// A query answered as a table of at most 200 rows, its GROUP BY mended from the engine's own errors at most three
// times; none when "view" cannot be made or the query does not run.
std::optional<replies::AskOut> sql_answer(engine::Connection& con, std::string_view relation, std::string_view query);

// The file told in one paragraph from the schema alone.
std::string describe_file(const nl::Schema& schema, std::uint64_t rows);

// The text trimmed, its trailing ".", "!" and ";" taken off, capitalised and ended with "."; empty stays empty.
std::string as_sentence(std::string_view text);

}  // namespace zarnu::commands
