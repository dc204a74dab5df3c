// Exports of the view as several files through the command runner: one file per value of a column into a picked
// folder, and pieces of a number of rows, each file read back by DuckDB or python3-jsonschema.
#include <gtest/gtest.h>

#include "exports/support.hpp"
#include "scripts.hpp"

namespace zarnu::exports::scripts {
namespace {

namespace fs = std::filesystem;
using testing::cmd;
using testing::op;
using testing::WAIT;

// Each test collects its commands in one Script, runs it once, then checks the replies by the
// indexes that add returned and the files under cli.root(). The exports happen inside run, so
// expectations on files must come after it.
class SplitScripts : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& text) {
    auto path = cli.root() / "files" / name;
    write_all(path, text);
    return path;
  }
  // Made beside files and not in it, so that names_in on the folder lists just what the exports
  // put there, apart from anything the test wrote itself.
  fs::path folder(const std::string& name) {
    fs::create_directories(cli.root() / name);
    return cli.root() / name;
  }
  // A runner that stops early gives fewer replies than lines. The count is then reported as a
  // failure with the runner's errors, and the resize fills up with null replies so that the tests
  // can index by line without running past the end.
  std::vector<json> run(const Script& script) {
    auto result = cli.run(script.lines, script.answers);
    EXPECT_EQ(result.replies.size(), script.lines.size()) << result.errors;
    result.replies.resize(script.lines.size());
    return result.replies;
  }
  testing::CliRunner cli;
};

// Picks the folder for writing through the folder dialog.
void grant_folder(Script& s, const fs::path& dir) {
  s.answers.push_back(dir.string());
  s.add(cmd("pick_open", {{"options", {{"directory", true}, {"access", "write"}}}}));
}

// Without ext the key is left out altogether, which gives csv files; an empty ext is sent as it is
// and refused.
std::string split(const std::string& col, const fs::path& dir, std::optional<std::string> ext = std::nullopt) {
  json args = {{"col", col}, {"dir", dir.string()}};
  if (ext) args["ext"] = *ext;
  return cmd("export_split_by", args);
}

json part(const std::string& value, const fs::path& path, std::uint64_t rows) {
  return {{"value", value}, {"file", path.string()}, {"rows", rows}};
}

// Six rows: tag holds two values that clean to one file name, a quote, a NULL and (once row 6 is edited) an
// empty text; grp's only blanks are NULL. Cells a spreadsheet would take for formulas are in note.
constexpr const char* TAGS =
    "id,tag,grp,note\n"
    "1,a/b,x,x1\n"
    "2,a:b,,=x\n"
    "3,O'Hare,x,+plus\n"
    "4,,y,w\n"
    "5,a/b,,v\n"
    "6,q,y,u\n";

