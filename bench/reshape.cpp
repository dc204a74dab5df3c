// Speed of the reshape commands and the split preview over a generated 20-column row store read through `data`,
// each beside the same statements run by hand on a connection of its own: `reshape_apply` of a group summary (two
// keys, a sum, an average and a count of different values) and of an unpivot of four columns against
// CREATE TABLE ... AS of the same statement over the row store, into a database of its own; `reshape_preview`
// against the statement run once; `preview_split` against its two statements. Every measurement runs in a child
// of its own, the routes alternating, the first round left out as warm-up; medians shown with peak memory.
//   cmake --build build-release --target bench_reshape && build-release/bench/bench_reshape [ROWS=10000000]
//   [ROUNDS=2] [ONLY=all|unpivot]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "commands/bodies.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "json/json.hpp"
#include "reshape/reshape.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::die;
using bench::ms_since;

namespace {

std::vector<std::string> headers() { return bench::twenty_headers(); }

// Plain decimal amounts, which the reshape sums as numbers.
void make_store(const fs::path& db_path, long rows) {
  bench::make_twenty(db_path, rows, "(((i * 7919) % 1000003) / 100.0)::VARCHAR");
}

reshape::Reshape shape_of(const std::string& text) {
  auto read = json::read_text(text, reshape::read_reshape);
  if (!read) die(read.error());
  return *read;
}

const std::string GROUP =
    R"({"kind":"group","by":["city","qty"],"measures":[["amount","sum"],["amount","avg"],["name","distinct"]]})";
const std::string UNPIVOT =
    R"({"kind":"unpivot","ids":["name"],"values":["c5","c6","c7","c8"],"name":"col","value":"v","skip_blank":false})";

std::string statement(const std::string& request) {
  auto sql = reshape::select_sql("data", headers(), shape_of(request));
  if (!sql) die(sql.error());
  return *sql;
}

double apply_ours(const fs::path& db, long rows, const std::string& request, std::string& text) {
  auto st = bench::analysed_state(db, headers(), rows, std::nullopt);
  bench::settle();
  const auto shape = shape_of(request);
  const auto start = Clock::now();
  auto n = commands::reshape_apply(shape, *st);
  const double ms = ms_since(start);
  if (!n) die(n.error().text);
  text = std::to_string(*n) + " rows";
  return ms;
}

// The statement into a table of a new database file, on a connection of the row store.
double apply_hand(const fs::path& db, const fs::path& dir, const std::string& request, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const fs::path out = dir / ("raw-" + std::to_string(::getpid()) + ".duckdb");
  if (!con->exec("ATTACH '" + out.string() + "' AS raw;")) die("attaching");
  const std::string sql = statement(request);
  const auto start = Clock::now();
  if (auto made = con->exec("CREATE TABLE raw.data AS " + sql + ";"); !made) die(made.error());
  const double ms = ms_since(start);
  auto n = con->query("SELECT count(*) FROM raw.data");
  text = (n && n->scalar() ? *n->scalar() : std::string("?")) + " rows";
  (void)con->exec("DETACH raw;");
  fs::remove(out);
  fs::remove(out.string() + ".wal");
  return ms;
}

double preview_ours(const fs::path& db, long rows, const std::string& request, std::string& text) {
  auto st = bench::analysed_state(db, headers(), rows, std::nullopt);
  bench::settle();
  const auto shape = shape_of(request);
  const auto start = Clock::now();
  auto out = commands::reshape_preview(shape, *st);
  const double ms = ms_since(start);
  if (!out) die(out.error().text);
  text = "total " + std::to_string(out->total);
  return ms;
}

// The statement once, every row produced (not turned into text).
double preview_hand(const fs::path& db, const std::string& request, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const std::string sql = statement(request);
  const auto start = Clock::now();
  auto rows = con->stream(sql);
  if (!rows) die(rows.error().text);
  std::uint64_t n = 0;
  for (;;) {
    auto chunk = rows->next();
    if (!chunk) die(chunk.error().text);
    if (*chunk == 0) break;
    n += *chunk;
  }
  const double ms = ms_since(start);
  text = std::to_string(n) + " rows";
  return ms;
}

double split_ours(const fs::path& db, long rows, std::string& text) {
  auto st = bench::analysed_state(db, headers(), rows, std::nullopt);
  bench::settle();
  const auto start = Clock::now();
  auto out = commands::preview_split("day", "-", *st);
  const double ms = ms_since(start);
  if (!out) die(out.error().text);
  text = std::to_string(out->parts) + " parts";
  return ms;
}

double split_hand(const fs::path& db, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto start = Clock::now();
  auto parts = con->query("SELECT max(len(string_split(day, '-'))) FROM data");
  if (!parts) die(parts.error());
  auto sample = con->query(
      "SELECT coalesce(list_extract(string_split(day, '-'), 1), ''), coalesce(list_extract(string_split(day, '-'), "
      "2), ''), coalesce(array_to_string(list_slice(string_split(day, '-'), 3, 1000000), '-'), '') FROM data ORDER "
      "BY len(string_split(day, '-')) DESC LIMIT 5");
  const double ms = ms_since(start);
  if (!sample) die(sample.error());
  text = (parts->scalar() ? *parts->scalar() : std::string("?")) + " parts";
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::string only = argc > 3 ? argv[3] : "all";
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-reshape-" + std::to_string(::getpid()));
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
  for (const auto& [what, request] : {std::pair{"apply: group, 2 keys, 3 measures", GROUP},
                                      std::pair{"apply: unpivot of 4 columns", UNPIVOT}}) {
    if (only == "unpivot" && request != UNPIVOT) continue;
    auto p = bench::alternate(
        rounds, [&](std::string& text) { return apply_ours(db, rows, request, text); },
        [&](std::string& text) { return apply_hand(db, dir, request, text); });
    bench::report_peaks(what, p);
  }
  if (only == "unpivot") {
    fs::remove_all(dir);
    return 0;
  }
  for (const auto& [what, request] : {std::pair{"preview: group, 2 keys, 3 measures", GROUP},
                                      std::pair{"preview: unpivot of 4 columns", UNPIVOT}}) {
    auto p = bench::alternate(
        rounds, [&](std::string& text) { return preview_ours(db, rows, request, text); },
        [&](std::string& text) { return preview_hand(db, request, text); });
    bench::report_peaks(what, p);
  }
  auto p = bench::alternate(
      rounds, [&](std::string& text) { return split_ours(db, rows, text); },
      [&](std::string& text) { return split_hand(db, text); });
  bench::report_peaks("preview_split of day at '-'", p);
  fs::remove_all(dir);
  return 0;
}
