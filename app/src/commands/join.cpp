// Combining two open tabs: the tabs that can take part, the check that previews a combination and the apply
// that writes it into a new tab. The tabs mutex is held only to gather both sides and to add the result; every
// query reads the two views' snapshots on second connections.
#include "commands/join.hpp"

#include <mutex>

#include "combine/append.hpp"
#include "combine/join.hpp"
#include "combine/names.hpp"
#include "commands/bodies.hpp"
#include "commands/join_inputs.hpp"
#include "commands/open_tabs.hpp"
#include "commands/tabs.hpp"
#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/memory.hpp"
#include "engine/parquet.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"
#include "workspace/discard.hpp"

namespace zarnu::commands {

namespace {

// Row limit handed to all three preview queries. The note on preview_rows in JoinOut gives the
// same 50, so both change together.
constexpr std::uint64_t PREVIEW_ROWS = 50;

using Rows = std::vector<std::vector<std::string>>;

void shrink_both(JoinInputs& in) {
  engine::shrink_memory(in.left.con);
  engine::shrink_memory(in.right.con);
}

// Both snapshots as table expressions.
struct Refs {
  std::string a, b;
};
// Turns the two files into text that can stand after FROM. The caller passes the environment of
// the connection that will run the query. The left side is resolved first, so when both fail its
// error is the one reported.
std::expected<Refs, Failure> refs_of(const Env& env, const SnapshotPair& pair) {
  auto a = engine::parquet_ref(env, pair.a);
  if (!a) return std::unexpected(replies::err(a.error()));
  auto b = engine::parquet_ref(env, pair.b);
  if (!b) return std::unexpected(replies::err(b.error()));
  return Refs{std::move(*a), std::move(*b)};
}

// A failed count, an empty table and a negative number all come back as 0. That is acceptable only
// because the result is a figure shown in the compare check; nothing is decided from it.
std::uint64_t count_or_zero(engine::Connection& con, const std::string& ref) {
  auto n = combine::count_of(con, "SELECT count(*) FROM " + ref);
  return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

// Drops the error on purpose: when the sample rows cannot be read, the check still answers with
// its counts and column names, and an empty preview.
Rows or_empty(std::expected<Rows, Failure>&& rows) {
  return rows ? std::move(*rows) : Rows{};
}

// Both sides gathered under the tabs mutex, the keys checked unless the kind needs none.
std::expected<JoinInputs, Failure> gather(AppState& st, std::optional<std::uint64_t> left, std::uint64_t other) {
  // The lock ends with the return. JoinInputs holds its own connections and its own headers and
  // views, so the slow steps after this need no lock, and ensure_join_snapshots can take the same
  // mutex when it caches a pair.
  std::lock_guard lock(st.mutex);
  return prepare_join_inputs(st.tabs, left, other);
}

std::expected<JoinOut, Failure> check_compare(JoinInputs& in, const Refs& r, const std::string& lk,
                                              const std::string& rk) {
  // Both refs name snapshot files rather than tables of a tab, so the left connection alone can
  // read both sides.
  auto stats = combine::compare_preview(in.left.con, r.a, r.b, in.left_cols, in.right_cols, lk, rk);
  if (!stats) return std::unexpected(replies::worded(stats.error()));
  JoinOut out;
  // The key comes first, then the status column, then two columns for each compared field. Fields
  // price and city therefore give six columns: key, status, price, price (other), city, city
  // (other).
  out.columns = {lk, combine::compare_status_name(in.left_cols, in.right_cols, lk, rk)};
  for (const auto& field : stats->fields) {
    out.columns.push_back(field);
    out.columns.push_back(field + " (other)");
  }
  out.preview_rows = or_empty(
      combine::compare_preview_rows(in.left.con, r.a, r.b, in.left_cols, in.right_cols, lk, rk, PREVIEW_ROWS));
  out.left_rows = count_or_zero(in.left.con, r.a);
  out.right_rows = count_or_zero(in.left.con, r.b);
  // A key found on both sides is either changed or unchanged, so the matched count is the same
  // left and right. With 3 changed, 5 unchanged, 2 removed and 1 added, this gives 8 matched, 2
  // unmatched on the left, 1 on the right and 11 result rows.
  out.left_matched = out.right_matched = stats->changed + stats->unchanged;
  out.left_unmatched = stats->removed;
  out.right_unmatched = stats->added;
  out.result_rows = stats->added + stats->removed + stats->changed + stats->unchanged;
  // Moved last, because the lines above still read the counts and the field names from stats.
  out.compare = std::move(*stats);
  return out;
}

// An append pairs no rows, so the matched and unmatched counts keep their zeros from JoinOut.
std::expected<JoinOut, Failure> check_append(JoinInputs& in, const Refs& r) {
  auto stats = combine::append_stats(in.left.con, r.a, r.b);
  if (!stats) return std::unexpected(replies::worded(stats.error()));
  JoinOut out;
  out.left_rows = stats->left_rows;
  out.right_rows = stats->right_rows;
  out.result_rows = stats->result_rows;
  out.columns = combine::append_cols(in.left_cols, in.right_cols);
  out.preview_rows =
      or_empty(combine::append_preview_rows(in.left.con, r.a, r.b, in.left_cols, in.right_cols, PREVIEW_ROWS));
  return out;
}

std::expected<JoinOut, Failure> check_join(JoinInputs& in, const Refs& r, const std::string& lk, const std::string& rk,
                                           const std::string& kind, AppState& st) {
  // Starts out as a cancel, so a request cancelled before the query begins takes the same failure
  // path as one stopped midway.
  std::expected<combine::JoinStats, Failure> stats = std::unexpected(cancelled_failure());
  {
    CancelScope scope(st.cancels, "join", in.left.con);
    if (scope.check()) stats = combine::join_preview(in.left.con, r.a, r.b, lk, rk, kind);
    scope.finish();
    if (!stats) {
      Failure failure = or_cancelled(*scope.flag(), stats.error());
      // A real failure is worded for the user and returned at once. A cancel goes on below, where
      // both connections give back memory before the failure is passed on unworded.
      if (failure.kind != Failure::Kind::cancelled) return std::unexpected(replies::worded(failure));
      // The count ran on the left connection; the right one held the snapshot's reads.
      shrink_both(in);
      return std::unexpected(std::move(failure));
    }
  }
  JoinOut out;
  out.left_rows = stats->left_rows;
  out.right_rows = stats->right_rows;
  out.left_matched = stats->left_matched;
  out.right_matched = stats->right_matched;
  // The counts are unsigned, so min stops the subtraction from wrapping when more matches than
  // rows are reported: 10 rows with 7 matched leave 3, and 10 with 12 leave 0.
  out.left_unmatched = stats->left_rows - std::min(stats->left_rows, stats->left_matched);
  out.right_unmatched = stats->right_rows - std::min(stats->right_rows, stats->right_matched);
  out.result_rows = stats->result_rows;
  out.columns = combine::join_columns(in.left_cols, in.right_cols, rk);
  // With no result rows the second query is skipped and the preview stays empty.
  if (out.result_rows > 0)
    out.preview_rows = or_empty(
        combine::join_preview_rows(in.left.con, r.a, r.b, in.left_cols, in.right_cols, lk, rk, kind, PREVIEW_ROWS));
  return out;
}

// Both sides gathered, the keys checked and the snapshot pair ready to read: what a check and an apply share.
struct Ready {
  JoinInputs in;
  // Holding this handle keeps both files on disk while they are read, even if another request
  // replaces the cached pair meanwhile.
  PairHandle pair;
};
// The checks run from cheap to costly: the kind needs no lock, the tabs and key columns need only
// a look at the open tabs, and the snapshots, which may copy both views, come last.
std::expected<Ready, Failure> ready(AppState& st, std::uint64_t other, const std::string& left_key,
                                    const std::string& right_key, const std::string& kind,
                                    std::optional<std::uint64_t> left) {
  auto checked = join_kind(kind);
  ZARNU_PROPAGATE(checked);
  auto in = gather(st, left, other);
  ZARNU_PROPAGATE(in);
  // An append ignores the key arguments, so they may name no column. A compare needs them as much
  // as the joins do.
  if (kind != "append") ZARNU_PROPAGATE(keys_present(*in, left_key, right_key));
  auto pair = ensure_join_snapshots(*in, st);
  ZARNU_PROPAGATE(pair);
  return Ready{std::move(*in), std::move(*pair)};
}

}  // namespace

void write(json::Writer& w, const JoinOut& out) {
  w.begin_object();
  if (out.compare) w.member("compare", *out.compare);
  w.member("left_rows", out.left_rows);
  w.member("right_rows", out.right_rows);
  w.member("left_matched", out.left_matched);
  w.member("right_matched", out.right_matched);
  w.member("left_unmatched", out.left_unmatched);
  w.member("right_unmatched", out.right_unmatched);
  w.member("result_rows", out.result_rows);
  w.member("columns", out.columns);
  w.member("preview_rows", out.preview_rows);
  w.end_object();
}

Result<std::vector<JoinTarget>> join_targets(AppState& st) {
  std::lock_guard lock(st.mutex);
  std::vector<JoinTarget> out;
  for (std::size_t i = 0; i < st.tabs.tabs.size(); ++i) {
    Tab& tab = st.tabs.tabs[i];
    if (!ingest_done(tab).first) continue;
    // The position is the place among all open tabs, not in this list. With tabs 0, 1 and 2 open
    // and 1 still loading, the answer holds positions 0 and 2.
    out.push_back(JoinTarget{i, tab_name(tab), view::visible_cols(tab.headers, tab.timeline.view())});
  }
  return out;
}

Result<JoinOut> join_check(std::uint64_t other, const std::string& left_key, const std::string& right_key,
                           const std::string& kind, std::optional<std::uint64_t> left, AppState& st) {
  auto r = ready(st, other, left_key, right_key, kind, left);
  ZARNU_PROPAGATE(r);
  JoinInputs* in = &r->in;
  PairHandle* pair = &r->pair;
  auto refs = refs_of(in->left.con.env(), **pair);
  ZARNU_PROPAGATE(refs);
  // The kind was validated in ready, so what falls through to check_join is inner, left, right or
  // full.
  if (kind == "compare") return check_compare(*in, *refs, left_key, right_key);
  if (kind == "append") return check_append(*in, *refs);
  return check_join(*in, *refs, left_key, right_key, kind, st);
}

// Writes the combination into the table "data" of a new database file in the session folder, then
// hands that connection and file to a new tab. Until the handover each failure discards the file.
// Answers the number of rows written.
Result<std::uint64_t> join_apply(std::uint64_t other, const std::string& left_key, const std::string& right_key,
                                 const std::string& kind, std::optional<std::uint64_t> left, AppState& st) {
  auto r = ready(st, other, left_key, right_key, kind, left);
  ZARNU_PROPAGATE(r);
  JoinInputs* in = &r->in;
  PairHandle* pair = &r->pair;
  const std::string name = merged_name(in->left_name, in->right_name);
  const Env& env = st.tabs.env;
  auto folder = env.session();
  if (!folder) return std::unexpected(other_failure(folder.error()));
  const std::filesystem::path db = *folder / ("zarnu-" + epoch_ns() + ".duckdb");
  auto opened = engine::open_db(env, db);
  // The fail helper below needs an open connection, so this path discards the file itself.
  if (!opened) {
    workspace::discard(env, db);
    return std::unexpected(replies::err(opened.error()));
  }
  std::optional<engine::Connection> con(std::move(*opened));
  // The order matters: the connection is closed before its database file is discarded, so the file
  // is not removed while still open here.
  const auto fail = [&](Failure failure) -> Result<std::uint64_t> {
    engine::shrink_memory(*con);
    con.reset();
    workspace::discard(env, db);
    return std::unexpected(std::move(failure));
  };
  auto refs = refs_of(con->env(), **pair);
  if (!refs) return fail(refs.error());
  std::expected<std::int64_t, Failure> rows = std::unexpected(cancelled_failure());
  {
    CancelScope scope(st.cancels, "join", *con);
    if (scope.check()) {
      if (kind == "append")
        rows = combine::append_into(*con, "data", refs->a, refs->b, in->left_cols, in->right_cols);
      else if (kind == "compare")
        rows = combine::compare_into(*con, "data", refs->a, refs->b, in->left_cols, in->right_cols, left_key,
                                     right_key, scope.flag().get());
      else
        rows = combine::join_into(*con, "data", refs->a, refs->b, in->left_cols, in->right_cols, left_key, right_key,
                                  kind, scope.flag().get());
    }
    auto settled = scope.settle(std::move(rows), *con);
    if (!settled) return fail(settled.error());
    rows = *settled;
  }
  // The snapshots are read no more.
  pair->reset();
  // The headers are read back from the written table instead of being worked out again, so the new
  // tab shows the names the database really holds.
  auto columns = engine::table_columns(*con);
  if (!columns) return fail(replies::err(columns.error()));
  const std::uint64_t count = *rows > 0 ? static_cast<std::uint64_t>(*rows) : 0;

  // Taken only now, after the long write. Tabs may have been opened or closed since the inputs
  // were gathered, so the positions passed in are not used again.
  std::lock_guard lock(st.mutex);
  push_written_tab(st, name, std::move(*columns), std::move(con), db, count);
  return count;
}

}  // namespace zarnu::commands