// With the highest id first, the tags read "", a/b, NULL, O'Hare, a:b, a/b. The parts come back
// ordered by value with the blanks first, not by first appearance, while the rows inside a part
// keep the grid's order. Both a/b and a:b clean to "a b", so a/b takes the plain name and a:b,
// coming after it, gets " (2)".
TEST_F(SplitScripts, EachValueGetsItsOwnFileInGridOrderAndTheBlankCellsOneFile) {
  Script s;
  s.open(file("tags.csv", TAGS));
  // rid counts from 0, so this empties the tag of id 6, and no q.csv is expected.
  s.add(op({{"type", "edit"}, {"rid", 5}, {"col", "tag"}, {"value", ""}}));
  s.add(WAIT);
  s.add(op({{"type", "sort"}, {"col", "id"}, {"desc", true}}));
  s.add(WAIT);
  const fs::path by_tag = folder("by_tag"), by_grp = folder("by_grp"), as_json = folder("as_json");
  for (const auto& dir : {by_tag, by_grp, as_json}) grant_folder(s, dir);
  const std::size_t tags = s.add(split("tag", by_tag));
  const std::size_t grps = s.add(split("grp", by_grp));
  const std::size_t jsons = s.add(split("tag", as_json, "Json"));
  auto r = run(s);

  EXPECT_EQ(r[tags], json({{"ok",
                            {part("", by_tag / "blank.csv", 2), part("O'Hare", by_tag / "O'Hare.csv", 1),
                             part("a/b", by_tag / "a b.csv", 2), part("a:b", by_tag / "a b (2).csv", 1)}}}));
  const Table header{{"id", "tag", "grp", "note"}};
  auto with = [&](Table rows) {
    rows.insert(rows.begin(), header[0]);
    return rows;
  };
  // NULL and the empty text together, once; the export's formula guard as in any text export.
  EXPECT_EQ(text_file(by_tag / "blank.csv", ','), with({{"6", "", "y", "u"}, {"4", "", "y", "w"}}));
  // A leading + or = gets an apostrophe in front, so +plus reads back as '+plus; the apostrophe in
  // O'Hare stays single both in the cell and in the file name.
  EXPECT_EQ(text_file(by_tag / "O'Hare.csv", ','), with({{"3", "O'Hare", "x", "'+plus"}}));
  EXPECT_EQ(text_file(by_tag / "a b.csv", ','), with({{"5", "a/b", "", "v"}, {"1", "a/b", "x", "x1"}}));
  EXPECT_EQ(text_file(by_tag / "a b (2).csv", ','), with({{"2", "a:b", "", "'=x"}}));
  // In byte order capital O comes before a, and the space in "a b (2).csv" before the dot of "a
  // b.csv".
  EXPECT_EQ(names_in(by_tag), (std::vector<std::string>{"O'Hare.csv", "a b (2).csv", "a b.csv", "blank.csv"}));

  EXPECT_EQ(r[grps], json({{"ok",
                            {part("", by_grp / "blank.csv", 2), part("x", by_grp / "x.csv", 2),
                             part("y", by_grp / "y.csv", 2)}}}));
  EXPECT_EQ(text_file(by_grp / "blank.csv", ','), with({{"5", "a/b", "", "v"}, {"2", "a:b", "", "'=x"}}));
  EXPECT_EQ(text_file(by_grp / "y.csv", ','), with({{"6", "", "y", "u"}, {"4", "", "y", "w"}}));

  // JSON parts: arrays of row objects that pass the view's schema, the blank part keeping NULL apart from "".
  ASSERT_TRUE(r[jsons].contains("ok")) << r[jsons];
  ASSERT_EQ(r[jsons]["ok"].size(), 4u);
  const json cell = {{"type", {"string", "null"}}};
  for (const auto& written : r[jsons]["ok"]) {
    // minItems and maxItems both equal the reported rows, so the schema pins the exact count;
    // required together with additionalProperties false pins the four keys. Only id may not be
    // null.
    const json schema = {{"type", "array"},
                         {"minItems", written["rows"]},
                         {"maxItems", written["rows"]},
                         {"items",
                          {{"type", "object"},
                           {"additionalProperties", false},
                           {"required", {"id", "tag", "grp", "note"}},
                           {"properties", {{"id", {{"type", "string"}}}, {"tag", cell}, {"grp", cell}, {"note", cell}}}}}};
    write_all(cli.root() / "schema.json", schema.dump());
    test::output_of("python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                    "json.load(open(sys.argv[2])))' " +
                    test::shell_quote(written["file"].get<std::string>()) + " " +
                    test::shell_quote((cli.root() / "schema.json").string()));
  }
  // text_file turns NULL into "", so the csv check above cannot tell the two blank rows apart; the
  // JSON does, with "" for id 6 and null for id 4.
  EXPECT_EQ(json::parse(read_all(as_json / "blank.json")),
            json::parse(R"([{"id":"6","tag":"","grp":"y","note":"u"},{"id":"4","tag":null,"grp":"y","note":"w"}])"));
  EXPECT_EQ(json::parse(read_all(as_json / "a b.json"))[0]["note"], "v");
}

TEST_F(SplitScripts, RefusalsWriteNothing) {
  const fs::path granted = folder("granted"), other = folder("other");
  Script s;
  s.open(file("tags.csv", TAGS));
  grant_folder(s, granted);
  // Each line has a single reason to be refused: other exists but was never granted, and the
  // remaining ones use the granted folder with a bad column or a bad ext.
  const struct {
    std::string line;
    std::string refusal;
  } cases[] = {
      {split("nope", granted), "There is no column called nope."},
      {split("tag", other), "Choose the folder with the folder picker first."},
      {split("tag", granted, "../x"), "Choose csv, tsv, json or parquet for the files."},
      {split("tag", granted, "xlsx"), "Choose csv, tsv, json or parquet for the files."},
      {split("tag", granted, ""), "Choose csv, tsv, json or parquet for the files."},
  };
  // Opening the file takes reply indexes 0 to 2 and the grant takes 3, so the first case is at 4.
  std::vector<std::size_t> at;
  for (const auto& c : cases) at.push_back(s.add(c.line));
  auto r = run(s);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(err_of(r[at[i]]), cases[i].refusal) << cases[i].line;
  EXPECT_TRUE(names_in(granted).empty());
  EXPECT_TRUE(names_in(other).empty());
  EXPECT_EQ(names_in(cli.root() / "files"), std::vector<std::string>{"tags.csv"});
}

