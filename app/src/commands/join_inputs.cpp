/*
 * Turns two open tabs into a pair of Parquet snapshots that a combination can query without
 * holding the tabs mutex. prepare_join_inputs runs under that mutex and gathers a connection,
 * headers and view for each side, plus the cached pair when its key still fits.
 * ensure_join_snapshots runs after the mutex is released; it reuses that pair or writes both views
 * to files, and locks again only to cache the new pair. The remaining helpers check kinds and key
 * columns, count the values of a key column and name the result.
 */
#include "commands/join_inputs.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include "combine/names.hpp"
#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "engine/memory.hpp"
#include "engine/parquet.hpp"
#include "engine/sql_template.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "view/snapshot.hpp"

namespace zarnu::commands {

namespace fs = std::filesystem;

namespace {

// The message in key_values spells this number out, so both change together.
constexpr std::size_t KEY_VALUES_MAX = 200'000;

// An error while looking counts as absent, which leads to fresh snapshots instead of a failed
// request.
bool on_disk(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

}  // namespace

// The flag is set before the handle is let go, because the destructor of the last holder reads it
// to decide whether to delete the files. Requests still reading the pair keep it until they
// finish.
void OpenTabs::drop_join_cache() {
  if (!join_cache) return;
  join_cache->pair->retired = true;
  join_cache.reset();
}

std::string epoch_ns() {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Needs the tabs mutex. Headers and view are copied because the tab may change or close once the
// mutex is released; the tab's number goes along as an identity that outlasts its position.
std::expected<JoinSide, Failure> join_side(OpenTabs& tabs, std::size_t position) {
  if (position >= tabs.tabs.size()) return std::unexpected(Failure{Failure::Kind::not_found, "That tab is no longer open."});
  Tab& tab = tabs.tabs[position];
  if (!ingest_done(tab).first)
    return std::unexpected(Failure{Failure::Kind::still_loading, tab_name(tab) + " is still loading, try again shortly"});
  state::View view = tab.timeline.view();
  std::vector<std::string> headers = tab.headers;
  auto con = shared(tab);
  ZARNU_PROPAGATE(con);
  return JoinSide{std::move(*con), std::move(headers), std::move(view), tab.number};
}

std::expected<JoinInputs, Failure> prepare_join_inputs(OpenTabs& tabs, std::optional<std::size_t> left,
                                                       std::size_t other) {
  // Without a left side the current tab is used, held to the last one: current 3 with three tabs
  // gives 2. With no tabs the subtraction wraps to the largest value and min keeps current, so
  // nothing is indexed before the bounds check in join_side.
  const std::size_t at = left ? *left : std::min(tabs.current, tabs.tabs.size() - 1);
  if (other == at)
    return std::unexpected(
        Failure{Failure::Kind::refused, "Pick a different file to join with. A file cannot be joined to itself."});
  auto l = join_side(tabs, at);
  ZARNU_PROPAGATE(l);
  auto r = join_side(tabs, other);
  ZARNU_PROPAGATE(r);
  // Both join_side calls succeeded, so both positions are known to be in range for the two names.
  JoinInputs in{std::move(*l), std::move(*r), {}, {}, {}, nullptr, tab_name(tabs.tabs[at]), tab_name(tabs.tabs[other])};
  in.left_cols = view::visible_cols(in.left.headers, in.left.view);
  in.right_cols = view::visible_cols(in.right.headers, in.right.view);
  // Tab numbers, never positions: after a close another file may stand where a cached one stood.
  in.key = std::to_string(in.left.number) + "|" + std::to_string(in.right.number) + "|" +
           view::view_key(in.left.view) + "|" + view::view_key(in.right.view);
  // The key also fixes the sides, so the same two tabs swapped count as a miss. So does a pair
  // with a file gone from disk. Taking the handle here, under the mutex, keeps the pair alive if
  // the cache is replaced before it is read.
  if (tabs.join_cache && tabs.join_cache->key == in.key && on_disk(tabs.join_cache->pair->a) &&
      on_disk(tabs.join_cache->pair->b))
    in.cached = tabs.join_cache->pair;
  return in;
}

// Call without the tabs mutex, which is locked at the end to store the pair.
std::expected<PairHandle, Failure> ensure_join_snapshots(JoinInputs& in, AppState& st) {
  if (in.cached) return in.cached;
  const Env& env = in.left.con.env();
  auto folder = env.session();
  if (!folder) return std::unexpected(other_failure(folder.error()));
  const std::string ns = epoch_ns();
  auto pair = std::make_shared<SnapshotPair>(env, *folder / ("zarnu-join-" + ns + "-a.parquet"),
                                             *folder / ("zarnu-join-" + ns + "-b.parquet"));
  // Until it is cached the pair is this request's alone: on any failure its files go with it.
  pair->retired = true;
  std::expected<std::uint64_t, Failure> written = std::unexpected(cancelled_failure());
  {
    CancelScope scope(st.cancels, "join", in.left.con);
    if (scope.check()) written = view::snapshot_file(in.left.con, in.left.headers, in.left.view, pair->a);
    if (written) {
      // Set back to a cancel, so that one noticed before the second copy is not mistaken for the
      // success of the first.
      written = std::unexpected(cancelled_failure());
      if (scope.check()) written = view::snapshot_file(in.right.con, in.right.headers, in.right.view, pair->b);
    }
    scope.finish();
    if (!written) {
      Failure failure = or_cancelled(*scope.flag(), written.error());
      if (failure.kind != Failure::Kind::cancelled) return std::unexpected(replies::worded(failure));
      engine::shrink_memory(in.left.con);
      engine::shrink_memory(in.right.con);
      return std::unexpected(std::move(failure));
    }
  }
  std::lock_guard lock(st.mutex);
  st.tabs.drop_join_cache();
  // Cleared only once both files are complete, so from here they outlive this request.
  // drop_join_cache sets it again when the pair is replaced.
  pair->retired = false;
  st.tabs.join_cache = JoinCache{in.key, in.left.number, in.right.number, pair};
  // The list holds weak pointers, so it keeps no pair alive. Dropping the expired ones on each
  // addition stops it from growing with every new pair.
  std::erase_if(st.tabs.join_pairs, [](const std::weak_ptr<SnapshotPair>& p) { return p.expired(); });
  st.tabs.join_pairs.push_back(pair);
  return pair;
}

Failure no_key_column(std::string_view key, const std::vector<std::string>& columns) {
  return Failure{Failure::Kind::not_found, "There is no \"" + std::string(key) +
                                               "\" column to join on. The columns are: " + combine::comma_list(columns) + "."};
}

// Names must match exactly, case included, and only the columns visible in each view count, so a
// hidden column is refused as a key.
std::expected<void, Failure> keys_present(const JoinInputs& in, std::string_view left_key,
                                          std::string_view right_key) {
  if (std::find(in.left_cols.begin(), in.left_cols.end(), left_key) == in.left_cols.end())
    return std::unexpected(no_key_column(left_key, in.left_cols));
  if (std::find(in.right_cols.begin(), in.right_cols.end(), right_key) == in.right_cols.end())
    return std::unexpected(no_key_column(right_key, in.right_cols));
  return {};
}

std::expected<std::vector<std::pair<std::string, std::int64_t>>, Failure> key_values(engine::Connection& con,
                                                                                     const fs::path& path,
                                                                                     std::string_view column) {
  auto ref = engine::parquet_ref(con.env(), path);
  if (!ref) return std::unexpected(replies::err(ref.error()));
  // GROUP BY 1 groups by the coalesced value, so NULL keys join the group of the fallback text.
  // The limit is one above the maximum: 200,000 groups pass, while a 200,001st proves there are
  // too many without reading the rest.
  auto stream = con.stream(engine::fill_in("SELECT coalesce({}, ''), count(*) FROM {} GROUP BY 1 LIMIT {}",
                                           {engine::quote_ident(column), *ref, std::to_string(KEY_VALUES_MAX + 1)}));
  if (!stream) return std::unexpected(replies::worded(stream.error()));
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (;;) {
    auto rows = stream->next();
    if (!rows) return std::unexpected(replies::worded(rows.error()));
    if (*rows == 0) break;
    for (std::size_t i = 0; i < *rows; ++i) {
      auto value = stream->cell(i, 0);
      out.emplace_back(value ? std::string(*value) : std::string(), stream->integer(i, 1).value_or(0));
    }
  }
  if (out.size() > KEY_VALUES_MAX)
    return std::unexpected(Failure{Failure::Kind::too_large,
                                   std::string(column) +
                                       " has more than 200,000 different values, so it looks like free text rather "
                                       "than names. Pick a column such as a company, vendor or person."});
  return out;
}

// Only the last dot splits off an extension, and the left name's extension wins: "sales.north.csv"
// and "regions.tsv" give "sales.north_regions.csv". A left name without a dot gets csv, so "data"
// and "b.tsv" give "data_b.csv".
std::string merged_name(std::string_view left, std::string_view right) {
  const auto stem = [](std::string_view name) {
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
  };
  const auto dot = left.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view("csv") : left.substr(dot + 1);
  return std::string(stem(left)) + "_" + std::string(stem(right)) + "." + std::string(ext);
}

// The match is exact, so "Inner" is refused. Callers branch on these words afterwards and treat
// anything but append and compare as a join, which makes this check their guard.
std::expected<std::string, Failure> join_kind(std::string_view kind) {
  static constexpr std::array<std::string_view, 6> KINDS = {"inner", "left", "right", "full", "append", "compare"};
  if (std::find(KINDS.begin(), KINDS.end(), kind) == KINDS.end())
    return std::unexpected(Failure{Failure::Kind::refused, "unknown join type '" + std::string(kind) + "'"});
  return std::string(kind);
}

}  // namespace zarnu::commands
