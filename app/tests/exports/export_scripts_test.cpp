// The view's export through the command runner: every format read back by programs of their own, the formula
// guard, the refusals in their order, and stopping an export by a cancel or by killing the runner.
#include <gtest/gtest.h>

#include "exports/support.hpp"
#include "scripts.hpp"

namespace zarnu::exports::scripts {
namespace {

namespace fs = std::filesystem;
using testing::cmd;
using testing::op;
using testing::WAIT;

// Leaves the confirmed field out of the request when no value is given, so a test can tell an
// absent confirmation from an explicit true.
std::string export_view(const fs::path& dest, std::optional<bool> confirmed = std::nullopt) {
  json args = {{"dest", dest.string()}};
  if (confirmed) args["confirmed"] = *confirmed;
  return cmd("export_view", args);
}

class ExportScripts : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& text) {
    auto path = cli.root() / "files" / name;
    write_all(path, text);
    return path;
  }
  // Exports go to a folder apart from the sources in files, so a test can list out and compare the
  // whole listing with what should have been written. Creating it again on a later call does
  // nothing.
  fs::path out(const std::string& name) {
    fs::create_directories(cli.root() / "out");
    return cli.root() / "out" / name;
  }
  // Reply i belongs to script line i, which is why the tests keep the indexes that add and save
  // return. A wrong number of replies is reported together with the runner's errors, and the
  // resize then pads with null JSON so that a later r[index] stays inside the vector.
  std::vector<json> run(const Script& script) {
    auto result = cli.run(script.lines, script.answers);
    EXPECT_EQ(result.replies.size(), script.lines.size()) << result.errors;
    result.replies.resize(script.lines.size());
    return result.replies;
  }
  // GoogleTest builds a new fixture for each test, so the tests do not share a runner. Several
  // runs inside one test do share its root folder, which the kill test needs for its restart.
  testing::CliRunner cli;
};

// The rows cover a comma inside quotes, doubled quotes, a negative number, and an empty amount
// that comes back as null in the JSON and as an empty string elsewhere.
constexpr const char* GOODS = "id,item,amount,note\n1,pen,12.5,plain\n2,cup,-3,\"a, b\"\n3,box,7,\"say \"\"hi\"\"\"\n4,mug,,last\n";

// The grid's rows in its order with its header, as fetch_rows and status give them.
Table grid_of(const json& status, const json& rows) {
  // The header becomes row 0, so data row i sits at index i + 1, the same layout the format
  // readers are compared with.
  Table t{status["ok"]["headers"].get<std::vector<std::string>>()};
  for (const auto& row : rows["ok"]["rows"]) t.push_back(row["cells"].get<std::vector<std::string>>());
  return t;
}

