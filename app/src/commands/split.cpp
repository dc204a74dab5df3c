// The split dialog's preview of how a column would split, and the signed amount of a money-out and a money-in
// column. Neither changes the tab.
#include <algorithm>
#include <mutex>

#include "commands/bodies.hpp"
#include "commands/reshape.hpp"
#include "commands/tabs.hpp"
#include "engine/money.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"
#include "view/split.hpp"

namespace zarnu::commands {

namespace {

// The split dialog offers no more columns than this.
constexpr std::uint64_t MOST_PARTS = 12;
constexpr std::uint64_t SAMPLE_ROWS = 5;

}  // namespace

void write(json::Writer& w, const SplitOut& out) {
  w.begin_object();
  w.member("parts", out.parts);
  w.member("sample", out.sample);
  w.end_object();
}

Result<SplitOut> preview_split(const std::string& col, const std::string& sep, AppState& st) {
  std::vector<std::string> headers;
  state::View view;
  std::string column;
  std::optional<engine::Connection> con;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    view = tab.timeline.view();
    column = view::column_for(col, tab.headers, view);
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    const auto visible = view::visible_cols(tab.headers, view);
    if (std::find(visible.begin(), visible.end(), column) == visible.end())
      return std::unexpected(Failure{Failure::Kind::not_found, "This file has no column called '" + column + "'"});
    headers = tab.headers;
    auto second = shared(tab);
    if (!second) return std::unexpected(replies::worded(second.error()));
    con.emplace(std::move(*second));
  }
  CancelScope scope(st.cancels, "split", *con);
  auto made = [&]() -> Result<SplitOut> {
    ZARNU_PROPAGATE(scope.check());
    auto parts = view::split_parts(*con, headers, view, column, sep);
    ZARNU_PROPAGATE(parts);
    const std::uint64_t capped = std::min(*parts, MOST_PARTS);
    if (capped > 0) ZARNU_PROPAGATE(scope.check());
    auto sample = view::split_sample(*con, headers, view, column, sep, capped, SAMPLE_ROWS);
    ZARNU_PROPAGATE(sample);
    return SplitOut{capped, std::move(*sample)};
  }();
  return scope.settle(std::move(made), *con);
}

Result<std::string> signed_amount_expr(const std::string& debit, const std::string& credit, AppState& st) {
  std::vector<std::string> headers;
  {
    std::lock_guard lock(st.mutex);
    headers = st.tabs.cur().headers;
  }
  for (const std::string* name : {&debit, &credit})
    if (std::find(headers.begin(), headers.end(), *name) == headers.end())
      return std::unexpected(Failure{Failure::Kind::not_found, "There is no column called " + *name + "."});
  // Recorded by the interface as a formula, so it is written with functions the formula check admits.
  return engine::signed_amount_plain(debit, credit);
}

}  // namespace zarnu::commands
