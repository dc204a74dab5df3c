// Sample and query exports through the command runner, read back by DuckDB on a database of its own.
#include <gtest/gtest.h>

#include "scripts.hpp"

namespace zarnu::exports::scripts {
namespace {

namespace fs = std::filesystem;
using testing::cmd;
using testing::op;

class SampleQueryScripts : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& text) {
    auto path = cli.root() / "files" / name;
    write_all(path, text);
    return path;
  }
  fs::path out(const std::string& name) {
    fs::create_directories(cli.root() / "out");
    return cli.root() / "out" / name;
  }
  // The same contract as in the export tests: replies are looked up by the index of their line, a
  // wrong count fails the test with the runner's errors, and the resize keeps those lookups in
  // bounds.
  std::vector<json> run(const Script& script) {
    auto result = cli.run(script.lines, script.answers);
    EXPECT_EQ(result.replies.size(), script.lines.size()) << result.errors;
    result.replies.resize(script.lines.size());
    return result.replies;
  }
  testing::CliRunner cli;
};

// The keys are all different, so counting distinct k counts rows. The values are scattered by a
// remainder: row 3 gives 3 * 37 = 111, which leaves 10, and is written as "3,v10".
std::string numbered(std::size_t n) {
  std::string csv = "k,v\n";
  for (std::size_t i = 0; i < n; ++i) csv += std::to_string(i) + ",v" + std::to_string(i * 37 % 101) + "\n";
  return csv;
}

std::string sample(const fs::path& dest, std::uint64_t rows) {
  return cmd("export_sample", {{"dest", dest.string()}, {"rows", rows}});
}

TEST_F(SampleQueryScripts, ASampleIsRefusedEmptyFirstDrawsTheSameRowsTwiceAndAtMostTheView) {
  Script s;
  s.open(file("n.csv", numbered(50)));
  // Neither granted nor a name for text, yet the empty sample is what is refused.
  const std::size_t empty = s.add(sample(out("none.xlsx"), 0));
  // This path is granted and the row count is valid, so the workbook name is the one thing left to
  // refuse.
  const std::size_t book = s.save(out("s.xlsx"), sample(out("s.xlsx"), 5));
  const std::size_t first = s.save(out("a.csv"), sample(out("a.csv"), 7));
  const std::size_t second = s.save(out("b.csv"), sample(out("b.csv"), 7));
  // Asks for far more rows than the 50 in the view; the reply must give the number written, not
  // the number asked for.
  const std::size_t whole = s.save(out("all.parquet"), sample(out("all.parquet"), 2000000000));
  auto r = run(s);
  EXPECT_EQ(err_of(r[empty]), "Ask for at least one row.");
  EXPECT_EQ(err_of(r[book]), "Only Export writes workbooks. Choose a .csv, .tsv, .json or .parquet name here.");
  // The reply to a sample carries its row count, so these exports need no wait and no status line.
  EXPECT_EQ(r[first], json({{"ok", 7}}));
  EXPECT_EQ(r[second], json({{"ok", 7}}));
  EXPECT_EQ(r[whole], json({{"ok", 50}}));
  const Table a = text_file(out("a.csv"), ',');
  EXPECT_EQ(a.size(), 8u);
  // Both files must hold the same rows in the same order, so a draw may not depend on the
  // destination or on an earlier draw.
  EXPECT_EQ(a, text_file(out("b.csv"), ','));
  // Together with the reply of 50 this shows that the whole view was written without repeating a
  // row.
  EXPECT_EQ(duckdb_table("SELECT count(DISTINCT k) FROM read_parquet(" + sql_text(out("all.parquet")) + ")")[1][0],
            "50");
  EXPECT_EQ(names_in(cli.root() / "out"), (std::vector<std::string>{"a.csv", "all.parquet", "b.csv"}));
}

// Leaves includePersonal out unless a value is given, so most cases here run with whatever the
// command does by default.
std::string query(const std::string& sql, const fs::path& dest, std::optional<bool> personal = std::nullopt) {
  json args = {{"sql", sql}, {"dest", dest.string()}};
  if (personal) args["includePersonal"] = *personal;
  return cmd("export_sql", args);
}

