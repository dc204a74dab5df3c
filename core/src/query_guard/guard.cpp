/*
 * Decides whether a query, a formula or an operation on the view is accepted. Text is parsed into
 * a syntax tree, which passes check_tree first and then walk under rules that differ for queries
 * and formulas. Where an optional string is returned, the string is the refusal and nothing means
 * accepted; query() instead returns the cleaned text to run, or the refusal as its error.
 * operation() sends a new column's formula down the same path and checks masks, unmasks and date
 * formats against the known modes, the policy and the date rules.
 */
#include "query_guard/guard.hpp"

#include <vector>

#include "dates/pattern.hpp"
#include "dates/reading.hpp"
#include "query_guard/parser.hpp"
#include "query_guard/walk.hpp"
#include "redact/modes.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"

namespace zarnu::query_guard {
namespace {

using nlohmann::json;

// Runs of white space give no empty words: " Describe   VIEW" yields "describe" and "view".
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text::is_ascii_space(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !text::is_ascii_space(text[end])) ++end;
    if (end > at) out.push_back(text::ascii_lower(text.substr(at, end - at)));
    at = end;
  }
  return out;
}

// A formula's wrapper must stay one select of one item: no FROM, no clause the formula added
// by closing the bracket.
bool one_expression(const json& tree) {
  // Needs a "statements" list with at least one entry, as front() has no meaning on an empty one.
  const json& statement = tree.at("statements").front();
  if (!statement.is_object() || !statement.contains("node") || !statement.at("node").is_object()) return false;
  const json& node = statement.at("node");
  auto from = node.find("from_table");
  auto items = node.find("select_list");
  // With the brackets of expression() around it, "1) FROM view WHERE (x" parses as a select with a
  // table, and ends here. "a), (b" has no table but gives two items, and fails on the next test.
  if (from == node.end() || !from->is_object() || from->value("type", json()) != "EMPTY") return false;
  if (items == node.end() || !items->is_array() || items->size() != 1) return false;
  // These clauses pass when missing or null, while the lists below pass when missing or an empty
  // array.
  for (const char* clause : {"where_clause", "having", "qualify", "sample"})
    if (node.contains(clause) && !node.at(clause).is_null()) return false;
  for (const char* list : {"modifiers", "group_expressions", "group_sets"})
    if (node.contains(list) && !(node.at(list).is_array() && node.at(list).empty())) return false;
  return true;
}

}  // namespace

std::expected<std::string, std::string> query(std::string_view text) {
  // Semicolons at the end, with any white space between them, would end the statement early
  // once the runner wraps it.
  std::string_view cleaned = text::trim_ascii_space(text);
  while (!cleaned.empty() && (cleaned.back() == ';' || text::is_ascii_space(cleaned.back()))) cleaned.remove_suffix(1);

  auto parts = words(cleaned);
  // These two forms are answered before the parser is asked, in one fixed spelling: "DESCRIBE View
  // ;" returns describe "view". With a third word the text goes to the parser like any other.
  if (parts.size() == 2 && (parts[0] == "describe" || parts[0] == "summarize") &&
      (parts[1] == "view" || parts[1] == "\"view\""))
    return parts[0] + " \"view\"";

  auto tree = parse(cleaned);
  ZARNU_PROPAGATE(tree);
  if (auto refused = query_tree(*tree)) return std::unexpected(*refused);
  return std::string(cleaned);
}

void warm() {
  (void)parse("SELECT 1");
}

std::optional<std::string> expression(std::string_view formula) {
  // The brackets turn the formula into one select item: a + 1 is parsed as SELECT (a + 1). A parse
  // error is returned as the refusal.
  auto tree = parse("SELECT (" + std::string(formula) + ")");
  if (!tree) return tree.error();
  return formula_tree(*tree);
}

std::optional<std::string> query_tree(const json& tree) {
  if (auto refused = check_tree(tree)) return refused;
  return walk(tree, Rules{{"view"}, false, {}, {}});
}

std::optional<std::string> formula_tree(const json& tree, std::function<bool(const std::filesystem::path&)> owned,
                                        std::function<bool(const std::filesystem::path&)> registered) {
  if (auto refused = check_tree(tree)) return refused;
  // Tested before the walk, so a formula that has grown into a larger statement gets this sentence
  // and not one about its parts.
  if (!one_expression(tree)) return "A formula must be one expression.";
  return walk(tree, Rules{{}, true, std::move(owned), std::move(registered)});
}

std::optional<std::string> operation(const state::Op& op) {
  return operation(op, policy::current());
}

std::optional<std::string> operation(const state::Op& op, const std::optional<policy::Policy>& policy) {
  if (const auto* add = op.get_if<state::Op::AddColumn>()) return expression(add->expr);
  if (const auto* mask = op.get_if<state::Op::Mask>()) {
    // Comes before the policy test, so an unknown mode is refused also when there is no policy.
    if (!redact::mode_exists(mask->mode)) return "'" + mask->mode + "' is not a masking style Zarnu knows.";
    if (!policy) return std::nullopt;
    for (const auto& pattern : policy->columns) {
      if (!policy::glob(pattern, mask->col)) continue;
      if (mask->mode != policy::mode(policy)) return "This column uses your organisation's redaction policy.";
      // One match settles it, since the policy has a single mode for all its patterns. With the
      // pattern "*mail*" and the mode "full", masking "Email" as "full" passes and another known
      // mode is refused; a column that matches no pattern may take any known mode.
      break;
    }
    return std::nullopt;
  }
  if (const auto* unmask = op.get_if<state::Op::Unmask>()) return policy::refuse_unmask(policy, unmask->col);
  if (const auto* date = op.get_if<state::Op::DateFormat>()) {
    if (auto refused = dates::valid_pattern(date->to)) return refused;
    if (!dates::reading_ok(date->reading)) return "'" + date->reading + "' is not a way of reading a date";
  }
  // Operations of other kinds, and date formats that passed both tests, are accepted here.
  return std::nullopt;
}

}  // namespace zarnu::query_guard
