// The ask command's own cost, in one run:
//  1. Requests the rules settle ("sort by amount descending", a filter on a city) on a fresh tab of a generated
//     store of 10,000,000 rows, with the tiny model of version 0 loaded: `ask` against the statements it runs,
//     run by hand (the column kinds and the category values, which only a first request gathers, and for the
//     filter the count of the rows it leaves), the two
//     alternating in children of their own, the first round left out; then a second request on the same tab,
//     once its view is ready, which samples nothing; and the first request timed once its kinds and values are
//     gathered, which is the request's own work beyond them.
//  2. `status` polled every 10 ms while an `ask` runs a generated model of the 0.5B shape (random weights, a
//     one-hot head, so that its query runs to the token limit) against the same polls of the idle program.
//   cmake --build build-release --target bench_ask && build-release/bench/bench_ask [ROUNDS=3] [ROWS=10000000]
//   [FOLDER]   (the models are written into FOLDER, by default $TMPDIR/zarnu-bench-ask, and kept for the next run)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis.hpp"
#include "commands/ask_facts.hpp"
#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "engine/column_kinds.hpp"
#include "llm/llm.hpp"
#include "support.hpp"
#include "tiny/tiny_qwen2.hpp"
#include "view/distinct.hpp"
#include "view/paging.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

constexpr const char* SETTLED_MODEL = "qwen2.5-0.5b-instruct-q4_k_m.gguf";  // version 0: it never plans
constexpr const char* PLANNING_MODEL = "zarnu-slm-v10-q4_k_m.gguf";

void write_model(const fs::path& folder, const char* name, bool half_b) {
  if (fs::exists(folder / name)) return;
  std::printf("writing %s into %s\n", half_b ? "the 0.5B shape" : "the tiny model", folder.c_str());
  std::fflush(stdout);
  auto ok = tiny::write(folder, tiny::options([&](tiny::Options& o) {
                          o.model_name = name;
                          o.half_b = half_b;
                          if (half_b) o.one_hot = 'a';
                        }));
  if (!ok) bench::die(ok.error());
}

void load_model(commands::AppState& st, const fs::path& folder, const char* name) {
  auto model = llm::Llm::load(folder / name, folder / "tokenizer.json");
  if (!model) bench::die(model.error());
  std::lock_guard lock(st.mutex);
  st.tabs.llm.emplace(std::move(*model));
}

std::string view_state(commands::AppState& st) {
  auto out = commands::status(st);
  if (!out) bench::die(out.error().text);
  return out->view_state;
}

