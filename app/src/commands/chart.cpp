// The chart panel's two commands: one chart suggested for the current view, and the drawn chart written to a file.
// The suggestion checks and copies under the tabs mutex and reads a sample of the view on a second connection
// after releasing it, under the cancellable name "pick"; the save holds the mutex only to check its destination.
#include <mutex>

#include "chartpick/picture.hpp"
#include "chartpick/pick.hpp"
#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "commands/fetch.hpp"
#include "commands/open_tabs.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"
#include "outputs/export_output.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {
namespace {

// A named column as its underlying name; none for nothing named or the empty text.
std::optional<std::string> underlying(const std::optional<std::string>& shown, const Tab& tab, const state::View& view) {
  if (!shown || shown->empty()) return std::nullopt;
  return view::column_for(*shown, tab.headers, view);
}

bool is_png(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() != 4 || ext[0] != '.') return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[1]) == 'p' && lower(ext[2]) == 'n' && lower(ext[3]) == 'g';
}

}  // namespace

Result<std::optional<replies::ChartOut>> pick_chart(const std::optional<std::string>& col,
                                                    const std::optional<std::string>& measure_shown, bool split,
                                                    AppState& st) {
  ZARNU_PROPAGATE(kinds_ready(st));
  ZARNU_PROPAGATE(settle_view(st));
  std::optional<std::string> column, measure;
  engine::ColumnKinds kinds;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    auto g = gather(tab, {});
    ZARNU_PROPAGATE(g);
    {
      std::lock_guard slot(tab.kinds->mutex);
      if (tab.kinds->value) kinds = *tab.kinds->value;
    }
    const state::View view = tab.timeline.view();
    column = underlying(col, tab, view);
    measure = underlying(measure_shown, tab, view);
    // A name the view does not show would reach the engine, or answer a chart of a column the user cannot see.
    for (const std::optional<std::string>& name : {column, measure})
      if (name) ZARNU_PROPAGATE(need(g->columns, *name));
    gathered.emplace(std::move(*g));
  }
  Gathered& g = *gathered;

  return analyse(st.cancels, "pick", g,
                 [&](engine::Connection& con, Steps& steps) -> Result<std::optional<replies::ChartOut>> {
                   auto before = [&](std::uint32_t from, std::uint32_t to) { return steps.next(from, to); };
                   auto chosen = chartpick::pick(con, g.relation, g.columns, kinds, column, measure, split, before);
                   ZARNU_PROPAGATE(chosen);
                   if (!*chosen) return std::nullopt;
                   chartpick::ChartPick& p = **chosen;
                   return replies::ChartOut{std::move(p.col),  std::move(p.measure), std::move(p.agg),
                                            std::move(p.kind), std::move(p.split),   std::move(p.why)};
                 });
}

Done save_chart(const std::string& dest, const std::string& svg, const std::optional<std::string>& png, AppState& st) {
  {
    std::lock_guard lock(st.mutex);
    ZARNU_PROPAGATE(not_an_open_source(dest, st.tabs));
  }
  std::string bytes;
  if (is_png(dest)) {
    if (!png) return std::unexpected("the chart could not be turned into a picture");
    auto decoded = chartpick::picture_bytes(*png);
    if (!decoded) return std::unexpected("the picture data was not readable");
    bytes = std::move(*decoded);
  }
  if (auto ok = outputs::write_export(dest, is_png(dest) ? std::string_view(bytes) : std::string_view(svg)); !ok)
    return std::unexpected("could not save the chart: " + ok.error());
  return {};
}

}  // namespace zarnu::commands
