#pragma once

// The way every analysis command runs. Under the tabs mutex it checks the request and copies what it needs
// (`gather`: the view's relation, its columns, a second connection to the tab's database); it releases the mutex
// and runs its statements on that connection as a named cancellable operation that reports its progress to
// `status` (`analyse`). Other commands go on meanwhile; `cancel` with the name stops the work, which then answers
// "cancelled" once the connection gave its memory back.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/cancels.hpp"
#include "commands/state.hpp"
#include "commands/view.hpp"
#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::commands {

struct Gathered {
  engine::Connection con;            // the second connection, tracking progress
  std::uint64_t tab = 0;             // the tab's number
  std::uint64_t rows = 0;            // rows loaded
  std::string relation;              // the current view, with the value picks of the lifted columns taken off
  std::vector<std::string> columns;  // its visible columns, underlying names
  Shared<ViewBuild> mat;             // the tab's build state
  std::optional<std::string> built;  // the built view's table the relation reads, if it reads one
};

// With the tabs mutex held: what an analysis of the current view needs. "Open a file first." without a
// database, "Still reading the file. Try again in a moment." while the file loads, the relation's own refusal.
std::expected<Gathered, Failure> gather(Tab& tab, std::span<const std::string> lifted);
// The same for an analysis that reads the view's rows itself from the tab's headers and view, so that it needs no
// built view: no relation, the view's visible columns.
std::expected<Gathered, Failure> gather_rows(Tab& tab);

// The statements of an analysis, one after another.
class Steps {
 public:
  explicit Steps(CancelScope& scope) : scope_(scope) {}
  // Before each statement: fails as cancelled once the work was cancelled, else marks the statement about to run
  // as spanning from .. to percent of the whole.
  std::expected<void, Failure> next(std::uint32_t from, std::uint32_t to) {
    if (auto stopped = scope_.check(); !stopped) return stopped;
    scope_.share(from, to);
    return {};
  }
  bool cancelled() const { return scope_.cancelled(); }
  // The work's cancel flag, for program code that checks it as it goes.
  const std::atomic<bool>& flag() const { return *scope_.flag(); }
  // Program code between statements has done this percent of the whole.
  void at(std::uint32_t percent) { scope_.share(percent, percent); }

 private:
  CancelScope& scope_;
};

// A failed analysis as the user reads it: "cancelled" for stopped work (the connection's memory given back
// first), STILL_PREPARING for a read of a built view a newer build dropped, else the failure worded.
std::expected<void, Failure> settled(CancelScope& scope, Gathered& g, std::expected<void, Failure> result);

// Runs work(connection, steps) as the operation `name` of the gathered tab, with the tabs mutex released.
template <class Work>
auto analyse(Cancels cancels, std::string_view name, Gathered& g, Work&& work)
    -> decltype(work(g.con, std::declval<Steps&>())) {
  CancelScope scope(std::move(cancels), name, g.con, CancelScope::Reports{g.tab});
  Steps steps(scope);
  auto result = work(g.con, steps);
  // The engine drops an interrupt that lands after the last statement.
  if (result) {
    if (auto stopped = scope.check(); !stopped) result = std::unexpected(stopped.error());
  }
  if (result) {
    scope.finish();
    return result;
  }
  auto failed = settled(scope, g, std::unexpected(std::move(result.error())));
  return std::unexpected(std::move(failed.error()));
}

// The aggregate word a request really uses: the word itself with a measure, when it is one of "sum", "avg",
// "min", "max", "median", "stddev" and "distinct" (exactly); "count" in every other case.
std::string measured_agg(bool measure, std::string_view agg);

}  // namespace zarnu::commands
