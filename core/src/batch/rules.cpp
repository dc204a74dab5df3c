#include "batch/rules.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "text/propagate.hpp"
#include "text/space.hpp"
#include "view/rows.hpp"

namespace zarnu::batch {

namespace {

// A rule word with a cell condition; `unique` and unknown words have none.
std::optional<std::string> condition(const Rule& rule, const std::string& c) {
  if (rule.must == "not_blank") return c + " IS NOT NULL AND trim(" + c + ") <> ''";
  const std::string blank = c + " IS NULL OR " + c + " = '' OR ";
  if (rule.must == "number") return blank + "TRY_CAST(" + c + " AS DOUBLE) IS NOT NULL";
  if (rule.must == "date") return blank + "TRY_CAST(" + c + " AS DATE) IS NOT NULL";
  if (rule.must == "one_of") return blank + c + " IN (" + good_sql(rule.value) + ")";
  if (rule.must == "matches") return blank + "regexp_matches(" + c + ", "+ batch::quoted(rule.value) + ")";
  return std::nullopt;
}

std::optional<std::int64_t> first_count(engine::Connection& con, const std::string& sql) {
  auto rows = con.fetch(sql);
  if (!rows || rows->cells.empty() || rows->cells[0].empty() || !rows->cells[0][0]) return std::nullopt;
  const std::string& text = *rows->cells[0][0];
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

json::Result<Rule> read_rule(const json::Node& node) {
  Rule rule;
  const json::Field fields[] = {json::required("col", rule.col), json::required("must", rule.must),
                                json::defaulted("value", rule.value)};
  ZARNU_PROPAGATE(json::read_record(node, "struct Rule", fields));
  return rule;
}

json::Status decode(const json::Node& node, Rule& out) {
  auto rule = read_rule(node);
  if (!rule) return std::unexpected(std::move(rule.error()));
  out = std::move(*rule);
  return {};
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

std::string good_sql(std::string_view value) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    const std::string_view item = value.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                     : comma - start);
    if (!out.empty() || start > 0) out += ", ";
    out += batch::quoted(text::trim_space(item));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

std::string rule_words(const Rule& rule) {
  if (rule.must == "not_blank") return rule.col + " is empty";
  if (rule.must == "number") return rule.col + " is not a number";
  if (rule.must == "date") return rule.col + " is not a date";
  if (rule.must == "unique") return rule.col + " is repeated";
  if (rule.must == "one_of") return rule.col + " is not one of " + rule.value;
  return rule.col + " does not look like " + rule.value;
}

std::vector<Problem> check(engine::Connection& con, std::span<const std::string> headers, const state::View& view,
                           std::span<const Rule> rules) {
  std::vector<Problem> out;
  if (rules.empty()) return out;
  const auto rows = view::rows_sql_with(headers, view, {});
  for (const Rule& rule : rules) {
    if (std::find(headers.begin(), headers.end(), rule.col) == headers.end()) {
      out.push_back(Problem{rule.col, "there is no column called " + rule.col, 0});
      continue;
    }
    // The row SQL names columns by their underlying names, so a rename step of the recipe changes nothing here.
    // Parquet and JSON sources keep their types: every rule reads the cell as text.
    const std::string c = "CAST(" + engine::quote_ident(rule.col) + " AS VARCHAR)";
    std::optional<std::string> sql;
    if (rule.must == "unique") {
      if (rows) sql = "SELECT count(*) - count(DISTINCT " + c + ") FROM (" + *rows + ") v";
    } else if (auto cond = condition(rule, c)) {
      if (rows) sql = "SELECT count(*) FROM (" + *rows + ") v WHERE NOT (" + *cond + ")";
    } else {
      continue;
    }
    const auto count = sql ? first_count(con, *sql) : std::nullopt;
    if (!count) {
      out.push_back(Problem{rule.col, std::string(CHECK_INCOMPLETE), 0});
      continue;
    }
    if (*count > 0) out.push_back(Problem{rule.col, rule_words(rule), *count});
  }
  return out;
}

}  // namespace zarnu::batch
