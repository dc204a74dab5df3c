// One file's run from source to output, the totals, and stacking, with what was written read back by a
// database of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "batch/run.hpp"
#include "batch/support.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::batch {
namespace {

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

Table read_back(const std::string& sql) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  if (!con) return {};
  auto rows = con->query(sql);
  EXPECT_TRUE(rows) << rows.error();
  if (!rows) return {};
  Table out{rows->names};
  for (const auto& row : rows->cells) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cell.value_or("NULL"));
    out.push_back(std::move(cells));
  }
  return out;
}

std::string csv_of(const fs::path& path) {
  return "read_csv('" + path.string() + "', header=true, all_varchar=true)";
}

// The working databases of batch runs and stacks left in this process's session folder.
std::vector<std::string> working_left() {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(*support::test_env().session())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("zarnu-batch-") || name.starts_with("zarnu-stack-")) out.push_back(name);
  }
  return out;
}

class BatchRun : public ::testing::Test {
 protected:
  FileResult run(const fs::path& source, const std::string& ext = "csv", const std::vector<Rule>& rules = {},
                 bool include_personal = false, bool skip_flagged = false) {
    const Job job{recipe_, rules, out_.path(), ext, skip_flagged, include_personal, true, nullptr};
    return run_one_confirmed(support::test_env(), source, job);
  }

  support::TempDir in_, out_;
  // Keeps the rows of the north region, adds a doubled amount and shows the contact column as its domain.
  state::Recipe recipe_ = test::recipe(
      R"({"ops":[{"type":"filter","col":"region","kind":"equals","value":"north"},)"
      R"({"type":"add_column","name":"twice","expr":"TRY_CAST(amount AS DOUBLE) * 2"},)"
      R"({"type":"rename_column","col":"amount","to":"Amount"},)"
      R"({"type":"mask","col":"contact","mode":"email"}]})");
};

