// Applying one operation: the guard, display names mapped back to columns, the checks, and recording it.
#include "commands/apply.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"
#include "engine/formula.hpp"
#include "engine/memory.hpp"
#include "policy/policy.hpp"
#include "query_guard/guard.hpp"
#include "query_guard/run_query.hpp"
#include "redact/detectors.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"
#include "replies/wording.hpp"

namespace zarnu::commands {
namespace {

using Op = state::Op;

std::unexpected<Failure> taken(std::string_view name) {
  return std::unexpected(Failure{Failure::Kind::refused,
                                 "There is already a column called '" + std::string(name) + "'. Choose a different name."});
}

std::unexpected<Failure> no_column(std::string_view name) {
  return std::unexpected(Failure{Failure::Kind::not_found, "This file has no column called '" + std::string(name) + "'"});
}

// The engine reads identifiers without regard to letter case, so two names that differ only in case are one.
bool same_name(std::string_view a, std::string_view b) {
  return text::ascii_lower(a) == text::ascii_lower(b);
}

bool any_same(std::span<const std::string> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_name(n, name); });
}

std::string trimmed(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(space);
  return std::string(s.substr(first, last - first + 1));
}

// Recording these only moves rows or colours, so the column scan has nothing new to find.
bool starts_no_scan(const Op& op) {
  return op.get_if<Op::Filter>() || op.get_if<Op::Unfilter>() || op.get_if<Op::Sort>() || op.get_if<Op::Unsort>() ||
         op.get_if<Op::Highlight>() || op.get_if<Op::Paint>() || op.get_if<Op::Unhighlight>();
}

// The single column of the one-column kinds.
template <class T>
std::string* one_col(Op& op) {
  if (auto* k = op.get_if<T>()) return &k->col;
  return nullptr;
}

std::string* single_col(Op& op) {
  std::string* col = nullptr;
  auto try_kind = [&]<class T>() {
    if (!col) col = one_col<T>(op);
  };
  try_kind.operator()<Op::Filter>();
  try_kind.operator()<Op::Sort>();
  try_kind.operator()<Op::Edit>();
  try_kind.operator()<Op::DropColumn>();
  try_kind.operator()<Op::Fill>();
  try_kind.operator()<Op::Mask>();
  try_kind.operator()<Op::Unmask>();
  try_kind.operator()<Op::Clean>();
  try_kind.operator()<Op::ToNumber>();
  try_kind.operator()<Op::Split>();
  try_kind.operator()<Op::FillDown>();
  try_kind.operator()<Op::DateFormat>();
  try_kind.operator()<Op::MoveColumn>();
  try_kind.operator()<Op::Highlight>();
  // Sent by display name after a rename, these would otherwise be recorded against a name that changes nothing.
  try_kind.operator()<Op::Standardize>();
  try_kind.operator()<Op::FixBad>();
  return col;
}

// The kind word for which the organisation keeps the column masked: decided after the load, or found by the
// last personal-data scan.
std::optional<std::string> locked_kind(const Tab& tab, const std::string& col) {
  if (tab.timeline.kind_locks)
    if (auto it = tab.timeline.kind_locks->find(col); it != tab.timeline.kind_locks->end()) return it->second;
  if (tab.scan_cache)
    for (const replies::PiiOut& entry : tab.scan_cache->columns)
      if (entry.col == col && entry.kind && redact::pii_kind(*entry.kind) && policy::locks_kind(*entry.kind))
        return entry.kind;
  return std::nullopt;
}

}  // namespace

