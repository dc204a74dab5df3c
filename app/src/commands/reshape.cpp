// The reshape dialog's two commands: a preview of a group summary or an unpivot of the current view, and the
// apply that opens the whole result as a new tab. Both read the tab under the tabs mutex and run their statements
// without it, on a second connection, as the cancellable operation "reshape".
#include "commands/reshape.hpp"

#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "commands/join_inputs.hpp"
#include "commands/open_tabs.hpp"
#include "commands/tabs.hpp"
#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/memory.hpp"
#include "engine/parquet.hpp"
#include "engine/reader_path.hpp"
#include "engine/sql_template.hpp"
#include "query_guard/run_query.hpp"
#include "redact/in_force.hpp"
#include "replies/wording.hpp"
#include "reshape/reshape.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"
#include "workspace/discard.hpp"

namespace zarnu::commands {

namespace {

constexpr std::uint64_t PREVIEW_ROWS = 8;

// The view's masked columns as the grid shows them: its own masks and every column the policy locks.
std::set<std::string> masked_of(const state::View& view, const std::vector<std::string>& headers) {
  std::set<std::string> out;
  for (const auto& [col, mode] : redact::masks_in_force(view, redact::locked_by_policy(headers))) out.insert(col);
  return out;
}

// Every column read as text: typed sources (Parquet) keep their types, and the reshape's keys and values are text.
std::string as_text(const std::vector<std::string>& cols) {
  std::string out;
  for (const auto& c : cols) {
    if (!out.empty()) out += ", ";
    out += engine::fill_in("CAST({} AS VARCHAR) AS {}", {engine::quote_ident(c), engine::quote_ident(c)});
  }
  return out;
}

Failure refusal(std::string sentence) {
  return refused(std::move(sentence));
}

}  // namespace

void write(json::Writer& w, const ReshapePreview& out) {
  w.begin_object();
  w.member("cols", out.cols);
  w.member("rows", out.rows);
  w.member("total", out.total);
  w.end_object();
}

Result<ReshapePreview> reshape_preview(const reshape::Reshape& shape, AppState& st) {
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    auto g = gather(tab, {});
    ZARNU_PROPAGATE(g);
    if (auto clash = reshape::masked_clash(shape, masked_of(tab.timeline.view(), tab.headers)))
      return std::unexpected(refusal(*clash));
    gathered.emplace(std::move(*g));
  }
  Gathered& g = *gathered;
  auto sql = reshape::select_sql("\"view\"", g.columns, shape);
  if (!sql) return std::unexpected(refusal(sql.error()));
  // Only the program's own columns stay out of the view the statement reads.
  const std::string temp = engine::fill_in("CREATE OR REPLACE TEMP VIEW \"view\" AS SELECT {} FROM {};",
                                           {as_text(g.columns), g.relation});

  return analyse(st.cancels, "reshape", g, [&](engine::Connection& con, Steps& steps) -> Result<ReshapePreview> {
    ZARNU_PROPAGATE(steps.next(0, 0));
    ZARNU_PROPAGATE(con.run(temp));
    ZARNU_PROPAGATE(steps.next(0, 50));
    auto first = query_guard::run_query(con, *sql, PREVIEW_ROWS);
    if (!first) return std::unexpected(Failure(first.error()));
    ZARNU_PROPAGATE(steps.next(50, 100));
    auto counted = con.fetch("SELECT count(*) FROM (" + *sql + ") q");
    ZARNU_PROPAGATE(counted);
    const auto n = counted->scalar();
    return ReshapePreview{std::move(first->columns), std::move(first->rows), n ? std::stoull(*n) : 0};
  });
}

