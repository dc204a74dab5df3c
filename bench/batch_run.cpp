// Speed of the batch commands beside the loop a DuckDB user would write on one connection of their own.
//  - A folder of FILES generated CSV files of ROWS rows and 12 columns through `batch_run` (a filter, a computed
//    column and a mask; three rules; the personal-data check on), against, file by file, read_csv into a table,
//    the three rule counts and the COPY of the same projection.
//  - One file of BIG rows through `batch_run` against the same loop on it.
//  - The folder through `batch_stack` against COPY (SELECT * FROM read_csv([...], union_by_name=true)) TO, and
//    against the same COPY reading with batch_stack's reader options.
//  - The fixed cost per file: a folder of one-row files through both routes.
// The routes alternate, ROUNDS rounds (the big file's in swapped order every other round, the stack's three going
// first in turn); medians shown, with the processor time each route took (all its threads), which a loaded machine
// sways far less than the wall-clock time. Data goes under DIR and is removed at the end.
//   cmake --build build-release --target bench_batch_run && build-release/bench/bench_batch_run [FILES=200]
//   [ROWS=10000] [BIG=2000000] [ROUNDS=2] [DIR=/tmp/zarnu-bench-batch] [PARTS=folder,big,stack,tiny]
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "batch/mapping.hpp"
#include "commands/bodies.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::die;
using bench::ms_since;

namespace {

// Processor time of this process so far, every thread, user and system.
double cpu_ms() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// The processor time of each measured route, in the order they ran, beside their wall-clock times.
std::vector<double>* cpu_log = nullptr;

// The wall-clock time of one route, its processor time noted: with the end of its engines, which both routes
// leave until after their clocks stop.
template <class F>
double timed(F&& route) {
  const double cpu = cpu_ms();
  const double ms = route();
  bench::settle();
  if (cpu_log) cpu_log->push_back(cpu_ms() - cpu);
  return ms;
}

long arg(int argc, char** argv, const std::string& key, long fallback) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with(key + "=")) return std::stol(a.substr(key.size() + 1));
  }
  return fallback;
}

std::string text_arg(int argc, char** argv, const std::string& key, const std::string& fallback) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with(key + "=")) return a.substr(key.size() + 1);
  }
  return fallback;
}

void write_file(const fs::path& path, long rows, long seed) {
  std::ofstream out(path, std::ios::binary);
  out << "id,region,amount,qty,day,code,site,status,score,ref,note,contact\n";
  static const char* regions[] = {"north", "south", "east", "west"};
  std::string row;
  for (long i = 0; i < rows; ++i) {
    const long k = seed * 1000003 + i;
    row = std::to_string(k) + "," + regions[k % 4] + "," + std::to_string((k * 7919) % 100003) + ".25," +
          std::to_string(k % 97) + ",2024-0" + std::to_string(1 + k % 9) + "-1" + std::to_string(k % 10) + ",C" +
          std::to_string(k % 31) + ",Site " + std::to_string(k % 211) + "," + (k % 3 ? "open" : "closed") + "," +
          std::to_string(k % 1000) + ",R" + std::to_string(k % 100000) + ",note " + std::to_string(k % 17) +
          ",user" + std::to_string(k % 5000) + "@example.com\n";
    out << row;
  }
}

const char* RECIPE = R"j({"ops":[{"type":"filter","col":"region","kind":"not_equals","value":"west"},
  {"type":"add_column","name":"total","expr":"TRY_CAST(amount AS DOUBLE) * TRY_CAST(qty AS DOUBLE)"},
  {"type":"mask","col":"contact","mode":"full"}]})j";
const std::vector<batch::Rule> RULES{{"id", "not_blank", ""}, {"amount", "number", ""}, {"status", "one_of", "open,closed"}};

double ours(commands::AppState& st, const fs::path& in, const fs::path& out, const state::Recipe& recipe) {
  // The engines of the run before end off the way to its answer, as the reference's does after its clock stops:
  // neither is timed, and neither is left to slow the next route.
  bench::settle();
  fs::remove_all(out);
  fs::create_directories(out);
  const commands::ReadCheck any = [](const std::string&) -> commands::Done { return {}; };
  const auto start = Clock::now();
  auto r = commands::batch_run(in, out, recipe, RULES, std::nullopt, std::nullopt, std::nullopt, st, any);
  const double ms = ms_since(start);
  if (!r) die(r.error().text);
  if (r->failed != 0) die("a file failed: " + r->files.front().failed.value_or(""));
  return ms;
}

