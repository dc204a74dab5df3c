// Several steps of one request run one at a time through the pipeline on their own tab, and the ask box's plans.
#include <mutex>
#include <utility>

#include "commands/ask.hpp"
#include "commands/bodies.hpp"
#include "commands/fetch.hpp"
#include "commands/scan.hpp"
#include "nl/check.hpp"
#include "nl/schema.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {

namespace {

// Runs a list of steps one after another on a fixed tab and folds the replies into one answer.
// apply_plan checks a whole plan against the current tab's columns and hands it to ask_steps,
// which calls ask_now for each step, settles the view between two steps, numbers the lines of text
// and keeps the latest node, chart and table. A step that fails ends the run, but what earlier
// steps did to the sheet stays.
inline constexpr std::size_t PLAN_STEPS = 64;

// A line that begins with digits and ". " loses them.
std::string_view unnumbered(std::string_view line) {
  // Just the first dot and space count, and everything before them must be digits: "12. Sorted"
  // becomes "Sorted", while "Set 1. Done" stays whole.
  const std::size_t dot = line.find(". ");
  if (dot == std::string_view::npos || dot == 0) return line;
  for (std::size_t i = 0; i < dot; ++i)
    if (line[i] < '0' || line[i] > '9') return line;
  return line.substr(dot + 2);
}

void add_lines(std::vector<std::string>& lines, std::string_view say) {
  const auto numbered = [&](std::string_view text) {
    lines.push_back(std::to_string(lines.size() + 1) + ". " + std::string(text));
  };
  // A reply that is itself a numbered list is split so its items carry on the running count: after
  // two lines, its items 1 and 2 become 3 and 4. Any other reply is one item, even when it spans
  // several lines.
  if (!(say.size() >= 3 && say.starts_with("1. ") && say.find("\n2. ") != std::string_view::npos)) {
    numbered(say);
    return;
  }
  std::size_t at = 0;
  while (at < say.size()) {
    std::size_t end = say.find('\n', at);
    if (end == std::string_view::npos) end = say.size();
    std::string_view line = say.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    numbered(unnumbered(line));
    at = end + 1;
  }
}

// The latest node, chart and table win, and sql moves only together with its table so the two
// match. The first UI request takes ui and later ones queue in more, in order. The text and ok are
// left to ask_steps.
void merge(replies::AskOut& into, replies::AskOut&& reply) {
  if (reply.node) into.node = reply.node;
  if (reply.chart) into.chart = std::move(reply.chart);
  if (reply.table) {
    into.table = std::move(reply.table);
    into.sql = std::move(reply.sql);
  }
  if (reply.ui) {
    if (!into.ui)
      into.ui = std::move(reply.ui);
    else
      into.more.push_back(std::move(*reply.ui));
  }
  for (auto& more : reply.more) into.more.push_back(std::move(more));
}

}  // namespace

std::expected<replies::AskOut, Failure> ask_steps(std::vector<replies::Step> steps, std::uint64_t tab, AppState& st) {
  // The run as a whole is cancellable: a cancel between two steps, when no step is registered, still ends it.
  CancelScope run(st.cancels, "ask");
  std::vector<std::string> lines;
  replies::AskOut merged = replies::AskOut::said("", true);
  std::size_t completed = 0;
  std::optional<std::size_t> failed;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (run.cancelled()) return std::unexpected(cancelled_failure());
    if (i > 0) ZARNU_PROPAGATE(settle_tab_view(st, tab));
    AskCall call;
    call.tab = tab;
    if (auto* step = std::get_if<replies::Step::Do>(&steps[i].v)) {
      // A parsed step travels as compact text and as the intent itself, while a Say step has only
      // its words for ask_now to work from.
      call.question = step->intent.compact();
      call.step = step->intent;
    } else {
      call.question = std::get<replies::Step::Say>(steps[i].v).text;
    }
    auto reply = ask_now(std::move(call), st);
    if (!reply) {
      // Cancellation is known by its kind or by its text. It ends the run as a failure, dropping
      // the lines gathered so far, but steps already recorded are not undone.
      if (reply.error().kind == Failure::Kind::cancelled || reply.error() == CANCELLED_TEXT)
        return std::unexpected(cancelled_failure());
      // The tab went away: the run ends with that alone, as a single request would.
      if (reply.error().kind == Failure::Kind::not_found && reply.error() == TAB_CLOSED)
        return std::unexpected(std::move(reply.error()));
      add_lines(lines, reply.error().text);
      failed = i;
      break;
    }
    // Handled like an error reply: the text is listed, but the reply is neither merged nor counted
    // as completed.
    if (!reply->ok) {
      add_lines(lines, reply->say);
      failed = i;
      break;
    }
    add_lines(lines, reply->say);
    merge(merged, std::move(*reply));
    ++completed;
  }
  if (failed) {
    // One completed step is enough for an ok answer. If the third of 5 steps fails, its index is
    // 2, and 5 - 2 - 1 leaves 2 steps that did not run.
    merged.ok = completed > 0;
    const std::size_t left = steps.size() - *failed - 1;
    if (left > 0)
      lines.push_back("I stopped there, so the last " + std::to_string(left) + " step" + (left == 1 ? "" : "s") +
                      " did not run.");
  }
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  if (steps.size() == 1)
    while (joined.starts_with("1. ")) joined.erase(0, 3);
  merged.say = std::move(joined);
  return merged;
}

Result<replies::AskOut> apply_plan(const std::vector<nl::Intent>& plan, AppState& st) {
  if (plan.empty() || plan.size() > PLAN_STEPS) return std::unexpected(Failure("Choose between 1 and 64 steps."));
  std::uint64_t number = 0;
  nl::Schema schema;
  {
    // The tab reference is used only under this lock. The run gets the tab's number instead, so it
    // stays on this tab if another becomes current.
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    number = tab.number;
    engine::ColumnKinds kinds;
    {
      std::lock_guard slot(tab.kinds->mutex);
      // Kinds not yet worked out leave the sets empty, so the schema then knows the column names
      // but not their types.
      if (tab.kinds->value) kinds = *tab.kinds->value;
    }
    const auto names = [](const std::set<std::string>& set) { return nl::NameSet(set.begin(), set.end()); };
    schema = nl::Schema::make(view::visible_cols(tab.headers, tab.timeline.view()), names(kinds.number_cols))
                 .with_kinds(names(kinds.date_cols), names(kinds.money_cols))
                 .with_ids(names(kinds.id_cols))
                 .with_mostly(names(kinds.mostly_cols));
  }
  std::vector<nl::Intent> checked;
  checked.reserve(plan.size());
  // The whole plan is checked before its first step runs, so a refused step leaves the sheet
  // untouched.
  for (const auto& intent : plan) {
    auto passed = nl::check(intent, schema);
    if (!passed) return std::unexpected(Failure(Failure::Kind::refused, std::move(passed.error())));
    checked.push_back(std::move(*passed));
  }
  // The result is held until the pause has been lifted, so a failed run resumes the work too, and
  // only a pause made by this call is ended.
  const bool paused = pause_after_load();
  auto out = ask_steps(replies::make_steps(std::move(checked)), number, st);
  if (paused) resume_after_load(st);
  return out;
}

}  // namespace zarnu::commands
