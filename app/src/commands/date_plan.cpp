// The date formatting dialog's plan for one column: how its slashed dates read, what the step would change, and
// its first readable cell in the asked pattern and in every preset. Nothing is recorded. Checked and copied under
// the tabs mutex, worked out on a second connection after releasing it, as the cancellable operation "date".
#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "text/propagate.hpp"
#include "view/date_plan.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {

Result<replies::DatePlanOut> date_plan(const std::string& col, const std::optional<std::string>& reading,
                                       const std::string& pattern, AppState& st) {
  std::string column;
  std::vector<std::string> headers;
  state::View view;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    view = tab.timeline.view();
    column = view::column_for(col, tab.headers, view);
    // The plan reads the view's rows itself, so a view still being built does not hold it up.
    auto g = gather_rows(tab);
    ZARNU_PROPAGATE(g);
    ZARNU_PROPAGATE(need(g->columns, column));
    headers = tab.headers;
    gathered.emplace(std::move(*g));
  }
  Gathered& g = *gathered;
  return analyse(st.cancels, "date", g, [&](engine::Connection& con, Steps& steps) -> Result<replies::DatePlanOut> {
    ZARNU_PROPAGATE(steps.next(0, 100));
    auto plan = view::date_plan(con, headers, view, column, reading, pattern);
    ZARNU_PROPAGATE(plan);
    replies::DatePlanOut out;
    out.col = column;
    out.reading = plan->reading;
    out.reading_word = plan->reading == "mdy" ? "month/day/year" : "day/month/year";
    out.must_choose = plan->must_choose;
    out.chosen = plan->chosen;
    out.day_first = plan->day_first;
    out.month_first = plan->month_first;
    out.ambiguous = plan->ambiguous;
    out.filled = plan->filled;
    out.unreadable = plan->unreadable;
    out.changes = plan->changes;
    out.says = std::move(plan->says);
    out.unreadable_says = std::move(plan->unreadable_says);
    out.from = std::move(plan->from);
    out.example = std::move(plan->example);
    out.pattern = pattern;
    out.sorts_as_text = plan->sorts_as_text;
    out.error = std::move(plan->error);
    out.presets = replies::preset_list(plan->examples);
    return out;
  });
}

}  // namespace zarnu::commands
