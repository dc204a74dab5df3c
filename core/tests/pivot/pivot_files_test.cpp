/*
 * Checks how a pivot is saved: building its sparse cells from a table, choosing a form from the
 * file name, writing delimited text or JSON, and replacing a file on disk. The writers push pieces
 * of text into a Sink, so the tests join the pieces and compare whole outputs. A small hand-made
 * pivot serves the writing and saving tests, while limits and the cell cap run against an
 * in-memory database.
 */
#include "pivot/pivot_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::pivot {

// gtest finds this by argument-dependent lookup, which does not look inside an unnamed namespace,
// so it has to stay outside the one below; moved inside, failed cell comparisons would lose this
// readable form.
void PrintTo(const Cell& cell, std::ostream* out) {
  *out << "(" << cell.row << ", " << cell.col << ": " << cell.value << ")";
}

namespace {

constexpr std::nullopt_t E = std::nullopt;

// The sink accepts each piece and never fails, so a failure reported here comes from the writer
// itself.
std::string collected(const std::function<std::expected<void, Failure>(const Sink&)>& write) {
  std::string bytes;
  auto ok = write([&](std::string_view piece) -> std::expected<void, Failure> {
    bytes += piece;
    return {};
  });
  EXPECT_TRUE(ok) << ok.error();
  return bytes;
}

// Two row labels by two column labels; the cell (b, y) is empty.
SparsePivot small(std::vector<std::string> rows, std::vector<std::string> cols) {
  SparsePivot p;
  p.rows = std::move(rows);
  p.cols = std::move(cols);
  // Each cell is row index, column index, value, so both label lists need two entries. The totals
  // below agree with the cells: row a is 3 + 0.5 = 3.5, column x is 3 + 2 = 5, and everything adds
  // up to 5.5.
  p.cells = {{0, 0, 3}, {0, 1, 0.5}, {1, 0, 2}};
  p.row_totals = {3.5, 2};
  p.col_totals = {5, 0.5};
  p.grand = 5.5;
  return p;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PivotFiles, TextFormsGuardQuoteAndWriteShortNumbers) {
  const SparsePivot p = small({"a", "b"}, {"x", "y"});
  EXPECT_EQ(collected([&](const Sink& s) { return pivot_csv(p, "region", s); }),
            "region,x,y,Total\na,3,0.5,3.5\nb,2,,2\nTotal,5,0.5,5.5\n");
  EXPECT_EQ(collected([&](const Sink& s) { return pivot_text(p, "region", '\t', s); }),
            "region\tx\ty\tTotal\na\t3\t0.5\t3.5\nb\t2\t\t2\nTotal\t5\t0.5\t5.5\n");

  struct Case {
    std::string label, csv, tsv;
  };
  // A leading equals sign gets an apostrophe so that a spreadsheet takes the label as text. A
  // comma forces quotes only in CSV and a tab only in the tab form, while quotes, line feeds and
  // carriage returns force them in both.
  const std::vector<Case> labels = {
      {"=SUM(A1)", "'=SUM(A1)", "'=SUM(A1)"},
      {"a,b", "\"a,b\"", "a,b"},
      {"a\tb", "a\tb", "\"a\tb\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
      {"bare\rreturn", "\"bare\rreturn\"", "\"bare\rreturn\""},
      {"", "", ""},
  };
  for (const Case& c : labels) {
    SCOPED_TRACE(c.label);
    // With no column labels a line is just a label and a total. The same label also names the row
    // column, so the header is checked for escaping as well as the body.
    SparsePivot one;
    one.rows = {c.label};
    one.row_totals = {1};
    one.grand = 1;
    EXPECT_EQ(collected([&](const Sink& s) { return pivot_csv(one, c.label, s); }),
              c.csv + ",Total\n" + c.csv + ",1\nTotal,1\n");
    EXPECT_EQ(collected([&](const Sink& s) { return pivot_text(one, c.label, '\t', s); }),
              c.tsv + "\tTotal\n" + c.tsv + "\t1\nTotal\t1\n");
  }

  // Numbers are written without an exponent even at 1e20 and 1e-7, and whole ones without a
  // decimal point.
  for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
           {2, "2"}, {0.5, "0.5"}, {-3.25, "-3.25"}, {0.1, "0.1"}, {1e20, "100000000000000000000"}, {1e-7, "0.0000001"}})
    EXPECT_EQ(number_text(value), text) << value;
}

