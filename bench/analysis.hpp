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
    // Each route goes first every other round, so that neither always follows the other's traces in the caches.
    ChildRun x, y;
    if (r % 2 == 0) {
      x = in_child(ours);
      y = in_child(hand);
    } else {
      y = in_child(hand);
      x = in_child(ours);
    }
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

// The twenty text columns most analysis benchmarks read: amount, name, qty, day, city, then filler.
inline std::vector<std::string> twenty_headers() {
  std::vector<std::string> out = {"amount", "name", "qty", "day", "city"};
  for (int c = static_cast<int>(out.size()); c < 20; ++c) out.push_back("c" + std::to_string(c));
  return out;
}

// Money text, as most of the benchmarks' amounts are written.
inline constexpr const char* MONEY_AMOUNT = "'$' || ((i * 7919) % 1000003)::VARCHAR || '.50'";

// Those columns over `rows` rows in the table t behind the view data: the amount from `amount_sql` (over i), a
// name of about 600,000 values, a count of 1,000, dates, five cities and filler.
inline void make_twenty(const std::filesystem::path& db_path, long rows,
                        const std::string& amount_sql = MONEY_AMOUNT) {
  auto con = engine::open_db(env(), db_path);
  if (!con) die(con.error());
  std::string select = "SELECT i::BIGINT AS __rid, " + amount_sql +
                       " AS amount, 'name ' || ((i * 104729) % 600000) AS name, ((i * 31) % 1000)::VARCHAR AS qty, "
                       "strftime(DATE '2000-01-01' + (i % 9000)::INTEGER, '%Y-%m-%d') AS day, "
                       "['Paris', 'Lyon', 'Nantes', 'Lille', 'Brest'][i % 5 + 1] AS city";
  for (int c = 5; c < 20; ++c)
    select += ", md5((i * " + std::to_string(c + 3) + ")::VARCHAR)[1:" + std::to_string(4 + c % 9) + "] AS c" +
              std::to_string(c);
  if (!con->exec("CREATE TABLE t AS " + select + " FROM range(" + std::to_string(rows) +
                 ") r(i); CREATE VIEW data AS SELECT * FROM t; CHECKPOINT;"))
    die("making the row store");
}

}  // namespace zarnu::bench
