// Building and paging views over a generated file loaded as the program loads it (every cell as text in the table
// `__rows` of the working database, `data` a view over it): each build against the engine's own statements; pages
// of the built views; plain pages against the same range read straight from `data`. Each run is a child process of
// its own, the order of the routes turns round every round, and the first round is a warm-up left out; the end
// prints each route's median and its ratios to the references. Every route runs with the engine threads the
// program gives a working database (THREADS=N sets them).
//   cmake --build build-rel --target bench_view_rows && build-rel/bench/bench_view_rows [ROWS=10000000] [ROUNDS=3]
// ROUTES=ours:sort_text,disk:sort_text picks routes; COLUMNS=8 makes a narrower file (20 by default, at least 7);
// KEEP=FOLDER keeps the loaded file for the next run.
// References, for sort_text (c0), sort_num (c1) and filter (c5 contains "07z"):
// "ours", "first" and "busy" take a view that carries a formula, two cleans and a hash mask as well, or with
// bare_sort_text, bare_sort_num and bare_filter the sort or filter alone.
//   raw    the view's own select list, WHERE and ORDER BY in one CREATE TABLE ... AS, all cells as text;
//   disk   CREATE TABLE r AS SELECT row_number() OVER () AS p, * FROM (SELECT * FROM data ORDER BY col, __rid) s
//          (or ... WHERE c5 ILIKE '%07z%'), then CHECKPOINT, into the same working database;
//   typed  the store read with its own types (c1 as a number) into an in-memory table, untimed, then
//          CREATE TABLE s AS SELECT * FROM m ORDER BY col, id (or WHERE ...);
//   top    the same in-memory table, SELECT * FROM m ORDER BY col, id LIMIT 256.
//   first  (ours) the first 256 rows of the view before it is built, against top;
//   busy   (ours) the same first 256 rows while the view's build runs on a second connection: what the grid's
//          first screen paid before the build came to read it ahead of its sort (now as "first");
//   explain  the engine's profile of the first screen's pick of rows;
//   parts  (ours) the first screen's reads one by one: the probe, the pick of rows, their cells, the same in one
//          statement, and the cells read other ways (EXPLAIN_CELLS=1 prints the engine's profile of that read);
//   keys   (ours) the build the other way round: the keys and row ids sorted alone into a table, then the cells
//          joined to them and written in that order (a second sort, by the place alone).
// "ours" also checks its first and last pages against the order the view's SQL gives.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "state/view.hpp"
#include "vault/data_dir.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;
using state::Op;