TEST(PivotFiles, JsonKeepsEveryColumnInByteOrderWithFractions) {
  // "B" sorts before "a"; the column labelled like the row column and the one labelled "Total" keep their values.
  const SparsePivot p = small({"r1", "r2"}, {"Total", "region"});
  // Keys come back as row column, column labels, total. The row column keeps its name and a clash
  // takes the next free number: with labels Total and Total 2, the first becomes Total 3, since
  // Total 2 is already a label.
  EXPECT_EQ(json_keys(p.cols, "region"), (std::vector<std::string>{"region", "Total 2", "region 2", "Total"}));
  EXPECT_EQ(json_keys({"Total", "Total 2"}, "k"), (std::vector<std::string>{"k", "Total 3", "Total 2", "Total"}));
  EXPECT_EQ(json_keys({"a"}, "Total"), (std::vector<std::string>{"Total", "a", "Total 2"}));
  EXPECT_EQ(collected([&](const Sink& s) { return pivot_json(p, "region", s); }),
            "[\n"
            "  {\n    \"Total\": 3.5,\n    \"Total 2\": 3.0,\n    \"region\": \"r1\",\n    \"region 2\": 0.5\n  },\n"
            "  {\n    \"Total\": 2.0,\n    \"Total 2\": 2.0,\n    \"region\": \"r2\",\n    \"region 2\": null\n  },\n"
            "  {\n    \"Total\": 5.5,\n    \"Total 2\": 5.0,\n    \"region\": \"Total\",\n    \"region 2\": 0.5\n  }\n"
            "]");
  SparsePivot quoted;
  quoted.rows = {"a\"b\\c\n\x01"};
  quoted.row_totals = {E};
  EXPECT_EQ(collected([&](const Sink& s) { return pivot_json(quoted, "B", s); }),
            "[\n  {\n    \"B\": \"a\\\"b\\\\c\\n\\u0001\",\n    \"Total\": null\n  },\n"
            "  {\n    \"B\": \"Total\",\n    \"Total\": null\n  }\n]");
}

TEST(PivotFiles, FormByExtension) {
  // Letter case does not matter. A missing or unknown extension falls back to CSV, but a known
  // format that cannot be written gives no form, so a file is not filled with CSV under a
  // misleading name.
  const std::vector<std::pair<std::string, std::optional<Form>>> cases = {
      {"p.csv", Form::csv},       {"p.TSV", Form::tsv},      {"p.tab", Form::tsv},  {"p.Json", Form::json},
      {"p.xlsx", Form::xlsx},     {"p", Form::csv},          {"p.txt", Form::csv},  {"p.PARQUET", std::nullopt},
      {"p.xls", std::nullopt},    {"p.xlsm", std::nullopt},  {"p.XLSB", std::nullopt}, {"p.ods", std::nullopt},
      {"p.\xff", Form::csv},
  };
  for (const auto& [name, form] : cases) EXPECT_EQ(form_of(name), form) << name;
}

TEST(PivotFiles, SparseCellsOnlyForKeptLabelsAndTheCellCap) {
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  // Row labels of 3, 2 and 1 rows, each on both column labels (of 3 rows each) except "c".
  ASSERT_TRUE(con->exec("CREATE TABLE t AS SELECT * FROM (VALUES ('a', 'x', '1'), ('a', 'y', '2'), ('a', 'x', '4'), "
                        "('b', 'x', '8'), ('b', 'y', '16'), ('c', 'y', NULL))  v(k, g, m)"));
  // The last three arguments are the row limit, the column limit and the cell cap.
  auto all = sparse_pivot(*con, "t", "k", "g", std::string("m"), "sum", 10, 10, 6);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->rows, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(all->cols, (std::vector<std::string>{"x", "y"}));
  // (c, y) has rows but no number: no cell.
  EXPECT_EQ(all->cells, (std::vector<Cell>{{0, 0, 5}, {0, 1, 2}, {1, 0, 8}, {1, 1, 16}}));
  EXPECT_EQ(all->row_totals, (std::vector<std::optional<double>>{7, 24, E}));

  // Both column labels have three rows, so byte order keeps x. The one cell left is 1 + 4 = 5.
  auto cut = sparse_pivot(*con, "t", "k", "g", std::string("m"), "sum", 1, 1, 6);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->cells, (std::vector<Cell>{{0, 0, 5}}));
  EXPECT_TRUE(cut->more_rows && cut->more_cols);

  // Counting fills (c, y) too, because it needs a row and not a number. That makes five cells: one
  // over a cap of 4, and allowed by a cap of 5 below.
  auto counted = sparse_pivot(*con, "t", "k", "g", std::nullopt, "count", 10, 10, 4);
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().kind, Failure::Kind::too_large);
  EXPECT_EQ(counted.error().text,
            "This pivot has 5 filled cells, more than can be saved at once (4). Narrow it with a filter first.");
  EXPECT_TRUE(sparse_pivot(*con, "t", "k", "g", std::nullopt, "count", 10, 10, 5));
}

TEST(PivotFiles, AStoppedSaveLeavesTheDestinationAsItWas) {
  support::TempDir dir;
  const SparsePivot p = small({"a", "b"}, {"x", "y"});
  for (const char* name : {"p.csv", "p.json", "p.xlsx"}) {
    SCOPED_TRACE(name);
    const auto dest = dir.path() / name;
    std::ofstream(dest) << "before";
    std::atomic<bool> stop{true};
    auto saved = save_pivot(p, "region", dest, support::test_env(), stop);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, Failure::Kind::cancelled);
    EXPECT_EQ(read(dest), "before");
    // The same call now succeeds with only the flag changed, which shows that the flag alone
    // caused the refusal.
    stop = false;
    ASSERT_TRUE(save_pivot(p, "region", dest, support::test_env(), stop));
    EXPECT_NE(read(dest), "before");
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  // Directory order is unspecified, hence the sort. Exactly three names means that neither the
  // stopped nor the finished saves left a temporary file behind.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"p.csv", "p.json", "p.xlsx"}));
}

}  // namespace
}  // namespace zarnu::pivot