void wait_view(commands::AppState& st) {
  for (;;) {
    const std::string state = view_state(st);
    if (state == "ready") return;
    if (state.starts_with("failed")) bench::die(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One request, which must be carried out as a recorded step.
double timed_ask(commands::AppState& st, const std::string& question) {
  const auto t = Clock::now();
  auto out = commands::ask(question, std::nullopt, std::nullopt, std::nullopt, st);
  const double ms = ms_since(t);
  if (!out) bench::die(question + ": " + out.error().text);
  if (!out->ok || !out->node) bench::die(question + ": " + out->say);
  return ms;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

double poll(commands::AppState& st) {
  const auto t = Clock::now();
  auto out = commands::status(st);
  const double ms = ms_since(t);
  if (!out) bench::die(out.error().text);
  return ms;
}

// The polls of a program whose tab is settled, while a request runs the 0.5B shape and then idle.
void polls_while_asking(const fs::path& db, long rows, const fs::path& folder) {
  auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
  load_model(*st, folder / "tiny", SETTLED_MODEL);
  timed_ask(*st, "sort by amount descending");  // the kinds and the values are gathered once, before the polls
  wait_view(*st);
  {
    std::lock_guard lock(st->mutex);
    st->tabs.llm.reset();
  }
  load_model(*st, folder / "half-b", PLANNING_MODEL);

  std::vector<double> during, idle;
  const auto t = Clock::now();
  auto asking = std::async(std::launch::async, [&] {
    return commands::ask("which names buy more than the average qty of their city?", std::nullopt, std::nullopt,
                         std::nullopt, *st);
  });
  while (asking.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) during.push_back(poll(*st));
  auto out = asking.get();
  const double asked = ms_since(t);
  if (!out) bench::die(out.error().text);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (std::size_t i = 0; i < std::max<std::size_t>(during.size(), 100); ++i) {
    idle.push_back(poll(*st));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("ask on the 0.5B shape: %.0f ms (%s)\n", asked, out->say.substr(0, 60).c_str());
  std::printf("status while asking: %zu polls, median %.3f ms, p99 %.3f ms, max %.3f ms\n", during.size(),
              median(during), percentile(during, 0.99), *std::max_element(during.begin(), during.end()));
  std::printf("status idle:         %zu polls, median %.3f ms, p99 %.3f ms, max %.3f ms\n", idle.size(), median(idle),
              percentile(idle, 0.99), *std::max_element(idle.begin(), idle.end()));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const long rows = argc > 2 ? std::atol(argv[2]) : 10'000'000;
  const fs::path folder = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "zarnu-bench-ask";
  write_model(folder / "tiny", SETTLED_MODEL, false);
  write_model(folder / "half-b", PLANNING_MODEL, true);
  const fs::path dir = fs::temp_directory_path() / "zarnu-bench-ask-store";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path db = dir / "store.duckdb";
  bench::make_twenty(db, rows);
  const auto fresh = [&] {
    auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
    load_model(*st, folder / "tiny", SETTLED_MODEL);
    return st;
  };

  // Each request with the filter it records, if any: the count of the rows that filter leaves is one of its
  // statements (an empty result is refused before recording).
  const std::vector<std::pair<std::string, std::optional<state::Op::Filter>>> requests = {
      {"sort by amount descending", std::nullopt},
      {"show rows where city is Lyon", state::Op::Filter{"city", "equals", "Lyon"}}};
  for (const auto& entry : requests) {
    const std::string& request = entry.first;
    const std::optional<state::Op::Filter>& filter = entry.second;
    auto first = bench::alternate(
        rounds,
        [&](std::string& text) {
          auto st = fresh();
          const double ms = timed_ask(*st, request);
          text = "first request";
          return ms;
        },
        [&](std::string& text) {
          auto st = fresh();
          auto con = st->tabs.cur().conn->share();
          if (!con) bench::die(con.error());
          const auto t = Clock::now();
          auto kinds = engine::column_kinds(*con, bench::twenty_headers());
          if (!kinds) bench::die(kinds.error().text);
          auto values = view::category_values(*con, bench::twenty_headers(), {}, static_cast<std::uint64_t>(rows));
          if (!values) bench::die(values.error().text);
          text = std::to_string(values->size()) + " columns of values";
          if (filter) {
            state::View view;
            view.filters.push_back(*filter);
            auto rows_left = view::count(*con, bench::twenty_headers(), view);
            if (!rows_left) bench::die(rows_left.error().text);
            text += ", " + std::to_string(*rows_left) + " rows left";
          }
          return ms_since(t);
        });
    bench::report("ask \"" + request + "\"", first);
    std::printf("  %-38s overhead %.1f ms (allowed 20 ms)\n", "", median(first.ours) - median(first.hand));

    std::vector<double> second;
    for (int r = 0; r <= rounds; ++r) {
      auto run = bench::in_child([&](std::string& text) {
        auto st = fresh();
        timed_ask(*st, request);
        wait_view(*st);
        const double ms = timed_ask(*st, "sort by qty descending");
        text = "second";
        return ms;
      });
      if (run.value < 0) bench::die("second request child");
      if (r > 0) second.push_back(run.value);
    }
    std::printf("  %-38s second request on the tab %.1f ms (no statements of its own)\n", "", median(second));

    // The first request's own work apart from the kinds and the values, which take seconds and so vary by more
    // than 20 ms from one child to the next on a busy machine: both are gathered through the pipeline's own
    // functions first, and the request is then timed alone (the filter's count still runs within it).
    std::vector<double> own;
    for (int r = 0; r <= rounds; ++r) {
      auto run = bench::in_child([&](std::string& text) {
        auto st = fresh();
        if (!commands::kinds_ready(*st, 1)) bench::die("kinds");
        auto facts = commands::ask_facts(*st, 1);
        if (!facts) bench::die(facts.error().text);
        if (!commands::category_values_for(*st, *facts)) bench::die("values");
        text = "own";
        return timed_ask(*st, request);
      });
      if (run.value < 0) bench::die("own work child");
      if (r > 0) own.push_back(run.value);
    }
    std::printf("  %-38s first request beyond the kinds and values %.1f ms (allowed 20 ms)\n", "", median(own));
    std::fflush(stdout);
  }

  if (auto child = bench::in_child([&](std::string&) {
        polls_while_asking(db, rows, folder);
        return 0.0;
      });
      child.value < 0)
    bench::die("polling child");
  fs::remove_all(dir);
  return 0;
}
