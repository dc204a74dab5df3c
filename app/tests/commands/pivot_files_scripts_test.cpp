// Pivot files through the command runner, on generated files, each form read back by a program of its own:
// DuckDB for the text forms and JSON, python3-jsonschema for JSON's shape, LibreOffice for the workbook; and the
// refusals in their order.
#include <gtest/gtest.h>

#include "exports/scripts.hpp"
#include "exports/support.hpp"

namespace zarnu::exports::scripts {
namespace {

namespace fs = std::filesystem;
using testing::cmd;
using testing::op;

// The command line for one pivot export. A null measure or personal leaves its key out of the
// arguments instead of sending null, so the default call tests what happens when includePersonal
// is absent.
std::string export_pivot(const fs::path& dest, const std::string& rows, const std::string& cols,
                         const json& measure = nullptr, const std::string& agg = "count",
                         const json& personal = nullptr) {
  json args = {{"dest", dest.string()}, {"rowCol", rows}, {"colCol", cols}, {"agg", agg}};
  if (!measure.is_null()) args["measure"] = measure;
  if (!personal.is_null()) args["includePersonal"] = personal;
  return cmd("export_pivot", args);
}

// A field of a generated CSV, quoted.
std::string field(const std::string& text) {
  // A quote inside the text is doubled and the whole is wrapped in quotes: say "hi" becomes "say
  // ""hi""". Wrapping unconditionally also keeps the comma, newline and bare return of LABELS
  // inside one field.
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Labels that need the guard or quoting, each on n rows, years alternating from 2020; amount i + 0.5.
const std::vector<std::pair<std::string, int>> LABELS = {
    {"North", 6}, {"=SUM(A1)", 5}, {"a,b", 4}, {"say \"hi\"", 3}, {"two\nlines", 2}, {"bare\rreturn", 1}};

// Inputs go under files and exports under out, so a listing of out shows only what the exports, or
// a test itself, put there.
class PivotFileScripts : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& text) {
    auto path = cli.root() / "files" / name;
    write_all(path, text);
    return path;
  }
  // Creates the directory on each call, so a path from here can be written to straight away, by an
  // export or by the test.
  fs::path out(const std::string& name) {
    fs::create_directories(cli.root() / "out");
    return cli.root() / "out" / name;
  }
  fs::path regions() {
    // The first row's "long" is longer than a workbook cell holds.
    std::string text = "region,year,amount,email,long\n";
    for (const auto& [label, n] : LABELS)
      for (int i = 0; i < n; ++i)
        text += field(label) + "," + std::to_string(2020 + i % 2) + "," + std::to_string(i) + ".5,p" +
                std::to_string(i) + "@example.com," + (text.size() < 40 ? std::string(40000, 'x') : "") + "\n";
    return file("regions.csv", text);
  }
  // Replies come one per script line, so an index handed out by add or save also finds its reply
  // here. After a mismatch the list is still resized to the script's length: the test is marked
  // failed, but later indexing stays in range and meets null replies.
  std::vector<json> run(const Script& script) {
    auto result = cli.run(script.lines, script.answers);
    EXPECT_EQ(result.replies.size(), script.lines.size()) << result.errors;
    result.replies.resize(script.lines.size());
    return result.replies;
  }
  testing::CliRunner cli;
};

// The pivot of region by year counted, as every form holds it; `guard` puts the apostrophe before "=".
Table counted(const std::string& corner, bool guard) {
  // Rows follow LABELS, which is already in falling order of count, the order the pivot is
  // expected to give. Reordering LABELS or changing a count breaks this table.
  Table t{{corner, "2020", "2021", "Total"}};
  for (const auto& [label, n] : LABELS) {
    const std::string shown = guard && label.starts_with("=") ? "'" + label : label;
    // Years alternate from 2020, so the odd row out is a 2020 one: n = 5 gives 3 and 2. With n = 1
    // nothing falls in 2021, and that cell is expected empty, not 0.
    const int later = n / 2;
    t.push_back({shown, std::to_string(n - later), later ? std::to_string(later) : "", std::to_string(n)});
  }
  // Written out by hand from LABELS: 3+3+2+2+1+1 = 12 for 2020, 3+2+2+1+1+0 = 9 for 2021, 21 rows
  // in all.
  t.push_back({"Total", "12", "9", "21"});
  return t;
}

TEST_F(PivotFileScripts, TextFormsReadBackWithGuardedQuotedLabelsAndTotals) {
  Script s;
  s.open(regions());
  // The corner keeps the row column's own name after a rename.
  s.add(op({{"type", "rename_column"}, {"col", "region"}, {"to", "Area"}}));
  s.add(testing::WAIT);
  // Where each export's reply will stand; all of them are checked together once the script has
  // run.
  std::vector<std::size_t> at;
  for (const char* name : {"p.csv", "p.TSV", "p.tab", "p", "p.txt"}) at.push_back(s.save(out(name), export_pivot(out(name), "Area", "year")));
  // The column is asked for by its original name although it now shows as Area; both names have to
  // resolve.
  at.push_back(s.save(out("same.csv"), export_pivot(out("same.csv"), "region", "region")));
  // No rows, so no column labels: the Total column stays.
  s.add(op({{"type", "filter"}, {"col", "year"}, {"kind", "one_of"}, {"value", "1999"}}));
  s.add(testing::WAIT);
  at.push_back(s.save(out("none.csv"), export_pivot(out("none.csv"), "region", "year")));
  auto r = run(s);
  for (std::size_t i : at) EXPECT_EQ(r[i], json({{"ok", nullptr}})) << i;

  const Table expected = counted("region", true);
  // A name with no extension, or with .txt, gets comma-separated text. The tab forms below include
  // an upper-case .TSV, so the extension's case must not matter.
  for (const char* name : {"p.csv", "p", "p.txt"}) EXPECT_EQ(text_file(out(name), ','), expected) << name;
  for (const char* name : {"p.TSV", "p.tab"}) EXPECT_EQ(text_file(out(name), '\t'), expected) << name;
  // The parsed tables can't show how a field was quoted, so the bytes are checked too. A lone
  // carriage return is enough to need quotes, inner quotes are doubled, and a,b stays bare in the
  // tab form, where a comma separates nothing.
  const std::string bytes = read_all(out("p.csv"));
  EXPECT_NE(bytes.find("\n\"bare\rreturn\",1,,1\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\n\"say \"\"hi\"\"\",2,1,3\n"), std::string::npos) << bytes;
  EXPECT_NE(read_all(out("p.TSV")).find("\na,b\t2\t2\t4\n"), std::string::npos);

  // The same column both ways: a diagonal table, still with its Total column.
  const Table diagonal = text_file(out("same.csv"), ',');
  // The header, one row per label and the Total row.
  ASSERT_EQ(diagonal.size(), LABELS.size() + 2);
  EXPECT_EQ(diagonal[0].back(), "Total");
  EXPECT_EQ(diagonal[1][0], "North");
  // North meets itself on its 6 rows; the next column is another label, which no North row can
  // have, so it is empty.
  EXPECT_EQ(diagonal[1][1], "6");
  EXPECT_EQ(diagonal[1][2], "");
  EXPECT_EQ(read_all(out("none.csv")), "region,Total\nTotal,0\n");
}

TEST_F(PivotFileScripts, JsonKeepsAColumnLabelledTotalAndMatchesItsSchema) {
  // Two tags clash with names the JSON uses itself: Total with the totals key, and kind with the
  // row column's key. The labels are the ones to give way, becoming "Total 2" and "kind 2".
  const auto tagged = file("tagged.csv", "kind,tag\nk1,Total\nk1,Total\nk1,Total\nk1,kind\nk2,x\nk2,kind\n");
  Script s;
  s.open(tagged);
  const std::size_t at = s.save(out("p.json"), export_pivot(out("p.json"), "kind", "tag"));
  auto r = run(s);
  ASSERT_EQ(r[at], json({{"ok", nullptr}}));
  const std::string text = read_all(out("p.json"));
  EXPECT_NE(text.find("\"Total 2\": 3.0"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');

  // Byte order, in which capitals come before small letters; the key order of each object is
  // compared with this further down.
  const std::vector<std::string> keys = {"Total", "Total 2", "kind", "kind 2", "x"};
  json properties = {{"kind", {{"type", "string"}}}};
  for (const char* key : {"Total", "Total 2", "kind 2", "x"}) properties[key] = {{"type", {"number", "null"}}};
  // Three objects: k1, k2 and Total. All five keys are required in each, so a pair with no rows
  // must be written as null and not left out.
  const json schema = {{"type", "array"},
                       {"minItems", 3},
                       {"maxItems", 3},
                       {"items",
                        {{"type", "object"},
                         {"additionalProperties", false},
                         {"required", keys},
                         {"properties", properties}}}};
  write_all(cli.root() / "schema.json", schema.dump());
  test::output_of("python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                  "json.load(open(sys.argv[2])))' " +
                  test::shell_quote(out("p.json").string()) + " " +
                  test::shell_quote((cli.root() / "schema.json").string()));
  // Parsed as ordered_json because plain json sorts its keys, which would hide the order in the
  // file.
  for (const auto& object : nlohmann::ordered_json::parse(text)) {
    std::vector<std::string> order;
    for (const auto& [key, value] : object.items()) order.push_back(key);
    EXPECT_EQ(order, keys);
  }
  // k1 has three rows tagged Total and one tagged kind, hence 3, 1 and a total of 4; its missing x
  // is null in the file and reads back as an empty text.
  EXPECT_EQ(duckdb_table("SELECT kind, \"Total 2\", \"kind 2\", x, Total FROM read_json(" + sql_text(out("p.json")) +
                         ", format = 'array')"),
            (Table{{"kind", "Total 2", "kind 2", "x", "Total"},
                   {"k1", "3.0", "1.0", "", "4.0"},
                   {"k2", "", "1.0", "1.0", "2.0"},
                   {"Total", "3.0", "2.0", "1.0", "6.0"}}));
}

// Each cell of the flat document's first sheet as [text, bold].
constexpr const char* READ_FODS = R"(import json, sys, xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
S = '{urn:oasis:names:tc:opendocument:xmlns:style:1.0}'
F = '{urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0}'
root = ET.parse(sys.argv[1]).getroot()
weight, parent = {}, {}
for st in root.iter(S + 'style'):
    name = st.get(S + 'name')
    parent[name] = st.get(S + 'parent-style-name')
    tp = st.find(S + 'text-properties')
    if tp is not None and tp.get(F + 'font-weight'):
        weight[name] = tp.get(F + 'font-weight') == 'bold'
def bold(name):
    while name:
        if name in weight:
            return weight[name]
        name = parent.get(name)
    return False
table = next(root.iter(T + 'table'))
columns = []
for c in table.iter(T + 'table-column'):
    columns += [c.get(T + 'default-cell-style-name')] * min(int(c.get(T + 'number-columns-repeated', '1')), 64)
rows = []
for r in table.iter(T + 'table-row'):
    line = []
    for c in r:
        if c.tag not in (T + 'table-cell', T + 'covered-table-cell'):
            continue
        for _ in range(min(int(c.get(T + 'number-columns-repeated', '1')), 64)):
            style = c.get(T + 'style-name') or (columns[len(line)] if len(line) < len(columns) else None)
            line.append(['\n'.join(''.join(p.itertext()) for p in c), bold(style)])
    rows.append(line)
print(json.dumps(rows))
)";

TEST_F(PivotFileScripts, WorkbookShowsTheLabelsPlainTotalsBoldAndFrozenHeaders) {
  Script s;
  s.open(regions());
  const std::size_t at = s.save(out("p.xlsx"), export_pivot(out("p.xlsx"), "region", "year"));
  auto r = run(s);
  ASSERT_EQ(r[at], json({{"ok", nullptr}}));

  const auto sheets = test::sheets_as_shown(cli.root() / "lo", out("p.xlsx"));
  ASSERT_EQ(sheets.size(), 1u);
  Table shown;
  for (const auto& row : sheets.begin()->second) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cell.text);
    // Brings each row to the four columns of the expected table, so that a row read back without
    // its trailing empty cells still compares equal.
    cells.resize(4);
    shown.push_back(cells);
  }
  // Unguarded: a workbook's text cell is never run as a formula.
  EXPECT_EQ(shown, counted("region", false));

  // A second conversion, to flat XML, because the texts compared above say nothing of bold.
  test::libreoffice(cli.root() / "lo", "fods", out("p.xlsx"));
  write_all(cli.root() / "read_fods.py", READ_FODS);
  const json rows = json::parse(test::output_of("python3 " + test::shell_quote((cli.root() / "read_fods.py").string()) +
                                               " " + test::shell_quote((cli.root() / "lo" / "p.fods").string())));
  // At least, not exactly: only the header, the six labels and the Total row are looked at, and
  // rows the sheet may have after them are ignored.
  ASSERT_GE(rows.size(), LABELS.size() + 2) << rows;
  for (std::size_t i = 0; i < LABELS.size() + 2; ++i) {
    SCOPED_TRACE(i);
    const bool edge_row = i == 0 || i == LABELS.size() + 1;
    ASSERT_GE(rows[i].size(), 4u) << rows[i];
    for (std::size_t c = 0; c < 4; ++c) {
      // Empty cells carry no text to be bold.
      if (rows[i][c][0] == "") continue;
      // Bold is wanted in the header row, the Total row and the Total column, and must be absent
      // elsewhere, so a workbook bold throughout fails too.
      EXPECT_EQ(rows[i][c][1], edge_row || c == 3) << rows[i][c];
    }
  }
  // LibreOffice run headless keeps no view settings, so the frozen panes are read from the sheet's own part.
  const std::string sheet = test::zip_part(out("p.xlsx"), "xl/worksheets/sheet1.xml");
  // One column and one row are held, which makes B2 the first cell that scrolls.
  EXPECT_NE(sheet.find("<pane xSplit=\"1\" ySplit=\"1\" topLeftCell=\"B2\""), std::string::npos) << sheet.substr(0, 600);
  EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);
}