TEST_F(BatchRun, AFileThatPassesIsWrittenUnderTheShownNamesWithItsMasks) {
  const auto source = test::csv(in_, "sales.csv",
                                "region,amount,contact\n"
                                "north,1,ann@example.com\n"
                                "south,2,bob@example.com\n"
                                "north,3,cy@example.org\n");
  const FileResult r = run(source, "csv", {{"amount", "number", ""}});
  EXPECT_EQ(r.failed, std::nullopt);
  EXPECT_EQ(r.rows, 3u);  // read, not written
  // A mask that keeps part of the value flags the file; it is still written.
  EXPECT_EQ(r.problems, (std::vector<Problem>{
                            {"contact", "Partially masked, keeps the domain and the first character", 0}}));
  EXPECT_EQ(r.written, (out_ / "sales.csv").string());
  const Table got = read_back("SELECT * FROM " + csv_of(out_ / "sales.csv"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (std::vector<std::string>{"region", "Amount", "contact", "twice"}));
  EXPECT_EQ(got[1][1], "1");
  EXPECT_EQ(got[2][3], "6.0");
  EXPECT_NE(got[1][2], "ann@example.com");
  EXPECT_NE(got[1][2].find("example.com"), std::string::npos);
  EXPECT_TRUE(working_left().empty());

  // Every format reads back with the same rows.
  for (const std::string ext : {"tsv", "json", "parquet"}) {
    const FileResult again = run(source, ext);
    ASSERT_EQ(again.failed, std::nullopt) << ext;
    const std::string reader = ext == "json"      ? "read_json('" + again.written + "')"
                               : ext == "parquet" ? "read_parquet('" + again.written + "')"
                                                  : "read_csv('" + again.written + "', delim='\t', header=true)";
    EXPECT_EQ(read_back("SELECT count(*) FROM " + reader), (Table{{"count_star()"}, {"2"}})) << ext;
  }
}

TEST_F(BatchRun, WhatStopsAFileBeforeAnythingIsWritten) {
  const auto plain = test::csv(in_, "plain.csv", "region,amount,contact\nnorth,1,ann@example.com\n");
  const auto missing = test::csv(in_, "missing.csv", "place,amount\nnorth,1\n");
  const auto leaking = test::csv(in_, "leaking.csv", "region,amount,contact,note\nnorth,1,a@b.co,c@d.com\n");
  const auto bad_rule = test::csv(in_, "bad_rule.csv", "region,amount,contact\nnorth,1,x\n");

  EXPECT_EQ(run(plain, "CSV").failed, "Unsupported output format");
  EXPECT_EQ(run(plain, "xlsx").failed, "Unsupported output format");
  EXPECT_EQ(run(missing).failed, "This file has no column called region, contact. Nothing was written.");
  EXPECT_EQ(run(leaking).failed, "Personal data remains in note. Apply redaction before sharing.");
  const FileResult check_failed = run(bad_rule, "csv", {{"amount", "matches", "("}});
  EXPECT_EQ(check_failed.failed, "A validation check could not finish. No output was written.");
  EXPECT_EQ(check_failed.problems.front().what, CHECK_INCOMPLETE);
  EXPECT_TRUE(fs::is_empty(out_.path()));

  // Personal data is written only when asked for.
  EXPECT_EQ(run(leaking, "csv", {}, true).failed, std::nullopt);
  EXPECT_TRUE(fs::exists(out_ / "leaking.csv"));
  EXPECT_TRUE(working_left().empty());
}

TEST_F(BatchRun, FlaggedFilesAreHeldBackOnlyWhenAsked) {
  const auto source = test::csv(in_, "f.csv", "region,amount,contact\nnorth,x,a\nnorth,2,b\n");
  const std::vector<Rule> rules{{"amount", "number", ""}, {"gone", "not_blank", ""}};
  const FileResult held = run(source, "csv", rules, false, true);
  EXPECT_EQ(held.failed, std::nullopt);
  EXPECT_EQ(held.written, "");
  EXPECT_EQ(held.problems, (std::vector<Problem>{{"amount", "amount is not a number", 1},
                                                 {"gone", "there is no column called gone", 0},
                                                 {"contact", "Partially masked, keeps the domain and the first character", 0}}));
  EXPECT_FALSE(fs::exists(out_ / "f.csv"));
  EXPECT_NE(run(source, "csv", rules).written, "");

  const BatchResult totals = tally({held, FileResult{"x", 0, "", {}, "no"}, FileResult{"y", 1, "p", {}, {}}});
  EXPECT_EQ(totals.failed, 1u);
  EXPECT_EQ(totals.flagged, 1u);
  EXPECT_EQ(totals.done, 1u);
  EXPECT_EQ(totals.files[1].name, "x");
}

TEST_F(BatchRun, AClashOrAStopWritesNothing) {
  const auto source = test::csv(in_, "s.csv", "region,amount,contact\nnorth,1,a\n");
  const Job job{recipe_, {}, out_.path(), "csv", false, false, true, nullptr};
  EXPECT_EQ(run_one_confirmed(support::test_env(), source, job, "s.txt already writes s.csv").failed,
            "s.txt already writes s.csv");

  std::atomic<bool> stop{false};
  int opened = 0;
  Watch watch{&stop, [&](engine::Connection* con) {
                if (con) ++opened, stop = true;
              }};
  const FileResult stopped = run_one_confirmed(support::test_env(), source, job, std::nullopt, watch);
  EXPECT_EQ(stopped.failed, "cancelled");
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(fs::is_empty(out_.path()));
  EXPECT_TRUE(working_left().empty());

  // An output refused by the caller (an open tab reads it) is not written.
  const Job guarded{recipe_, {}, out_.path(), "csv", false, false, true,
                    [](const fs::path&) { return std::optional<std::string>("refused"); }};
  EXPECT_EQ(run_one_confirmed(support::test_env(), source, guarded).failed, "refused");
}

TEST_F(BatchRun, ALargeFileIsWrittenOnlyWhenItsChecksPass) {
  // Enough rows for the large file's way of writing (rows kept in file order); one note holds an address, one
  // amount is not a number.
  std::string bytes = "region,amount,contact,note\n";
  for (int i = 0; i < 150000; ++i)
    bytes += std::string(i % 2 ? "south" : "north") + "," + (i == 4 ? std::string("x") : std::to_string(i)) + ",u" +
             std::to_string(i) + "@example.com," + (i == 6 ? "ann@example.com" : "n") + "\n";
  const auto big = test::csv(in_, "big.csv", bytes);
  struct Case {
    const char* what;
    std::vector<Rule> rules;
    bool include_personal, skip_flagged;
    std::optional<std::string> failed;
  };
  const Case cases[] = {
      {"personal data left", {}, false, false, "Personal data remains in note. Apply redaction before sharing."},
      {"a check that could not finish", {{"amount", "matches", "("}}, true, false,
       "A validation check could not finish. No output was written."},
      {"flagged and held back", {{"amount", "number", ""}}, true, true, std::nullopt},
  };
  const auto only_file = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_.path())) names.push_back(entry.path().filename().string());
    return names;
  };
  for (const bool earlier_output : {false, true}) {
    if (earlier_output) test::csv(out_, "big.csv", "old\n");
    for (const Case& c : cases) {
      const FileResult r = run(big, "csv", c.rules, c.include_personal, c.skip_flagged);
      EXPECT_EQ(r.failed, c.failed) << c.what;
      EXPECT_EQ(r.written, "") << c.what;
      // Nothing of an output is left, staged or in place, and an earlier output is as it was.
      if (!earlier_output) {
        EXPECT_TRUE(fs::is_empty(out_.path())) << c.what;
        continue;
      }
      EXPECT_EQ(only_file(), std::vector<std::string>{"big.csv"}) << c.what;
      std::ifstream in(out_ / "big.csv", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\n") << c.what;
    }
  }
  const FileResult kept = run(big, "csv", {{"amount", "number", ""}}, true);
  ASSERT_EQ(kept.failed, std::nullopt);
  EXPECT_EQ(kept.problems.front(), (Problem{"amount", "amount is not a number", 1}));
  // Every north row, the contact masked to one shape, the address in the note written as asked.
  EXPECT_EQ(read_back("SELECT count(*) AS n, count(DISTINCT contact) AS masked, count(*) FILTER (WHERE note <> 'n') "
                      "AS noted FROM " + csv_of(kept.written)),
            (Table{{"n", "masked", "noted"}, {"75000", "1", "1"}}));
  EXPECT_EQ(only_file(), std::vector<std::string>{"big.csv"});
  EXPECT_TRUE(working_left().empty());
}

