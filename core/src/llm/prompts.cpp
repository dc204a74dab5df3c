/*
 * Builds the user text and picks the system text and reply limit for one SQL request.
 * `schema_line` describes the table column by column, using `name_for_prompt` for the spelling and
 * `hint` for the contents, and `sql_prompt` places that line between the prefix and the request.
 */
#include "llm/prompts.hpp"

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::llm {

namespace {

// The first match wins, so a column listed both as an identifier and as numeric is described as an
// identifier. The lookup needs the raw column name, not the quoted one.
std::string hint(const std::string& column, const nl::Schema& schema) {
  if (schema.ids.contains(column)) return " /* identifier, not a quantity */";
  if (schema.numeric.contains(column)) return " /* numeric */";
  if (schema.money.contains(column)) return " /* currency text, e.g. $1,234.00 */";
  if (schema.stamps.contains(column)) return " /* timestamp, YYYY-MM-DD HH:MM:SS */";
  if (schema.date_cols.contains(column)) return " /* date, YYYY-MM-DD */";
  if (auto it = schema.values.find(column); it != schema.values.end() && !it->second.empty()) {
    std::string out = " /* one of: ";
    for (std::size_t i = 0; i < it->second.size() && i < 4; ++i) {
      if (i) out += ", ";
      out += it->second[i];
    }
    // Five values a to e read "one of: a, b, c, d, ...", while exactly four are listed without the
    // dots.
    if (it->second.size() >= 5) out += ", ...";
    return out + " */";
  }
  return {};
}

}  // namespace

SqlPrompt sql_prompt(std::uint32_t version, std::string_view request, std::optional<std::string_view> previous,
                     std::string_view schema_line) {
  SqlPrompt out;
  std::string_view prefix = PLAN_PREFIX;
  // Version 0, a file name without a number, lands here too.
  if (version <= 8) {
    out.system = QUERY_SYSTEM;
    prefix = QUERY_PREFIX;
    out.limit = 192;
  } else {
    out.system = version == 9 ? PLAN_SYSTEM : FOLLOW_SYSTEM;
    out.limit = 320;
  }
  out.user.append(prefix).append("\n\n").append(schema_line).append("\n");
  // For versions below 10 a previous request is dropped without an error.
  if (version >= 10 && previous) out.user.append("Previous request: ").append(*previous).append("\n");
  out.user.append("Request: ").append(request);
  return out;
}

std::string schema_line(std::string_view table, std::span<const std::string> columns, const nl::Schema& schema) {
  std::string out = "Table: ";
  out.append(table).append(" (");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ", ";
    out += name_for_prompt(columns[i]);
    out += " VARCHAR";
    out += hint(columns[i], schema);
  }
  return out + ")";
}

// `order_id` stays bare, `Total` becomes `"Total"` and `a"b` becomes `"a""b"`. An empty name comes
// out as a pair of quotes.
std::string name_for_prompt(std::string_view name) {
  bool bare = !name.empty() && !(name.front() >= '0' && name.front() <= '9');
  for (std::size_t i = 0; bare && i < name.size();) {
    const text::Char c = text::decode(name, i);
    i += c.size;
    bare = (c.code == U'_' || text::is_alphanumeric(c.code)) && !text::is_uppercase(c.code);
  }
  if (bare) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace zarnu::llm
