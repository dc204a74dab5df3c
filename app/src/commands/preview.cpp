// Counting the cells an operation would change, on a second connection with the tabs mutex released.
#include <algorithm>
#include <mutex>
#include <optional>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "query_guard/guard.hpp"
#include "text/propagate.hpp"
#include "view/change_cells.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {
namespace {

// The column the kinds that are counted by one column name.
std::optional<std::string> counted_col(const state::Op& op) {
  using Op = state::Op;
  if (auto* r = op.get_if<Op::Replace>()) return r->col;
  if (auto* c = op.get_if<Op::Clean>()) return c->col;
  if (auto* n = op.get_if<Op::ToNumber>()) return n->col;
  if (auto* d = op.get_if<Op::DateFormat>()) return d->col;
  return std::nullopt;
}

}  // namespace

Result<std::uint64_t> preview_change(const state::Op& given, AppState& st) {
  state::Op op = given;
  std::vector<std::string> headers;
  state::View view;
  std::optional<engine::Connection> con;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    view = tab.timeline.view();
    // Names as apply takes them, so preview accepts what apply accepts.
    rebind(op, tab.headers, view);
    // And refuses what apply refuses, in its words (a date pattern apply would not take, for one).
    if (auto refusal = query_guard::operation(op)) return std::unexpected(*refusal);
    if (auto col = counted_col(op)) {
      const auto visible = view::visible_cols(tab.headers, view);
      if (std::find(visible.begin(), visible.end(), *col) == visible.end())
        return std::unexpected("This file has no column called '" + *col + "'");
    }
    headers = tab.headers;
    auto second = shared(tab);
    ZARNU_PROPAGATE(second);
    con.emplace(std::move(*second));
  }
  CancelScope scope(st.cancels, "preview", *con);
  std::expected<std::uint64_t, Failure> changed = std::unexpected(cancelled_failure());
  if (scope.check()) changed = view::change_cells(*con, headers, view, op);
  return scope.settle(std::move(changed), *con);
}

}  // namespace zarnu::commands
