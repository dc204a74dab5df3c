// The checks before a mask, an unmask or a filter is recorded, and the redaction requests: personal data found by
// column names and sampled values, and masked one column per step.
#include <algorithm>
#include <set>
#include <utility>

#include "commands/apply.hpp"
#include "commands/ask_families.hpp"
#include "commands/bodies.hpp"
#include "engine/memory.hpp"
#include "hints/classify.hpp"
#include "redact/column_kind.hpp"
#include "redact/in_force.hpp"
#include "redact/modes.hpp"
#include "redact/proposals.hpp"
#include "state/label_words.hpp"
#include "view/paging.hpp"
#include "view/sampling.hpp"

namespace zarnu::commands {

namespace {

// Finds columns that hold personal data, turns them into mask steps, and vets a mask, unmask or
// filter before it is recorded. The scans start from source columns with no mask in force, judge
// them by name or by sampled values, and pass on pairs of column and mask mode. A rule or a list
// of named columns is masked at once through apply_masks, while the general request only returns
// what it found and opens a panel. The check before recording returns an empty optional to let the
// step go on, or a finished answer that takes its place.
inline constexpr std::uint64_t SAMPLED_VALUES = 200;

using Finding = std::pair<std::string, std::string>;  // column, mask mode

// Carries no timeline node, so it suits answers that recorded no step.
FamilyEnd said(std::string say, bool ok, std::string tag) {
  return {replies::AskOut::said(std::move(say), ok), std::move(tag)};
}

// Joins the masks of the timeline's current view with the columns locked by policy, so a locked
// column needs no mask step of its own to be found here.
std::map<std::string, std::string> masked_now(const Tab& tab) {
  return redact::masks_in_force(tab.timeline.view(), redact::locked_by_policy(tab.headers));
}

// The schema's source columns the view does not mask, in schema order.
std::vector<std::string> candidates(const FamilyCall& call, const Tab& tab) {
  const auto masked = masked_now(tab);
  std::vector<std::string> out;
  // Both tests must pass. With schema columns a, b and c, headers a and b, and b already masked,
  // the result is just a.
  for (const auto& column : call.schema.columns)
    if (!masked.contains(column) && std::find(tab.headers.begin(), tab.headers.end(), column) != tab.headers.end())
      out.push_back(column);
  return out;
}

// The columns whose sampled values hold personal data, each with its kind's mask mode.
std::expected<std::vector<Finding>, Failure> by_values(const FamilyCall& call, Tab& tab,
                                                       const std::vector<std::string>& columns) {
  std::vector<Finding> found;
  // redact_rule gets here with an empty list when the rule's names claimed every candidate; no
  // sampling query is run then.
  if (columns.empty()) return found;
  const std::uint64_t rows = ingest_done(tab).second;
  auto samples = view::sample_spread_batch(call.con, columns, rows, SAMPLED_VALUES);
  if (!samples) {
    // The error is weighed against the request's cancel flag, so a scan that was stopped comes
    // back as cancelled rather than as a query error. Engine memory is shrunk for that case alone.
    Failure failure = or_cancelled(*call.flag, std::move(samples.error()));
    if (failure.kind == Failure::Kind::cancelled) engine::shrink_memory(call.con);
    return std::unexpected(std::move(failure));
  }
  for (const auto& column : columns) {
    // A column without an entry in the samples is not skipped: it is judged with an empty list of
    // values, which leaves its name to decide.
    const auto at = samples->find(column);
    const std::vector<std::string> none;
    if (auto kind = redact::detect_named_column(column, at == samples->end() ? none : at->second))
      found.emplace_back(column, std::string(redact::proposed_mode(kind)));
  }
  return found;
}

std::string joined_columns(const std::vector<Finding>& findings) {
  std::string out;
  for (const auto& [column, mode] : findings) out += (out.empty() ? "" : ", ") + column;
  return out;
}

std::string columns_counted(std::size_t n) {
  return std::to_string(n) + " column" + std::string(state::plural(n));
}

// One mask step per finding. A mask that fails after others were applied says which stay masked.
FamilyEnd apply_masks(Tab& tab, const std::vector<Finding>& findings, std::string say, std::string tag) {
  // Holds the masks that went through, so the stop message counts and names those rather than the
  // whole list.
  std::vector<Finding> applied;
  std::optional<std::uint32_t> last;
  for (const auto& [column, mode] : findings) {
    auto node = apply_op_inner(tab, state::Op::Mask{column, mode});
    if (!node) {
      // A failure on the first column has changed nothing, so it is returned as it is. Later
      // failures become an answer with ok false that points at the last good node. If the second
      // of three columns fails, the reply names the one masked column and the reason, the third is
      // not tried, and the first mask is not rolled back.
      if (applied.empty()) return {std::unexpected(std::move(node.error())), std::nullopt};
      auto out = replies::AskOut::said("Masked " + columns_counted(applied.size()) + " (" + joined_columns(applied) +
                                           "), then stopped: " + node.error().text,
                                       false);
      out.node = last;
      return {std::move(out), std::move(tag)};
    }
    last = *node;
    applied.emplace_back(column, mode);
  }
  auto out = replies::AskOut::said(std::move(say), true);
  out.node = last;
  return {std::move(out), std::move(tag)};
}

// Records no step: the findings go back as text with a request to open the redact panel. Finding
// nothing is still an ok answer.
FamilyEnd redact_all(const FamilyCall& call, Tab& tab) {
  auto found = by_values(call, tab, candidates(call, tab));
  if (!found) return {std::unexpected(std::move(found.error())), std::nullopt};
  if (found->empty())
    return said("I found no personal data to mask in the columns on screen.", true, "panel:redact_empty");
  auto out = replies::AskOut::said("I found personal data in " + columns_counted(found->size()) + ": " +
                                       joined_columns(*found) +
                                       ". Check the list and press Mask to apply — nothing is masked until you do.",
                                   true);
  out.ui = replies::UiOut{"redact", ""};
  return {std::move(out), "panel:redact"};
}

// Works in two passes. A column whose name matches the rule takes the default mode for that name,
// and the rest are sampled by by_values, which works the same for both rules. As kept leaves out
// the first group, no column can be found twice and masked twice.
FamilyEnd redact_rule(const FamilyCall& call, Tab& tab, const nl::Intent::RedactRule& rule) {
  // Any rule other than hipaa is handled as GDPR, in the column test as well as in the wording.
  const bool hipaa = rule.rule == "hipaa";
  const std::string label = hipaa ? "HIPAA Safe Harbor" : "GDPR";
  std::vector<Finding> findings;
  std::vector<std::string> kept;
  for (const auto& column : candidates(call, tab)) {
    if (hipaa ? redact::is_hipaa_column(column) : redact::is_gdpr_column(column))
      findings.emplace_back(column, std::string(hints::default_mask_mode(column)));
    else
      kept.push_back(column);
  }
  auto found = by_values(call, tab, kept);
  // The name matches have not been applied at this point, so a failed or cancelled scan leaves the
  // timeline as it was.
  if (!found) return {std::unexpected(std::move(found.error())), std::nullopt};
  findings.insert(findings.end(), found->begin(), found->end());
  if (findings.empty())
    return said("I found no personal data matching " + label + " to mask in the columns on screen.", true,
                "op:redact_rule_empty");
  return apply_masks(
      tab, findings,
      "Redacted " + columns_counted(findings.size()) + " under " + label + ": " + joined_columns(findings) + ".",
      "op:redact_rule");
}

FamilyEnd redact_columns(const FamilyCall& call, Tab& tab, const nl::Intent::RedactColumns& named) {
  std::vector<Finding> findings;
  for (const auto& name : named.cols) {
    auto column = call.schema.resolve(name);
    // A name the schema cannot resolve is passed over, and the request fails only when no column
    // is left.
    if (!column) continue;
    // Two names that resolve to one column must give one finding, since a second would record a
    // second mask step on it.
    if (std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.first == *column; })) continue;
    findings.emplace_back(*column, std::string(hints::default_mask_mode(*column)));
  }
  if (findings.empty()) return said("I could not find the specified columns to redact.", false, "op:redact_cols_empty");
  return apply_masks(tab, findings,
                     "Redacted " + columns_counted(findings.size()) + ": " + joined_columns(findings) + ".",
                     "op:redact_cols");
}

}  // namespace

