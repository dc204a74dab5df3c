#pragma once

// What the analysis benchmarks share: a loaded tab over a generated row store, sorted (and built) when asked, and
// our route against the statements by hand, each run in a child of its own, alternating, the first round a
// warm-up left out.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/state.hpp"
#include "engine/database.hpp"
#include "support.hpp"

namespace zarnu::bench {

// A loaded tab over the stored rows; sorted by `sort_by` and built when given.
inline std::unique_ptr<commands::AppState> analysed_state(const std::filesystem::path& db_path,
                                                          const std::vector<std::string>& headers, long rows,
                                                          const std::optional<std::string>& sort_by) {
  auto st = std::make_unique<commands::AppState>(env());
  auto con = engine::open_db(env(), db_path);
  if (!con) die(con.error());
  commands::Tab& tab = st->tabs.tabs[0];
  tab.number = 1;
  tab.conn = std::move(*con);
  tab.headers = headers;
  tab.load->value.state = commands::Ingest::Done{headers, static_cast<std::uint64_t>(rows)};
  if (sort_by) {
    if (!commands::apply_op(state::Op{state::Op::Sort{*sort_by, false}}, *st)) die("sorting");
    for (;;) {
      auto out = commands::status(*st);
      if (!out) die(out.error().text);
      if (out->view_state == "ready") break;
      if (out->view_state.starts_with("failed")) die(out->view_state);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return st;
}

// The rounds of one comparison: times, the children's peak memory and their last notes.
struct Pair {
  std::vector<double> ours, hand;
  std::vector<double> ours_peak, hand_peak;
  std::string ours_text, hand_text;
};

inline Pair alternate(int rounds, const std::function<double(std::string&)>& ours,
                      const std::function<double(std::string&)>& hand) {
  Pair out;
  for (int r = 0; r <= rounds; ++r) {
    auto x = in_child(ours);
    auto y = in_child(hand);
    if (x.value < 0 || y.value < 0) die("a child failed");
    if (r == 0) continue;
    out.ours.push_back(x.value);
    out.hand.push_back(y.value);
    out.ours_peak.push_back(x.peak_mb);
    out.hand_peak.push_back(y.peak_mb);
    out.ours_text = x.text;
    out.hand_text = y.text;
  }
  return out;
}

// The medians and their ratio, with our side's note.
inline void report(const std::string& what, const Pair& p) {
  const double a = median(p.ours), b = median(p.hand);
  std::printf("%-40s ours %8.0f ms  by hand %8.0f ms  ratio %.2f  %s\n", what.c_str(), a, b, a / b,
              p.ours_text.c_str());
  std::fflush(stdout);
}

// The same with the children's peak memory and both notes.
inline void report_peaks(const std::string& what, const Pair& p) {
  const double a = median(p.ours), b = median(p.hand);
  std::printf("%-40s ours %7.0f ms  by hand %7.0f ms  ratio %.2f  peak %5.0f / %5.0f MB  [%s | %s]\n", what.c_str(),
              a, b, a / b, median(p.ours_peak), median(p.hand_peak), p.ours_text.c_str(), p.hand_text.c_str());
  std::fflush(stdout);
}

}  // namespace zarnu::bench
