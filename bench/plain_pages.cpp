// Where a plain page's time goes: 256 rows at 200 random row ids (the first and last page among them) of a
// generated 10M-row, 20-column row store with row groups as the load sizes them.
//   MODE=all (default): EXPLAIN ANALYZE of one page, then pages through `data` as the load defines it
//     (file_row_number), over the plain and the sealed store, and the row ids alone;
//   MODE=table: pages through `data` and view::fetch over the store, then engine::keep_rows_table, then the same
//     over the table, then the store again; ENC=1 runs it in an encrypted working database over the sealed store;
//   MODE=rid GROUP=N: a store with a stored row-id column and N rows a group, with and without the metadata cache;
//   MODE=fetchplan: EXPLAIN ANALYZE of one view::fetch page over the table;
//   MODE=stages [DB=stages.db KEEP=1 ROUNDS=N PLAN=1]: each page's SQL writing, prepare, execution and read
//     timed apart, for the plain read, the carried view and each of its steps alone, and the carried view
//     prepared once with the window as parameters.
//   cmake --build build-rel --target bench_plain_pages && build-rel/bench/bench_plain_pages [ROWS=10000000]
// DIR=FOLDER keeps the stores (default /tmp/zarnu-probe) for the next run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "engine/row_table.hpp"
#include "state/view.hpp"
#include "vault/data_dir.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ms_since;

constexpr int COLUMNS = 20;
constexpr std::uint64_t PAGE = 256;
constexpr int PAGES = 200;

using bench::die;


void exec(engine::Connection& con, const std::string& sql) {
  if (auto ok = con.exec(sql); !ok) die(ok.error() + "\n" + sql);
}

std::vector<std::uint64_t> starts(std::uint64_t rows) {
  std::vector<std::uint64_t> out = {0, rows > PAGE ? rows - PAGE : 0};
  std::mt19937_64 rng(11);
  while (out.size() < PAGES) out.push_back(rows > PAGE ? rng() % (rows - PAGE) : 0);
  return out;
}

void pages(engine::Connection& con, const std::string& label, const std::string& relation, std::uint64_t rows) {
  std::vector<double> ms;
  for (std::uint64_t at : starts(rows)) {
    const auto t = Clock::now();
    auto page = con.query("SELECT * FROM " + relation + " WHERE __rid >= " + std::to_string(at) + " AND __rid < " +
                          std::to_string(at + PAGE) + " ORDER BY __rid");
    if (!page) die(page.error());
    if (page->cells.size() != PAGE) die(label + ": short page");
    ms.push_back(ms_since(t));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s median %7.2f ms  p90 %7.2f  worst %7.2f\n", label.c_str(), ms[ms.size() / 2],
              ms[ms.size() * 9 / 10], ms.back());
}

// view::fetch of a view that needs no building but carries a computed column, a money reading, a title-case
// clean and a hash mask, as the grid asks it.
void ours(engine::Connection& con, const std::string& label, std::uint64_t rows, bool bare = false) {
  using state::Op;
  std::vector<std::string> cols;
  for (int i = 0; i < COLUMNS; ++i) cols.push_back("c" + std::to_string(i));
  state::View view;
  if (!bare)
    for (const Op& op : std::vector<Op>{Op::AddColumn{"calc", "c1 || '-' || c6", std::nullopt},
                                        Op::Clean{"c2", "currency"}, Op::Clean{"c3", "title"}, Op::Mask{"c4", "hash"}})
      state::replay(view, op);
  std::vector<double> ms;
  for (std::uint64_t at : starts(rows)) {
    const auto t = Clock::now();
    auto page = view::fetch(con, cols, view, at, PAGE);
    if (!page) die(page.error().text);
    if (page->size() != PAGE) die(label + ": short page");
    ms.push_back(ms_since(t));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s median %7.2f ms  p90 %7.2f  worst %7.2f\n", label.c_str(), ms[ms.size() / 2],
              ms[ms.size() * 9 / 10], ms.back());
}

void explain(engine::Connection& con, const std::string& relation, std::uint64_t at) {
  auto plan = con.query("EXPLAIN ANALYZE SELECT * FROM " + relation + " WHERE __rid >= " + std::to_string(at) +
                        " AND __rid < " + std::to_string(at + PAGE) + " ORDER BY __rid");
  if (!plan) die(plan.error());
  for (const auto& row : plan->cells)
    for (const auto& cell : row)
      if (cell) std::printf("%s\n", cell->c_str());
}