TEST_F(ExportScripts, EveryFormatIsWrittenAsTheGridShowsTheView) {
  const auto goods = file("goods.csv", GOODS);
  Script s;
  s.open(goods);
  s.add(op({{"type", "sort"}, {"col", "amount"}, {"desc", true}}));
  s.add(op({{"type", "rename_column"}, {"col", "item"}, {"to", "Item"}}));
  // The sort and the rename must have finished before the status and the rows are taken, because
  // those replies become the expected table for all the formats.
  s.add(WAIT);
  const std::size_t status = s.add(cmd("status"));
  const std::size_t rows = s.add(cmd("fetch_rows", {{"start", 0}, {"count", 10}}));
  // The names also cover mixed-case extensions, and v.txt and a name without an extension, which
  // are both read back as comma-separated text below.
  const std::vector<std::string> names = {"v.csv", "v.tsv", "v.tab", "v.txt", "v", "v.Json", "v.parquet", "v.XLSX"};
  std::vector<std::size_t> done;
  for (const auto& name : names) {
    s.save(out(name), export_view(out(name)));
    // Status describes the latest export, so each one is waited for and its status taken before
    // the next begins.
    s.add(WAIT);
    done.push_back(s.add(cmd("status")));
  }
  auto r = run(s);
  const Table grid = grid_of(r[status], r[rows]);
  ASSERT_EQ(grid.size(), 5u) << r[rows];
  ASSERT_EQ(grid[0], (std::vector<std::string>{"id", "Item", "amount", "note"}));
  // Compared as numbers the amounts run 12.5, 7, -3, so pen leads. Compared as text, 7 would sort
  // above 12.5 and box would lead, although the columns are stored as text.
  ASSERT_EQ(grid[1][1], "pen") << "sorted by amount, highest first";
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(export_words(r[done[i]]), "saved 4 rows to " + names[i]);

  for (const char* name : {"v.csv", "v.txt", "v"}) EXPECT_EQ(text_file(out(name), ','), grid) << name;
  for (const char* name : {"v.tsv", "v.tab"}) EXPECT_EQ(text_file(out(name), '\t'), grid) << name;
  EXPECT_EQ(duckdb_table("SELECT * FROM read_parquet(" + sql_text(out("v.parquet")) + ")"), grid);
  // The engine's own types of the view's columns: the working copy keeps text.
  EXPECT_EQ(duckdb_table("SELECT string_agg(column_type, ',') FROM (DESCRIBE SELECT * FROM read_parquet(" +
                         sql_text(out("v.parquet")) + "))")[1][0],
            "VARCHAR,VARCHAR,VARCHAR,VARCHAR");

  // The JSON: an array of one object a row, keys in the grid's order, checked against the view's schema.
  const json schema = {{"type", "array"},
                       {"minItems", 4},
                       {"maxItems", 4},
                       {"items",
                        {{"type", "object"},
                         {"additionalProperties", false},
                         {"required", {"id", "Item", "amount", "note"}},
                         {"properties",
                          {{"id", {{"type", "string"}}},
                           {"Item", {{"type", "string"}}},
                           {"amount", {{"type", {"string", "null"}}}},
                           {"note", {{"type", "string"}}}}}}}};
  write_all(cli.root() / "schema.json", schema.dump());
  // Python's jsonschema judges the file independently of the JSON library used in this test. The
  // schema demands exactly four objects with no extra keys and allows null for amount alone.
  test::output_of("python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                  "json.load(open(sys.argv[2])))' " +
                  test::shell_quote(out("v.Json").string()) + " " +
                  test::shell_quote((cli.root() / "schema.json").string()));
  // An ordered parse keeps the keys as the file has them. The plain json type sorts its keys,
  // giving Item, amount, id, note, and the check of the column order below could not work.
  const auto objects = nlohmann::ordered_json::parse(read_all(out("v.Json")));
  Table from_json{grid[0]};
  for (const auto& object : objects) {
    std::vector<std::string> cells, keys;
    for (const auto& [key, value] : object.items()) {
      keys.push_back(key);
      // The missing amount of mug is null here, while the grid shows an empty string, so null is
      // mapped to that before the tables are compared.
      cells.push_back(value.is_null() ? "" : value.get<std::string>());
    }
    EXPECT_EQ(keys, grid[0]);
    from_json.push_back(cells);
  }
  EXPECT_EQ(from_json, grid);

  // The workbook as LibreOffice shows it.
  const auto sheets = test::sheets_as_shown(cli.root() / "lo", out("v.XLSX"));
  ASSERT_EQ(sheets.size(), 1u);
  Table shown;
  for (const auto& row : sheets.begin()->second) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cell.text);
    shown.push_back(cells);
  }
  EXPECT_EQ(shown, grid);
}

// Writes one row for each case and reads the file back as plain CSV, so an added apostrophe shows
// up as part of the cell. The first column holds the case number, which ties a written row to its
// case.
TEST_F(ExportScripts, TextCellsAndHeadersThatASpreadsheetWouldRunGetAnApostrophe) {
  // Leading spaces do not hide a formula: two spaces and =SUM(A1) still get the apostrophe. A
  // leading tab or control character is enough too. A minus sign matters only when no number
  // follows, so -12.5 stays and -abc is changed, and an equals sign inside the text, as in a=b, is
  // left alone.
  const struct {
    const char* cell;  // as the CSV field holds it
    const char* written;
  } cases[] = {
      {"=1+1", "'=1+1"},         {"\"  =SUM(A1)\"", "'  =SUM(A1)"}, {"+x", "'+x"},
      {"@handle", "'@handle"},   {"-12.5", "-12.5"},                {"-abc", "'-abc"},
      {"\"\tx\"", "'\tx"},       {"\"\x01=x\"", "'\x01=x"},         {"plain", "plain"},
      {"a=b", "a=b"},            {"", ""},
  };
  // The second header starts with an equals sign as well, since header names reach the file by the
  // same export and need the same guard.
  std::string csv = "n,=total\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) csv += std::to_string(i) + "," + cases[i].cell + "\n";
  Script s;
  s.open(file("cells.csv", csv));
  s.save(out("cells.csv"), export_view(out("cells.csv")));
  s.add(WAIT);
  const std::size_t status = s.add(cmd("status"));
  auto r = run(s);
  EXPECT_EQ(export_words(r[status]), "saved " + std::to_string(std::size(cases)) + " rows to cells.csv") << r[4];
  const Table back = text_file(out("cells.csv"), ',');
  ASSERT_EQ(back.size(), std::size(cases) + 1);
  EXPECT_EQ(back[0], (std::vector<std::string>{"n", "'=total"}));
  // Case i is read from row i + 1 because row 0 is the header. The eleventh case, an empty cell,
  // is written as the line "10," and so still counts as a row.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(back[i + 1][1], cases[i].written) << cases[i].cell;
}