// What one worker's engine holds besides its own empty database: none once a file has ended, however it ended.
Table left_on(Worker& worker) {
  auto con = worker.engine();
  EXPECT_TRUE(con) << con.error();
  if (!con) return {};
  auto rows = (*con)->query(
      "SELECT database_name FROM duckdb_databases() WHERE NOT internal AND database_name <> 'memory' UNION ALL "
      "SELECT table_name FROM duckdb_tables() UNION ALL SELECT view_name FROM duckdb_views() WHERE NOT internal");
  EXPECT_TRUE(rows) << rows.error();
  Table out;
  if (rows)
    for (const auto& row : rows->cells) out.push_back({row[0].value_or("NULL")});
  return out;
}

// The number of rows of a written file whose amount does not follow the one before it in the given direction.
std::string out_of_order(const std::string& written, const std::string& column, const char* follows) {
  const Table got = read_back("SELECT count(*) FROM (SELECT CAST(" + column + " AS BIGINT) AS a, lag(CAST(" + column +
                              " AS BIGINT)) OVER () AS p FROM " + csv_of(written) + ") WHERE NOT (a " + follows +
                              " p)");
  return got.size() == 2 ? got[1][0] : "unread";
}

TEST_F(BatchRun, OneWorkerRunsFileAfterFileAndKeepsNothingOfThem) {
  std::string bytes = "region,amount,contact\n";
  for (int i = 0; i < 150000; ++i)
    bytes += std::string(i % 2 ? "south" : "north") + "," + std::to_string(i) + ",u" + std::to_string(i) + "@example.com\n";
  const auto big = test::csv(in_, "big.csv", bytes);
  const auto missing = test::csv(in_, "missing.csv", "place,amount\nnorth,1\n");
  Worker worker(support::test_env());

  // Rows the recipe does not order keep the file's order; rows it sorts come sorted.
  const Job job{recipe_, {}, out_.path(), "csv", false, false, true, nullptr};
  const FileResult filtered = run_one_confirmed(worker, big, job);
  ASSERT_EQ(filtered.failed, std::nullopt);
  EXPECT_EQ(filtered.rows, 150000u);
  EXPECT_EQ(read_back("SELECT count(*) FROM " + csv_of(filtered.written)), (Table{{"count_star()"}, {"75000"}}));
  EXPECT_EQ(out_of_order(filtered.written, "Amount", ">"), "0");
  EXPECT_EQ(left_on(worker), Table{});
  // Alone, the worker has every core, still after a file's load and checks; workers that run at once keep to the
  // standard count each.
  const auto threads = [](Worker& w) {
    auto con = w.engine();
    auto rows = con ? (*con)->query("SELECT current_setting('threads')") : std::unexpected(std::string("no engine"));
    return rows && rows->size() == 1 ? rows->cells[0][0].value_or("NULL") : "unread";
  };
  EXPECT_EQ(threads(worker), std::to_string(engine::every_core()));
  Worker sharing(support::test_env(), 3);
  EXPECT_EQ(threads(sharing), std::to_string(engine::standard_threads()));

  const state::Recipe sorting = test::recipe(R"({"ops":[{"type":"sort","col":"amount","desc":true}]})");
  const Job sorted_job{sorting, {}, out_.path(), "tsv", false, true, true, nullptr};
  const FileResult sorted = run_one_confirmed(worker, big, sorted_job);
  ASSERT_EQ(sorted.failed, std::nullopt);
  const Table head = read_back("SELECT amount FROM read_csv('" + sorted.written + "', delim='\t', header=true) LIMIT 1");
  EXPECT_EQ(head, (Table{{"amount"}, {"149999"}}));
  EXPECT_EQ(left_on(worker), Table{});

  // A failed file and a stopped one leave nothing either, and the worker goes on.
  EXPECT_EQ(run_one_confirmed(worker, missing, job).failed,
            "This file has no column called region, contact. Nothing was written.");
  EXPECT_EQ(left_on(worker), Table{});
  std::atomic<bool> stop{false};
  const Watch watch{&stop, [&](engine::Connection* con) {
                      if (con) stop = true;
                    }};
  EXPECT_EQ(run_one_confirmed(worker, big, job, std::nullopt, watch).failed, "cancelled");
  EXPECT_EQ(left_on(worker), Table{});
  EXPECT_EQ(run_one_confirmed(worker, big, job).failed, std::nullopt);
  EXPECT_TRUE(working_left().empty());
}

