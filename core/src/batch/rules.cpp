/*
 * Checks validation rules by turning them into SQL counts of failing rows. RuleCounts builds the
 * aggregates and remembers which rule each belongs to; check runs them over the view's rows, and
 * problems turns the numbers back into sentences. A caller that runs the aggregates in its own
 * pass must hand the values back in the order of aggregates(). A count that could not be had
 * travels as an empty optional and ends as a CHECK_INCOMPLETE problem, not as a pass.
 */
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
  // The NULL test is needed: trim of NULL compares to NULL, NOT keeps it NULL, and the FILTER
  // would then leave the row uncounted.
  if (rule.must == "not_blank") return c + " IS NOT NULL AND trim(" + c + ") <> ''";
  // NULL and empty cells pass the remaining rules, so only not_blank objects to them. The ORs
  // carry no outer parentheses; the constructor adds them before negating. TRY_CAST gives NULL
  // where a plain cast would fail the whole query.
  const std::string blank = c + " IS NULL OR " + c + " = '' OR ";
  if (rule.must == "number") return blank + "TRY_CAST(" + c + " AS DOUBLE) IS NOT NULL";
  if (rule.must == "date") return blank + "TRY_CAST(" + c + " AS DATE) IS NOT NULL";
  if (rule.must == "one_of") return blank + c + " IN (" + good_sql(rule.value) + ")";
  if (rule.must == "matches") return blank + "regexp_matches(" + c + ", "+ batch::quoted(rule.value) + ")";
  return std::nullopt;
}

// The entire cell must be a number in range: "12" gives 12, while "12x", an empty text or an
// overflow gives none.
std::optional<std::int64_t> integer(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  const std::string& text = *cell;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<std::int64_t> first_count(engine::Connection& con, const std::string& sql) {
  auto rows = con.fetch(sql);
  if (!rows || rows->cells.empty() || rows->cells[0].empty()) return std::nullopt;
  return integer(rows->cells[0][0]);
}

}  // namespace

// The word in must is not checked here. An unknown one gets no aggregate later and can only be
// reported for a missing column.
json::Result<Rule> read_rule(const json::Node& node) {
  Rule rule;
  const json::Field fields[] = {json::required("col", rule.col), json::required("must", rule.must),
                                json::defaulted("value", rule.value)};
  ZARNU_PROPAGATE(json::read_record(node, "struct Rule", fields));
  return rule;
}

// Leaves out untouched when reading fails.
json::Status decode(const json::Node& node, Rule& out) {
  auto rule = read_rule(node);
  if (!rule) return std::unexpected(std::move(rule.error()));
  out = std::move(*rule);
  return {};
}

// Doubling each quote keeps it from ending the literal: it's becomes 'it''s'.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

// "a, b,,c" becomes 'a', 'b', '', 'c'. An empty value still gives one literal, so the IN list is
// never empty.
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

// The last line serves matches; problems does not ask for the words of an unknown rule, as that
// has no aggregate.
std::string rule_words(const Rule& rule) {
  if (rule.must == "not_blank") return rule.col + " is empty";
  if (rule.must == "number") return rule.col + " is not a number";
  if (rule.must == "date") return rule.col + " is not a date";
  if (rule.must == "unique") return rule.col + " is repeated";
  if (rule.must == "one_of") return rule.col + " is not one of " + rule.value;
  return rule.col + " does not look like " + rule.value;
}

RuleCounts::RuleCounts(std::span<const std::string> headers, std::span<const Rule> rules)
    : headers_(headers.begin(), headers.end()), rules_(rules.begin(), rules.end()) {
  for (const Rule& rule : rules_) {
    // Added before any continue, so that at_[i] always belongs to rules_[i]. A missing column,
    // then number, then unique gives none, 0, 1.
    at_.emplace_back();
    // A missing column is no count.
    if (std::find(headers_.begin(), headers_.end(), rule.col) == headers_.end()) continue;
    // The row SQL names columns by their underlying names, so a rename step of the recipe changes nothing here.
    // Parquet and JSON sources keep their types: every rule reads the cell as text.
    const std::string c = "CAST(" + engine::quote_ident(rule.col) + " AS VARCHAR)";
    std::optional<std::string> count;
    // unique counts the surplus copies, not every row of a repeated group: cells a, a, a, b give 4
    // - 2 = 2.
    if (rule.must == "unique")
      count = "count(*) - count(DISTINCT " + c + ")";
    else if (auto cond = condition(rule, c))
      count = "count(*) FILTER (WHERE NOT (" + *cond + "))";
    if (!count) continue;
    at_.back() = aggregates_.size();
    aggregates_.push_back(std::move(*count));
  }
}

std::vector<Problem> RuleCounts::problems(std::span<const std::optional<std::int64_t>> values) const {
  std::vector<Problem> out;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const Rule& rule = rules_[i];
    // Comes before the at_ test because a missing column has no aggregate either and would
    // otherwise be skipped in silence.
    if (std::find(headers_.begin(), headers_.end(), rule.col) == headers_.end()) {
      out.push_back(Problem{rule.col, "there is no column called " + rule.col, 0});
      continue;
    }
    if (!at_[i]) continue;
    // A list of values that is too short reads as counts that could not be had.
    const std::optional<std::int64_t> count = *at_[i] < values.size() ? values[*at_[i]] : std::nullopt;
    if (!count) {
      out.push_back(Problem{rule.col, std::string(CHECK_INCOMPLETE), 0});
      continue;
    }
    if (*count > 0) out.push_back(Problem{rule.col, rule_words(rule), *count});
  }
  return out;
}

std::vector<Problem> check(engine::Connection& con, std::span<const std::string> headers, const state::View& view,
                           std::span<const Rule> rules) {
  if (rules.empty()) return {};
  const RuleCounts counts(headers, rules);
  const auto& aggregates = counts.aggregates();
  std::vector<std::optional<std::int64_t>> values(aggregates.size());
  // The values are still all empty here, so if the row SQL cannot be built every testable rule is
  // reported incomplete. With no aggregates, only missing columns can be reported.
  const auto rows = view::rows_sql_with(headers, view, {});
  if (!rows || aggregates.empty()) return counts.problems(values);
  // All counts in one pass over the rows; when that cannot run, each rule on its own, so that only the rules
  // that cannot run are left incomplete.
  std::string items;
  for (const auto& count : aggregates) items += (items.empty() ? "" : ", ") + count;
  // Aggregates without GROUP BY return exactly one row even when the view has none, so an empty
  // file gives zeros and passes.
  auto all = con.fetch("SELECT " + items + " FROM (" + *rows + ") v");
  if (all && all->cells.size() == 1) {
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = integer(all->cells[0].size() > i ? all->cells[0][i] : std::nullopt);
    return counts.problems(values);
  }
  // A stopped pass is not tried again rule by rule.
  if (!all && all.error().kind == Failure::Kind::cancelled) return counts.problems(values);
  // Each aggregate reads the rows again, so this path costs one query per testable rule.
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = first_count(con, "SELECT " + aggregates[i] + " FROM (" + *rows + ") v");
  return counts.problems(values);
}

}  // namespace zarnu::batch
