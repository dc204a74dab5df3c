// Times the workbook export of a view against a minimal loop in the same run: the loop reads the same rows from
// the same streamed query and writes them with the same library in constant-memory mode as plain strings and
// numbers, with no kinds, formats or fills. The view holds text, numbers, money and dates, one colour rule and
// 10,000 painted cells. Every run is a child process of its own, so its peak memory is its own; the two
// alternate. Then, once each: the export of ten sheets' worth of rows, and LibreOffice headless converting the
// same rows from CSV to XLSX, as a reference for what a user would otherwise do.
// Usage: bench_xlsx_export [rows=1048575] [rounds=2] [big rows=10485750, 0 to skip] [libreoffice=1]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support.hpp"
#include "engine/database.hpp"
#include "exports/xlsx_export.hpp"
#include "view/snapshot.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> COLS = {"id",     "region", "code", "note",  "qty", "ratio",
                                       "amount", "price",  "day",  "stamp", "due", "flag"};
// The columns the minimal loop writes as numbers.
const std::vector<bool> NUMERIC = {true, false, false, false, true, true, false, false, false, false, false, false};

void die(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

void make_table(const fs::path& db, std::uint64_t rows) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const std::string sql =
      "CREATE OR REPLACE TABLE t AS SELECT i::BIGINT AS __rid, i::VARCHAR AS id, "
      "(['north','south','east','west','centre'])[i % 5 + 1] AS region, 'C-' || md5(i::VARCHAR)[1:10] AS code, "
      "CASE WHEN i % 11 = 0 THEN NULL ELSE 'note ' || (i % 977) END AS note, (i % 1000)::VARCHAR AS qty, "
      "round((i % 10007) / 7.0, 3)::VARCHAR AS ratio, '$' || format('{:,}', (i % 100000)) || '.50' AS amount, "
      "'(' || (i % 5000) || '.25)' AS price, strftime(DATE '2020-01-01' + (i % 3000)::INTEGER, '%Y-%m-%d') AS day, "
      "strftime(TIMESTAMP '2020-01-01' + to_seconds(i * 37), '%Y-%m-%d %H:%M:%S') AS stamp, "
      "strftime(DATE '2021-01-01' + (i % 2000)::INTEGER, '%Y-%m-%d') AS due, "
      "CASE WHEN i % 2 = 0 THEN 'yes' ELSE 'no' END AS flag FROM range(" +
      std::to_string(rows) + ") r(i); CREATE OR REPLACE VIEW data AS SELECT * FROM t; CHECKPOINT;";
  if (auto ok = con->exec(sql); !ok) die(ok.error());
}

state::View bench_view(std::uint64_t rows) {
  state::View view;
  view.marks.push_back({"region", "eq", "north", "green", false});
  std::mt19937_64 random(42);
  for (int i = 0; i < 10000; ++i)
    view.paints[{static_cast<state::RowId>(random() % rows), COLS[random() % COLS.size()]}] = "yellow";
  return view;
}

struct Run {
  double seconds = 0;
  double peak_mb = 0;
  std::uint64_t bytes = 0;
};

// Runs body in a child process; its time, peak memory and the size of the file it wrote.
Run in_child(const std::function<void()>& body, const fs::path& out) {
  fs::remove(out);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::_Exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a run failed");
  run.peak_mb = usage.ru_maxrss / 1024.0;
  std::error_code ec;
  run.bytes = fs::file_size(out, ec);
  return run;
}

// Where a run's time goes: the time of its 50,000th row (what comes before the rows, and the first of them), of
// its last whole 50,000 rows, and of its end (the rest of the rows, then packing).
class Phases {
 public:
  explicit Phases(const char* name) : name_(name) {}
  void row(std::uint64_t rows) {
    if (rows % 50000 != 0) return;
    const double now = since_start();
    if (rows == 50000) first_ = now;
    last_ = now;
    last_rows_ = rows;
  }
  ~Phases() {
    std::printf("  %s: 50,000th row at %.1f s, %llu rows at %.1f s, done at %.1f s\n", name_, first_,
                static_cast<unsigned long long>(last_rows_), last_, since_start());
  }
  Phases(const Phases&) = delete;
  Phases& operator=(const Phases&) = delete;

 private:
  double since_start() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  const char* name_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double first_ = 0, last_ = 0;
  std::uint64_t last_rows_ = 0;
};

void export_view(const fs::path& db, const state::View& view, const fs::path& out) {
  Phases phases("export");
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  std::atomic<bool> cancel{false};
  auto written = exports::export_xlsx_verified(
      *con, COLS, view, out, [&](std::uint64_t rows) { phases.row(rows); }, cancel);
  if (!written) die(written.error().text);
}

