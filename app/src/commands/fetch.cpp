#include "commands/fetch.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <variant>

#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "commands/view.hpp"
#include "engine/cells.hpp"
#include "policy/policy.hpp"
#include "redact/in_force.hpp"
#include "replies/records.hpp"
#include "replies/replies.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"

namespace zarnu::commands {

namespace {

// What a page reads once the tabs mutex is released.
struct Plan {
  enum class How { none, direct, cells, built, head } how = How::none;
  std::optional<engine::Connection> con;
  std::vector<std::string> headers;
  state::View view;
  std::string key, table;
  std::vector<std::string> columns;
  std::uint64_t start = 0, count = 0;
  std::shared_ptr<const view::Page> head;
  std::shared_ptr<HeadComing> coming;  // the build reads the head before its sort
  Shared<ViewBuild> mat;
  Shared<Last> last;
};

// Only bounds a hang: the build reads the first rows before anything else.
constexpr std::chrono::seconds HEAD_WAIT{60};

view::Page slice(const view::Page& rows, std::uint64_t start, std::uint64_t count) {
  if (start >= rows.size()) return {};
  const std::uint64_t end = start + std::min<std::uint64_t>(count, rows.size() - start);
  return view::Page(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.begin() + static_cast<std::ptrdiff_t>(end));
}

// The page of a tab still loading, through its line index, under the tabs mutex and the index's read lock.
std::expected<replies::RowsOut, Failure> index_page(Tab& tab, const state::View& view, std::uint64_t start,
                                                    std::uint64_t count) {
  const index::IndexState& state = **tab.line_index;
  std::shared_lock lock(state.mutex);
  auto window = index::read_window(*tab.source, state, start, count);
  if (!window) return std::unexpected(replies::err(window.error()));
  // Masks recorded by the view and the policy's locks, whether or not the load has recorded its mask steps yet.
  std::set<std::string> starred;
  for (const auto& [column, mode] : redact::masks_in_force(view, redact::locked_by_policy(state.headers)))
    starred.insert(column);
  return replies::index_rows_out(state.headers, std::move(*window), view, starred);
}

// Decides under the tabs mutex what the page reads; a page answered at once comes back as rows.
std::expected<std::variant<Plan, replies::RowsOut>, Failure> plan_page(Tab& tab, std::uint64_t start,
                                                                       std::uint64_t count) {
  const bool loaded = ingest_done(tab).first;
  state::View view = tab.timeline.view();
  if (!loaded) {
    if (!tab.source) return std::unexpected(replies::open_first());
    if (!tab.line_index || !*tab.line_index) return replies::RowsOut{};
    // Which columns hold a kind the policy keeps hidden is known only once the load has looked at them; until
    // then no page is read past the copy, so such a column is never shown in the clear.
    if (const auto& policy = policy::current(); policy && !policy->kinds.empty() && !tab.timeline.kind_locks)
      return replies::RowsOut{};
    auto rows = index_page(tab, view, start, count);
    ZARNU_PROPAGATE(rows);
    return std::move(*rows);
  }
  if (!tab.conn) return std::unexpected(replies::open_first());

  Plan plan;
  plan.start = start;
  plan.count = count;
  plan.mat = tab.mat;
  plan.last = tab.last;
  if (view::needs_building(view)) {
    plan.key = view::view_key(view);
    std::lock_guard lock(tab.mat->mutex);
    ViewBuild& mat = tab.mat->value;
    if (auto* ready = std::get_if<ViewBuild::Ready>(&mat.state); ready && ready->key == plan.key) {
      if (auto kept = kept_page(mat, start, count)) {
        step_finished(*tab.last);
        return replies::rows_out(std::move(*kept));
      }
      plan.how = Plan::How::built;
      plan.table = ready->table;
      plan.columns = ready->columns;
    } else if (start >= view::UNBUILT_READ_LIMIT || !readable_unbuilt(view)) {
      return replies::RowsOut{};
    } else if (mat.head && mat.head->key == plan.key) {
      return replies::rows_out(slice(*mat.head->rows, start, count));
    } else {
      plan.how = Plan::How::head;
      if (const auto* building = std::get_if<ViewBuild::Building>(&mat.state);
          building && building->key == plan.key && building->head_coming && !building->head_coming->done)
        plan.coming = building->head_coming;
    }
  } else {
    plan.how = cells_kept(tab) && view::cell_positions(tab.headers, view) ? Plan::How::cells : Plan::How::direct;
  }
  auto second = shared(tab);
  ZARNU_PROPAGATE(second);
  plan.con.emplace(std::move(*second));
  plan.headers = tab.headers;
  plan.view = std::move(view);
  return plan;
}

// The read itself, with the tabs mutex released.
std::expected<replies::RowsOut, Failure> read_page(Plan& plan) {
  switch (plan.how) {
    case Plan::How::built: {
      auto page = view::fetch_at(*plan.con, plan.table, plan.columns, plan.start, plan.count);
      if (!page) return std::unexpected(view_read_failure(page.error(), *plan.mat, plan.table));
      keep_page(*plan.mat, plan.table, plan.start, *page);
      step_finished(*plan.last);
      return replies::rows_out(std::move(*page));
    }
    case Plan::How::direct: {
      auto page = view::fetch(*plan.con, plan.headers, plan.view, plan.start, plan.count);
      if (!page) return std::unexpected(replies::worded(page.error()));
      step_finished(*plan.last);
      return replies::rows_out(std::move(*page));
    }
    case Plan::How::cells: {
      auto page = view::fetch_cells(*plan.con, engine::PAGE_CELLS, plan.headers, plan.view, plan.start, plan.count);
      if (!page) return std::unexpected(replies::worded(page.error()));
      step_finished(*plan.last);
      return replies::rows_out(std::move(*page));
    }
    case Plan::How::head: {
      if (plan.coming) {
        // The build reads these rows before its sort: waiting for them costs less than reading them beside it.
        std::unique_lock lock(plan.mat->mutex);
        plan.coming->ready.wait_for(lock, HEAD_WAIT, [&] { return plan.coming->done; });
        const ViewBuild& mat = plan.mat->value;
        if (mat.head && mat.head->key == plan.key) return replies::rows_out(slice(*mat.head->rows, plan.start, plan.count));
      }
      // One read of the first rows in view order serves every page asked until the build publishes.
      auto page = view::fetch(*plan.con, plan.headers, plan.view, 0, view::UNBUILT_READ_LIMIT);
      if (!page) return std::unexpected(replies::worded(page.error()));
      auto head = std::make_shared<const view::Page>(std::move(*page));
      {
        std::lock_guard lock(plan.mat->mutex);
        auto* ready = std::get_if<ViewBuild::Ready>(&plan.mat->value.state);
        if (!ready || ready->key != plan.key) plan.mat->value.head = ViewBuild::Head{plan.key, head};
      }
      return replies::rows_out(slice(*head, plan.start, plan.count));
    }
    case Plan::How::none:
      break;
  }
  return replies::RowsOut{};
}

}  // namespace

Result<replies::RowsOut> fetch_rows(std::uint64_t start, std::size_t count, AppState& st) {
  std::expected<replies::RowsOut, Failure> rows;
  {
    std::unique_lock lock(st.mutex);
    auto planned = plan_page(st.tabs.cur(), start, count);
    ZARNU_PROPAGATE(planned);
    if (auto* answered = std::get_if<replies::RowsOut>(&*planned)) {
      rows = std::move(*answered);
    } else {
      Plan plan = std::move(std::get<Plan>(*planned));
      lock.unlock();
      rows = read_page(plan);
    }
  }
  return rows;
}

namespace {
// Waits for the view of the tab `locate` finds under the tabs mutex; a tab no longer open fails with TAB_CLOSED.
template <class Locate>
std::expected<void, Failure> settle(AppState& st, std::chrono::milliseconds limit, Locate locate) {
  const auto began = Clock::now();
  for (;;) {
    {
      std::lock_guard lock(st.mutex);
      Tab* found = locate();
      if (!found) return std::unexpected(Failure(Failure::Kind::not_found, TAB_CLOSED));
      Tab& tab = *found;
      if (ingest_done(tab).first) {
        auto state = kick_view(tab, st.cancels);
        ZARNU_PROPAGATE(state);
        if (state->text == "ready") return {};
        if (state->failed) return std::unexpected(*state->failed);
      } else if (!tab.source) {
        // Nothing is loading, so nothing would ever be ready.
        return std::unexpected(replies::open_first());
      } else {
        std::lock_guard load(tab.load->mutex);
        if (auto* failed = std::get_if<Ingest::Failed>(&tab.load->value.state))
          return std::unexpected(replies::worded(failed->failure));
      }
    }
    if (Clock::now() - began > limit) return std::unexpected(std::string(TOO_LONG_TO_PREPARE));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

}  // namespace

std::expected<void, Failure> settle_view(AppState& st, std::chrono::milliseconds limit) {
  return settle(st, limit, [&st] { return &st.tabs.cur(); });
}

std::expected<void, Failure> settle_tab_view(AppState& st, std::uint64_t number, std::chrono::milliseconds limit) {
  return settle(st, limit, [&st, number] { return st.tabs.find(number); });
}

}  // namespace zarnu::commands