// Any intent that is neither a rule nor a list of columns is treated as the general request.
FamilyEnd redaction_family(const FamilyCall& call, Tab& tab, const nl::Intent& intent) {
  if (const auto* rule = intent.get_if<nl::Intent::RedactRule>()) return redact_rule(call, tab, *rule);
  if (const auto* named = intent.get_if<nl::Intent::RedactColumns>()) return redact_columns(call, tab, *named);
  return redact_all(call, tab);
}

std::optional<FamilyEnd> check_before_recording(const FamilyCall& call, Tab& tab, const state::Op& op,
                                                const nl::Intent& intent) {
  // Unmasking a column with no mask is answered as ok, because the sheet is already as the user
  // wants it, and no step is recorded.
  if (const auto* unmask = op.get_if<state::Op::Unmask>()) {
    // A column the policy locks counts as masked, so its unmask goes on to be refused by recording.
    if (!masked_now(tab).contains(unmask->col))
      return said(unmask->col + " is not masked, so there was nothing to unmask.", true, "said:not_masked");
    return std::nullopt;
  }
  // An unknown mode or column ends as a refused failure without a tag, unlike the filter checks
  // below, which give a spoken answer.
  if (const auto* mask = op.get_if<state::Op::Mask>()) {
    if (!redact::mode_exists(mask->mode))
      return FamilyEnd{
          std::unexpected(Failure(Failure::Kind::refused, "'" + mask->mode + "' is not a masking style Zarnu knows.")),
          std::nullopt};
    if (!call.schema.has(mask->col))
      return FamilyEnd{
          std::unexpected(Failure(Failure::Kind::refused, "This file has no column called '" + mask->col + "'")),
          std::nullopt};
    return std::nullopt;
  }
  const auto* filter = op.get_if<state::Op::Filter>();
  // Other kinds of step, and filters on a tab without a connection to count with, go on to
  // recording unchecked.
  if (!filter || !tab.conn) return std::nullopt;
  // The new filter joins a local view, so the count takes in the filters already in force while
  // the timeline stays unchanged.
  state::View view = tab.timeline.view();
  view.filters.push_back(*filter);
  auto rows = view::count(*tab.conn, tab.headers, view);
  // A count that fails does not hold the filter back; only a count of exactly zero leads to an
  // answer here.
  if (!rows || *rows > 0) return std::nullopt;
  // A rule's filter looks for rows that break the rule, so zero rows is good news and ok is true.
  // For other intents it means a sheet with nothing on it, and ok is false; ask_steps ends a run
  // of several steps on such a reply.
  if (const auto* rule = intent.get_if<nl::Intent::Rule>())
    return said("Every row follows the rule: " + rule->said + ".", true, "said:rule_holds");
  const std::string tail =
      ", so I have not filtered anything — that would have hidden every row. Try a different value.";
  const std::string value = state::filter_value_words(filter->kind, filter->value);
  if (filter->kind == "equals")
    return said("No row has " + filter->col + " = \"" + value + "\"" + tail, false, "refused:empty_filter");
  return said("No row is left when " + filter->col + " " + std::string(state::filter_words(filter->kind)) + " \"" +
                  value + "\"" + tail,
              false, "refused:empty_filter");
}

}  // namespace zarnu::commands