std::string without_excerpt(std::string_view text) {
  auto at = text.find("\nLINE ");
  return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

void rebind(Op& op, std::span<const std::string> headers, const state::View& view) {
  auto bind = [&](std::string& name) { name = view::column_for(name, headers, view); };
  if (std::string* col = single_col(op)) {
    bind(*col);
  } else if (auto* r = op.get_if<Op::Replace>()) {
    if (r->col) bind(*r->col);
  } else if (auto* d = op.get_if<Op::Dedupe>()) {
    for (auto& c : d->cols) bind(c);
  } else if (auto* d = op.get_if<Op::DedupeNear>()) {
    for (auto& c : d->cols) bind(c);
  } else if (auto* rn = op.get_if<Op::RenameColumn>()) {
    bind(rn->col);
  } else if (auto* p = op.get_if<Op::Paste>()) {
    for (auto& cell : p->cells) bind(std::get<1>(cell));
  } else if (auto* p = op.get_if<Op::Paint>()) {
    for (auto& c : p->cols) bind(c);
  } else if (auto* u = op.get_if<Op::Unhighlight>()) {
    if (u->col) bind(*u->col);
  }
}

std::vector<std::string> checked_names(const Op& op) {
  Op copy = op;
  if (std::string* col = single_col(copy)) return {*col};
  if (auto* r = op.get_if<Op::Replace>())
    return r->col ? std::vector<std::string>{*r->col} : std::vector<std::string>{};
  if (auto* d = op.get_if<Op::Dedupe>()) return d->cols;
  if (auto* d = op.get_if<Op::DedupeNear>()) return d->cols;
  return {};
}

std::expected<std::uint32_t, Failure> record(Tab& tab, Op op) {
  if (auto* unmask = op.get_if<Op::Unmask>()) {
    if (auto refusal = policy::refuse_unmask(unmask->col)) return std::unexpected(refused(std::move(*refusal)));
    if (auto kind = locked_kind(tab, unmask->col))
      return std::unexpected(refused("Your organisation keeps " + *kind + " hidden, so " +
                                     view::shown_as(unmask->col, tab.timeline.view()) + " cannot be shown here."));
  }
  const bool scan = !starts_no_scan(op);
  const std::uint32_t id = tab.timeline.apply(std::move(op));
  if (scan) start_scan(tab, false);
  return id;
}

std::expected<std::uint32_t, Failure> apply_op_raw(Tab& tab, Op op, const state::View& view) {
  const auto visible = view::visible_cols(tab.headers, view);
  for (const auto& name : checked_names(op))
    if (std::find(visible.begin(), visible.end(), name) == visible.end()) return no_column(name);

  if (auto* split = op.get_if<Op::Split>()) {
    for (std::size_t i = 0; i < split->into.size(); ++i) {
      const auto& name = split->into[i];
      if (any_same(visible, name) || any_same(std::span(split->into).first(i), name)) return taken(name);
    }
  }
  if (auto* rename = op.get_if<Op::RenameColumn>()) {
    std::string to = trimmed(rename->to);
    if (to.empty()) return std::unexpected(std::string("Give the column a name."));
    const std::string own = view::shown_as(rename->col, view);
    const auto shown = view::shown_cols(tab.headers, view);
    if (std::find(shown.begin(), shown.end(), own) == shown.end()) return no_column(rename->col);
    for (const auto& name : shown)
      if (name != own && same_name(name, to)) return taken(to);
    rename->to = std::move(to);
  }
  return record(tab, std::move(op));
}

// How long a formula may take on one row before it is refused.
constexpr std::chrono::seconds TRIAL_TIME{5};

namespace {

// A computed column that passed every check but its trial: the step it records, and the trial's SQL.
struct Formula {
  std::string name, expr;
  std::optional<std::size_t> to;
  std::string trial;
};

std::expected<Formula, Failure> checked_formula(Tab& tab, std::string name, std::string formula,
                                                std::optional<std::size_t> to) {
  name = trimmed(name);
  formula = trimmed(formula);
  if (formula.empty())
    return std::unexpected(
        std::string(name.empty() ? "Give the new column a name." : "Type a formula for the new column."));
  if (name == "__rid")
    return std::unexpected(std::string("Zarnu keeps that name for itself. Choose a different column name."));
  if (name.empty()) return std::unexpected(std::string("Give the new column a name."));

  state::View view = tab.timeline.view();
  // A computed column of exactly this name is replaced; any other column under this name, in any letter case, is
  // taken.
  if (any_same(tab.headers, name)) return taken(name);
  for (const auto& visible : view::visible_cols(tab.headers, view)) {
    const bool replaced = std::any_of(view.added.begin(), view.added.end(),
                                      [&](const state::Computed& c) { return c.name == name && visible == name; });
    if (!replaced && same_name(visible, name)) return taken(name);
  }

  if (auto refusal = query_guard::safe_expr(formula)) return std::unexpected(refused(std::move(*refusal)));
  auto kinds = kinds_set(tab);
  ZARNU_PROPAGATE(kinds);
  std::string expr = engine::rewrite_expr(formula, kinds->number_cols);

  std::erase_if(view.added, [&](const state::Computed& c) { return c.name == name; });
  view.added.push_back(state::Computed{name, expr});
  if (to) view.moves.push_back(Op::MoveColumn{name, *to});

  if (!tab.conn) return std::unexpected(replies::open_first());
  // Before the load ends there is no table to try the formula on; the same words as every other command's.
  if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
  // One row, in no order: a sort of a large view must not run for a trial.
  auto rows = view::rows_sql_with(tab.headers, view, {});
  if (!rows) return std::unexpected("bad formula: " + without_excerpt(rows.error()));
  std::string trial = "SELECT strlen(CAST(" + engine::quote_ident(name) + " AS VARCHAR)) FROM (" + *rows + ") LIMIT 1";
  return Formula{std::move(name), std::move(expr), to, std::move(trial)};
}

// The trial on one row, bounded in time; the value's length is what a page would hold. An interrupt from
// elsewhere (a cancel) fails as cancelled.
std::expected<void, Failure> try_formula(engine::Connection& con, const Formula& formula) {
  std::expected<engine::Rows, Failure> trial = std::unexpected(Failure{});
  bool timed_out = false;
  {
    std::mutex waiting;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&, handle = con.interrupt_handle()] {
      std::unique_lock lock(waiting);
      if (!done.wait_for(lock, TRIAL_TIME, [&] { return finished; })) {
        timed_out = true;
        handle->interrupt();
      }
    });
    trial = con.fetch(formula.trial);
    {
      std::lock_guard lock(waiting);
      finished = true;
    }
    done.notify_one();
    watchdog.join();
  }
  if (timed_out)
    return std::unexpected(std::string("That formula takes too long to work out (over ") +
                           std::to_string(TRIAL_TIME.count()) + " seconds for one row), so the column was not added.");
  if (!trial && trial.error().kind == Failure::Kind::cancelled) return std::unexpected(trial.error());
  if (!trial) return std::unexpected("bad formula: " + without_excerpt(trial.error().text));
  if (auto length = trial->scalar(); length && std::strtoull(length->c_str(), nullptr, 10) > engine::MAX_CELL_BYTES)
    return std::unexpected(std::string(engine::CELL_TOO_LONG));
  return {};
}

