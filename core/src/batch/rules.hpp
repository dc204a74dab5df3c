#pragma once

// The validation rules of a batch run: what a rule says, how it is read from a command's argument, and the one
// count query per rule that checks it on a file's view. Checking never fails as a whole: a rule that cannot run
// becomes a problem of its own, so the caller can refuse to write that file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "json/decode.hpp"
#include "replies/records.hpp"
#include "state/view.hpp"

namespace zarnu::batch {

struct Rule {
  std::string col;    // named as the file's column after the mapping, before any rename step
  std::string must;   // not_blank, number, date, unique, one_of or matches; any other word is never tested
  std::string value;  // the allowed values of one_of (comma-separated), the pattern of matches
};

// An object {"col", "must", "value"} ("value" may be left out) or an array of two or three strings.
json::Result<Rule> read_rule(const json::Node& node);
json::Status decode(const json::Node& node, Rule& out);

// One finding about one file.
struct Problem {
  std::string col;
  std::string what;
  std::int64_t rows = 0;  // rows that fail; 0 when the problem is not a count
  static constexpr auto fields = std::make_tuple(replies::field("col", &Problem::col),
                                                 replies::field("what", &Problem::what),
                                                 replies::field("rows", &Problem::rows));
  bool operator==(const Problem&) const = default;
};

inline void write(json::Writer& w, const Problem& problem) {
  replies::write(w, problem);
}

// The problem of a rule whose query could not run; a file holding it is never written.
inline constexpr std::string_view CHECK_INCOMPLETE = "This check could not be completed";

// The text as one single-quoted SQL literal.
std::string quoted(std::string_view text);
// The allowed values of one_of as a list of literals: split at every comma, each item trimmed.
std::string good_sql(std::string_view value);
// The sentence of a failed rule, for the six rule words.
std::string rule_words(const Rule& rule);

// The rules of one file as counts over the rows of its view (view::rows_sql_with, which names columns by their
// underlying names), to be computed in a pass of the caller's or by check.
class RuleCounts {
 public:
  // `headers` are the working copy's columns after the mapping.
  RuleCounts(std::span<const std::string> headers, std::span<const Rule> rules);
  // One aggregate per testable rule, in rule order.
  const std::vector<std::string>& aggregates() const { return aggregates_; }
  // One problem at most per rule, in rule order, from each aggregate's value (none where it could not be had).
  std::vector<Problem> problems(std::span<const std::optional<std::int64_t>> values) const;

 private:
  std::vector<std::string> headers_;
  std::vector<Rule> rules_;
  std::vector<std::optional<std::size_t>> at_;  // each rule's aggregate
  std::vector<std::string> aggregates_;
};

// One problem at most per rule, in rule order. `headers` are the working copy's columns after the mapping, `view`
// what the recipe's steps make of them. Counts every rule in one pass on `con`, or each rule on its own when that
// pass cannot run.
std::vector<Problem> check(engine::Connection& con, std::span<const std::string> headers, const state::View& view,
                           std::span<const Rule> rules);

}  // namespace zarnu::batch
