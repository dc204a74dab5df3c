#pragma once

// The ask box's answer families: the answers that work on the sheet itself (step back and forward, filters
// cleared, new columns, pivots, rogue values), the checks before a mask, an unmask or a filter is recorded, the
// redaction requests, the rewrites made before a request is planned and the table every chart answer carries.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/ask_facts.hpp"
#include "commands/cancels.hpp"
#include "commands/state.hpp"
#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "nl/chart_req.hpp"
#include "nl/intent.hpp"
#include "nl/schema.hpp"
#include "replies/records.hpp"
#include "state/op.hpp"

namespace zarnu::commands {

// What a family works with: the request's own query connection and the relation of the view it was asked on.
struct FamilyCall {
  engine::Connection& con;
  const std::string& relation;
  const nl::Schema& schema;
  const AskFacts& facts;
  const std::string& request;
  std::chrono::steady_clock::time_point start;
  const Flag& flag;
};

// How a family ended: its reply or failure, and the outcome tag (none: the request leaves no trace record).
struct FamilyEnd {
  std::expected<replies::AskOut, Failure> reply;
  std::optional<std::string> tag;
};

// One number of a table cell: a whole number below 10^15 in magnitude without separators, else two decimals.
std::string fmt_measure(double value);

// The table of a chart answer over the tab's current view, with the grouping query over "view" that gives it;
// none when a column is not visible or the query fails. Called with the tabs mutex held.
std::optional<std::pair<replies::QueryResult, std::string>> chart_table(Tab& tab, const nl::ChartReq& chart);

// What the rewrites before planning leave for the reply.
struct Rewrites {
  std::optional<std::string> why;         // the chart pick's sentence, said after the planned one
  std::optional<std::string> money_note;  // the money column whose currency signs stay in its values
};

// Without the tabs mutex: a money column's to_number, clean and plain format as the checks settle them, and a
// smart chart as the chart pick chooses it; a failure is the sentence the request is refused with.
std::expected<Rewrites, std::string> rewrite_intent(const FamilyCall& call, AppState& st, std::uint64_t tab,
                                                    nl::Intent& intent);

// The planned sentence with what the rewrites leave for it.
std::string rewritten_say(std::string say, const Rewrites& rewrites);

// With the tabs mutex held, on the tab asked on: undo, redo, clear_filters, add, a two-column pivot, rogue and
// fix_rogue. `say` is the planned sentence.
FamilyEnd sheet_family(const FamilyCall& call, Tab& tab, const nl::Intent& intent, std::string say);

// With the tabs mutex held: redact, redact_rule and redact_columns.
FamilyEnd redaction_family(const FamilyCall& call, Tab& tab, const nl::Intent& intent);

// With the tabs mutex held, before an unmask, a mask or a filter is recorded: the end of the request when a check
// settles it, none when the operation may be recorded.
std::optional<FamilyEnd> check_before_recording(const FamilyCall& call, Tab& tab, const state::Op& op,
                                                const nl::Intent& intent);

}  // namespace zarnu::commands