TEST_F(ExportScripts, RefusalsComeInTheirOrderAndWriteNothing) {
  const auto people = file("people.csv", "id,email\n1,ann@mail.example.org\n2,bob@mail.example.org\n");
  const std::string leak =
      "This export still has personal data in it: {}. Mask those columns first, or export again and choose to "
      "include them.";
  // Works on a fresh copy of the template each time and swaps the two characters of the
  // placeholder for the column names, so the template can be used again.
  auto leaking = [&](const std::string& names) {
    std::string text = leak;
    return text.replace(text.find("{}"), 2, names);
  };
  // Nothing open: the grant first, then the load.
  {
    Script s;
    // Added without a save dialog, so no grant exists for the path. The next line asks for the
    // same path with a grant and gets past that check to the one for a loaded file.
    const std::size_t ungranted = s.add(export_view(out("a.csv")));
    const std::size_t empty = s.save(out("a.csv"), export_view(out("a.csv")));
    auto r = run(s);
    EXPECT_EQ(err_of(r[ungranted]), "Choose where to save this file using Save As.");
    EXPECT_EQ(err_of(r[empty]), "Still reading the file. Try again in a moment.");
  }
  Script s;
  s.open(people);
  // The source itself, granted, is refused before the leak guard looks at its e-mails.
  const std::size_t source = s.save(people, export_view(people, true));
  const std::size_t unshown = s.save(out("b.csv"), export_view(out("b.csv"), true));
  // After the rename the refusal has to name contact instead of email, which shows that the guard
  // reports the columns as the view names them now.
  s.add(op({{"type", "rename_column"}, {"col", "email"}, {"to", "contact"}}));
  const std::size_t renamed = s.save(out("b.csv"), export_view(out("b.csv")));
  // Asking for the leak list is what makes the next confirmation count. It comes after the rename,
  // so the list shown belongs to the view that is exported.
  s.add(cmd("export_leaks"));
  const std::size_t shown = s.save(out("b.csv"), export_view(out("b.csv"), true));
  s.add(WAIT);
  const std::size_t status = s.add(cmd("status"));
  auto r = run(s);
  EXPECT_EQ(err_of(r[source]),
            "people.csv is open in Zarnu. Exporting over it would replace the original with this view, masking and "
            "all. Save it under another name.");
  // A confirmation counts only for a view whose leak list the user was shown.
  EXPECT_EQ(err_of(r[unshown]), leaking("email"));
  EXPECT_EQ(err_of(r[renamed]), leaking("contact"));
  EXPECT_TRUE(r[shown].contains("ok")) << r[shown];
  EXPECT_EQ(export_words(r[status]), "saved 2 rows to b.csv");
  // The refused attempts at a.csv and b.csv left nothing behind, and b.csv exists because of the
  // one accepted export.
  EXPECT_EQ(names_in(cli.root() / "out"), std::vector<std::string>{"b.csv"});
  EXPECT_EQ(read_all(people), "id,email\n1,ann@mail.example.org\n2,bob@mail.example.org\n");
}

TEST_F(ExportScripts, APolicyKindStaysMaskedInTheFileEvenWhenTheExportIsConfirmed) {
  fs::create_directories(cli.data());
  // The temporary stream is closed at the end of this statement, so the policy is complete on disk
  // before the runner starts.
  std::ofstream(cli.data() / "redaction-policy.json") << R"({"kinds": ["SSN"], "mode": "last4"})";
  std::string csv = "item,ref\n";
  for (int i = 0; i < 30; ++i) csv += "n" + std::to_string(i) + ",123-45-" + std::to_string(6000 + i) + "\n";
  Script s;
  s.open(file("staff.csv", csv));
  // Tries to lift the mask from the column the policy covers; the export below must still carry
  // the masked values.
  s.add(op({{"type", "unmask"}, {"col", "ref"}}));
  const std::size_t exported = s.save(out("c.csv"), export_view(out("c.csv"), true));
  s.add(WAIT);
  const std::size_t status = s.add(cmd("status"));
  auto r = run(s);
  EXPECT_TRUE(r[exported].contains("ok")) << r[exported];
  EXPECT_EQ(export_words(r[status]), "saved 30 rows to c.csv");
  const Table written = text_file(out("c.csv"), ',');
  ASSERT_EQ(written.size(), 31u);
  // The value 123-45-6000 has eleven characters, so keeping the last four leaves seven stars in
  // front of 6000.
  EXPECT_EQ(written[1], (std::vector<std::string>{"n0", "*******6000"}));
  EXPECT_EQ(read_all(out("c.csv")).find("123-45-"), std::string::npos);
}

