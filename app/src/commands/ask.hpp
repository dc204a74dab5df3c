#pragma once

// The ask box's pipeline: one typed request (or one step of a plan) carried out on the tab it was asked on, and
// the runner that feeds several steps through it and merges their replies.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/state.hpp"
#include "files/failure.hpp"
#include "nl/chart_req.hpp"
#include "nl/intent.hpp"
#include "replies/records.hpp"
#include "replies/step.hpp"
#include "trace/trace.hpp"

namespace zarnu::commands {

// A (from, to) pair of names.
using NamePair = std::pair<std::string, std::string>;

// The text with every whole-word, case-insensitive occurrence of a pair's from-text replaced by its to-text, in
// one pass: at each position the longest matching from-text wins and what was written is never read again. A
// word character is a Unicode letter, a Unicode digit or "_". A text whose lower case has another byte length is
// returned unchanged, since positions in the two would not line up.
std::string swap_names(std::string_view text, const std::vector<NamePair>& pairs);

// One request of the pipeline. `tab` is the number of the tab it was asked on: every later look at a tab finds
// that one, whichever tab is current by then.
struct AskCall {
  std::string question;
  std::optional<nl::ChartReq> prior_chart;
  std::optional<std::string> prior_question;
  std::optional<nl::Intent> step;  // carried out unchanged, without interpreting the question
  std::uint64_t tab = 0;
};

// Where the pipeline hands each request's trace record; tests put their own here, the program drops records.
using TraceSink = void (*)(trace::Record);
void set_trace_sink(TraceSink sink);

std::expected<replies::AskOut, Failure> ask_now(AskCall call, AppState& st);

// Runs the steps one at a time on the tab of that number, stopping at the first that fails, and answers their
// replies merged, the sentences as numbered lines.
std::expected<replies::AskOut, Failure> ask_steps(std::vector<replies::Step> steps, std::uint64_t tab, AppState& st);

}  // namespace zarnu::commands
