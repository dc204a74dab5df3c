// Combining two open tabs through the command bodies against the engine's own statements over the same data, the
// routes of each pair alternating in one run, while a thread polls status:
//  1. join_check cold (the snapshot pair, then the counts) against two raw COPY ... TO ... (FORMAT PARQUET) of the
//     views and the five-count statement on the copies; a second check on the unchanged views against the counts;
//  2. join_apply after a check, kinds left, compare and append, against CREATE TABLE ... AS SELECT of the same
//     result over the same two snapshots without row numbering;
//  3. a built lookup column of the left tab into the right one (lookup_expr, the step, the view's build) against
//     a left join of the left rows to the first match per key (min_by over positions).
// The inputs: left "id,name,amount,code" with ids 0 .. n-1, right "id,amount,region" with ids n/10 .. n+n/10-1.
//   cmake --build build-release --target bench_combine_tabs && build-release/bench/bench_combine_tabs [ROWS=10000000] [ROUNDS=3]
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "combine/append.hpp"
#include "combine/compare.hpp"
#include "combine/join.hpp"
#include "combine/names.hpp"
#include "commands/bodies.hpp"
#include "commands/join_inputs.hpp"
#include "commands/view.hpp"
#include "engine/database.hpp"
#include "engine/parquet.hpp"
#include "support.hpp"

using namespace zarnu;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

