// The ask box's two commands around the pipeline: names translated between the grid's and the file's, and the
// tab's previous request kept and forgotten.
#include "commands/ask.hpp"

#include <mutex>

#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {

Result<replies::AskOut> ask(const std::string& question, const std::optional<nl::ChartReq>& prior_chart,
                            const std::optional<std::string>& prior_question, const std::optional<std::string>& at_col,
                            AppState& st) {
  std::uint64_t number = 0;
  // Only columns shown under another name enter the two lists, one for each direction. With a
  // column amt shown as Amount, "sum Amount" goes in as "sum amt", and a sentence about amt comes
  // back speaking of Amount.
  std::vector<NamePair> to_file, to_shown;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    number = tab.number;
    const state::View view = tab.timeline.view();
    if (at_col)
      tab.ask_column = view::column_for(*at_col, tab.headers, view);
    else
      tab.ask_column.reset();
    for (auto& column : view::visible_cols(tab.headers, view)) {
      std::string shown = view::shown_as(column, view);
      if (shown == column) continue;
      to_file.emplace_back(shown, column);
      to_shown.emplace_back(std::move(column), std::move(shown));
    }
  }
  AskCall call;
  call.question = swap_names(question, to_file);
  call.prior_chart = prior_chart;
  if (prior_question) call.prior_question = swap_names(*prior_question, to_file);
  call.tab = number;
  // Copied before the call is moved away, and kept in the file's names because the pipeline
  // compares nothing else: its schema holds underlying names too.
  const std::string asked = call.question;

  const bool paused = pause_after_load();
  auto out = ask_now(std::move(call), st);
  if (out) {
    out->say = swap_names(out->say, to_shown);
    if (out->table)
      for (auto& header : out->table->cols) header = swap_names(header, to_shown);
  }
  if (paused) resume_after_load(st);

  // The mutex was free while the request ran, so the tab is looked up again by number and may be
  // gone. A failure or a refusal leaves the earlier remembered request in place.
  if (out && out->ok) {
    std::lock_guard lock(st.mutex);
    if (Tab* tab = st.tabs.find(number)) tab->previous_request = asked;
  }
  return out;
}

void clear_ask(AppState& st) {
  std::lock_guard lock(st.mutex);
  st.tabs.cur().previous_request.reset();
}

}  // namespace zarnu::commands
