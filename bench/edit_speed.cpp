// Changing cells of a large sorted, filtered view through the command bodies, each until the view is ready and
// its first page read, against the engine's own statement for the same change over a copy of the built table,
// alternating in one run:
//  1. a one-cell edit against UPDATE ... WHERE __rid = ... of the same cell;
//  2. undo and redo of that edit (a jump to the parent step and back);
//  3. a paste of 1,000 cells, a fill down of one column and a clean of one column against CREATE TABLE ... AS
//     SELECT of the built table with the change applied;
//  4. an edit of the sorted column itself, against the sort's own build.
//   cmake --build build-rel --target bench_edit_speed && build-rel/bench/bench_edit_speed [ROWS=10000000] [ROUNDS=5]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "support.hpp"
#include "commands/fetch.hpp"
#include "commands/threads.hpp"
#include "commands/view.hpp"
#include "engine/database.hpp"
#include "engine/transform_sql.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"

using namespace zarnu;
using bench::Clock;
using bench::median;
using bench::ms_since;
using state::Op;

namespace {

constexpr int COLUMNS = 20;
constexpr std::uint64_t PAGE = 256;

using bench::die;
[[noreturn]] void die(const Failure& why) { die(why.text); }
[[noreturn]] void die(const char* why) { die(std::string(why)); }

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Bench {
  commands::AppState st{bench::env()};
  std::uint64_t rows = 0;
  std::vector<std::string> cols;
  engine::Connection* ref = nullptr;

  commands::Tab& tab() { return st.tabs.cur(); }

  // Polls until the current view is ready, then reads its first page.
  void until_first_page() {
    for (;;) {
      {
        std::lock_guard lock(st.mutex);
        auto state = commands::kick_view(tab(), st.cancels);
        if (!state) die(state.error());
        if (state->text == "ready") break;
        if (state->text.starts_with("failed")) die(state->text);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    auto page = commands::fetch_rows(0, PAGE, st);
    if (!page) die(page.error());
    if (page->rows.empty()) die("empty first page");
  }

  double step(const Op& op) {
    const auto t = Clock::now();
    if (auto id = commands::apply_op(op, st); !id) die(id.error());
    until_first_page();
    return ms_since(t);
  }

  double jump(std::uint32_t id) {
    const auto t = Clock::now();
    if (auto done = commands::jump(id, st); !done) die(done.error());
    until_first_page();
    return ms_since(t);
  }

  double engine(const std::string& sql) {
    const auto t = Clock::now();
    if (auto ok = ref->exec(sql); !ok) die(ok.error());
    return ms_since(t);
  }

  std::string built_table() {
    std::lock_guard lock(tab().mat->mutex);
    return std::get<commands::ViewBuild::Ready>(tab().mat->value.state).table;
  }

  std::uint64_t view_rows() {
    std::lock_guard lock(tab().mat->mutex);
    return std::get<commands::ViewBuild::Ready>(tab().mat->value.state).rows;
  }

  // The row id at a position of the current view, wrapped to the view's rows.
  state::RowId rid_at(std::uint64_t at) {
    const std::uint64_t shown = view_rows();
    if (shown == 0) die("empty view");
    auto page = commands::fetch_rows(at % shown, 1, st);
    if (!page || page->rows.empty()) die("no row");
    return page->rows[0].rid;
  }
};

// Our route and the engine's in turn, the first of the pair changing every round.
void alternate(int round, const std::function<void()>& ours, const std::function<void()>& theirs) {
  if (round % 2 == 0) {
    ours();
    theirs();
  } else {
    theirs();
    ours();
  }
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& ref, const char* ref_name) {
  std::printf("%s: median %.1f ms (%zu runs); %s median %.1f ms; ratio %.2fx\n", what, median(ours), ours.size(),
              ref_name, median(ref), median(ours) / std::max(median(ref), 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-edit-speed";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
  std::printf("load before: %s\n", load().c_str());

  auto con = engine::open_db(bench::env(), *bench::env().session() / "zarnu-bench-edit-speed.duckdb");
  if (!con) die(con.error());
  // Text to sort by, a column a tenth of the rows match, and plain text columns.
  std::string items = "i::BIGINT AS __rid, 'name ' || (hash(i) % 1000003)::VARCHAR AS c0, (i % 10)::VARCHAR AS c1";
  for (int c = 2; c < COLUMNS; ++c)
    items += ", ' v' || ((i * " + std::to_string(c * 13 + 1) + ") % 100000)::VARCHAR || ' ' AS c" + std::to_string(c);
  if (auto ok = con->exec("CREATE TABLE t AS SELECT " + items + " FROM range(" + std::to_string(rows) +
                          ") r(i); CREATE VIEW data AS SELECT * FROM t;");
      !ok)
    die(ok.error());

  Bench b;
  for (int c = 0; c < COLUMNS; ++c) b.cols.push_back("c" + std::to_string(c));
  commands::Tab& tab = b.tab();
  tab.conn = std::move(*con);
  tab.headers = b.cols;
  tab.source = root / "rows.csv";
  tab.db_path = *bench::env().session() / "zarnu-bench-edit-speed.duckdb";
  tab.load->value.state = commands::Ingest::Done{b.cols, rows};
  auto reference = tab.conn->share();
  if (!reference) die(reference.error());
  b.ref = &*reference;

  const double filter_ms = b.step(Op::Filter{"c1", "equals", "3"});
  const double sort_ms = b.step(Op::Sort{"c0", false});
  std::printf("%llu rows, %d columns: filter to a tenth %.0f ms, then sort by text %.0f ms (full builds)\n",
              static_cast<unsigned long long>(rows), COLUMNS, filter_ms, sort_ms);
  // The engine's statements run on a copy of the built table, made once.
  if (auto ok = b.ref->exec("CREATE TABLE ref_copy AS SELECT * FROM " + engine::quote_ident(b.built_table())); !ok)
    die(ok.error());

  // 1 and 2: an edit, its undo and its redo.
  std::vector<double> edit, update, undo, redo;
  for (int r = 0; r < rounds; ++r) {
    const state::RowId rid = b.rid_at(1000 + static_cast<std::uint64_t>(r) * 37);
    const std::string value = "edited " + std::to_string(r);
    auto ours = [&] { edit.push_back(b.step(Op::Edit{rid, "c7", value})); };
    auto theirs = [&] {
      update.push_back(
          b.engine("UPDATE ref_copy SET c7 = '" + value + "' WHERE __rid = " + std::to_string(rid)));
    };
    alternate(r, ours, theirs);
    const std::uint32_t child = tab.timeline.current;
    const std::uint32_t parent = *tab.timeline.nodes[child].parent;
    undo.push_back(b.jump(parent));
    redo.push_back(b.jump(child));
  }
  report("one-cell edit until first page", edit, update, "UPDATE of the cell in a copy");
  std::printf("undo until first page: median %.1f ms, worst %.1f ms; redo: median %.1f ms, worst %.1f ms\n",
              median(undo), *std::max_element(undo.begin(), undo.end()), median(redo),
              *std::max_element(redo.begin(), redo.end()));

  // 3. Changes of many cells, each against the built table copied with the change applied.
  auto copy_with = [&](const std::string& column, const std::string& expr) {
    std::string list = "__pos, __rid";
    for (const std::string& c : b.cols)
      list += c == column ? ", CAST(" + expr + " AS VARCHAR) AS " + c : ", " + engine::quote_ident(c);
    return "CREATE OR REPLACE TABLE ref_out AS SELECT " + list + " FROM ref_copy";
  };
  std::vector<double> paste, paste_ref, fill, fill_ref, clean, clean_ref;
  for (int r = 0; r < rounds; ++r) {
    Op::Paste p;
    std::string ids;
    for (std::uint64_t i = 0; i < 1000; ++i) {
      const state::RowId rid = b.rid_at(i * 97 + static_cast<std::uint64_t>(r));
      p.cells.emplace_back(rid, "c8", "pasted " + std::to_string(r));
      ids += (ids.empty() ? "" : ", ") + std::to_string(rid);
    }
    const std::string paste_expr =
        "CASE WHEN __rid IN (SELECT unnest([" + ids + "])) THEN 'pasted " + std::to_string(r) + "' ELSE c8 END";
    const Op filled = Op::FillDown{"c9", {{0, rows - 1, 0}}, rows, "f" + std::to_string(r), "copy"};
    const Op cleaned = Op::Clean{"c1" + std::to_string(r % 8 + 2), r % 2 ? "upper" : "trim"};
    const std::string clean_col = "c1" + std::to_string(r % 8 + 2);
    const std::vector<std::pair<std::function<void()>, std::function<void()>>> pairs = {
        {[&] { paste.push_back(b.step(p)); }, [&] { paste_ref.push_back(b.engine(copy_with("c8", paste_expr))); }},
        {[&] { fill.push_back(b.step(filled)); },
         [&] { fill_ref.push_back(b.engine(copy_with("c9", view::fill_expr("c9", filled)))); }},
        {[&] { clean.push_back(b.step(cleaned)); },
         [&] {
           clean_ref.push_back(b.engine(copy_with(
               clean_col, engine::clean_sql(engine::quote_ident(clean_col), r % 2 ? "upper" : "trim"))));
         }},
    };
    for (const auto& [ours, theirs] : pairs) alternate(r, ours, theirs);
  }
  report("paste of 1,000 cells until first page", paste, paste_ref, "CREATE TABLE AS with the cells");
  report("fill down of one column until first page", fill, fill_ref, "CREATE TABLE AS with the fill");
  report("clean of one column until first page", clean, clean_ref, "CREATE TABLE AS with the clean");

  // 4. An edit of the sorted column is a full build, against a full build of the same view from the row store.
  std::vector<double> sorted_edit, full_build;
  for (int r = 0; r < std::min(rounds, 3); ++r) {
    const Op edit = Op::Edit{b.rid_at(5), "c0", "aaa " + std::to_string(r)};
    bool edited = false;
    auto ours = [&] {
      sorted_edit.push_back(b.step(edit));
      edited = true;
    };
    auto theirs = [&] {
      state::View after = tab.timeline.view();
      if (!edited) state::replay(after, edit);
      const auto t = Clock::now();
      if (auto built = view::materialize(*b.ref, b.cols, after, "__view_bench_full"); !built) die(built.error());
      full_build.push_back(ms_since(t));
      commands::drop_built(*b.ref, "__view_bench_full");
    };
    alternate(r, ours, theirs);
  }
  report("edit of the sorted column until first page", sorted_edit, full_build, "a full build of the same view");
  std::printf("load after: %s\n", load().c_str());
  while (commands::background_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::filesystem::remove_all(root);
  std::_Exit(0);
}