TEST_F(SampleQueryScripts, AQueryIsCheckedByTheGuardAndWritesOnlyWhatItAccepts) {
  // The __note column is there to be hidden: SELECT * without email returns just id and kind, so a
  // query does not see it through the view.
  const auto people = file("people.csv",
                           "id,email,__note,kind\n1,ann@mail.example.org,x,Oslo\n2,bob@mail.example.org,y,Rome\n"
                           "3,cy@mail.example.org,z,Oslo\n");
  // A null refusal means the query must succeed and yield these rows. A question mark accepts any
  // error text, and other text must match exactly. The accepted cases include trailing semicolons
  // and a trailing comment, while the refused ones try to change data or to read a table other
  // than view.
  const struct {
    const char* sql;
    const char* dest;
    const char* refusal;  // none: the query is written
    Table rows;
  } cases[] = {
      {"SELECT id, kind FROM view ORDER BY id DESC;; \n ", "semis.csv", nullptr,
       {{"id", "kind"}, {"3", "Oslo"}, {"2", "Rome"}, {"1", "Oslo"}}},
      {"SELECT kind, count(*) AS n FROM view GROUP BY kind ORDER BY kind -- per kind", "comment.csv", nullptr,
       {{"kind", "n"}, {"Oslo", "2"}, {"Rome", "1"}}},
      {"SELECT * EXCLUDE (email) FROM view ORDER BY id", "star.tsv", nullptr,
       {{"id", "kind"}, {"1", "Oslo"}, {"2", "Rome"}, {"3", "Oslo"}}},
      {"DELETE FROM view", "delete.csv", "?", {}},
      {"SELECT * FROM data", "other.csv", "?", {}},
      {"SELECT id, email FROM view", "mail.csv", "Mask these columns before exporting this query: email", {}},
  };
  Script s;
  s.open(people);
  std::vector<std::size_t> at;
  // All queries go into one script against one open file, so a refused query must also leave the
  // session fit for the ones after it.
  for (const auto& c : cases) at.push_back(s.save(out(c.dest), query(c.sql, out(c.dest))));
  const std::size_t personal = s.save(out("mine.csv"), query("SELECT email FROM view", out("mine.csv"), true));
  s.add(op({{"type", "mask"}, {"col", "email"}, {"mode", "hash"}}));
  // The query's result carries no masks: a column named as personal data is refused by its name.
  const std::size_t masked = s.save(out("masked.csv"), query("SELECT email FROM view", out("masked.csv")));
  auto r = run(s);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].sql);
    if (!cases[i].refusal) {
      // Unlike a sample, a written query answers with null and no row count, so the rows are
      // checked in the file itself.
      EXPECT_EQ(r[at[i]], json({{"ok", nullptr}}));
      EXPECT_EQ(text_file(out(cases[i].dest), std::string_view(cases[i].dest).ends_with(".tsv") ? '\t' : ','),
                cases[i].rows);
    } else {
      EXPECT_TRUE(r[at[i]].contains("err")) << r[at[i]];
      if (std::string_view(cases[i].refusal) != "?") {
        EXPECT_EQ(err_of(r[at[i]]), cases[i].refusal);
      }
      // A refusal has to come before the destination is created, not after an empty or partial
      // file is there.
      EXPECT_FALSE(fs::exists(out(cases[i].dest)));
    }
  }
  EXPECT_EQ(r[personal], json({{"ok", nullptr}}));
  // One header line and three people: the explicit includePersonal let the e-mail column through.
  EXPECT_EQ(text_file(out("mine.csv"), ',').size(), 4u);
  EXPECT_EQ(err_of(r[masked]), "Mask these columns before exporting this query: email");
  EXPECT_FALSE(fs::exists(out("masked.csv")));

  // With the warning off no query is refused for personal data.
  Script off;
  // The setting goes first in the script because it must be in force before the query is judged.
  // The query then passes without includePersonal.
  off.add(cmd("settings_set", {{"settings", {{"warn_before_export", false}}}}));
  off.open(people);
  const std::size_t allowed = off.save(out("off.json"), query("SELECT email FROM view ORDER BY id", out("off.json")));
  auto o = run(off);
  EXPECT_EQ(o[allowed], json({{"ok", nullptr}}));
  // Both sides are parsed before comparing, so spacing in the file does not matter, while the
  // order of the rows does and is fixed by ORDER BY.
  EXPECT_EQ(json::parse(read_all(out("off.json"))),
            json::parse(R"([{"email":"ann@mail.example.org"},{"email":"bob@mail.example.org"},)"
                        R"({"email":"cy@mail.example.org"}])"));
}

}  // namespace
}  // namespace zarnu::exports::scripts