void minimal_loop(const fs::path& db, const state::View& view, const fs::path& out, const fs::path& scratch) {
  Phases phases("minimal loop");
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  auto sql = view::export_sql(COLS, view);
  if (!sql) die(sql.error());
  auto stream = con->stream(*sql);
  if (!stream) die(stream.error().text);
  const std::string tmpdir = scratch.string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(tmpdir.c_str());
  options.use_zip64 = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(out.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Data");
  for (std::size_t c = 0; c < COLS.size(); ++c) worksheet_write_string(sheet, 0, c, COLS[c].c_str(), nullptr);
  lxw_row_t row = 1;
  std::string text;
  while (true) {
    auto rows = stream->next();
    if (!rows) die(rows.error().text);
    if (*rows == 0) break;
    for (std::size_t r = 0; r < *rows; phases.row(row), ++r, ++row)
      for (std::size_t c = 0; c < COLS.size(); ++c) {
        const auto cell = stream->cell(r, c);
        if (!cell || cell->empty()) continue;
        text.assign(*cell);
        if (NUMERIC[c])
          worksheet_write_number(sheet, row, c, std::strtod(text.c_str(), nullptr), nullptr);
        else
          worksheet_write_string(sheet, row, c, text.c_str(), nullptr);
      }
  }
  if (workbook_close(workbook) != LXW_NO_ERROR) die("the minimal loop could not save its workbook");
}

double mean(const std::vector<Run>& runs, double Run::*field) {
  double sum = 0;
  for (const auto& run : runs) sum += run.*field;
  return runs.empty() ? 0 : sum / runs.size();
}

std::string load() {
  char buffer[256] = {};
  FILE* pipe = ::popen("uptime", "r");
  if (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
  }
  if (pipe) ::pclose(pipe);
  std::string text = buffer;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Each figure shows as soon as it is measured, also when stdout is a file and a long run is cut short.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1048575;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::uint64_t big = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10485750;
  const bool libreoffice = argc > 4 ? std::atoi(argv[4]) != 0 : true;

  const fs::path root = fs::temp_directory_path() / ("zarnu-bench-xlsx-" + std::to_string(::getpid()));
  fs::create_directories(root);
  fs::create_directories(root / "scratch");
  fs::permissions(root, fs::perms::owner_all);
  const fs::path db = root / "rows.duckdb";
  make_table(db, rows);
  const state::View view = bench_view(rows);
  std::printf("rows %llu x %zu columns, 1 colour rule, %zu painted cells; load before: %s\n",
              static_cast<unsigned long long>(rows), COLS.size(), view.paints.size(), load().c_str());

  std::vector<Run> ours, loop;
  for (int round = 0; round < rounds; ++round) {
    loop.push_back(in_child([&] { minimal_loop(db, view, root / "loop.xlsx", root / "scratch"); }, root / "loop.xlsx"));
    ours.push_back(in_child([&] { export_view(db, view, root / "export.xlsx"); }, root / "export.xlsx"));
    std::printf("round %d: minimal loop %.1f s %.0f MB peak %.0f MB; export %.1f s %.0f MB peak %.0f MB\n", round + 1,
                loop.back().seconds, loop.back().bytes / 1e6, loop.back().peak_mb, ours.back().seconds,
                ours.back().bytes / 1e6, ours.back().peak_mb);
  }
  std::printf("mean: minimal loop %.1f s, export %.1f s, ratio %.2f (target at most 1.25); peak %.0f MB vs %.0f MB\n",
              mean(loop, &Run::seconds), mean(ours, &Run::seconds),
              mean(ours, &Run::seconds) / mean(loop, &Run::seconds), mean(ours, &Run::peak_mb),
              mean(loop, &Run::peak_mb));
  std::printf("load after: %s\n", load().c_str());

  if (libreoffice) {
    auto con = engine::open_db(bench::env(), db);
    if (!con) die(con.error());
    auto sql = view::export_sql(COLS, view);
    if (!sql) die(sql.error());
    if (auto ok = con->exec("COPY (" + *sql + ") TO '" + (root / "rows.csv").string() + "' (HEADER)"); !ok)
      die(ok.error());
    con = std::unexpected(std::string());
    const std::string command = "soffice -env:UserInstallation=file://" + (root / "profile").string() +
                                " --headless --norestore --convert-to xlsx --outdir " + root.string() + " " +
                                (root / "rows.csv").string() + " >/dev/null 2>&1";
    Run office = in_child(
        [&] {
          if (std::system(command.c_str()) != 0) std::_Exit(1);
        },
        root / "rows.xlsx");
    std::printf(
        "LibreOffice headless, CSV to XLSX: %.1f s, %.0f MB, peak %.0f MB; export / LibreOffice %.2f; load: %s\n",
        office.seconds, office.bytes / 1e6, office.peak_mb, mean(ours, &Run::seconds) / office.seconds, load().c_str());
  }

  if (big > 0) {
    make_table(db, big);
    const state::View big_view = bench_view(big);
    Run run = in_child([&] { export_view(db, big_view, root / "big.xlsx"); }, root / "big.xlsx");
    std::printf(
        "%llu rows (%llu sheets): export %.1f s, %.0f MB, peak %.0f MB; load: %s\n",
        static_cast<unsigned long long>(big),
        static_cast<unsigned long long>((big + exports::XLSX_ROWS_PER_SHEET - 1) / exports::XLSX_ROWS_PER_SHEET),
        run.seconds, run.bytes / 1e6, run.peak_mb, load().c_str());
  }
  fs::remove_all(root);
  return 0;
}
