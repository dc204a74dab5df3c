// Looking values up in another open tab: the other tab's view is copied once into a snapshot named by its tab
// number and view key, and a formula reads that snapshot. The tabs mutex is held only while the request is
// gathered; the copy runs on a second connection under the cancellable "join".
#include <algorithm>
#include <mutex>

#include "combine/lookup.hpp"
#include "combine/names.hpp"
#include "commands/bodies.hpp"
#include "commands/join_inputs.hpp"
#include "commands/tabs.hpp"
#include "commands/view.hpp"
#include "engine/parquet.hpp"
#include "engine/reader_path.hpp"
#include "engine/sql_template.hpp"
#include "files/digest.hpp"
#include "replies/wording.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {

namespace fs = std::filesystem;

namespace {

// A snapshot a lookup may read as it stands: registered and written whole (a copy stopped half way leaves no
// file under this name, since it is renamed into place only when complete).
bool complete(const Env& env, const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return !ec && size > 0 && env.owned(path);
}

// Copies the relation to the snapshot: each row's position in the view, then its columns under positional names.
std::expected<void, Failure> write_snapshot(engine::Connection& con, const Relation& rel, const fs::path& path,
                                            AppState& st) {
  const Env& env = con.env();
  const fs::path staged = path.parent_path() / (path.stem().string() + "." + epoch_ns() + ".part");
  if (auto ok = env.register_files(std::vector<fs::path>{staged, path}); !ok)
    return std::unexpected(other_failure(ok.error()));
  std::string select = engine::quote_ident(rel.order) + " AS " + std::string(combine::LOOKUP_POS);
  for (std::size_t i = 0; i < rel.columns.size(); ++i)
    select += ", " + engine::quote_ident(rel.columns[i]) + " AS " + combine::lookup_column(i + 1);
  const std::string copy =
      engine::fill_in("COPY (SELECT {} FROM {}) TO '{}' (FORMAT PARQUET{})",
                      {select, rel.sql, engine::path_text(staged), engine::private_parquet_option(env, path)});
  CancelScope scope(st.cancels, "join", con);
  std::expected<void, Failure> written = std::unexpected(cancelled_failure());
  if (scope.check()) written = con.run(copy);
  auto settled = scope.settle(std::move(written), con);
  std::error_code ec;
  if (settled) fs::rename(staged, path, ec);
  if (!settled || ec) {
    env.remove_owned(staged);
    if (!settled) return std::unexpected(settled.error());
    return std::unexpected(other_failure(replies::err(ec.message())));
  }
  return {};
}

}  // namespace

Result<std::string> lookup_expr(const std::string& table, const std::string& key, std::uint64_t take, AppState& st) {
  std::optional<JoinSide> side;
  Relation rel;
  fs::path path;
  bool reuse = false;
  {
    std::lock_guard lock(st.mutex);
    OpenTabs& tabs = st.tabs;
    Tab& current = tabs.cur();
    const std::size_t here = tabs.current;
    const auto columns = view::visible_cols(current.headers, current.timeline.view());
    if (std::find(columns.begin(), columns.end(), key) == columns.end()) return std::unexpected(no_key_column(key, columns));

    const std::string wanted = text::lower(text::trim_space(table));
    std::optional<std::size_t> found;
    std::vector<std::string> others;
    for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
      if (i == here) continue;
      others.push_back(tab_name(tabs.tabs[i]));
      if (!found && ingest_done(tabs.tabs[i]).first && text::lower(others.back()) == wanted) found = i;
    }
    if (!found) {
      if (others.empty())
        return std::unexpected(Failure{Failure::Kind::not_found,
                                       table + " is not open. Open it in another tab first, then look it up."});
      return std::unexpected(Failure{Failure::Kind::not_found, table + " is not open. These are: " + combine::comma_list(others)});
    }

    auto gathered = join_side(tabs, *found);
    ZARNU_PROPAGATE(gathered);
    side.emplace(std::move(*gathered));
    const auto other_columns = view::visible_cols(side->headers, side->view);
    if (other_columns.empty())
      return std::unexpected(Failure{Failure::Kind::refused, table + " has no columns to bring back"});
    if (take == 0 || take > other_columns.size()) {
      const std::size_t n = other_columns.size();
      return std::unexpected(Failure{Failure::Kind::refused, table + " has " + std::to_string(n) + " column" +
                                                                 (n == 1 ? "" : "s") + ", so there is no column " +
                                                                 std::to_string(take) + " to bring back"});
    }
    // The rows in the other view's order, which decides the first match: a built view's positions.
    auto relation = view_relation(tabs.tabs[*found]);
    ZARNU_PROPAGATE(relation);
    rel = std::move(*relation);
    auto folder = tabs.env.session();
    if (!folder) return std::unexpected(other_failure(folder.error()));
    path = *folder / ("zarnu-lookup-" + std::to_string(side->number) + "-" + sha256_hex(view::view_key(side->view)) +
                      ".parquet");
    reuse = complete(tabs.env, path);
  }
  if (take > rel.columns.size()) return std::unexpected(std::string(STILL_PREPARING));
  if (!reuse) ZARNU_PROPAGATE(write_snapshot(side->con, rel, path, st));
  auto reader = engine::parquet_ref(side->con.env(), path, path.stem().string());
  if (!reader) return std::unexpected(replies::err(reader.error()));
  return combine::lookup_sql(*reader, combine::lookup_column(1), combine::lookup_column(take), key);
}

}  // namespace zarnu::commands