namespace {

int COLUMNS = 20;
constexpr std::uint64_t PAGE = 256;
constexpr int PAGES = 200;
std::filesystem::path g_dir;
std::uint64_t g_rows = 0;

std::vector<std::string> columns() {
  std::vector<std::string> out;
  for (int i = 0; i < COLUMNS; ++i) out.push_back("c" + std::to_string(i));
  return out;
}

using bench::die;

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

engine::Connection open() {
  set_data_dir(g_dir);
  auto con = engine::open_db(bench::env(), g_dir / "work.db");
  if (!con) die(con.error());
  if (const char* threads = std::getenv("THREADS"))
    if (auto ok = con->exec(std::string("SET threads = ") + std::to_string(std::atoi(threads))); !ok) die(ok.error());
  return std::move(*con);
}

void generate() {
  auto con = open();
  std::string items = "i::BIGINT AS __rid";
  items += ", 'name ' || (hash(i) % 1000003)::VARCHAR AS c0";                    // text
  items += ", ((hash(i * 3) % 10000000) / 100.0)::VARCHAR AS c1";                // numeric-looking
  items += ", '$' || ((hash(i * 5) % 100000))::VARCHAR || '.50' AS c2";          // money
  items += ", 'alpha beta ' || (i % 977)::VARCHAR AS c3";                        // for a title-case clean
  items += ", 'user' || (hash(i * 7) % 200000)::VARCHAR || '@mail.test' AS c4";  // hash-masked
  items += ", lpad((i % 20)::VARCHAR, 2, '0') || 'z' AS c5";                     // contains '07z': 5%
  for (int c = 6; c < COLUMNS; ++c)
    items += ", 'v' || ((i * " + std::to_string(c * 13 + 1) + ") % 100000)::VARCHAR AS c" + std::to_string(c);
  const std::string store = (g_dir / "rows.parquet").string();
  // Row groups as the ingest sizes them: 2M cells.
  const std::string group = std::to_string(std::clamp<std::uint64_t>(2'000'000 / COLUMNS, 20'000, 122'880));
  if (auto ok = con.exec("COPY (SELECT " + items + " FROM range(" + std::to_string(g_rows) + ") r(i)) TO '" + store +
                         "' (FORMAT parquet, ROW_GROUP_SIZE " + group + ")");
      !ok)
    die(ok.error());
  // As a load leaves it: the rows copied into the working database in row-id order, every cell as text.
  if (auto ok = con.exec("CREATE OR REPLACE TABLE __rows AS SELECT * FROM read_parquet('" + store +
                         "'); CREATE OR REPLACE VIEW data AS SELECT * FROM __rows; CHECKPOINT");
      !ok)
    die(ok.error());
}

state::View carried(std::vector<Op> more) {
  std::vector<Op> ops = {Op::AddColumn{"calc", "c1 || '-' || c6", std::nullopt}, Op::Clean{"c2", "currency"},
                         Op::Clean{"c3", "title"}, Op::Mask{"c4", "hash"}};
  ops.insert(ops.end(), more.begin(), more.end());
  state::View view;
  for (const Op& op : ops) state::replay(view, op);
  return view;
}

state::View view_named(const std::string& what) {
  // bare_...: the sort or filter alone, as on a file just opened.
  if (what.starts_with("bare_")) {
    state::View view;
    const std::string rest = what.substr(5);
    state::replay(view, rest == "sort_text"  ? Op{Op::Sort{"c0", false}}
                        : rest == "sort_num" ? Op{Op::Sort{"c1", false}}
                                             : Op{Op::Filter{"c5", "contains", "07z"}});
    return view;
  }
  if (what == "sort_text") return carried({Op::Sort{"c0", false}});
  if (what == "sort_num") return carried({Op::Sort{"c1", false}});
  if (what == "filter") return carried({Op::Filter{"c5", "contains", "07z"}});
  if (what == "sort_text_del") {
    std::vector<state::RowId> ids;
    for (std::uint64_t i = 0; i < 100'000 && i * 37 < g_rows; ++i) ids.push_back(i * 37);
    return carried({Op::Sort{"c0", false}, Op::DeleteRows{ids}});
  }
  if (what == "sort_text_edit" || what == "edits") {
    // 100,000 edited cells spread over the rows and over eight columns, the sorted one among them.
    std::vector<Op> ops;
    if (what == "sort_text_edit") ops.push_back(Op::Sort{"c0", false});
    const char* edited[] = {"c0", "c1", "c6", "c7", "c8", "c9", "c10", "c11"};
    for (std::uint64_t i = 0; i < 100'000; ++i)
      ops.push_back(Op::Edit{(i * 97) % g_rows, edited[i % 8], "edited " + std::to_string(i)});
    return carried(ops);
  }
  return carried({});
}

// The blocks the database uses (a dropped table's blocks are reused, so the file's own size says little).
double used_mb(engine::Connection& con) {
  auto rows =
      con.query("SELECT used_blocks * block_size FROM pragma_database_size() WHERE database_name = current_database()");
  if (!rows || !rows->scalar()) die(rows ? "no size" : rows.error());
  return std::stod(*rows->scalar()) / (1 << 20);
}

double peak_mb() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_maxrss) / 1024.0;
}

std::vector<std::uint64_t> starts(std::uint64_t rows) {
  std::vector<std::uint64_t> out = {0, rows > PAGE ? rows - PAGE : 0};
  std::mt19937_64 rng(11);
  while (out.size() < PAGES) out.push_back(rows > PAGE ? rng() % (rows - PAGE) : 0);
  return out;
}

std::pair<double, double> median_worst(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

std::string reference_column(const std::string& what) {
  if (what.ends_with("sort_text")) return "c0";
  if (what.ends_with("sort_num")) return "c1";
  return "";
}

// The engine's own statement over `rel` for the route: a sort by the column then the id, or the filter.
std::string reference_select(const std::string& what, const std::string& rel, const std::string& id) {
  const std::string col = reference_column(what);
  if (col.empty()) return "SELECT * FROM " + rel + " WHERE c5 ILIKE '%07z%'";
  return "SELECT * FROM " + rel + " ORDER BY " + col + ", " + id;
}

// The page's row ids against the view's own SQL in its order at the same positions.
void check_order(engine::Connection& con, const std::vector<std::string>& cols, const state::View& view,
                 std::uint64_t rows) {
  auto sql = view::view_sql(cols, view);
  if (!sql) die(sql.error());
  for (std::uint64_t at : {std::uint64_t{0}, rows > PAGE ? rows - PAGE : 0}) {
    auto page = view::fetch_at(con, "__view_1", {}, at, PAGE);
    auto want = view::str_rows(con,
                               "SELECT __rid FROM (" + *sql + ") t" + view::where_order(view, cols).second + " LIMIT " +
                                   std::to_string(PAGE) + " OFFSET " + std::to_string(at),
                               1);
    if (!page || !want || page->size() != want->size()) die("the built view's pages could not be checked");
    for (std::size_t i = 0; i < page->size(); ++i)
      if (std::to_string((*page)[i].rid) != (*want)[i][0]) die("the built view's order differs from its SQL's");
  }
}

// One run, printed as "route seconds peak_mb growth_mb page_median_ms page_worst_ms".
void run(const std::string& route) {
  auto con = open();
  const auto cols = columns();
  const double before = used_mb(con);
  const auto colon = route.find(':');
  const std::string how = route.substr(0, colon), what = route.substr(colon + 1);
  double seconds = 0, median = 0, worst = 0;
  if (how == "ours") {
    const auto view = view_named(what);
    const auto t = Clock::now();
    auto built = view::materialize(con, cols, view, "__view_1");
    seconds = since(t);
    if (!built) die(built.error().text);
    const auto visible = view::visible_cols(cols, view);
    std::vector<double> ms;
    for (std::uint64_t at : starts(*built)) {
      const auto p = Clock::now();
      auto page = view::fetch_at(con, "__view_1", visible, at, PAGE);
      if (!page) die(page.error().text);
      ms.push_back(since(p) * 1000);
    }
    std::tie(median, worst) = median_worst(ms);
    check_order(con, cols, view, *built);
  } else if (how == "first" || how == "busy") {
    // The first screen of a sorted or filtered view before its build: what the grid shows meanwhile, alone or
    // while the build itself runs, as after a click on a column's sort.
    const auto view = view_named(what);
    // After a load the column scans have read every cell once; this fresh process reads them too, untimed, so the
    // first screen is not timed on a cold cache the program would not have.
    if (auto warm = con.query("SELECT min(COLUMNS(*)) FROM data"); !warm) die(warm.error());
    std::optional<std::jthread> build;
    std::optional<engine::Connection> builder;
    if (how == "busy") {
      auto second = con.share();
      if (!second) die(second.error());
      builder.emplace(std::move(*second));
      build.emplace([&] {
        if (auto built = view::materialize(*builder, cols, view, "__view_1"); !built) die(built.error().text);
      });
    }
    const auto t = Clock::now();
    auto page = view::fetch(con, cols, view, 0, PAGE);
    seconds = since(t);
    if (!page || page->size() != std::min<std::uint64_t>(PAGE, g_rows)) die("first page");
    const auto want = view::where_order(view, cols).second;
    auto sql = view::view_sql(cols, view);
    if (!sql) die(sql.error());
    build.reset();
    auto head = view::str_rows(con, "SELECT __rid FROM (" + *sql + ") t" + want + " LIMIT " + std::to_string(PAGE), 1);
    if (!head || head->size() != page->size()) die("the first page could not be checked");
    for (std::size_t i = 0; i < page->size(); ++i)
      if (std::to_string((*page)[i].rid) != (*head)[i][0]) die("the first page's order differs from its SQL's");
  } else if (how == "parts") {
    // The first screen's three reads one by one, for reading: the probe, the pick of rows, their cells.
    const auto view = view_named(what);
    if (auto warm = con.query("SELECT min(COLUMNS(*)) FROM data"); !warm) die(warm.error());
    auto rows = view::view_sql(cols, view);
    if (!rows) die(rows.error());
    auto t = Clock::now();
    auto facts = view::sort_facts(con, cols, view);
    if (!facts) die(facts.error().text);
    const double probe = since(t);
    const std::string order = view::where_order(view, cols, *facts).second;
    t = Clock::now();
    auto picked = view::str_rows(con, "SELECT __rid FROM (" + *rows + ") t" + order + " LIMIT 256", 1);
    if (!picked) die(picked.error().text);
    const double pick = since(t);
    std::string ids;
    for (const auto& r : *picked) ids += (ids.empty() ? "" : ", ") + r[0];
    t = Clock::now();
    auto cells = view::str_rows(con, "SELECT __rid, " + view::select_list(cols, view) + " FROM (" + *rows +
                                         ") t WHERE __rid IN (" + ids + ")" + order, 2);
    if (!cells) die(cells.error().text);
    const double fetch = since(t);
    t = Clock::now();
    auto whole = view::str_rows(con, "SELECT __rid, " + view::select_list(cols, view) + " FROM (" + *rows + ") t" +
                                         order + " LIMIT 256", 2);
    if (!whole) die(whole.error().text);
    const double one = since(t);
    std::printf("parts %s: probe %.4f pick %.4f cells %.4f one-statement %.4f\n", what.c_str(), probe, pick, fetch, one);
    // The cells of the picked rows, asked other ways: as a semi join, and by row number from the table itself
    // (only the bare routes' rows are the table's): the engine tests either list against every row, every column
    // read, as it does the IN list. Lists of ORs, IN lists split in parts and list_contains were each slower.
    std::string values;
    for (const auto& r : *picked) values += (values.empty() ? "" : ", ") + std::string("(") + r[0] + ")";
    const std::vector<std::pair<std::string, std::string>> shapes = {
        {"in", "SELECT __rid, " + view::select_list(cols, view) + " FROM (" + *rows + ") t WHERE __rid IN (" + ids +
                   ")" + order},
        {"join", "SELECT t.__rid, " + view::select_list(cols, view) + " FROM (" + *rows +
                     ") t SEMI JOIN (VALUES " + values + ") ids(r) ON t.__rid = ids.r" + order},
        {"rowid", "SELECT * FROM __rows WHERE rowid IN (" + ids + ")"}};
    if (std::getenv("EXPLAIN_CELLS")) {
      auto plan = con.query("EXPLAIN ANALYZE " + shapes[0].second);
      if (!plan) die(plan.error());
      for (const auto& row : plan->cells)
        for (const auto& cell : row)
          if (cell) std::printf("%s\n", cell->c_str());
    }
    for (const auto& [label, sql] : shapes) {
      t = Clock::now();
      auto got = view::str_rows(con, sql, 2);
      if (!got) die(got.error().text);
      if (got->size() != picked->size()) die("shape " + label + " rows");
      std::printf("  cells by %s %.4f\n", label.c_str(), since(t));
    }
    seconds = probe + pick + fetch;
  } else if (how == "explain") {
    // The engine's profile of the first screen's pick of rows, printed for reading.
    const auto view = view_named(what);
    auto rows = view::view_sql(cols, view);
    if (!rows) die(rows.error());
    auto plan = con.query("EXPLAIN ANALYZE SELECT __rid FROM (" + *rows + ") t" + view::where_order(view, cols).second +
                          " LIMIT 256");
    if (!plan) die(plan.error());
    for (const auto& row : plan->cells)
      for (const auto& cell : row)
        if (cell) std::printf("%s\n", cell->c_str());
  } else if (how == "disk") {
    const auto t = Clock::now();
    if (auto ok = con.exec("CREATE TABLE raw_copy AS SELECT row_number() OVER () AS p, * FROM (" +
                           reference_select(what, "data", "__rid") + ") s; CHECKPOINT");
        !ok)
      die(ok.error());
    seconds = since(t);
  } else if (how == "typed" || how == "top") {
    auto config = engine::offline_config();
    if (!config) die(config.error());
    auto mem = engine::open_database(":memory:", *config);
    if (!mem) die(mem.error());
    // The same threads as the working database, whatever gave them.
    auto threads = con.query("SELECT current_setting('threads')");
    if (!threads || !threads->scalar()) die("no thread count");
    if (auto ok = mem->exec("SET threads = " + std::to_string(std::stoi(*threads->scalar()))); !ok) die(ok.error());
    std::string items = "__rid AS id";
    for (const auto& c : cols) items += c == "c1" ? ", TRY_CAST(c1 AS DOUBLE) AS c1" : ", " + c;
    const std::string store = (g_dir / "rows.parquet").string();
    if (auto ok = mem->exec("CREATE TABLE m AS SELECT " + items + " FROM read_parquet('" + store + "')"); !ok)
      die(ok.error());
    // The typed order is the view's: the number column's texts read as the same numbers, ties by row id.
    const auto t = Clock::now();
    if (how == "typed") {
      if (auto ok = mem->exec("CREATE TABLE s AS " + reference_select(what, "m", "id")); !ok) die(ok.error());
    } else {
      auto top = mem->query(reference_select(what, "m", "id") + " LIMIT 256");
      if (!top) die(top.error());
    }
    seconds = since(t);
  } else if (how == "keys") {
    // The alternative build: the keys and row ids sorted alone, then the cells joined to them and written in
    // that order (a second sort, by the place alone).
    const auto view = view_named(what);
    auto rows = view::view_sql(cols, view);
    if (!rows) die(rows.error());
    auto facts = view::sort_facts(con, cols, view);
    if (!facts) die(facts.error().text);
    std::string list;
    for (const auto& c : view::visible_cols(cols, view))
      list += ", CAST(t." + engine::quote_ident(c) + " AS VARCHAR) AS " + engine::quote_ident(c);
    const std::string order = view::order_expr(view, cols, *facts);
    const auto t = Clock::now();
    if (auto ok = con.exec("CREATE TABLE raw_keys AS SELECT __rid FROM (" + *rows + ") t ORDER BY " + order +
                           "; CREATE TABLE raw_copy AS SELECT t.__rid" + list +
                           " FROM (SELECT rowid AS p, __rid FROM raw_keys) k JOIN (" + *rows +
                           ") t ON t.__rid = k.__rid ORDER BY k.p; DROP TABLE raw_keys");
        !ok)
      die(ok.error());
    seconds = since(t);
  } else if (how == "raw") {
    // The same select list, WHERE and ORDER BY, written by the engine with nothing of ours around it.
    const auto view = view_named(what == "sort_plain" ? "sort_text" : what);
    auto rows = view::view_sql(cols, view);
    if (!rows) die(rows.error());
    std::string list = "__rid";
    for (const auto& c : view::visible_cols(cols, view))
      list += ", CAST(" + engine::quote_ident(c) + " AS VARCHAR) AS " + engine::quote_ident(c);
    const std::string order = what == "sort_plain" ? "\"c0\", __rid" : view::order_expr(view, cols);
    const auto t = Clock::now();
    if (auto ok = con.exec("CREATE TABLE raw_copy AS SELECT " + list + " FROM (" + *rows + ") t ORDER BY " + order);
        !ok)
      die(ok.error());
    seconds = since(t);
  } else if (how == "plain" || how == "plain_raw") {
    const auto view = view_named(what);
    std::vector<double> ms;
    for (std::uint64_t at : starts(g_rows)) {
      const auto p = Clock::now();
      if (how == "plain") {
        auto page = view::fetch(con, cols, view, at, PAGE);
        if (!page || page->size() != std::min(PAGE, g_rows - at)) die("plain page");
      } else {
        auto page = view::str_rows(con,
                                     "SELECT * FROM data WHERE __rid >= " + std::to_string(at) + " AND __rid < " +
                                         std::to_string(at + PAGE) + " ORDER BY __rid",
                                     COLUMNS + 1);
        if (!page) die(page.error().text);
      }
      ms.push_back(since(p) * 1000);
    }
    std::tie(median, worst) = median_worst(ms);
  }
  if (auto ok = con.exec("CHECKPOINT"); !ok) die(ok.error());
  const double growth = used_mb(con) - before;
  std::printf("%s %.3f %.0f %.1f %.2f %.2f\n", route.c_str(), seconds, peak_mb(), growth, median, worst);
  std::fflush(stdout);
  std::ofstream(g_dir / "results.txt", std::ios::app) << route << ' ' << seconds << '\n';
  con.exec(
      "DROP VIEW IF EXISTS __view_1; DROP VIEW IF EXISTS __view_1_idx; DROP TABLE IF EXISTS __view_1_ord; DROP TABLE "
      "IF EXISTS raw_copy; CHECKPOINT");
}

// Each route's median seconds over the measured rounds, and ours against the references of the same work.
void summary() {
  std::map<std::string, std::vector<double>> by_route;
  std::ifstream in(g_dir / "results.txt");
  std::string route;
  double seconds = 0;
  while (in >> route >> seconds) by_route[route].push_back(seconds);
  auto median_of = [&](const std::string& r) {
    auto found = by_route.find(r);
    if (found == by_route.end() || found->second.empty()) return -1.0;
    auto v = found->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("medians (s) and ratios:\n");
  for (const auto& [r, v] : by_route) std::printf("  %-22s %8.3f  (%zu runs)\n", r.c_str(), median_of(r), v.size());
  for (const std::string what : {"sort_text", "sort_num", "filter", "bare_sort_text", "bare_sort_num", "bare_filter"}) {
    // The references do the sort or filter alone, whichever view of ours they are set against.
    const std::string plain = what.starts_with("bare_") ? what.substr(5) : what;
    const double ours = median_of("ours:" + what), disk = median_of("disk:" + plain), typed = median_of("typed:" + plain);
    if (ours > 0 && disk > 0) std::printf("  %s: ours / disk %.2fx\n", what.c_str(), ours / disk);
    if (ours > 0 && typed > 0) std::printf("  %s: ours / typed %.2fx\n", what.c_str(), ours / typed);
    const double top = median_of("top:" + plain);
    for (const std::string how : {"first", "busy"})
      if (const double first = median_of(how + ":" + what); first > 0 && top > 0)
        std::printf("  %s: %s / top %.2fx\n", what.c_str(), how.c_str(), first / top);
  }
}

void in_child(const std::function<void()>& body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    body();
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a run failed");
}

}  // namespace

int main(int argc, char** argv) {
  g_rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  if (const char* columns = std::getenv("COLUMNS")) COLUMNS = std::max(7, std::atoi(columns));
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // KEEP=FOLDER keeps the generated row store there for later runs of other routes.
  const char* keep = std::getenv("KEEP");
  char tmpl[] = "/tmp/zarnu-bench-view-XXXXXX";
  if (keep) {
    g_dir = keep;
    std::filesystem::create_directories(g_dir);
  } else {
    if (!mkdtemp(tmpl)) die("no temporary folder");
    g_dir = tmpl;
  }
  {
    std::ofstream key(g_dir / "token.key");
    key << "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  }
  std::printf("rows %llu, columns %d, folder %s\n", static_cast<unsigned long long>(g_rows), COLUMNS, g_dir.c_str());
  if (!keep || !std::filesystem::exists(g_dir / "work.db")) {
    const auto t = Clock::now();
    in_child(generate);
    std::printf("row store written in %.1f s\n", since(t));
  }
  std::vector<std::string> routes = {"ours:sort_text", "disk:sort_text", "typed:sort_text", "top:sort_text",
                                     "first:sort_text", "busy:sort_text", "ours:sort_num",  "disk:sort_num",
                                     "typed:sort_num",  "top:sort_num",   "first:sort_num", "ours:filter",
                                     "disk:filter",     "typed:filter",   "ours:sort_text_del",
                                     "ours:sort_text_edit", "plain:none", "plain_raw:none", "plain:edits"};
  // ROUTES=a,b,... runs only those, in that order.
  if (const char* only = std::getenv("ROUTES")) {
    routes.clear();
    const std::string list = only;
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      if (comma > at) routes.push_back(list.substr(at, comma - at));
      at = comma + 1;
    }
  }
  std::filesystem::remove(g_dir / "results.txt");
  for (int round = 0; round <= rounds; ++round) {
    std::printf("round %d%s\n", round, round == 0 ? " (warm-up, left out)" : "");
    for (const auto& route : routes) in_child([&] { run(route); });
    if (round == 0) std::filesystem::remove(g_dir / "results.txt");
    // Neither side always runs first, on a cache the other one warmed.
    std::reverse(routes.begin(), routes.end());
  }
  summary();
  if (!keep) std::filesystem::remove_all(g_dir);
  return 0;
}