TEST_F(SplitScripts, FiveHundredValuesAreSplitAndFiveHundredAndOneRefused) {
  std::string csv = "k500,k501\n";
  // 501 rows: i % 500 gives k500 the values v0 to v499, with v0 at i = 0 and again at i = 500,
  // while k501 gets w0 to w500, one more than the limit.
  for (int i = 0; i < 501; ++i) csv += "v" + std::to_string(i % 500) + ",w" + std::to_string(i) + "\n";
  const fs::path dir = folder("many");
  Script s;
  s.open(file("many.csv", csv));
  grant_folder(s, dir);
  // Refused first, into the same folder: the later count of 500 names then also shows that no w
  // file was left.
  const std::size_t refused = s.add(split("k501", dir));
  const std::size_t written = s.add(split("k500", dir));
  auto r = run(s);
  EXPECT_EQ(err_of(r[refused]),
            "k501 has 501 different values, which would make 501 files. Pick a column with fewer, or filter first.");
  ASSERT_TRUE(r[written].contains("ok")) << r[written];
  EXPECT_EQ(r[written]["ok"].size(), 500u);
  EXPECT_EQ(names_in(dir).size(), 500u);
  // v0 alone holds two rows; every value's file holds its rows.
  EXPECT_EQ(r[written]["ok"][0], part("v0", dir / "v0.csv", 2));
  // Row 0 of the table is the header, so [1][0] is the count itself: 499 files of one row and v0's
  // two make 501.
  EXPECT_EQ(duckdb_table("SELECT count(*) FROM read_csv(" + sql_text(dir / "*.csv") + ", header = true)")[1][0],
            "501");
}

std::string chunks(std::uint64_t size, const fs::path& dest) {
  return cmd("export_csv_chunked", {{"chunkSize", size}, {"dest", dest.string()}});
}

TEST_F(SplitScripts, ChunksHoldConsecutiveRowsAndNeverReplaceAFile) {
  std::string csv = "n,word\n";
  // i * 7 % 10 runs 7, 4, 1, 8, 5, 2, 9, 6, 3, 0: each digit once, so the sort by word has no ties
  // and the order differs from the file's. The first part of three thus holds n = 10, 3, 6.
  for (int i = 1; i <= 10; ++i) csv += std::to_string(i) + ",w" + std::to_string(i * 7 % 10) + "\n";
  const fs::path whole = folder("whole"), parts = folder("parts"), upper = folder("upper");
  write_all(upper / "report_part1.csv", "kept");
  Script s;
  s.open(file("ten.csv", csv));
  s.add(op({{"type", "sort"}, {"col", "word"}, {"desc", false}}));
  s.add(WAIT);
  // 10 rows in parts of 10 make a single file, which keeps the picked name with no _part1.
  const std::size_t one = s.save(whole / "all.csv", chunks(10, whole / "all.csv"));
  const std::size_t four = s.save(parts / "p.csv", chunks(3, parts / "p.csv"));
  const std::size_t none = s.save(parts / "z.csv", chunks(0, parts / "z.csv"));
  const std::size_t book = s.save(parts / "z.xlsx", chunks(3, parts / "z.xlsx"));
  // An upper-case .CSV is accepted and the parts get .csv. 10 rows in parts of 4 make 3 files;
  // only part 1 meets an existing name and moves to " (2)", while the others keep their plain
  // names.
  const std::size_t report = s.save(upper / "report.CSV", chunks(4, upper / "report.CSV"));
  auto r = run(s);

  EXPECT_EQ(r[one], json({{"ok", {(whole / "all.csv").string()}}}));
  EXPECT_EQ(r[four], json({{"ok",
                            {(parts / "p_part1.csv").string(), (parts / "p_part2.csv").string(),
                             (parts / "p_part3.csv").string(), (parts / "p_part4.csv").string()}}}));
  // The parts one after another are the single export.
  const Table all = text_file(whole / "all.csv", ',');
  ASSERT_EQ(all.size(), 11u);
  Table joined{all[0]};
  std::vector<std::size_t> sizes;
  for (int i = 1; i <= 4; ++i) {
    const Table piece = text_file(parts / ("p_part" + std::to_string(i) + ".csv"), ',');
    ASSERT_FALSE(piece.empty());
    EXPECT_EQ(piece[0], all[0]);
    sizes.push_back(piece.size() - 1);
    joined.insert(joined.end(), piece.begin() + 1, piece.end());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 3, 1}));
  EXPECT_EQ(joined, all);

  EXPECT_EQ(err_of(r[none]), "Each part must hold at least 1 row.");
  EXPECT_EQ(err_of(r[book]), "Only Export writes workbooks. Choose a .csv, .tsv, .json or .parquet name here.");
  EXPECT_EQ(names_in(parts),
            (std::vector<std::string>{"p_part1.csv", "p_part2.csv", "p_part3.csv", "p_part4.csv"}));
  EXPECT_EQ(r[report], json({{"ok",
                              {(upper / "report_part1 (2).csv").string(), (upper / "report_part2.csv").string(),
                               (upper / "report_part3.csv").string()}}}));
  EXPECT_EQ(read_all(upper / "report_part1.csv"), "kept");
}

}  // namespace
}  // namespace zarnu::exports::scripts