// The loop on one connection: the same projection, with the contact column masked as the view masks it.
double reference(const fs::path& in, const fs::path& out) {
  bench::settle();
  fs::remove_all(out);
  fs::create_directories(out);
  auto con = engine::memory_db(bench::env());
  if (!con) die(con.error());
  const auto start = Clock::now();
  for (const auto& file : batch::files_in(in)) {
    const std::string src = "'" + file.string() + "'";
    auto ok = con->exec("CREATE OR REPLACE TABLE t AS SELECT * FROM read_csv(" + src + ", header=true, all_varchar=true)");
    if (!ok) die(ok.error());
    const std::string rows = "(SELECT * FROM t WHERE region IS DISTINCT FROM 'west') v";
    for (const char* cond : {"id IS NOT NULL AND trim(id) <> ''",
                             "amount IS NULL OR amount = '' OR TRY_CAST(amount AS DOUBLE) IS NOT NULL",
                             "status IS NULL OR status = '' OR status IN ('open', 'closed')"}) {
      auto n = con->query("SELECT count(*) FROM " + rows + " WHERE NOT (" + std::string(cond) + ")");
      if (!n) die(n.error());
    }
    auto copied = con->exec("COPY (SELECT id, region, amount, qty, day, code, site, status, score, ref, note, "
                            "CASE WHEN contact IS NULL THEN NULL ELSE repeat('*', length(contact)) END AS contact, "
                            "TRY_CAST(amount AS DOUBLE) * TRY_CAST(qty AS DOUBLE) AS total FROM " + rows +
                            ") TO '" + (out / (file.stem().string() + ".csv")).string() + "' (HEADER)");
    if (!copied) die(copied.error());
  }
  return ms_since(start);
}

// Every stack route starts with nothing of the routes before waiting to be written: the stack's sync of its output
// commits the file system's journal, which writes what the machine holds unwritten first (the reference leaves its
// gigabyte so), while the reference never waits on the disk.
void written_out(const fs::path& dest) {
  fs::remove(dest);
  ::sync();
}

double stack_ours(commands::AppState& st, const fs::path& in, const fs::path& dest) {
  bench::settle();
  written_out(dest);
  const commands::ReadCheck any = [](const std::string&) -> commands::Done { return {}; };
  const auto start = Clock::now();
  auto r = commands::batch_stack(in, dest, false, true, st, any);
  const double ms = ms_since(start);
  if (!r) die(r.error().text);
  return ms;
}

// With `same_reader`, the files are read with the options batch_stack reads them with (a smaller sample to detect
// each file's layout, bad lines skipped), which makes the engine's look at every file cheaper.
double stack_reference(const fs::path& in, const fs::path& dest, bool same_reader = false) {
  bench::settle();
  written_out(dest);
  auto con = engine::memory_db(bench::env());
  if (!con) die(con.error());
  std::string list;
  for (const auto& file : batch::files_in(in)) list += (list.empty() ? "'" : ", '") + file.string() + "'";
  const std::string options = same_reader ? ", ignore_errors=true, sample_size=1024" : "";
  const auto start = Clock::now();
  auto ok = con->exec("COPY (SELECT * FROM read_csv([" + list + "], header=true, all_varchar=true, union_by_name=true" +
                      options + ")) TO '" + dest.string() + "' (HEADER)");
  if (!ok) die(ok.error());
  return ms_since(start);
}

