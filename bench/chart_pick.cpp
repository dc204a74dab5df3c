// Speed of the chart suggestion with nothing named over a generated row store of 20 text columns (four measures,
// two dates, six categories with a planted category effect, a date trend and a linked pair, eight of filler): the
// sample's statements beside one full scan of the visible columns in the same child, and every statement after
// the sample timed one by one; for the row store itself and for a sorted, built table of the same rows read by
// "__pos". Every measurement runs in a child of its own, the first round left out as warm-up; medians shown.
//   cmake --build build-release --target bench_chart_pick && build-release/bench/bench_chart_pick [ROWS=10000000] [ROUNDS=3]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "chartpick/pick.hpp"
#include "engine/column_kinds.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::die;
using bench::median;
using bench::ms_since;

namespace {

const std::vector<std::string> COLUMNS = {"amount", "qty",  "unit_price", "cost", "day",  "shipped", "region",
                                          "channel", "segment", "colour", "size", "grade", "f1", "f2",
                                          "f3",     "f4",   "f5",         "f6",   "f7",   "f8"};

void make_store(const fs::path& db_path, long rows) {
  auto con = engine::open_db(bench::env(), db_path);
  if (!con) die(con.error());
  // The region sets the amount; the month moves the quantity; channel and segment go together.
  std::string select =
      "SELECT i::BIGINT AS __rid, "
      "((i % 4 + 1) * 100 + (i * 7919) % 97)::VARCHAR AS amount, "
      "((i // 1000) % 12 * 10 + (i * 31) % 50)::VARCHAR AS qty, "
      "((i * 104729) % 1000 / 10.0)::VARCHAR AS unit_price, "
      "((i * 13) % 500)::VARCHAR AS cost, "
      "strftime(DATE '2023-01-01' + ((i // 1000) % 12 * 30)::INTEGER + (i % 10)::INTEGER, '%Y-%m-%d') AS day, "
      "strftime(DATE '2023-01-01' + ((i * 17) % 150)::INTEGER, '%Y-%m-%d') AS shipped, "
      "['North', 'South', 'East', 'West'][i % 4 + 1] AS region, "
      "['web', 'shop', 'phone'][(i // 7) % 3 + 1] AS channel, "
      "CASE WHEN (i * 7) % 10 < 8 THEN ['retail', 'trade', 'public'][(i // 7) % 3 + 1] ELSE 'retail' END AS segment, "
      "['red', 'green', 'blue', 'black', 'white', 'grey'][(i * 11) % 6 + 1] AS colour, "
      "['S', 'M', 'L', 'XL'][(i // 3) % 4 + 1] AS size, "
      "'g' || ((i * 3) % 9)::VARCHAR AS grade";
  for (int c = 1; c <= 8; ++c)
    select += ", md5((i * " + std::to_string(c + 3) + ")::VARCHAR)[1:" + std::to_string(6 + c) + "] AS f" +
              std::to_string(c);
  if (!con->exec("CREATE TABLE t AS " + select + " FROM range(" + std::to_string(rows) +
                 ") r(i); CREATE VIEW data AS SELECT * FROM t; "
                 "CREATE TABLE sorted AS SELECT row_number() OVER (ORDER BY cost, __rid) - 1 AS __pos, * FROM t "
                 "ORDER BY __pos; CHECKPOINT;"))
    die("making the row store");
}

std::string relation_of(bool sorted) {
  std::string cols;
  for (const auto& c : COLUMNS) cols += ", " + engine::quote_ident(c);
  return sorted ? "\"sorted\"" : "(SELECT __rid" + cols + " FROM data) v";
}

// One full scan of the visible columns.
double full_scan(engine::Connection& con, const std::string& relation) {
  std::string items;
  for (const auto& c : COLUMNS) items += (items.empty() ? "" : ", ") + ("max(" + engine::quote_ident(c) + ")");
  const auto t = Clock::now();
  if (!con.query("SELECT " + items + " FROM " + relation)) die("the full scan");
  return ms_since(t);
}

struct Run {
  double sample = 0, after = 0, scan = 0;
  std::size_t statements = 0;
  std::vector<double> each;  // the statistics, one by one
  std::string chart;
};

Run run_once(const fs::path& db, bool sorted) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  auto kinds = engine::column_kinds(*con, COLUMNS);
  if (!kinds) die(kinds.error().text);
  const std::string relation = relation_of(sorted);
  Run out;
  out.scan = full_scan(*con, relation);
  std::vector<std::pair<std::uint32_t, Clock::time_point>> marks;
  auto before = [&](std::uint32_t from, std::uint32_t) -> std::expected<void, Failure> {
    marks.emplace_back(from, Clock::now());
    return {};
  };
  const auto t = Clock::now();
  auto got = chartpick::pick(*con, relation, COLUMNS, *kinds, std::nullopt, std::nullopt, false, before);
  const auto end = Clock::now();
  if (!got) die(got.error().text);
  out.chart = *got ? (*got)->kind + " of " + (*got)->col + " " + (*got)->measure.value_or("") : "none";
  // Marks: the count (0), the cut (10), the sample (20), the facts (60), then one per statistic.
  std::size_t facts = 0;
  while (facts < marks.size() && marks[facts].first != 60) ++facts;
  if (facts == marks.size()) die("no facts mark");
  out.sample = std::chrono::duration<double, std::milli>(marks[facts].second - t).count();
  out.after = std::chrono::duration<double, std::milli>(end - marks[facts].second).count();
  for (std::size_t i = facts + 1; i < marks.size(); ++i)
    out.each.push_back(std::chrono::duration<double, std::milli>((i + 1 < marks.size() ? marks[i + 1].second : end) -
                                                                 marks[i].second)
                           .count());
  out.statements = marks.size() - facts - 1;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-chart-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path db = dir / "store.db";
  {
    auto made = bench::in_child([&](std::string&) {
      make_store(db, rows);
      return 0.0;
    });
    if (made.value < 0) die("the row store");
  }
  std::printf("rows %ld, 20 columns, %d rounds after a warm-up\n", rows, rounds);
  for (bool sorted : {false, true}) {
    std::vector<double> sample, after, scan, ratio;
    std::string last;
    for (int r = 0; r <= rounds; ++r) {
      auto x = bench::in_child([&](std::string& text) {
        const Run run = run_once(db, sorted);
        char line[512];
        double slowest = 0, sum = 0;
        for (double e : run.each) {
          slowest = std::max(slowest, e);
          sum += e;
        }
        std::snprintf(line, sizeof line, "%.1f %.1f %.1f|%zu statements after the facts, %.0f ms together, slowest %.0f ms, mean %.1f ms; %s",
                      run.sample, run.after, run.scan, run.statements, sum, slowest,
                      run.statements ? sum / static_cast<double>(run.statements) : 0.0, run.chart.c_str());
        text = line;
        return run.sample;
      });
      if (x.value < 0) die("a child failed");
      if (r == 0) continue;
      double s = 0, a = 0, f = 0;
      std::sscanf(x.text.c_str(), "%lf %lf %lf", &s, &a, &f);
      sample.push_back(s);
      after.push_back(a);
      scan.push_back(f);
      ratio.push_back(s / f);
      last = x.text.substr(x.text.find('|') + 1);
    }
    std::printf("%-8s sample %6.0f ms  full scan %6.0f ms  ratio %.2f  after the sample %6.0f ms  [%s]\n",
                sorted ? "sorted:" : "plain:", median(sample), median(scan), median(ratio), median(after), last.c_str());
    std::fflush(stdout);
  }
  fs::remove_all(dir);
}