Result<std::uint64_t> reshape_apply(const reshape::Reshape& shape, AppState& st) {
  std::optional<JoinSide> side;
  std::string source_name;
  {
    std::lock_guard lock(st.mutex);
    auto s = join_side(st.tabs, std::min(st.tabs.current, st.tabs.tabs.size() - 1));
    ZARNU_PROPAGATE(s);
    source_name = tab_name(st.tabs.tabs[std::min(st.tabs.current, st.tabs.tabs.size() - 1)]);
    side.emplace(std::move(*s));
  }
  engine::Connection& source = side->con;
  const std::vector<std::string> cols = view::visible_cols(side->headers, side->view);
  if (auto clash = reshape::masked_clash(shape, masked_of(side->view, side->headers)))
    return std::unexpected(refusal(*clash));
  // The rows a snapshot of the view would hold: the kept rows and visible columns, without the view's sort.
  auto rows = view::rows_sql_with(side->headers, side->view, {});
  if (!rows) return std::unexpected(replies::err(rows.error()));
  const std::string src = engine::fill_in("(SELECT {} FROM (SELECT {} FROM ({}) t) s) v",
                                          {as_text(cols), view::select_list(side->headers, side->view), *rows});
  auto sql = reshape::select_sql(src, cols, shape);
  if (!sql) return std::unexpected(refusal(sql.error()));

  const Env& env = st.tabs.env;
  auto folder = env.session();
  if (!folder) return std::unexpected(other_failure(folder.error()));
  const std::filesystem::path staged = *folder / ("zarnu-reshape-" + epoch_ns() + ".parquet");
  const std::filesystem::path db = *folder / ("zarnu-" + epoch_ns() + ".duckdb");
  // The staged result goes whatever the outcome; the new database goes unless a tab takes it.
  struct Cleanup {
    const Env& env;
    const std::filesystem::path& staged;
    const std::filesystem::path& db;
    bool keep_db = false;
    ~Cleanup() {
      env.remove_owned(staged);
      if (!keep_db) workspace::discard(env, db);
    }
  } cleanup{env, staged, db};

  // The result is computed once over the source's rows and staged in the order of the statement; the new
  // database then only reads it back, numbering each row by its place in the file.
  CancelScope scope(st.cancels, "reshape", source);
  const auto stopped = [&](Failure failure, engine::Connection& con) -> Result<std::uint64_t> {
    failure = or_cancelled(*scope.flag(), std::move(failure));
    if (failure.kind != Failure::Kind::cancelled) return std::unexpected(replies::worded(failure));
    engine::shrink_memory(con);
    return std::unexpected(std::move(failure));
  };
  if (auto ok = scope.check(); !ok) return stopped(ok.error(), source);
  if (auto registered = env.register_file(staged); !registered)
    return std::unexpected(replies::err(registered.error()));
  const std::string copy = engine::fill_in("COPY ({}) TO '{}' (FORMAT PARQUET{});",
                                           {*sql, engine::path_text(staged), engine::private_parquet_option(env, staged)});
  if (auto written = source.run(copy); !written) return stopped(written.error(), source);

  if (auto ok = scope.check(); !ok) return stopped(ok.error(), source);
  auto opened = engine::open_db(env, db);
  if (!opened) return std::unexpected(replies::err(opened.error()));
  std::optional<engine::Connection> con(std::move(*opened));
  auto ref = engine::parquet_ref(env, staged);
  if (!ref) return std::unexpected(replies::err(ref.error()));
  // "read_parquet(...)" with the file's row numbers.
  const std::string numbered = ref->substr(0, ref->size() - 1) + ", file_row_number = true)";
  std::expected<std::int64_t, Failure> count = std::unexpected(cancelled_failure());
  {
    CancelScope load(st.cancels, "reshape", *con);
    const auto both = [&]() -> std::expected<void, Failure> {
      ZARNU_PROPAGATE(scope.check());
      return load.check();
    };
    auto built = [&]() -> std::expected<std::int64_t, Failure> {
      ZARNU_PROPAGATE(both());
      ZARNU_PROPAGATE(con->run(engine::fill_in(
          "CREATE OR REPLACE TABLE data AS SELECT CAST(file_row_number AS BIGINT) AS __rid, * EXCLUDE "
          "(file_row_number) FROM {};",
          {numbered})));
      ZARNU_PROPAGATE(both());
      auto n = con->fetch("SELECT count(*) FROM data");
      ZARNU_PROPAGATE(n);
      const auto text = n->scalar();
      return text ? std::stoll(*text) : 0;
    }();
    if (!built) {
      Failure failure = or_cancelled(*load.flag(), built.error());
      load.finish();
      auto out = stopped(std::move(failure), *con);
      con.reset();
      return out;
    }
    count = *built;
  }
  auto columns = engine::table_columns(*con);
  if (!columns) {
    con.reset();
    return std::unexpected(replies::err(columns.error()));
  }
  const std::uint64_t n = *count > 0 ? static_cast<std::uint64_t>(*count) : 0;

  std::lock_guard lock(st.mutex);
  // The engine drops an interrupt that lands after the last statement: a cancel until now still counts.
  if (scope.cancelled()) {
    con.reset();
    return std::unexpected(cancelled_failure());
  }
  push_written_tab(st, reshape::result_name(source_name, shape), std::move(*columns), std::move(con), db, n);
  cleanup.keep_db = true;
  return n;
}

}  // namespace zarnu::commands
