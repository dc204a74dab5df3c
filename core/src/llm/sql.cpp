// The model asked for a query or a plan over one table.
#include "llm/llm.hpp"
#include "llm/prompts.hpp"
#include "llm/sql_text.hpp"
#include "text/space.hpp"

namespace zarnu::llm {

std::expected<std::string, Failure> Llm::write_sql_after(std::string_view request,
                                                         std::optional<std::string_view> previous,
                                                         std::string_view table, std::span<const std::string> columns,
                                                         const nl::Schema& schema) {
  if (stopping()) return std::unexpected(stopped());
  const SqlPrompt prompt = sql_prompt(version_, request, previous, schema_line(table, columns, schema));
  auto reply = generate(prompt.system, prompt.user, prompt.limit);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // A plan and a question back are read by their own readers, line by line, as the model wrote them.
  const std::string_view trimmed = text::trim_space(*reply);
  if (trimmed.starts_with("-- DO") || trimmed.starts_with("-- ASK:")) return std::string(trimmed);
  return clean_sql(*reply);
}

std::expected<std::string, Failure> Llm::write_sql(std::string_view request, std::string_view table,
                                                   std::span<const std::string> columns, const nl::Schema& schema) {
  return write_sql_after(request, std::nullopt, table, columns, schema);
}

}  // namespace zarnu::llm
