// Matching the key values of two open tabs that spell them differently: the preview that counts the left rows of
// each kind of match, and the apply that writes every left row with its match and the matched right rows into a
// new tab. Both pair distinct values, never rows, on second connections with the tabs mutex released.
#include "commands/match.hpp"

#include <algorithm>
#include <mutex>

#include "combine/names.hpp"
#include "commands/bodies.hpp"
#include "commands/match_map.hpp"
#include "commands/match_names.hpp"
#include "commands/open_tabs.hpp"
#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/memory.hpp"
#include "engine/parquet.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "workspace/discard.hpp"

namespace zarnu::commands {

namespace {

constexpr std::size_t SAMPLES = 8;

std::uint64_t rows_of(const NameMatch& names, const std::string& value) {
  auto at = names.left_rows.find(value);
  return at != names.left_rows.end() && at->second > 0 ? static_cast<std::uint64_t>(at->second) : 0;
}

// "{stem}_matched.{ext}" of a merged name, "csv" when it has no extension.
std::string matched_name(const std::string& merged) {
  const auto dot = merged.rfind('.');
  if (dot == std::string::npos) return merged + "_matched.csv";
  return merged.substr(0, dot) + "_matched." + merged.substr(dot + 1);
}

}  // namespace

void write(json::Writer& w, const MatchPreview& out) {
  w.begin_object();
  w.member("rows", out.rows);
  w.member("exact", out.exact);
  w.member("tidy", out.tidy);
  w.member("close", out.close);
  w.member("none", out.none);
  w.member("samples", out.samples);
  w.end_object();
}

std::expected<NameMatch, Failure> match_names(std::uint64_t other, const std::string& left_key,
                                              const std::string& right_key, std::optional<std::uint64_t> left,
                                              AppState& st) {
  std::optional<JoinInputs> in;
  {
    std::lock_guard lock(st.mutex);
    auto prepared = prepare_join_inputs(st.tabs, left, other);
    ZARNU_PROPAGATE(prepared);
    in.emplace(std::move(*prepared));
  }
  ZARNU_PROPAGATE(keys_present(*in, left_key, right_key));
  auto pair = ensure_join_snapshots(*in, st);
  ZARNU_PROPAGATE(pair);
  // Both lists on the left connection: the snapshots are files, whichever database reads them.
  auto lefts = key_values(in->left.con, (*pair)->a, left_key);
  ZARNU_PROPAGATE(lefts);
  auto rights = key_values(in->left.con, (*pair)->b, right_key);
  ZARNU_PROPAGATE(rights);

  NameMatch out{std::move(*in), std::move(*pair), {}, {}};
  std::vector<std::string> left_values, right_values;
  left_values.reserve(lefts->size());
  right_values.reserve(rights->size());
  out.left_rows.reserve(lefts->size());
  for (auto& [value, rows] : *lefts) {
    out.left_rows.emplace(value, rows);
    left_values.push_back(std::move(value));
  }
  for (auto& [value, rows] : *rights) right_values.push_back(std::move(value));
  out.matches = similar::match_values(left_values, right_values);
  return out;
}

Result<MatchPreview> match_preview(std::uint64_t other, const std::string& left_key, const std::string& right_key,
                                   std::optional<std::uint64_t> left, AppState& st) {
  auto names = match_names(other, left_key, right_key, left, st);
  ZARNU_PROPAGATE(names);
  MatchPreview out;
  for (const auto& [value, rows] : names->left_rows) out.rows += rows > 0 ? static_cast<std::uint64_t>(rows) : 0;
  std::vector<const similar::Matched*> samples;
  for (const similar::Matched& m : names->matches) {
    const std::uint64_t rows = rows_of(*names, m.left);
    switch (m.kind) {
      case similar::MatchKind::Exact:
        out.exact += rows;
        continue;
      case similar::MatchKind::Tidy:
        out.tidy += rows;
        break;
      case similar::MatchKind::Close:
        out.close += rows;
        break;
    }
    samples.push_back(&m);
  }
  const std::uint64_t matched = out.exact + out.tidy + out.close;
  out.none = out.rows > matched ? out.rows - matched : 0;
  // Close ones first, as they want checking most, then by the rows they reach; equal ones keep their order.
  std::stable_sort(samples.begin(), samples.end(), [&](const similar::Matched* a, const similar::Matched* b) {
    const bool a_close = a->kind == similar::MatchKind::Close, b_close = b->kind == similar::MatchKind::Close;
    if (a_close != b_close) return a_close;
    return rows_of(*names, a->left) > rows_of(*names, b->left);
  });
  for (std::size_t i = 0; i < samples.size() && i < SAMPLES; ++i)
    out.samples.push_back({samples[i]->left, samples[i]->right, std::string(similar::kind_word(samples[i]->kind))});
  return out;
}

Result<std::uint64_t> match_apply(std::uint64_t other, const std::string& left_key, const std::string& right_key,
                                  std::optional<std::uint64_t> left, AppState& st) {
  auto names = match_names(other, left_key, right_key, left, st);
  ZARNU_PROPAGATE(names);
  JoinInputs& in = names->in;
  const std::string name = matched_name(merged_name(in.left_name, in.right_name));
  const Env& env = st.tabs.env;
  auto folder = env.session();
  if (!folder) return std::unexpected(other_failure(folder.error()));
  const std::filesystem::path db = *folder / ("zarnu-" + epoch_ns() + ".duckdb");
  auto opened = engine::open_db(env, db);
  if (!opened) {
    workspace::discard(env, db);
    return std::unexpected(replies::err(opened.error()));
  }
  std::optional<engine::Connection> con(std::move(*opened));
  const auto fail = [&](Failure failure) -> Result<std::uint64_t> {
    engine::shrink_memory(in.left.con);
    con.reset();
    workspace::discard(env, db);
    return std::unexpected(std::move(failure));
  };
  auto a = engine::parquet_ref(con->env(), names->pair->a);
  if (!a) return fail(replies::err(a.error()));
  auto b = engine::parquet_ref(con->env(), names->pair->b);
  if (!b) return fail(replies::err(b.error()));
  const std::string select =
      similar::match_select_sql(*a, *b, in.left_cols, in.right_cols, left_key, right_key, "map");

  std::expected<std::int64_t, Failure> rows = std::unexpected(cancelled_failure());
  {
    // The build runs on the new database's connection, so that is the one a cancel interrupts; the flag is read
    // before each statement and after the last, as an interrupt between statements is lost.
    CancelScope scope(st.cancels, "join", *con);
    rows = [&]() -> std::expected<std::int64_t, Failure> {
      ZARNU_PROPAGATE(scope.check());
      ZARNU_PROPAGATE(write_match_map(*con, "map", names->matches));
      ZARNU_PROPAGATE(scope.check());
      auto written = combine::write_numbered(*con, "data", "* FROM (" + select + ") q", scope.flag().get());
      ZARNU_PROPAGATE(written);
      ZARNU_PROPAGATE(scope.check());
      ZARNU_PROPAGATE(con->run("DROP TABLE map;"));
      ZARNU_PROPAGATE(scope.check());
      return *written;
    }();
    auto settled = scope.settle(std::move(rows), *con);
    if (!settled) return fail(settled.error());
    rows = *settled;
  }
  // The snapshots are read no more.
  names->pair.reset();
  auto columns = engine::table_columns(*con);
  if (!columns) return fail(replies::err(columns.error()));
  const std::uint64_t count = *rows > 0 ? static_cast<std::uint64_t>(*rows) : 0;

  std::lock_guard lock(st.mutex);
  push_written_tab(st, name, std::move(*columns), std::move(con), db, count);
  return count;
}

}  // namespace zarnu::commands
