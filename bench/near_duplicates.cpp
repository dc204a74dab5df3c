// Speed and quality of the near-duplicate search. Over a generated store of 500,000 rows whose name and day
// columns hold planted repeats (letter case, punctuation, word order, one-letter typos, accents, exact copies):
// neardupes::read_rows beside the same SELECT read by hand as text; the whole `near_duplicates` command, tidy
// and closely; and closely over a store of few days, whose window holds a pair count near the budget. Then
// `preview_dedupe` over the 20-column row store beside a hand-written count of rows less distinct tuples. Last,
// the key-collision grouping of open clean-up tools written as one DuckDB statement over a small store, and which
// of its groups ours also finds. Every measurement runs in a child of its own, the two routes alternating, the
// first round left out as warm-up; medians shown.
//   cmake --build build-release --target bench_near_duplicates && build-release/bench/bench_near_duplicates [ROUNDS=3] [ROWS=10000000] [DAYS=40] [pairs|quality|tidy]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "commands/bodies.hpp"
#include "commands/state.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "neardupes/groups.hpp"
#include "neardupes/rows.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "failed: %s\n", what.c_str());
  std::exit(1);
}

// `rows` rows of (id, name, day, note): 8 in 10 rows a record of their own, the other 2 a copy of one of the two
// rows before, written another way. Days run over `days` days. The copied rows' names (k % 10 == 7) include
// accented ones, which one variant writes without their accents.
void make_people(const fs::path& db_path, long rows, long days) {
  auto con = engine::open_db(bench::env(), db_path);
  if (!con) fail(con.error());
  const std::string sql = R"(
CREATE TABLE t AS
WITH r AS (SELECT i, CASE WHEN i % 10 >= 8 THEN i - (i % 10 - 7) ELSE i END AS k FROM range()" + std::to_string(rows) + R"() x(i)),
n AS (SELECT i, k,
  ['Anna','Bruno','Chloe','Daniel','Elena','Felix','Greta','José','Irene','Jonas','Karla','Lukas','Maria','Nils','Olga',
   'Pavel','Rosa','Zoë','Tanja','Viktor','Hugo','Simon','Carla','Moritz','Amelie','Bernd','Renée','Dieter','Emil','Frida',
   'Georg','Hanna','Ingo','Julia','Klaus','Lena','Andre','André','Oskar','Paula'][k % 40 + 1] AS first,
  ['Albers','Brandt','Claes','Dorn','Eckert','Fuchs','Graf','Hahn','Illig','Jansen','Keller','Lorenz','Maurer','Nowak',
   'Ostrow','Pohl','Quast','Roth','Sauer','Thiel','Ulrich','Vogel','Weber','Xander','Young','Zeller','Arndt','Busch',
   'Conrad','Dietz','Ebert','Franke','Gerber','Hesse','Imhof','Jung','Kraus','Lange','Menke','Neumann','Otto','Peters',
   'Reuter','Stahl','Thoma','Urban','Voigt','Wagner','Winter','Ziegler'][(k // 40) % 50 + 1] AS last,
  ['Ada','Ben','Cora','Dirk','Eva','Finn','Gia','Hal','Ida','Jan','Kai','Liv','Max','Noe','Ole','Pia','Rex','Sia','Tom',
   'Uma','Vic','Wim','Xia','Yan','Zed','Abe','Bea','Cal','Dea','Eli'][(k // 2000) % 30 + 1] AS middle,
  DATE '1950-01-01' + (k % )" + std::to_string(days) + R"()::INTEGER AS d
 FROM r)
SELECT i::BIGINT AS __rid, i::VARCHAR AS id,
  CASE WHEN i % 10 < 8 THEN first || ' ' || middle || ' ' || last
       ELSE CASE (i // 10) % 6
         WHEN 0 THEN upper(first || ' ' || middle || ' ' || last)
         WHEN 1 THEN last || ', ' || first || ' ' || middle
         WHEN 2 THEN middle || ' ' || last || ' ' || first
         WHEN 3 THEN (first || ' ' || middle || ' ' || last)[1:3] || 'x' || (first || ' ' || middle || ' ' || last)[5:]
         WHEN 4 THEN strip_accents(first) || ' ' || middle || ' ' || last || '.'
         ELSE first || ' ' || middle || ' ' || last END END AS name,
  CASE WHEN i % 10 >= 8 AND (i // 10) % 2 = 1 THEN strftime(d, '%Y/%m/%d') ELSE strftime(d, '%Y-%m-%d') END AS day,
  md5(i::VARCHAR)[1:8] AS note
FROM n;
CREATE VIEW data AS SELECT * FROM t; CHECKPOINT;)";
  if (auto made = con->exec(sql); !made) fail(made.error());
}

const std::vector<std::string> PEOPLE = {"id", "name", "day", "note"};
const std::vector<std::string> CHOSEN = {"name", "day"};

double read_ours(const fs::path& db, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) fail(con.error());
  const auto t = Clock::now();
  auto rows = neardupes::read_rows(*con, "data", "__rid", CHOSEN);
  if (!rows) fail(rows.error().text);
  const double ms = ms_since(t);
  text = std::to_string(rows->size()) + " rows";
  return ms;
}

// The same SELECT, each cell copied out as text.
double read_hand(const fs::path& db, std::string&) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) fail(con.error());
  const auto t = Clock::now();
  if (!con->query("SELECT count(*) FROM data")) fail("count");
  auto stream = con->stream("SELECT __rid, __rid, CAST(name AS VARCHAR), CAST(day AS VARCHAR) FROM data ORDER BY __rid");
  if (!stream) fail(stream.error().text);
  std::vector<std::int64_t> ids;
  std::vector<std::string> cells;
  while (true) {
    auto n = stream->next();
    if (!n) fail(n.error().text);
    if (*n == 0) break;
    for (std::size_t r = 0; r < *n; ++r) {
      ids.push_back(stream->integer(r, 0).value_or(0));
      ids.push_back(stream->integer(r, 1).value_or(0));
      for (std::size_t c = 2; c < 4; ++c) cells.emplace_back(stream->cell(r, c).value_or(""));
    }
  }
  return ms_since(t);
}

double command(const fs::path& db, long rows, bool closely, std::string& text) {
  auto st = bench::analysed_state(db, PEOPLE, rows, std::nullopt);
  const auto t = Clock::now();
  auto found = commands::near_duplicates(CHOSEN, closely, *st);
  if (!found) fail(found.error().text);
  const double ms = ms_since(t);
  text = std::to_string(found->total_groups) + " groups, " + std::to_string(found->total_rows) + " rows to remove";
  return ms;
}

// The window's pair count of a store, as the close search counts it.
std::uint64_t pairs_of(const fs::path& db) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) fail(con.error());
  auto rows = neardupes::read_rows(*con, "data", "__rid", CHOSEN);
  if (!rows) fail(rows.error().text);
  auto tuples = neardupes::tuples_of(*rows);
  if (!tuples) fail(tuples.error().text);
  return neardupes::window_pairs(*tuples);
}