// A page's SQL for the view, as view::fetch writes it.
std::string page_sql(const std::vector<std::string>& cols, const state::View& view, std::uint64_t at) {
  view::BaseOptions window;
  window.window = view::RowWindow{at, at + PAGE};
  auto base = view::base_sql_with(cols, view, {}, window);
  if (!base) die(base.error());
  return "SELECT __rid, " + view::select_list(cols, view) + " FROM (" + *base +
         ") t WHERE __rid >= " + std::to_string(at) + " AND __rid < " + std::to_string(at + PAGE) + " ORDER BY __rid";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The page's title-case call written out as the regular-expression form the engine function replaced.
std::string regexp_title(const std::string& sql) {
  const std::string call = "zarnu_title_case(lower(";
  const std::size_t at = sql.find(call);
  if (at == std::string::npos) die("no title case in:\n" + sql);
  const std::size_t end = sql.find("))", at);
  const std::string x = sql.substr(at + call.size(), end - at - call.size());
  const std::string form = "list_aggregate(list_transform(regexp_extract_all(lower(" + x +
                           "), '[^ \\-''’/\\.\n]+|[ \\-''’/\\.\n]|^$'), w -> concat(upper(left(w, 1)), substr(w, 2))), "
                           "'string_agg', '')";
  return sql.substr(0, at) + form + sql.substr(end + 2);
}

// The page's money-reading call written out as the three regular expressions the engine function replaced.
std::string regexp_money(const std::string& sql) {
  const std::string call = "zarnu_money_text(";
  const std::size_t at = sql.find(call);
  if (at == std::string::npos) die("no money reading in:\n" + sql);
  const std::size_t end = sql.find(')', at);
  const std::string x = sql.substr(at + call.size(), end - at - call.size());
  const std::string bare = "regexp_replace(" + x + R"(, '[$€£¥₹\s]', '', 'g'))";
  const std::string plain = "replace(" + bare + R"(, ',', CASE WHEN regexp_matches()" + bare +
                            R"(, '^\(?-?[0-9]{1,3}(,[0-9]{3})+(\.[0-9]+)?\)?$') THEN '' ELSE ',' END))";
  return sql.substr(0, at) + "regexp_replace(" + plain + R"(, '^\((.*)\)$', '-\1'))" + sql.substr(end + 1);
}

struct Stages {
  std::vector<double> build, prepare, execute, read, total;
};

using zarnu::bench::median;
double worst(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

// Each page prepared, executed and read apart through the C API; `sql` gives the page's SQL for a start.
template <class F>
void stages(engine::Connection& con, const std::string& label, std::uint64_t rows, F sql) {
  Stages s;
  for (std::uint64_t at : starts(rows)) {
    const auto t0 = Clock::now();
    const std::string text = sql(at);
    const auto t1 = Clock::now();
    duckdb_prepared_statement ps = nullptr;
    if (duckdb_prepare(con.raw(), text.c_str(), &ps) != DuckDBSuccess) die(duckdb_prepare_error(ps) + ("\n" + text));
    const auto t2 = Clock::now();
    duckdb_result result;
    if (duckdb_execute_prepared(ps, &result) != DuckDBSuccess) die(duckdb_result_error(&result));
    const auto t3 = Clock::now();
    idx_t n = 0;
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
      n += duckdb_data_chunk_get_size(chunk);
      duckdb_destroy_data_chunk(&chunk);
    }
    const auto t4 = Clock::now();
    duckdb_destroy_result(&result);
    duckdb_destroy_prepare(&ps);
    if (n != PAGE) die(label + ": short page");
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    s.build.push_back(ms(t0, t1));
    s.prepare.push_back(ms(t1, t2));
    s.execute.push_back(ms(t2, t3));
    s.read.push_back(ms(t3, t4));
    s.total.push_back(ms(t0, t4));
  }
  std::printf("%-34s sql %5.2f  prepare %6.2f  execute %6.2f  read %5.2f  | median %6.2f  worst %6.2f ms\n",
              label.c_str(), median(s.build), median(s.prepare), median(s.execute), median(s.read), median(s.total),
              worst(s.total));
}

// One statement prepared once, executed for every page with the window as its two parameters.
void prepared_once(engine::Connection& con, const std::string& label, std::uint64_t rows, const std::string& sql) {
  duckdb_prepared_statement ps = nullptr;
  if (duckdb_prepare(con.raw(), sql.c_str(), &ps) != DuckDBSuccess) die(duckdb_prepare_error(ps) + ("\n" + sql));
  std::vector<double> ms;
  for (std::uint64_t at : starts(rows)) {
    const auto t = Clock::now();
    duckdb_bind_int64(ps, 1, static_cast<std::int64_t>(at));
    duckdb_bind_int64(ps, 2, static_cast<std::int64_t>(at + PAGE));
    duckdb_result result;
    if (duckdb_execute_prepared(ps, &result) != DuckDBSuccess) die(duckdb_result_error(&result));
    idx_t n = 0;
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
      n += duckdb_data_chunk_get_size(chunk);
      duckdb_destroy_data_chunk(&chunk);
    }
    duckdb_destroy_result(&result);
    if (n != PAGE) die(label + ": short page");
    ms.push_back(ms_since(t));
  }
  duckdb_destroy_prepare(&ps);
  std::printf("%-34s median %6.2f  worst %6.2f ms\n", label.c_str(), median(ms), worst(ms));
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const std::filesystem::path dir = std::getenv("DIR") ? std::getenv("DIR") : "/tmp/zarnu-probe";
  std::filesystem::create_directories(dir);
  set_data_dir(dir);
  {
    std::ofstream key(dir / "token.key");
    key << "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  }
  // ENC=1: the working database encrypted as working copies are, the pages read from the sealed store.
  const bool sealed_run = std::getenv("ENC") != nullptr;
  Env env = bench::env();
  env.data_dir = dir;
  if (sealed_run) env.encrypt = [] { return true; };
  // DB=NAME KEEP=1: a working database of that name kept between runs, with its table (MODE=stages).
  const std::string db = std::getenv("DB") ? std::getenv("DB") : "work.db";
  if (!std::getenv("KEEP")) {
    std::filesystem::remove(dir / db);
    std::filesystem::remove(dir / (db + ".wal"));
  }
  auto opened = engine::open_db(env, dir / db);
  if (!opened) die(opened.error());
  engine::Connection con = std::move(*opened);
  exec(con, "SET threads = 6");
  exec(con, "PRAGMA add_parquet_key('k', 'MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIzNDU2Nzg5MDE=')");
  std::string items;
  items += "'name ' || (hash(i) % 1000003)::VARCHAR AS c0";
  items += ", ((hash(i * 3) % 10000000) / 100.0)::VARCHAR AS c1";
  items += ", '$' || ((hash(i * 5) % 100000))::VARCHAR || '.50' AS c2";
  items += ", 'alpha beta ' || (i % 977)::VARCHAR AS c3";
  items += ", 'user' || (hash(i * 7) % 200000)::VARCHAR || '@mail.test' AS c4";
  items += ", lpad((i % 20)::VARCHAR, 2, '0') || 'z' AS c5";
  for (int c = 6; c < COLUMNS; ++c)
    items += ", 'v' || ((i * " + std::to_string(c * 13 + 1) + ") % 100000)::VARCHAR AS c" + std::to_string(c);
  const std::string group = std::to_string(std::clamp<std::uint64_t>(2'000'000 / COLUMNS, 20'000, 122'880));
  const std::string plain = (dir / "work.rows.parquet").string(), sealed = (dir / "sealed.parquet").string();
  const std::string source = "SELECT " + items + " FROM range(" + std::to_string(rows) + ") r(i)";
  if (!std::filesystem::exists(plain)) {
    const auto t = Clock::now();
    exec(con, "COPY (" + source + ") TO '" + plain + "' (FORMAT parquet, ROW_GROUP_SIZE " + group + ")");
    std::printf("plain store written in %.1f s\n", ms_since(t) / 1000);
  }
  if (!std::filesystem::exists(sealed)) {
    const auto t = Clock::now();
    exec(con, "COPY (" + source + ") TO '" + sealed + "' (FORMAT parquet, ROW_GROUP_SIZE " + group +
                  ", ENCRYPTION_CONFIG {footer_key: 'k'})");
    std::printf("sealed store written in %.1f s\n", ms_since(t) / 1000);
  }
  const std::string cast = "COLUMNS(* EXCLUDE (file_row_number))::VARCHAR";
  exec(con, "CREATE OR REPLACE VIEW data_plain AS SELECT file_row_number AS __rid, " + cast + " FROM read_parquet('" +
                plain + "', file_row_number=true)");
  exec(con, "CREATE OR REPLACE VIEW data_sealed AS SELECT file_row_number AS __rid, " + cast + " FROM read_parquet('" +
                sealed + "', file_row_number=true, encryption_config={footer_key:'k'})");
  const std::string mode = std::getenv("MODE") ? std::getenv("MODE") : "all";
  if (mode == "explain" || mode == "all") {
    explain(con, "data_plain", rows / 2);
    explain(con, "data_sealed", rows / 2);
  }
  if (mode == "table") {
    exec(con, "CREATE OR REPLACE VIEW data AS SELECT file_row_number AS __rid, " + cast + " FROM read_parquet('" +
                  (sealed_run ? sealed + "', file_row_number=true, encryption_config={footer_key:'k'})"
                              : plain + "', file_row_number=true)"));
    pages(con, "data (row store)", "data", rows);
    ours(con, "fetch (row store)", rows);
    ours(con, "fetch, no steps (row store)", rows, true);
    const auto t = Clock::now();
    auto kept = engine::keep_rows_table(con);
    if (!kept || !*kept) die(kept ? "not copied" : kept.error().text);
    std::printf("copied into the table in %.1f s\n", ms_since(t) / 1000);
    exec(con, "CHECKPOINT");
    auto size = con.query(
        "SELECT used_blocks * block_size / 1048576 FROM pragma_database_size() WHERE database_name = "
        "current_database()");
    if (size && size->scalar())
      std::printf("working database %s MB, row store %ju MB\n", size->scalar()->c_str(),
                  std::filesystem::file_size(sealed_run ? sealed : plain) >> 20);
    explain(con, "data", rows / 2);
    pages(con, "data (table)", "data", rows);
    ours(con, "fetch (table)", rows);
    ours(con, "fetch, no steps (table)", rows, true);
    pages(con, "data (row store) again", sealed_run ? "data_sealed" : "data_plain", rows);
    exec(con, "DROP TABLE __rows; CHECKPOINT");
    return 0;
  }

  if (mode == "stages") {
    // Where the time of one page goes: writing the SQL, the engine's prepare (parse, bind, plan), its execution
    // and reading the chunks out; for the carried view, each of its steps alone, and the view prepared once.
    auto has = con.query("SELECT count(*) FROM duckdb_tables() WHERE table_name = '__rows'");
    if (!has || !has->scalar()) die("no table list");
    if (*has->scalar() == "0") {
      const auto t = Clock::now();
      exec(con, std::string("CREATE TABLE __rows AS SELECT * FROM ") + (sealed_run ? "data_sealed" : "data_plain"));
      exec(con, "CHECKPOINT");
      std::printf("copied into the table in %.1f s\n", ms_since(t) / 1000);
    }
    exec(con, "CREATE OR REPLACE VIEW data AS SELECT * FROM __rows");
    using state::Op;
    std::vector<std::string> cols;
    for (int i = 0; i < COLUMNS; ++i) cols.push_back("c" + std::to_string(i));
    const std::vector<Op> carried = {Op::AddColumn{"calc", "c1 || '-' || c6", std::nullopt},
                                     Op::Clean{"c2", "currency"}, Op::Clean{"c3", "title"}, Op::Mask{"c4", "hash"}};
    state::View all, none;
    for (const Op& op : carried) state::replay(all, op);
    const int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 1;
    for (int round = 0; round < rounds; ++round) {
      stages(con, "data", rows, [&](std::uint64_t at) {
        return "SELECT * FROM data WHERE __rid >= " + std::to_string(at) + " AND __rid < " + std::to_string(at + PAGE) +
               " ORDER BY __rid";
      });
      stages(con, "no steps", rows, [&](std::uint64_t at) { return page_sql(cols, none, at); });
      stages(con, "carried view", rows, [&](std::uint64_t at) { return page_sql(cols, all, at); });
      const char* names[] = {"computed column alone", "money reading alone", "title case alone", "hash mask alone"};
      for (std::size_t i = 0; i < carried.size(); ++i) {
        state::View one;
        state::replay(one, carried[i]);
        stages(con, names[i], rows, [&](std::uint64_t at) { return page_sql(cols, one, at); });
      }
      // The title case and the money reading as the regular expressions they replaced, in the same run.
      state::View title;
      state::replay(title, carried[2]);
      stages(con, "title case alone, regexp form", rows,
             [&](std::uint64_t at) { return regexp_title(page_sql(cols, title, at)); });
      state::View money;
      state::replay(money, carried[1]);
      stages(con, "money reading alone, regexp form", rows,
             [&](std::uint64_t at) { return regexp_money(page_sql(cols, money, at)); });
      stages(con, "carried view, regexp forms", rows,
             [&](std::uint64_t at) { return regexp_money(regexp_title(page_sql(cols, all, at))); });
      const std::uint64_t mid = rows / 2;
      const std::string param =
          replaced(replaced(page_sql(cols, all, mid), std::to_string(mid + PAGE), "$2"), std::to_string(mid), "$1");
      prepared_once(con, "carried view prepared once", rows, param);
      pages(con, "data (table)", "data", rows);
      ours(con, "view::fetch, carried view", rows);
      ours(con, "view::fetch, no steps", rows, true);
      if (round == 0) {
        duckdb_prepared_statement ps = nullptr;
        const std::string ex = "EXPLAIN ANALYZE " + param;
        if (duckdb_prepare(con.raw(), ex.c_str(), &ps) != DuckDBSuccess) die(duckdb_prepare_error(ps));
        duckdb_bind_int64(ps, 1, static_cast<std::int64_t>(mid));
        duckdb_bind_int64(ps, 2, static_cast<std::int64_t>(mid + PAGE));
        duckdb_result result;
        if (duckdb_execute_prepared(ps, &result) != DuckDBSuccess) die(duckdb_result_error(&result));
        if (std::getenv("PLAN")) std::printf("%s\n", duckdb_value_varchar(&result, 1, 0));
        duckdb_destroy_result(&result);
        duckdb_destroy_prepare(&ps);
      }
    }
    return 0;
  }
  if (mode == "fetchplan") {
    // The plan of one page of the carried view, over whatever `data` reads now (a table left by KEEP=1).
    using state::Op;
    std::vector<std::string> cols;
    for (int i = 0; i < COLUMNS; ++i) cols.push_back("c" + std::to_string(i));
    state::View view;
    for (const Op& op : std::vector<Op>{Op::AddColumn{"calc", "c1 || '-' || c6", std::nullopt},
                                        Op::Clean{"c2", "currency"}, Op::Clean{"c3", "title"}, Op::Mask{"c4", "hash"}})
      state::replay(view, op);
    const std::uint64_t at = rows / 2;
    view::BaseOptions window;
    window.window = view::RowWindow{at, at + PAGE};
    auto base = view::base_sql_with(cols, view, {}, window);
    if (!base) die(base.error());
    const std::string sql = "SELECT __rid, " + view::select_list(cols, view) + " FROM (" + *base +
                            ") t WHERE __rid >= " + std::to_string(at) + " AND __rid < " + std::to_string(at + PAGE) +
                            " ORDER BY __rid";
    std::printf("%s\n", sql.c_str());
    exec(con, "CREATE OR REPLACE VIEW data AS SELECT file_row_number AS __rid, " + cast + " FROM read_parquet('" +
                  plain + "', file_row_number=true)");
    if (auto kept = engine::keep_rows_table(con); !kept) die(kept.error().text);
    auto plan = con.query("EXPLAIN ANALYZE " + sql);
    if (!plan) die(plan.error());
    for (const auto& row : plan->cells)
      for (const auto& cell : row)
        if (cell) std::printf("%s\n", cell->c_str());
    return 0;
  }
  if (mode == "rid") {
    const std::string g = std::getenv("GROUP") ? std::getenv("GROUP") : "10000";
    const std::string ridded = (dir / ("rid" + g + ".parquet")).string();
    const auto t = Clock::now();
    exec(con, "COPY (SELECT i AS __rid, " + items + " FROM range(" + std::to_string(rows) + ") r(i)) TO '" + ridded +
                  "' (FORMAT parquet, ROW_GROUP_SIZE " + g + ")");
    std::printf("rid store (%s a group) written in %.1f s\n", g.c_str(), ms_since(t) / 1000);
    const std::string rel = "(SELECT __rid, COLUMNS(* EXCLUDE (__rid))::VARCHAR FROM read_parquet('" + ridded + "'))";
    pages(con, "rid column", rel, rows);
    exec(con, "SET parquet_metadata_cache = true");
    pages(con, "rid column, metadata cache", rel, rows);
    pages(con, "data (plain), metadata cache", "data_plain", rows);
    std::filesystem::remove(ridded);
    return 0;
  }
  pages(con, "data (plain store)", "data_plain", rows);
  pages(con, "data (sealed store)", "data_sealed", rows);
  pages(con, "count only (plain)",
        "(SELECT file_row_number AS __rid FROM read_parquet('" + plain + "', file_row_number=true))", rows);
  pages(con, "count only (sealed)",
        "(SELECT file_row_number AS __rid FROM read_parquet('" + sealed +
            "', file_row_number=true, encryption_config={footer_key:'k'}))",
        rows);
  return 0;
}
