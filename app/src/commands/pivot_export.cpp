// The pivot saved to a file the user chose. The destination, the load and the columns are checked under the
// tabs mutex; the personal-data guard, the pivot and the writing run on a second connection with the mutex
// released, as the cancellable operation "export", so `cancel` stops them and the destination stays as it was.
#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "commands/open_tabs.hpp"
#include "commands/tabs.hpp"
#include "pivot/pivot.hpp"
#include "pivot/pivot_files.hpp"
#include "redact/findings.hpp"
#include "replies/wording.hpp"
#include "settings/settings.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {
namespace {

constexpr std::uint64_t ROW_LIMIT = 100'000;
constexpr std::uint64_t COL_LIMIT = 1'000;
// The most cells holding a value a saved pivot keeps in memory.
constexpr std::uint64_t MOST_CELLS = 20'000'000;

// The label columns that would carry personal data into the file, joined as the refusal names them.
std::expected<std::string, Failure> personal_labels(engine::Connection& con, const std::string& relation,
                                                    const std::string& row_col, const std::string& col_col) {
  std::string items = engine::quote_ident(row_col);
  if (col_col != row_col) items += ", " + engine::quote_ident(col_col);
  auto findings = redact::export_findings(con, "SELECT " + items + " FROM " + relation, {});
  ZARNU_PROPAGATE(findings);
  std::string names;
  for (const redact::Finding& finding : *findings) names += (names.empty() ? "" : ", ") + finding.column;
  return names;
}

}  // namespace

Done export_pivot(const std::string& dest, const std::string& row_shown, const std::string& col_shown,
                  const std::optional<std::string>& measure_shown, const std::string& agg, bool include_personal,
                  AppState& st) {
  const std::filesystem::path path(dest);
  std::string row_col, col_col;
  std::optional<std::string> measure;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    ZARNU_PROPAGATE(not_an_open_source(path, st.tabs));
    Tab& tab = st.tabs.cur();
    if (tab.conn && !ingest_done(tab).first) return std::unexpected(replies::still_reading());
    const state::View view = tab.timeline.view();
    row_col = view::column_for(row_shown, tab.headers, view);
    col_col = view::column_for(col_shown, tab.headers, view);
    if (measure_shown) measure = view::column_for(*measure_shown, tab.headers, view);
    auto g = gather(tab, {});
    ZARNU_PROPAGATE(g);
    for (const std::optional<std::string>& name : {std::optional(row_col), std::optional(col_col), measure})
      if (name) ZARNU_PROPAGATE(need(g->columns, *name));
    gathered.emplace(std::move(*g));
  }
  const bool guarded = !include_personal && settings::current().warn_before_export;
  Gathered& g = *gathered;

  return analyse(st.cancels, "export", g, [&](engine::Connection& con, Steps& steps) -> Done {
    if (guarded) {
      ZARNU_PROPAGATE(steps.next(0, 30));
      auto names = personal_labels(con, g.relation, row_col, col_col);
      ZARNU_PROPAGATE(names);
      if (!names->empty())
        return std::unexpected(refused("This pivot contains personal data in " + *names +
                                       ". Mask the labels or select Include unmasked personal data."));
    }
    ZARNU_PROPAGATE(steps.next(guarded ? 30 : 0, 90));
    auto p = pivot::sparse_pivot(con, g.relation, row_col, col_col, measure, agg, ROW_LIMIT, COL_LIMIT, MOST_CELLS);
    ZARNU_PROPAGATE(p);
    ZARNU_PROPAGATE(steps.next(90, 100));
    // The flag stops the writing too; a write that fails for any other reason says so.
    auto saved = pivot::save_pivot(*p, row_col, path, con.env(), steps.flag());
    if (!saved && saved.error().kind != Failure::Kind::cancelled && saved.error().kind != Failure::Kind::refused)
      return std::unexpected(other_failure("could not save the pivot: " + saved.error().text));
    return saved;
  });
}

}  // namespace zarnu::commands