TEST_F(PivotFileScripts, RefusalsInTheirOrderAndAFailedWriteKeepsTheEarlierFile) {
  fs::create_directories(cli.data());
  const auto people = regions();
  write_all(out("kept.xlsx"), "earlier");
  Script s;
  s.open(people);
  // With amount dropped from the view, naming it as a column or as the measure must be refused
  // just like a name that never existed.
  s.add(op({{"type", "drop_column"}, {"col", "amount"}}));
  s.add(testing::WAIT);
  std::vector<std::pair<std::size_t, std::string>> refusals;
  // Keeps the expected text beside the reply's index, as no reply exists until the script runs.
  // Most of the early exports also name the missing column nowhere, so getting another message
  // proves that check comes before the column check.
  const auto refused_with = [&](std::size_t line, const std::string& text) { refusals.emplace_back(line, text); };
  // The extension first: not even granted.
  for (const char* name : {"p.parquet", "p.XLSM", "p.xls", "p.xlsb", "p.ods"})
    refused_with(s.add(export_pivot(out(name), "nowhere", "year")), "A pivot can be saved as .csv, .tsv, .json or .xlsx.");
  // Added without save, so the path was never granted; the next case is granted and is refused
  // because it is the open file.
  refused_with(s.add(export_pivot(out("ungranted.csv"), "nowhere", "year")), "Choose where to save this file using Save As.");
  refused_with(s.save(people, export_pivot(people, "nowhere", "year")),
               "regions.csv is open in Zarnu. Exporting over it would replace the original with this view, masking and "
               "all. Save it under another name.");
  refused_with(s.save(out("a.csv"), export_pivot(out("a.csv"), "nowhere", "year")), "This file has no column called 'nowhere'");
  refused_with(s.save(out("b.csv"), export_pivot(out("b.csv"), "region", "amount")), "This file has no column called 'amount'");
  refused_with(s.save(out("c.csv"), export_pivot(out("c.csv"), "region", "year", "amount", "sum")),
               "This file has no column called 'amount'");
  refused_with(s.save(out("d.csv"), export_pivot(out("d.csv"), "email", "year")),
               "This pivot contains personal data in email. Mask the labels or select Include unmasked personal data.");
  const std::size_t included = s.save(out("e.csv"), export_pivot(out("e.csv"), "email", "year", nullptr, "count", true));
  // A label longer than a workbook cell holds fails the write, which leaves the earlier file.
  const std::size_t failed = s.save(out("kept.xlsx"), export_pivot(out("kept.xlsx"), "long", "year"));
  // Has to follow the refusal of d.csv, which depends on the warning still being on. The same
  // pivot then goes through without includePersonal.
  s.add(cmd("settings_set", {{"settings", {{"warn_before_export", false}}}}));
  const std::size_t unwarned = s.save(out("f.csv"), export_pivot(out("f.csv"), "email", "year"));
  auto r = run(s);
  for (const auto& [line, text] : refusals) EXPECT_EQ(err_of(r[line]), text) << line;
  EXPECT_EQ(r[included], json({{"ok", nullptr}}));
  EXPECT_EQ(r[unwarned], json({{"ok", nullptr}}));
  // p0 occurs once under each of the six labels, more than any other address, so it is the first
  // row, and it is written unmasked.
  EXPECT_EQ(text_file(out("f.csv"), ',')[1][0], "p0@example.com");
  EXPECT_TRUE(err_of(r[failed]).starts_with("could not save the pivot: ")) << r[failed];
  EXPECT_EQ(read_all(out("kept.xlsx")), "earlier");
  // The full listing shows that the refused exports left no file behind and that the failed
  // workbook left no partial one beside kept.xlsx.
  EXPECT_EQ(names_in(cli.root() / "out"), (std::vector<std::string>{"e.csv", "f.csv", "kept.xlsx"}));
}

}  // namespace
}  // namespace zarnu::exports::scripts