// Rows enough that writing them takes a while on any machine.
std::string many_rows(std::size_t n) {
  std::string csv = "k,v,w\n";
  csv.reserve(n * 40);
  for (std::size_t i = 0; i < n; ++i)
    csv += std::to_string(i) + ",value " + std::to_string(i * 7919 % 100003) + ",=" + std::to_string(i) + "\n";
  return csv;
}

TEST_F(ExportScripts, ACancelledExportLeavesTheOldFileAndNothingBeside) {
  const auto big = file("big.csv", many_rows(1500000));
  const auto dest = out("big.csv");
  write_all(dest, "the old bytes\n");
  Script s;
  s.open(big);
  s.save(dest, export_view(dest));
  // Sent straight after the export with no wait between them, so that it arrives while the rows
  // are still being written.
  s.add(cmd("cancel", {{"what", "export"}}));
  s.add(WAIT);
  const std::size_t status = s.add(cmd("status"));
  auto r = run(s);
  EXPECT_EQ(export_words(r[status]), "export failed: cancelled");
  EXPECT_EQ(read_all(dest), "the old bytes\n");
  // The listing also proves that no temporary or sealed copy stays next to the destination after a
  // cancel.
  EXPECT_EQ(names_in(cli.root() / "out"), std::vector<std::string>{"big.csv"});
}

TEST_F(ExportScripts, ARunnerKilledMidExportLeavesTheOldFileOnceTheNextStartHasRun) {
  const auto big = file("big.csv", many_rows(1500000));
  const auto dest = out("big.csv");
  const std::string old = "the old bytes, longer than nothing\n";
  write_all(dest, old);
  Script s;
  s.open(big);
  s.save(dest, export_view(dest));
  // Keeps the script from ending while the export runs, so the runner is still alive when the
  // condition below asks for the kill.
  s.add(R"({"wait":1200})");
  // The export writes in place once the old content is sealed away: kill as soon as the file changes.
  bool changed = false;
  cli.run_killed_when(s.lines, [&](const testing::CliResult&) {
    std::error_code ec;
    // On an error file_size returns the largest possible value, which differs from the old size
    // too. The check of ec keeps a file that is missing for a moment from counting as changed.
    changed = fs::file_size(dest, ec) != old.size() && !ec;
    return changed;
  }, s.answers);
  // Without this check the test could pass for an export that had not touched the file, since the
  // old bytes would be there anyway.
  ASSERT_TRUE(changed) << "the export never started writing";
  // A second runner on the same root does nothing but answer status, so the old content must come
  // back from the start itself.
  auto r = cli.run({cmd("status")});
  ASSERT_EQ(r.replies.size(), 1u) << r.errors;
  EXPECT_EQ(read_all(dest), old);
  EXPECT_EQ(names_in(cli.root() / "out"), std::vector<std::string>{"big.csv"});
}

// A worksheet holds at most 1,048,576 rows, header included. Two sheets end near 2.1 million rows
// and three near 3.1 million, so 3,000,000 rows need exactly three.
TEST_F(ExportScripts, AWorkbookPastOneSheetsRowsEndsAcrossSheets) {
  std::string csv = "n\n";
  // The longest line is seven digits and a line end, eight bytes, so the string does not have to
  // grow while it is filled.
  csv.reserve(3000000 * 8);
  for (std::size_t i = 0; i < 3000000; ++i) csv += std::to_string(i) + "\n";
  Script s;
  s.open(file("long.csv", csv));
  s.save(out("long.xlsx"), export_view(out("long.xlsx")));
  s.add(R"({"wait":1200})");
  const std::size_t status = s.add(cmd("status"));
  auto r = run(s);
  EXPECT_EQ(export_words(r[status]), "saved 3000000 rows to long.xlsx across 3 sheets");
  const auto parts = test::zip_names(out("long.xlsx"));
  EXPECT_NE(std::find(parts.begin(), parts.end(), "xl/worksheets/sheet3.xml"), parts.end());
  EXPECT_EQ(std::find(parts.begin(), parts.end(), "xl/worksheets/sheet4.xml"), parts.end());
}

}  // namespace
}  // namespace zarnu::exports::scripts