// The medians and their ratio, then each round's ratio (ours and the reference measured side by side), and the
// same for processor time when it was noted.
void line(const char* what, const std::vector<double>& a, const std::vector<double>& b, double target,
          const std::vector<double>& cpu_a = {}, const std::vector<double>& cpu_b = {}) {
  const double x = bench::median(a), y = bench::median(b);
  std::printf("%-34s ours %9.0f ms   reference %9.0f ms   ratio %.2f (target %.1f)", what, x, y, x / y, target);
  if (a.size() > 1) {
    std::printf("   rounds");
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) std::printf(" %.2f", a[i] / b[i]);
  }
  std::printf("\n");
  if (cpu_a.empty() || cpu_b.empty()) return;
  const double p = bench::median(cpu_a), q = bench::median(cpu_b);
  std::printf("%-34s ours %9.0f ms   reference %9.0f ms   ratio %.2f", "  processor time", p, q, p / q);
  if (cpu_a.size() > 1) {
    std::printf("   rounds");
    for (std::size_t i = 0; i < cpu_a.size() && i < cpu_b.size(); ++i) std::printf(" %.2f", cpu_a[i] / cpu_b[i]);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const long files = arg(argc, argv, "FILES", 200), rows = arg(argc, argv, "ROWS", 10000),
             big = arg(argc, argv, "BIG", 2000000), rounds = arg(argc, argv, "ROUNDS", 2);
  const fs::path dir = text_arg(argc, argv, "DIR", "/tmp/zarnu-bench-batch");
  const std::string parts = "," + text_arg(argc, argv, "PARTS", "folder,big,stack,tiny") + ",";
  const auto measured = [&](const char* part) { return parts.find("," + std::string(part) + ",") != std::string::npos; };
  fs::remove_all(dir);
  const fs::path many = dir / "many", one = dir / "one", tiny = dir / "tiny";
  for (const auto& f : {many, one, tiny}) fs::create_directories(f);
  for (long i = 0; i < files; ++i) {
    if (measured("folder") || measured("stack")) write_file(many / ("f" + std::to_string(100000 + i) + ".csv"), rows, i);
    if (measured("tiny")) write_file(tiny / ("t" + std::to_string(100000 + i) + ".csv"), 1, i);
  }
  if (measured("big")) write_file(one / "big.csv", big, 7);
  std::printf("%ld files of %ld rows, one file of %ld rows, 12 columns, %ld rounds\n", files, rows, big, rounds);

  auto recipe = state::Recipe::from_text(RECIPE);
  if (!recipe) die(recipe.error());
  commands::AppState st{bench::env()};
  std::vector<double> a, b, c, d, e, f, f2, g, h, cpu_a, cpu_b, cpu_c, cpu_d, cpu_e, cpu_f, cpu_f2;
  for (long r = 0; r < rounds; ++r) {
    if (measured("folder")) {
      cpu_log = &cpu_a;
      a.push_back(timed([&] { return ours(st, many, dir / "out", *recipe); }));
      cpu_log = &cpu_b;
      b.push_back(timed([&] { return reference(many, dir / "ref"); }));
    }
    if (measured("big")) {
      // Who goes first swaps each round: the first run after the file is written also waits on its write-back.
      auto mine = [&] {
        cpu_log = &cpu_c;
        c.push_back(timed([&] { return ours(st, one, dir / "out", *recipe); }));
      };
      auto theirs = [&] {
        cpu_log = &cpu_d;
        d.push_back(timed([&] { return reference(one, dir / "ref"); }));
      };
      if (r % 2 == 0) mine(), theirs();
      else theirs(), mine();
    }
    if (measured("stack")) {
      // The three take turns at going first, which also waits on what the disk still holds of the one before.
      const std::function<void()> routes[] = {
          [&] {
            cpu_log = &cpu_e;
            e.push_back(timed([&] { return stack_ours(st, many, dir / "stack.csv"); }));
          },
          [&] {
            cpu_log = &cpu_f;
            f.push_back(timed([&] { return stack_reference(many, dir / "stack-ref.csv"); }));
          },
          [&] {
            cpu_log = &cpu_f2;
            f2.push_back(timed([&] { return stack_reference(many, dir / "stack-ref.csv", true); }));
          }};
      for (long k = 0; k < 3; ++k) routes[(r + k) % 3]();
    }
    cpu_log = nullptr;
    if (measured("tiny")) {
      g.push_back(ours(st, tiny, dir / "out", *recipe));
      h.push_back(reference(tiny, dir / "ref"));
    }
  }
  if (measured("folder")) line("batch_run, the folder", a, b, 1.5, cpu_a, cpu_b);
  if (measured("big")) line("batch_run, one big file", c, d, 1.3, cpu_c, cpu_d);
  if (measured("stack")) {
    line("batch_stack, the folder", e, f, 1.1, cpu_e, cpu_f);
    line("batch_stack, same reader options", e, f2, 1.1, cpu_e, cpu_f2);
  }
  if (measured("tiny"))
    std::printf("fixed cost per file: ours %.1f ms, reference %.1f ms (one-row files)\n",
                bench::median(g) / static_cast<double>(files), bench::median(h) / static_cast<double>(files));
  fs::remove_all(dir);
  return 0;
}
