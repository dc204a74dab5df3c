// Times the grid's find and a fill down over a generated file against the engine running the same work on its own
// connection, the routes alternating in one process:
// - find_cell over the view in source order, its only match in the last row, against the query of view::find_in;
// - how soon a cancel sent during that find makes it answer "cancelled";
// - fill_down from the top of the view sorted on a column, against reading the same row ids in view order.
// Usage: bench_find_fill [rows=10000000] [rounds=5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "commands/state.hpp"
#include "commands/threads.hpp"
#include "commands/view.hpp"
#include "view/search.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ms_since;

const char* NEEDLE = "needle-in-the-last-row";

void generate(const std::filesystem::path& path, std::uint64_t rows) {
  std::ofstream out(path, std::ios::binary);
  out << "id,name,amount,region\n";
  const char* regions[] = {"north", "south", "east", "west", "centre"};
  std::string row;
  for (std::uint64_t i = 0; i < rows; ++i) {
    const bool last = i + 1 == rows;
    row = std::to_string(i) + ",name " + std::to_string(i % 9973) + "," + std::to_string((i * 2654435761u) % 100003) +
          "," + (last ? NEEDLE : regions[i % 5]) + "\n";
    out << row;
  }
}


using zarnu::bench::median;

using zarnu::bench::settle;