using bench::die;
[[noreturn]] void die(const Failure& why) {
  die(why.text);
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void write_csvs(const std::filesystem::path& left, const std::filesystem::path& right, std::uint64_t rows) {
  std::ofstream l(left, std::ios::binary), r(right, std::ios::binary);
  l << "id,name,amount,code\n";
  r << "id,amount,region\n";
  for (std::uint64_t i = 0; i < rows; ++i) {
    l << i << ",name " << i % 9973 << "," << (i * 2654435761u) % 100003 << ",C" << i % 31 << "\n";
    r << i + rows / 10 << "," << ((i + rows / 10) * 2654435761u) % 100003 + (i % 17 == 0) << ",R" << i % 97 << "\n";
  }
}

struct Timings {
  std::vector<double> ours, raw;
};

void report(const char* what, const Timings& t, const char* raw_name, double limit) {
  const double ratio = median(t.ours) / std::max(median(t.raw), 1e-9);
  std::printf("%s: median %.0f ms (%zu runs); %s median %.0f ms; ratio %.2fx (limit %.1fx) %s\n", what,
              median(t.ours), t.ours.size(), raw_name, median(t.raw), ratio, limit, ratio <= limit ? "ok" : "OVER");
}

struct Bench {
  commands::AppState st{bench::env()};
  std::atomic<bool> polling{false};
  std::vector<double> status_ms;

  template <class T>
  T must(commands::Result<T> r) {
    if (!r) die(r.error());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
  }

  void open(const std::filesystem::path& path) {
    if (auto opened = commands::start_open(path.string(), st); !opened) die(opened.error());
    bench::settle();
  }

  // The current tab's view, built.
  void until_ready() {
    for (;;) {
      {
        std::lock_guard lock(st.mutex);
        auto state = commands::kick_view(st.tabs.cur(), st.cancels);
        if (!state) die(state.error());
        if (state->text == "ready") return;
        if (state->text.starts_with("failed")) die(state->text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // A fresh snapshot pair for the next check.
  void forget_pair() {
    std::lock_guard lock(st.mutex);
    st.tabs.drop_join_cache();
  }

  std::filesystem::path session() { return *bench::env().session(); }
};

// Runs `body` while a thread asks status every 20 ms, keeping each answer's time.
void while_polled(Bench& b, const std::function<void()>& body) {
  std::atomic<bool> done{false};
  std::thread poller([&] {
    while (!done) {
      const auto t = Clock::now();
      (void)commands::status(b.st);
      b.status_ms.push_back(ms_since(t));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  body();
  done = true;
  poller.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-combine-tabs";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
  std::printf("rows %llu, rounds %d; load before: %s\n", static_cast<unsigned long long>(rows), rounds, load().c_str());
  const auto left_csv = root / "left.csv", right_csv = root / "right.csv";
  write_csvs(left_csv, right_csv, rows);

  Bench b;
  b.open(left_csv);
  b.open(right_csv);
  {
    std::lock_guard lock(b.st.mutex);
    b.st.tabs.current = 0;
  }
  const std::vector<std::string> left_cols = {"id", "name", "amount", "code"}, right_cols = {"id", "amount", "region"};
  // The raw routes run on a connection of their own over copies they write themselves.
  auto raw_db = engine::open_db(bench::env(), b.session() / "zarnu-bench-raw.duckdb");
  if (!raw_db) die(raw_db.error());
  engine::Connection& raw = *raw_db;
  const auto ref = [&](const std::filesystem::path& p) {
    auto r = engine::parquet_ref(bench::env(), p);
    if (!r) die(r.error());
    return *r;
  };
  // Each tab's view as its working database defines it: the row store's cells as text, numbered by file row.
  const auto view_of = [&](engine::Connection& con) {
    return "(SELECT file_row_number AS __rid, COLUMNS(* EXCLUDE (file_row_number))::VARCHAR FROM read_parquet('" +
           engine::store_path(con).string() + "', file_row_number=true))";
  };
  std::string left_store, right_store;
  {
    std::lock_guard lock(b.st.mutex);
    left_store = view_of(*b.st.tabs.tabs[0].conn);
    right_store = view_of(*b.st.tabs.tabs[1].conn);
  }
  // The raw copies read each tab's own view `data` on a connection of their own to its database.
  std::vector<engine::Connection> tab_cons;
  {
    std::lock_guard lock(b.st.mutex);
    for (int i = 0; i < 2; ++i) {
      auto con = b.st.tabs.tabs[static_cast<std::size_t>(i)].conn->share();
      if (!con) die(con.error());
      tab_cons.push_back(std::move(*con));
    }
  }
  const auto raw_copy = [&](int tab, const std::filesystem::path& to, const std::vector<std::string>& cols) {
    std::string items;
    for (const auto& c : cols) items += (items.empty() ? "" : ", ") + engine::quote_ident(c);
    auto& con = tab_cons[static_cast<std::size_t>(tab)];
    if (auto ok = con.exec("COPY (SELECT " + items + " FROM data) TO '" + to.string() + "' (FORMAT PARQUET)"); !ok)
      die(ok.error());
  };
  const auto ra = b.session() / "raw-a.parquet", rb = b.session() / "raw-b.parquet";

  // 1. Checks.
  Timings cold, copies, counts, warm;
  std::vector<double> pair_alone;
  for (int round = 0; round <= rounds; ++round) {
    const auto ours = [&] {
      b.forget_pair();
      auto t = Clock::now();
      while_polled(b, [&] { b.must(commands::join_check(1, "id", "id", "inner", 0, b.st)); });
      const double c = ms_since(t);
      // The pair alone, written again through the same calls the check makes.
      b.forget_pair();
      t = Clock::now();
      {
        auto in = [&] {
          std::lock_guard lock(b.st.mutex);
          return commands::prepare_join_inputs(b.st.tabs, 0, 1);
        }();
        if (!in) die(in.error());
        if (auto pair = commands::ensure_join_snapshots(*in, b.st); !pair) die(pair.error());
      }
      if (round > 0) pair_alone.push_back(ms_since(t));
      t = Clock::now();
      b.must(commands::join_check(1, "id", "id", "inner", 0, b.st));
      const double w = ms_since(t);
      if (round > 0) cold.ours.push_back(c), warm.ours.push_back(w);
    };
    const auto theirs = [&] {
      auto t = Clock::now();
      raw_copy(0, ra, left_cols);
      raw_copy(1, rb, right_cols);
      const double c = ms_since(t);
      t = Clock::now();
      if (auto s = combine::join_preview(raw, ref(ra), ref(rb), "id", "id", "inner"); !s) die(s.error());
      const double n = ms_since(t);
      // The check's preview: its first 50 joined rows.
      t = Clock::now();
      if (auto p = combine::join_preview_rows(raw, ref(ra), ref(rb), left_cols, right_cols, "id", "id", "inner", 50); !p)
        die(p.error());
      const double p = ms_since(t);
      if (round > 0) copies.raw.push_back(c), counts.raw.push_back(n), warm.raw.push_back(n + p);
    };
    if (round % 2 == 0) ours(), theirs(); else theirs(), ours();
  }
  for (std::size_t i = 0; i < cold.ours.size(); ++i) {
    cold.raw.push_back(copies.raw[i] + warm.raw[i]);
    // Our snapshot pair: the cold check less the counts a warm check costs.
    copies.ours.push_back(cold.ours[i] - warm.ours[i]);
    counts.ours.push_back(warm.ours[i]);
  }
  report("join_check cold (pair + counts + preview)", cold, "two raw COPY + five counts + preview", 1.2);
  report("  snapshot pair (cold - warm)", copies, "two raw COPY", 1.2);
  std::printf("  snapshot pair alone (prepare_join_inputs + ensure_join_snapshots): median %.0f ms\n",
              median(pair_alone));
  report("  counts (warm check)", counts, "five-count statement", 1.1);
  report("  warm check", warm, "five counts + the 50-row preview", 1.1);

  // 2. Applies after a check, each result tab closed again.
  const auto pair_refs = [&] {
    std::lock_guard lock(b.st.mutex);
    return std::pair{ref(b.st.tabs.join_cache->pair->a), ref(b.st.tabs.join_cache->pair->b)};
  };
  b.must(commands::join_check(1, "id", "id", "inner", 0, b.st));
  const auto [A, B] = pair_refs();
  const auto comma = [](const std::vector<std::string>& items) { return combine::comma_list(items); };
  const auto fields = combine::compare_fields(left_cols, right_cols, "id", "id");
  std::string compare_items = "COALESCE(a.\"id\", b.\"id\") AS \"id\", " + combine::status_sql(fields) + " AS status";
  for (const auto& f : fields)
    compare_items += ", a." + engine::quote_ident(f) + ", b." + engine::quote_ident(f) + " AS " +
                     engine::quote_ident(f + " (other)");
  const struct {
    const char* kind;
    std::string raw_sql;
  } kinds[] = {
      {"left", "SELECT " + comma(combine::join_select(left_cols, right_cols, "id", "id", "left", true)) + " FROM " + A +
                   " a LEFT JOIN " + B + " b ON a.\"id\" = b.\"id\""},
      {"compare", "SELECT " + compare_items + " FROM (SELECT *, true AS __has FROM " + A +
                      ") a FULL OUTER JOIN (SELECT *, true AS __has FROM " + B + ") b ON a.\"id\" = b.\"id\""},
      {"append", combine::append_sql(A, B, left_cols, right_cols)},
  };
  for (const auto& k : kinds) {
    Timings t;
    for (int round = 0; round <= rounds; ++round) {
      const auto ours = [&] {
        const auto s = Clock::now();
        while_polled(b, [&] { b.must(commands::join_apply(1, "id", "id", k.kind, 0, b.st)); });
        const double ms = ms_since(s);
        b.must(commands::close_tab(2, b.st));
        {
          std::lock_guard lock(b.st.mutex);
          b.st.tabs.current = 0;
        }
        if (round > 0) t.ours.push_back(ms);
      };
      const auto theirs = [&] {
        const auto s = Clock::now();
        if (auto ok = raw.exec("CREATE OR REPLACE TABLE r AS " + k.raw_sql); !ok) die(ok.error());
        const double ms = ms_since(s);
        (void)raw.exec("DROP TABLE r; CHECKPOINT");
        if (round > 0) t.raw.push_back(ms);
      };
      if (round % 2 == 0) ours(), theirs(); else theirs(), ours();
    }
    const std::string what = std::string("join_apply ") + k.kind + " after a check";
    report(what.c_str(), t, "raw CREATE TABLE AS SELECT", 1.3);
  }
  // A cold apply: the pair written first.
  {
    b.forget_pair();
    const auto s = Clock::now();
    b.must(commands::join_apply(1, "id", "id", "left", 0, b.st));
    std::printf("join_apply left cold (pair + write): %.0f ms\n", ms_since(s));
    b.must(commands::close_tab(2, b.st));
    std::lock_guard lock(b.st.mutex);
    b.st.tabs.current = 0;
  }

  // 3. A built lookup column: a new snapshot and a new build each round.
  Timings lookup;
  std::vector<double> lookup_snapshot;
  for (int round = 0; round <= rounds; ++round) {
    const auto ours = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(b.session()))
        if (entry.path().filename().string().starts_with("zarnu-lookup-")) (void)bench::env().remove_owned(entry.path());
      const auto s = Clock::now();
      double snapshot = 0;
      while_polled(b, [&] {
        const std::string expr = b.must(commands::lookup_expr("right.csv", "id", 3, b.st));
        snapshot = ms_since(s);
        b.must(commands::jump(0, b.st));
        b.must(commands::apply_op(state::Op{state::Op::AddColumn{"region " + std::to_string(round), expr, {}}}, b.st));
        b.until_ready();
      });
      if (round > 0) lookup.ours.push_back(ms_since(s)), lookup_snapshot.push_back(snapshot);
    };
    const auto theirs = [&] {
      const auto s = Clock::now();
      const std::string sql = "CREATE OR REPLACE TABLE r AS SELECT l.*, m.v FROM " + left_store +
                              " l LEFT JOIN (SELECT id AS k, min_by(region, __rid) AS v FROM " + right_store +
                              " GROUP BY 1) m ON l.id = m.k";
      if (auto ok = raw.exec(sql); !ok) die(ok.error());
      const double ms = ms_since(s);
      (void)raw.exec("DROP TABLE r; CHECKPOINT");
      if (round > 0) lookup.raw.push_back(ms);
    };
    if (round % 2 == 0) ours(), theirs(); else theirs(), ours();
  }
  report("lookup column built", lookup, "raw left join to the first match", 1.3);
  std::printf("  of which lookup_expr (the snapshot): median %.0f ms\n", median(lookup_snapshot));

  std::vector<double> polled = b.status_ms;
  std::sort(polled.begin(), polled.end());
  std::printf("status while running: median %.2f ms, max %.1f ms over %zu polls (limit median 5 ms) %s\n", median(polled),
              polled.empty() ? 0.0 : polled.back(), polled.size(), median(polled) < 5 ? "ok" : "OVER");
  std::printf("load after: %s\n", load().c_str());
  std::fflush(nullptr);
  std::_Exit(0);
}