// A change to the tab while a trial ran sends the formula through its checks again, this many times at most.
constexpr int TRIAL_ROUNDS = 3;

// The command's road: checked under the tabs mutex, tried on a second connection with the mutex released (so that
// other commands answer meanwhile, and a cancel stops it), recorded under the mutex again if the tab is as it was.
std::expected<std::uint32_t, Failure> add_column_unlocked(const Op::AddColumn& add, AppState& st) {
  const auto started = Clock::now();
  std::optional<std::uint64_t> number;
  for (int round = 0; round < TRIAL_ROUNDS; ++round) {
    std::optional<Formula> formula;
    std::optional<engine::Connection> con;
    state::View before;
    std::vector<std::string> headers;
    {
      std::lock_guard lock(st.mutex);
      Tab* tab = number ? st.tabs.find(*number) : &st.tabs.cur();
      if (!tab) return std::unexpected(replies::open_first());
      auto checked = checked_formula(*tab, add.name, add.expr, add.to);
      ZARNU_PROPAGATE(checked);
      auto second = shared(*tab);
      ZARNU_PROPAGATE(second);
      formula = std::move(*checked);
      con.emplace(std::move(*second));
      number = tab->number;
      before = tab->timeline.view();
      headers = tab->headers;
    }
    std::expected<void, Failure> tried;
    {
      CancelScope scope(st.cancels, "formula", *con);
      tried = scope.check();
      if (tried) tried = try_formula(*con, *formula);
      if (!tried && (scope.cancelled() || tried.error().kind == Failure::Kind::cancelled)) {
        engine::shrink_memory(*con);
        return std::unexpected(cancelled_failure());
      }
    }
    ZARNU_PROPAGATE(tried);
    std::lock_guard lock(st.mutex);
    Tab* tab = st.tabs.find(*number);
    if (!tab) return std::unexpected(replies::open_first());
    if (tab->headers != headers || !(tab->timeline.view() == before)) continue;
    auto id = record(*tab, Op{Op::AddColumn{std::move(formula->name), std::move(formula->expr), formula->to}});
    if (id) step_started(*tab, *id, started);
    return id;
  }
  return std::unexpected(std::string("The file changed while the formula was tried. Try again."));
}

}  // namespace