double preview_ours(const fs::path& db, long rows, const std::vector<std::string>& cols, std::string& text) {
  auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
  const auto t = Clock::now();
  auto n = commands::preview_dedupe(cols, *st);
  if (!n) fail(n.error().text);
  const double ms = ms_since(t);
  text = std::to_string(*n) + " rows repeat";
  return ms;
}

double preview_hand(const fs::path& db, const std::vector<std::string>& cols, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) fail(con.error());
  std::string list;
  for (const std::string& c : cols.empty() ? bench::twenty_headers() : cols)
    list += (list.empty() ? "" : ", ") + engine::quote_ident(c);
  const auto t = Clock::now();
  auto n = con->query("SELECT (SELECT count(*) FROM data) - (SELECT count(*) FROM (SELECT DISTINCT " + list + " FROM data))");
  if (!n) fail(n.error());
  const double ms = ms_since(t);
  text = n->scalar().value_or("?") + " rows repeat";
  return ms;
}

// The key-collision grouping: lower-cased, punctuation removed, accents folded, tokens sorted and made unique.
std::string key_collision_sql(const std::vector<std::string>& cols) {
  std::string key;
  for (const std::string& c : cols) {
    const std::string fp =
        "array_to_string(list_sort(list_distinct(list_filter(string_split_regex(regexp_replace(strip_accents(lower(coalesce(" +
        engine::quote_ident(c) + ", ''))), '[^a-z0-9\\s]', '', 'g'), '\\s+'), x -> x <> ''))), ' ')";
    key += (key.empty() ? "" : " || chr(1) || ") + fp;
  }
  return "SELECT list(__rid ORDER BY __rid) AS rids, count(DISTINCT (" + cols[0] + ", " + cols[1] +
         ")) AS forms FROM data GROUP BY " + key + " HAVING count(*) > 1";
}