TEST(BatchStack, RowsOfEveryFileUnderOneHeaderInOnePass) {
  support::TempDir in, out;
  const auto a = test::csv(in, "a.csv", "id,x\n1,p\n2,q\n");
  const auto b = test::csv(in, "b.csv", "x,y\nr,s\n");
  const std::vector<fs::path> files{a, b};

  auto with = stack(support::test_env(), files, StackJob{out / "all.csv", true, false, true});
  ASSERT_TRUE(with) << with.error();
  EXPECT_EQ(with->rows, 3);
  EXPECT_EQ(with->files, 2u);
  EXPECT_EQ(with->columns, (std::vector<std::string>{"source_file", "id", "x", "y"}));
  EXPECT_EQ(read_back("SELECT source_file, x FROM " + csv_of(out / "all.csv") + " ORDER BY x"),
            (Table{{"source_file", "x"}, {"a.csv", "p"}, {"a.csv", "q"}, {"b.csv", "r"}}));

  auto without = stack(support::test_env(), files, StackJob{out / "all.parquet", false, false, true});
  ASSERT_TRUE(without) << without.error();
  EXPECT_EQ(without->columns, (std::vector<std::string>{"id", "x", "y"}));
  EXPECT_EQ(read_back("SELECT count(*) FROM read_parquet('" + (out / "all.parquet").string() + "')"),
            (Table{{"count_star()"}, {"3"}}));
  EXPECT_EQ(stack(support::test_env(), {}, StackJob{out / "none.csv"}).error().text, NO_FILES);

  // Personal data refuses the stack unless asked for, and leaves the destination as it was.
  const auto c = test::csv(in, "c.csv", "id,x\n3,someone@example.com\n");
  const std::vector<fs::path> leaking{a, c};
  auto refused = stack(support::test_env(), leaking, StackJob{out / "all.csv", true, false, true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Personal data remains in x. Apply redaction before sharing.");
  EXPECT_EQ(read_back("SELECT count(*) FROM " + csv_of(out / "all.csv")), (Table{{"count_star()"}, {"3"}}));
  EXPECT_TRUE(stack(support::test_env(), leaking, StackJob{out / "all.csv", true, true, true}));
  EXPECT_TRUE(working_left().empty());
}

// Without the check and with no column the policy could lock, the stack is written in one statement and its
// columns read back from the header it wrote: the file and the answer are the checked route's, also for names a
// header must quote or guard and for cells read as formulas.
TEST(BatchStack, OnePassWritesWhatTheCheckedRouteWrites) {
  support::TempDir in, out;
  const auto bytes = [](const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  const std::vector<std::pair<std::string, std::string>> cases{
      {"id,\"a,b\",\"say \"\"hi\"\"\"\n1,=1+1,x\n", "id,tab\n2,-3\n"},
      {"id,=cmd\n1,@p\n", "id,-x\n2,q\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::vector<fs::path> files{test::csv(in, "a" + std::to_string(i) + ".csv", cases[i].first),
                                      test::csv(in, "b" + std::to_string(i) + ".csv", cases[i].second)};
    for (const std::string ext : {"csv", "tsv"}) {
      SCOPED_TRACE(std::to_string(i) + " " + ext);
      auto checked = stack(support::test_env(), files, StackJob{out / ("checked." + ext), true, false, true});
      auto plain = stack(support::test_env(), files, StackJob{out / ("plain." + ext), true, true, true});
      ASSERT_TRUE(checked) << checked.error();
      ASSERT_TRUE(plain) << plain.error();
      EXPECT_EQ(plain->columns, checked->columns);
      EXPECT_EQ(plain->rows, 2);
      EXPECT_EQ(plain->rows, checked->rows);
      EXPECT_EQ(plain->files, 2u);
      EXPECT_EQ(bytes(out / ("plain." + ext)), bytes(out / ("checked." + ext)));
    }
  }
  EXPECT_TRUE(working_left().empty());
}

}  // namespace
}  // namespace zarnu::batch