std::expected<std::uint32_t, Failure> add_column(Tab& tab, std::string name, std::string formula,
                                                     std::optional<std::size_t> to) {
  auto checked = checked_formula(tab, std::move(name), std::move(formula), to);
  ZARNU_PROPAGATE(checked);
  ZARNU_PROPAGATE(try_formula(*tab.conn, *checked));
  return record(tab, Op{Op::AddColumn{std::move(checked->name), std::move(checked->expr), checked->to}});
}

std::expected<std::uint32_t, Failure> apply_op_inner(Tab& tab, Op op) {
  const auto started = Clock::now();
  std::expected<std::uint32_t, Failure> id;
  if (auto* add = op.get_if<Op::AddColumn>()) {
    // The guard's only judgement of a computed column is its formula, which add_column checks after the name.
    id = add_column(tab, std::move(add->name), std::move(add->expr), add->to);
  } else {
    const state::View view = tab.timeline.view();
    rebind(op, tab.headers, view);
    // Checked on the underlying names, so a rename cannot loosen a locked column's mask.
    if (auto refusal = query_guard::operation(op)) return std::unexpected(refused(std::move(*refusal)));
    id = apply_op_raw(tab, std::move(op), view);
  }
  if (id) step_started(tab, *id, started);
  return id;
}

std::expected<std::uint32_t, Failure> replay(Tab& tab, std::vector<Op> ops) {
  auto nodes = tab.timeline.nodes;
  const auto current = tab.timeline.current;
  for (auto& op : ops) {
    if (auto id = apply_op_inner(tab, std::move(op)); !id) {
      tab.timeline.nodes = std::move(nodes);
      tab.timeline.current = current;
      std::lock_guard lock(tab.last->mutex);
      tab.last->value.state = Last::None{};
      return id;
    }
  }
  return tab.timeline.current;
}

std::vector<Op> only_steps(std::vector<Op> ops, std::span<const std::size_t> keep) {
  const std::set<std::size_t> wanted(keep.begin(), keep.end());
  std::vector<Op> out;
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (wanted.contains(i)) out.push_back(std::move(ops[i]));
  return out;
}

Result<std::uint32_t> apply_op(const state::Op& op, AppState& st) {
  if (const auto* add = op.get_if<Op::AddColumn>()) return add_column_unlocked(*add, st);
  std::lock_guard lock(st.mutex);
  return apply_op_inner(st.tabs.cur(), op);
}

}  // namespace zarnu::commands