void quality(const fs::path& db, long rows) {
  auto st = bench::analysed_state(db, PEOPLE, rows, std::nullopt);
  for (bool closely : {false, true}) {
    auto found = commands::near_duplicates(CHOSEN, closely, *st);
    if (!found) fail(found.error().text);
    if (found->total_groups > neardupes::MOST_GROUPS) fail("the quality store is too large to list every group");
    std::map<std::uint64_t, std::size_t> group_of;
    for (std::size_t g = 0; g < found->groups.size(); ++g) {
      group_of[found->groups[g].kept.rid] = g;
      for (std::uint64_t rid : found->groups[g].remove) group_of[rid] = g;
    }
    auto con = st->tabs.cur().conn->share();
    if (!con) fail(con.error());
    auto theirs = con->query("SELECT array_to_string(rids, ' '), forms FROM (" + key_collision_sql(CHOSEN) + ")");
    if (!theirs) fail(theirs.error());
    std::size_t both = 0, exact_only = 0, split = 0, missing = 0;
    std::set<std::size_t> matched;  // our groups that hold one of theirs whole
    std::vector<std::string> examples;
    for (const auto& row : theirs->cells) {
      std::vector<std::uint64_t> rids;
      for (std::size_t at = 0; at < row[0]->size();) {
        std::size_t end = row[0]->find(' ', at);
        if (end == std::string::npos) end = row[0]->size();
        rids.push_back(std::stoull(row[0]->substr(at, end - at)));
        at = end + 1;
      }
      if (row[1] == "1") {
        ++exact_only;
        continue;
      }
      std::set<std::size_t> ours;
      bool absent = false;
      for (std::uint64_t r : rids) {
        auto g = group_of.find(r);
        if (g == group_of.end())
          absent = true;
        else
          ours.insert(g->second);
      }
      if (!absent && ours.size() == 1) {
        ++both;
        matched.insert(*ours.begin());
      } else {
        ++(absent ? missing : split);
        if (examples.size() < 4) {
          std::string list = *row[0];
          std::replace(list.begin(), list.end(), ' ', ',');
          auto cells = con->query("SELECT string_agg(name || ' / ' || day, ' | ') FROM data WHERE __rid IN (" + list + ")");
          examples.push_back(cells ? cells->scalar().value_or("") : "?");
        }
      }
    }
    std::printf("quality (%s, %ld rows): key collision finds %zu groups of differing rows (and %zu of exact repeats "
                "only, which we do not report); ours finds %llu, %llu of them holding none of theirs; of theirs we find %zu, miss %zu, "
                "split %zu\n",
                closely ? "closely" : "tidy", rows, theirs->cells.size() - exact_only, exact_only,
                static_cast<unsigned long long>(found->total_groups),
                static_cast<unsigned long long>(found->total_groups - matched.size()), both, missing, split);
    for (const std::string& e : examples) std::printf("  not found as one group: %s\n", e.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const long store_rows = argc > 2 ? std::atol(argv[2]) : 10'000'000;
  const long people_rows = static_cast<long>(neardupes::MOST_ROWS);
  const long few_days = argc > 3 ? std::atol(argv[3]) : 40;
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-neardupes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path people = dir / "people.db", crowded = dir / "crowded.db", small = dir / "small.db",
                 store = dir / "store.db";
  // "pairs" as a fourth argument: only the window's pair count of a store of that many days, to choose one.
  if (argc > 4 && std::string(argv[4]) == "pairs") {
    auto x = bench::in_child([&](std::string& t) {
      make_people(crowded, people_rows, few_days);
      t = std::to_string(pairs_of(crowded));
      return 0.0;
    });
    std::printf("%ld days: %s pairs in the window\n", few_days, x.text.c_str());
    fs::remove_all(dir);
    return 0;
  }
  // "tidy" as a fourth argument: only the tidy command over the 500,000 rows, once, in this process (for a profiler).
  if (argc > 4 && std::string(argv[4]) == "tidy") {
    make_people(people, people_rows, 36'500);
    std::string text;
    const double ms = command(people, people_rows, false, text);
    std::printf("near_duplicates, 500,000 rows, tidy %8.0f ms  %s\n", ms, text.c_str());
    fs::remove_all(dir);
    return 0;
  }
  // "quality" as a fourth argument: only the comparison with the key-collision grouping.
  const bool only_quality = argc > 4 && std::string(argv[4]) == "quality";
  if (only_quality) {
    auto x = bench::in_child([&](std::string&) {
      make_people(small, 2'000, 36'500);
      quality(small, 2'000);
      return 0.0;
    });
    fs::remove_all(dir);
    return x.value < 0 ? 1 : 0;
  }
  {
    auto made = bench::in_child([&](std::string&) {
      make_people(people, people_rows, 36'500);
      make_people(crowded, people_rows, few_days);
      make_people(small, 2'000, 36'500);
      bench::make_twenty(store, store_rows);
      return 0.0;
    });
    if (made.value < 0) fail("the stores");
  }
  std::printf("%d rounds after a warm-up\n", rounds);
  bench::report("read_rows, 500,000 rows, 2 columns",
                bench::alternate(rounds, [&](std::string& t) { return read_ours(people, t); },
                                 [&](std::string& t) { return read_hand(people, t); }));
  for (bool closely : {false, true}) {
    std::vector<double> times;
    std::string text;
    for (int r = 0; r <= rounds; ++r) {
      auto x = bench::in_child([&](std::string& t) { return command(people, people_rows, closely, t); });
      if (x.value < 0) fail("a child failed");
      if (r > 0) times.push_back(x.value);
      text = x.text;
    }
    std::printf("near_duplicates, 500,000 rows, %-8s %8.0f ms  %s\n", closely ? "closely" : "tidy", median(times),
                text.c_str());
  }
  {
    auto counted = bench::in_child([&](std::string& t) {
      t = std::to_string(pairs_of(crowded));
      return 0.0;
    });
    std::vector<double> times;
    std::string text;
    for (int r = 0; r <= rounds; ++r) {
      auto x = bench::in_child([&](std::string& t) { return command(crowded, people_rows, true, t); });
      if (x.value < 0) std::printf("  (refused: the window holds more than the budget)\n");
      if (r > 0) times.push_back(x.value);
      text = x.text;
    }
    std::printf("near_duplicates closely, %ld days, %s pairs in the window  %8.0f ms  %s\n", few_days,
                counted.text.c_str(), median(times), text.c_str());
  }
  for (const std::vector<std::string>& cols : {std::vector<std::string>{"name", "city"}, std::vector<std::string>{}}) {
    bench::report("preview_dedupe " + std::string(cols.empty() ? "whole rows (20 columns)" : "name, city") + ", " +
                      std::to_string(store_rows) + " rows",
                  bench::alternate(rounds, [&](std::string& t) { return preview_ours(store, store_rows, cols, t); },
                                   [&](std::string& t) { return preview_hand(store, cols, t); }));
  }
  {
    auto x = bench::in_child([&](std::string&) {
      quality(small, 2'000);
      return 0.0;
    });
    if (x.value < 0) fail("the quality comparison");
  }
  fs::remove_all(dir);
}
