#include "redact/findings.hpp"

#include <duckdb.h>

#include <cstdint>

#include "engine/text_functions.hpp"
#include "redact/column_kind.hpp"

namespace zarnu::redact {

namespace {

// Frees a result however the reading ends.
struct Result {
  duckdb_result raw{};
  bool held = false;
  ~Result() {
    if (held) duckdb_destroy_result(&raw);
  }
};

// Runs exactly one statement. Preparing refuses a text of several, so a query handed in cannot close the
// statement early and add one of its own: the check never changes the database.
std::expected<void, Failure> run_one(engine::Connection& con, const std::string& sql, Result& result) {
  duckdb_prepared_statement statement = nullptr;
  if (duckdb_prepare(con.raw(), sql.c_str(), &statement) != DuckDBSuccess) {
    const char* message = duckdb_prepare_error(statement);
    Failure failure = other_failure(message ? message : "the query could not be prepared");
    duckdb_destroy_prepare(&statement);
    return std::unexpected(std::move(failure));
  }
  const bool ok = duckdb_execute_prepared(statement, &result.raw) == DuckDBSuccess;
  result.held = true;
  duckdb_destroy_prepare(&statement);
  if (!ok) return std::unexpected(engine::result_failure(result.raw));
  return {};
}

// The first row of a result: `flags` boolean columns (NULL read as false), then BIGINT columns.
struct FirstRow {
  std::vector<bool> flags;
  std::vector<std::optional<std::int64_t>> integers;
};

// Nothing without a row.
std::optional<FirstRow> first_row(Result& result, std::size_t flags) {
  const idx_t columns = duckdb_column_count(&result.raw);
  duckdb_data_chunk chunk = duckdb_fetch_chunk(result.raw);
  if (!chunk) return std::nullopt;
  std::optional<FirstRow> row;
  if (duckdb_data_chunk_get_size(chunk) > 0 && columns >= flags) {
    row.emplace();
    for (idx_t c = 0; c < columns; ++c) {
      duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
      std::uint64_t* validity = duckdb_vector_get_validity(vector);
      const bool valid = !validity || duckdb_validity_row_is_valid(validity, 0);
      if (c < flags)
        row->flags.push_back(valid && static_cast<const bool*>(duckdb_vector_get_data(vector))[0]);
      else
        row->integers.push_back(valid ? std::optional<std::int64_t>(
                                            static_cast<const std::int64_t*>(duckdb_vector_get_data(vector))[0])
                                      : std::nullopt);
    }
  }
  duckdb_destroy_data_chunk(&chunk);
  return row;
}

// The query as a relation. The line break keeps a query that ends in a line comment from commenting out the
// closing parenthesis.
std::string relation_of(std::string_view sql) {
  return "(" + std::string(sql) + "\n)";
}

// What every match of PII_PATTERN holds, tested far more cheaply than the pattern, so that the pattern is run
// only on the values that pass: six bytes at least (the shortest e-mail address), and then thirteen bytes or more
// (digit runs, cards, account numbers), an "@" (e-mail), a "-" in eleven bytes or more (the dashed social security
// number), a "+" in ten (a phone number), or three dots in seven (a dotted quad). Dates, decimals and short codes,
// most of a file's cells, pass none of these. One engine function looks at each byte once.
std::string could_match(const std::string& v) {
  return std::string(engine::IDENTIFIER_SHAPE_FUNCTION) + "(" + v + ")";
}

struct Candidate {
  std::string column;
  std::string value;
  std::optional<std::string> keeps;
};

}  // namespace

std::optional<std::string> residue(std::string_view mode) {
  if (mode == "full" || mode == "hash") return std::nullopt;
  if (mode == "year") return "the year";
  if (mode == "zip3") return "the first three digits of the postcode";
  if (mode == "email") return "the domain and the first character";
  if (mode == "last4") return "the last four characters";
  if (mode == "first") return "the first character";
  if (mode == "shift") return "a real date moved by a fixed offset, which can be undone";
  if (mode == "network") return "the network part of the address";
  if (mode == "initials") return "initials";
  if (mode == "age_bracket") return "an age band";
  return "part of the original value";
}

std::expected<std::vector<Finding>, Failure> export_findings(engine::Connection& con, std::string_view sql,
                                                             const std::map<std::string, std::string>& masks) {
  Result probe;
  if (auto ran = run_one(con, "SELECT * FROM " + relation_of(sql) + " AS privacy_probe LIMIT 0", probe); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  std::vector<Written> columns;
  for (idx_t c = 0; c < duckdb_column_count(&probe.raw); ++c) {
    std::string name = duckdb_column_name(&probe.raw, c);
    std::string value = engine::quote_ident(name);
    columns.push_back({std::move(name), std::move(value)});
  }
  auto folded = findings_with(con, sql, columns, masks, {});
  if (!folded) return std::unexpected(std::move(folded.error()));
  return std::move(folded->findings);
}

std::expected<FoldedFindings, Failure> findings_with(engine::Connection& con, std::string_view rows,
                                                     std::span<const Written> columns,
                                                     const std::map<std::string, std::string>& masks,
                                                     std::span<const std::string> also) {
  const std::string relation = relation_of(rows);
  std::vector<Candidate> candidates;
  for (const Written& column : columns) {
    if (column.name == "__rid") continue;
    const auto mask = masks.find(column.name);
    if (mask == masks.end()) {
      candidates.push_back({column.name, column.value, std::nullopt});
      continue;
    }
    auto keeps = residue(mask->second);
    if (keeps) candidates.push_back({column.name, column.value, std::move(keeps)});
  }
  if (candidates.empty() && also.empty()) return FoldedFindings{};

  const std::string pattern = engine::quote_literal(PII_PATTERN);
  std::string texts, checks;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    // Named apart from the rows' own columns, which the caller's aggregates read beside them.
    const std::string v = engine::quote_ident("__zarnu_pii_" + std::to_string(i));
    // Each value is made text once, however many tests read it.
    texts += (i ? ", CAST(" : "CAST(") + c.value + " AS VARCHAR) AS " + v;
    // A column whose name marks it as personal counts on any letter or digit; a masked one only on the pattern.
    const bool by_name = !c.keeps && (is_gdpr_column(c.column) || is_hipaa_column(c.column));
    if (!checks.empty()) checks += ", ";
    checks += "coalesce(bool_or(CASE WHEN " + could_match(v) + " THEN regexp_matches(" + v + ", " + pattern +
              ") ELSE false END" + (by_name ? " OR regexp_matches(" + v + ", '[A-Za-z0-9]')" : "") + "), false)";
  }
  for (const std::string& aggregate : also) checks += (checks.empty() ? "CAST(" : ", CAST(") + aggregate + " AS BIGINT)";
  if (!also.empty()) texts += texts.empty() ? "*" : ", *";
  Result checked;
  if (auto ran = run_one(con, "SELECT " + checks + " FROM (SELECT " + texts + " FROM " + relation + " AS privacy_rows)",
                         checked);
      !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  const auto row = first_row(checked, candidates.size());
  // A failure while reading (an interrupt) shows only once the chunks are asked for.
  if (duckdb_result_error(&checked.raw)) return std::unexpected(engine::result_failure(checked.raw));
  if (!row || row->flags.size() != candidates.size() || row->integers.size() != also.size()) {
    return std::unexpected(other_failure("the personal-data check answered no row"));
  }

  FoldedFindings out;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (row->flags[i]) {
      out.findings.push_back({candidates[i].column, std::nullopt});
    } else if (candidates[i].keeps) {
      out.findings.push_back({candidates[i].column, candidates[i].keeps});
    }
  }
  out.also = std::move(row->integers);
  return out;
}

}  // namespace zarnu::redact