// The current view's relation once it is ready, building it first when it needs that.
commands::Relation ready_relation(commands::AppState& st) {
  for (;;) {
    {
      std::lock_guard lock(st.mutex);
      auto& tab = st.tabs.cur();
      auto state = commands::kick_view(tab, st.cancels);
      if (!state) std::abort();
      if (state->text == "ready") {
        auto rel = commands::view_relation(tab);
        if (!rel) std::abort();
        return *rel;
      }
      if (state->text.starts_with("failed")) {
        std::fprintf(stderr, "build: %s\n", state->text.c_str());
        std::exit(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The engine running a query on its own, the first column of its answer read as 64-bit integers.
std::vector<std::int64_t> raw_ints(engine::Connection& con, const std::string& sql) {
  duckdb_result result;
  if (duckdb_query(con.raw(), sql.c_str(), &result) != DuckDBSuccess) {
    std::fprintf(stderr, "raw query: %s\n", duckdb_result_error(&result));
    std::exit(1);
  }
  std::vector<std::int64_t> out;
  while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
    const idx_t n = duckdb_data_chunk_get_size(chunk);
    const auto* data = static_cast<const std::int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)));
    out.insert(out.end(), data, data + n);
    duckdb_destroy_data_chunk(&chunk);
  }
  duckdb_destroy_result(&result);
  return out;
}

// The query view::find_in runs for a forward search from before the first row.
std::string find_sql(const commands::Relation& rel, const std::string& needle) {
  std::string which = "CASE", any;
  for (std::size_t i = 0; i < rel.columns.size(); ++i) {
    const std::string test = view::contains_test(rel.columns[i], needle, false);
    which += " WHEN " + test + " THEN " + std::to_string(i);
    any += (i ? " OR " : "") + test;
  }
  which += " ELSE 0 END";
  return "SELECT " + rel.order + ", __rid, " + which + " FROM " + rel.sql + " WHERE " + rel.order + " > -1 AND (" +
         any + ") ORDER BY " + rel.order + " ASC LIMIT 1";
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const auto folder = std::filesystem::temp_directory_path() / "zarnu-bench-find-fill";
  std::filesystem::create_directories(folder);
  setenv("ZARNU_WORK_DIR", (folder / "work").c_str(), 1);
  const auto csv = folder / "rows.csv";
  std::printf("generating %llu rows...\n", static_cast<unsigned long long>(rows));
  generate(csv, rows);

  commands::AppState st{bench::env()};
  auto opened = commands::start_open(csv.string(), st);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().text.c_str());
    return 1;
  }
  settle();
  std::optional<engine::Connection> raw;
  {
    std::lock_guard lock(st.mutex);
    auto& tab = st.tabs.cur();
    if (!commands::ingest_done(tab).first) {
      std::fprintf(stderr, "the load failed\n");
      return 1;
    }
    raw.emplace(std::move(*tab.conn->share()));
  }

  // Find: the only match is in the last row.
  const commands::Relation plain = ready_relation(st);
  std::vector<double> find_ms, find_raw_ms;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    auto hit = commands::find_cell(NEEDLE, std::nullopt, -1, false, false, st);
    find_ms.push_back(ms_since(start));
    if (!hit || !*hit || (*hit)->pos + 1 != rows || (*hit)->wrapped) {
      std::fprintf(stderr, "find: %s\n", hit ? "not the last row" : hit.error().text.c_str());
      return 1;
    }
    start = Clock::now();
    auto direct = raw_ints(*raw, find_sql(plain, NEEDLE));
    find_raw_ms.push_back(ms_since(start));
    if (direct.size() != 1 || static_cast<std::uint64_t>(direct[0]) + 1 != rows) {
      std::fprintf(stderr, "the direct find differs\n");
      return 1;
    }
  }
  const double f = median(find_ms), fd = median(find_raw_ms);
  std::printf("find_cell, match in the last row: median %.1f ms, the same query run raw %.1f ms, ratio %.3f\n", f, fd,
              f / fd);

  std::vector<double> cancel_ms;
  for (int r = 0; r < rounds; ++r) {
    auto answer =
        std::async(std::launch::async, [&] { return commands::find_cell(NEEDLE, std::nullopt, -1, false, false, st); });
    while (st.cancels.running().empty()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(fd / 3)));
    const auto sent = Clock::now();
    (void)commands::cancel("find", st);
    auto got = answer.get();
    cancel_ms.push_back(ms_since(sent));
    if (got || got.error().kind != Failure::Kind::cancelled) {
      std::fprintf(stderr, "the cancelled find answered %s\n", got ? "a hit" : got.error().text.c_str());
      return 1;
    }
  }
  std::sort(cancel_ms.begin(), cancel_ms.end());
  std::printf("cancel to \"cancelled\": median %.1f ms, worst %.1f ms\n", cancel_ms[cancel_ms.size() / 2],
              cancel_ms.back());

  // Fill down from the top of a sorted view.
  if (auto sorted = commands::apply_op(state::Op{state::Op::Sort{"amount", false}}, st); !sorted) {
    std::fprintf(stderr, "sort: %s\n", sorted.error().text.c_str());
    return 1;
  }
  const commands::Relation built = ready_relation(st);
  settle();
  std::uint32_t sort_step = 0;
  {
    std::lock_guard lock(st.mutex);
    sort_step = st.tabs.cur().timeline.current;
  }
  const std::string ids_sql = "SELECT __rid FROM " + built.sql + " WHERE __pos >= 1 ORDER BY __pos";
  std::vector<double> fill_ms, fill_raw_ms;
  for (int r = 0; r < rounds; ++r) {
    if (auto back = commands::jump(sort_step, st); !back) {
      std::fprintf(stderr, "jump: %s\n", back.error().text.c_str());
      return 1;
    }
    (void)ready_relation(st);
    // The column scan a recorded step starts must not run under either timing.
    settle();
    auto start = Clock::now();
    auto ids = raw_ints(*raw, ids_sql);
    fill_raw_ms.push_back(ms_since(start));
    if (ids.size() + 1 != rows) {
      std::fprintf(stderr, "the direct read differs\n");
      return 1;
    }
    start = Clock::now();
    auto filled = commands::fill_down("region", 0, true, std::nullopt, st);
    fill_ms.push_back(ms_since(start));
    if (!filled || filled->rows + 1 != rows) {
      std::fprintf(stderr, "fill_down: %s\n", filled ? "wrong row count" : filled.error().text.c_str());
      return 1;
    }
    settle();
  }
  const double d = median(fill_ms), dd = median(fill_raw_ms);
  std::printf("fill_down from the top of a sorted view: median %.1f ms, reading its row ids %.1f ms, ratio %.3f\n", d,
              dd, d / dd);

  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
