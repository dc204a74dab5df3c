// Runner scripts of the batch commands: folders granted through the folder dialog's answers, and every file a
// run or a stack wrote read back by DuckDB on a database of its own (JSON also by python3-jsonschema).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exports/support.hpp"
#include "scripts.hpp"

namespace zarnu::batch::scripts {
namespace {

namespace fs = std::filesystem;
using exports::scripts::duckdb_table;
using exports::scripts::err_of;
using exports::scripts::read_all;
using exports::scripts::Script;
using exports::scripts::sql_text;
using exports::scripts::Table;
using exports::scripts::write_all;
using nlohmann::json;
using testing::cmd;

// Keeps the north rows, adds a doubled amount, renames amount and shows contact as its domain.
const json RECIPE = json::parse(R"({"inputs":[["Area","region"]],"ops":[
  {"type":"filter","col":"region","kind":"equals","value":"north"},
  {"type":"add_column","name":"twice","expr":"TRY_CAST(amount AS DOUBLE) * 2"},
  {"type":"rename_column","col":"amount","to":"Amount"},
  {"type":"mask","col":"contact","mode":"full"}]})");

// The tests build a Script, which pairs command lines with the answers the dialogs will give, and
// run it in one go. Adding a command returns its index, and since there is one reply per line, the
// same index finds its reply afterwards. Folders have to be granted earlier in the script than the
// commands that use them. The outputs are then read back from disk, so the checks do not depend on
// the replies alone.
class BatchScripts : public ::testing::Test {
 protected:
  fs::path in() const { return cli.root() / "in"; }
  fs::path out() const { return cli.root() / "out"; }
  void put(const std::string& name, const std::string& text) { write_all(in() / name, text); }
  // Adds the dialog's answer and the command that asks for it together. Answers are used in order,
  // so adding one without the other would shift each later grant. The folder is created first, so
  // the dialog can name one that exists.
  void grant(Script& s, const fs::path& folder, bool for_writing) {
    fs::create_directories(folder);
    s.answers.push_back(folder.string());
    json options{{"directory", true}};
    if (for_writing) options["access"] = "write";
    s.add(cmd("pick_open", {{"options", options}}));
  }
  // A script that grants the source folder for reading and the results folder for writing.
  Script granted() {
    Script s;
    grant(s, in(), false);
    grant(s, out(), true);
    return s;
  }
  // A missing reply would put the saved indexes out of step, so the counts are compared before the
  // replies are used.
  std::vector<json> run(const Script& s) {
    auto result = cli.run(s.lines, s.answers);
    EXPECT_EQ(result.replies.size(), s.lines.size()) << result.errors;
    return result.replies;
  }
  // Gives the arguments of batch_run with the shared recipe. Tests that need another recipe or a
  // further option change the returned object.
  static json run_args(const fs::path& folder, const fs::path& out_folder, const json& rules,
                       const std::string& ext = "csv") {
    return {{"folder", folder.string()}, {"outFolder", out_folder.string()}, {"recipe", RECIPE},
            {"rules", rules},           {"ext", ext}};
  }
  // Files are looked up by name so that the tests do not rely on their order. A missing name
  // records a failure and gives null.
  static json by_name(const json& files, const std::string& name) {
    for (const auto& f : files)
      if (f["name"] == name) return f;
    ADD_FAILURE() << name << " not in " << files.dump();
    return json();
  }

  testing::CliRunner cli;
};

TEST_F(BatchScripts, TheSchemaTellsHowEachFileFitsBeforeARun) {
  // The recipe's inputs say that Area stands for region, so this file fits after one rename and
  // nothing is missing.
  put("a.csv", "Area,amount,contact\nnorth,1,x\n");
  put("b.csv", "region,amount,contact,extra\nnorth,1,x,y\n");
  put("c.csv", "id,k\n1,2\n");
  put("c.parquet.csv", "region\nnorth\n");
  put("sales.csv", "region,amount,contact\nnorth,1,x\n");
  put("sales.tsv", "region\tamount\tcontact\nnorth\t1\tx\n");
  // An older b.csv among the results is what makes replaces true for that file alone.
  write_all(out() / "b.csv", "old");
  write_all(cli.root() / "elsewhere" / "secret.csv", "region,amount,contact\nnorth,1,x\n");
  fs::create_symlink(cli.root() / "elsewhere" / "secret.csv", in() / "z.csv");

  Script s = granted();
  const auto at = s.add(cmd("batch_schema", {{"folder", in().string()}, {"recipe", RECIPE},
                                            {"outFolder", out().string()}, {"ext", "csv"}}));
  const auto ungranted = s.add(cmd("batch_schema", {{"folder", (cli.root() / "elsewhere").string()}, {"recipe", RECIPE}}));
  // This folder is granted and empty, unlike the one above it, which holds a file but was never
  // granted.
  grant(s, cli.root() / "none", false);
  const auto empty = s.add(cmd("batch_schema", {{"folder", (cli.root() / "none").string()}, {"recipe", RECIPE}}));
  const auto bad = s.add(cmd("batch_schema", {{"folder", in().string()}, {"recipe", 5}}));
  const auto r = run(s);
  ASSERT_TRUE(r[at].contains("ok")) << r[at];
  const json files = r[at]["ok"];
  // Five plain CSV files, one TSV and the link: a file that cannot be read is still listed, with
  // its reason.
  ASSERT_EQ(files.size(), 7u) << files;
  EXPECT_EQ(by_name(files, "a.csv"),
            json::parse(R"({"name":"a.csv","headers":["Area","amount","contact"],"renames":[["Area","region"]],)"
                        R"("missing":[],"extra":[],"problems":[],"ok":true,"replaces":false})"));
  EXPECT_EQ(by_name(files, "b.csv"),
            json::parse(R"({"name":"b.csv","headers":["region","amount","contact","extra"],"renames":[],)"
                        R"("missing":[],"extra":["extra"],"problems":[],"ok":true,"replaces":true})"));
  const json c = by_name(files, "c.csv");
  // Only columns the recipe expects from the file are listed. The column called twice is not,
  // because the recipe makes it itself.
  EXPECT_EQ(c["missing"], json::array({"region", "amount", "contact"}));
  EXPECT_EQ(c["ok"], false);
  // c.parquet.csv writes c.parquet.csv: no clash with c.csv. sales.tsv's output is sales.csv's.
  EXPECT_EQ(by_name(files, "sales.csv")["ok"], true);
  EXPECT_EQ(by_name(files, "sales.tsv")["problems"],
            json::array({"sales.csv already writes sales.csv, so this file was not run."}));
  EXPECT_EQ(by_name(files, "sales.tsv")["ok"], false);
  // A link to a file outside every grant is not read.
  const json z = by_name(files, "z.csv");
  EXPECT_EQ(z["headers"], json::array());
  // The link sits in a granted folder, but the grant is checked against the file it leads to. No
  // headers are given either, so nothing of its content shows.
  EXPECT_EQ(z["problems"], json::array({"Open the original file with the file picker first."}));

  EXPECT_EQ(err_of(r[ungranted]), "Choose the folder with the folder picker first.");
  // An empty folder is a success with an empty list, not an error.
  EXPECT_EQ(r[empty], json({{"ok", json::array()}}));
  // Only the start is compared, as the rest is the parser's own wording.
  EXPECT_TRUE(err_of(r[bad]).starts_with("invalid args `recipe` for command `batch_schema`: ")) << r[bad];
}

TEST_F(BatchScripts, ARunWritesDoneAndFlaggedFilesAndSaysWhyOthersFailed) {
  // Each file is made to end in its own way: this one passes, the next breaks a rule, the third
  // lacks the columns, and the last two carry personal data in a column the recipe does not mask.
  put("done.csv", "Area,amount,contact\nnorth,1,ann@example.com\nsouth,2,bob@example.com\nnorth,3,cy@x.org\n");
  put("flagged.csv", "region,amount,contact\nnorth,n/a,a\nnorth,2,b\n");
  put("missing.csv", "place,value\nnorth,1\n");
  put("leaking.csv", "region,amount,contact,note\nnorth,1,a,someone@example.com\n");
  put("partial.csv", "region,amount,contact,card\nnorth,1,a,4111 1111 1111 1111\n");
  // A rule may be an object with col and must, or a list in the order column, check and an
  // optional argument. Both forms are used in one request.
  const json rules = json::array({{{"col", "amount"}, {"must", "number"}}, json::array({"region", "not_blank"})});
  // Works on a copy, because RECIPE is shared by the tests.
  const json partial_mask = [] {
    json recipe = RECIPE;
    recipe["ops"].push_back({{"type", "mask"}, {"col", "card"}, {"mode", "last4"}});
    return recipe;
  }();

  Script s = granted();
  const auto first = s.add(cmd("batch_run", run_args(in(), out(), rules)));
  json held = run_args(in(), out() / "held", rules);
  // Same files and rules as the first run, so a difference in the results comes from this option.
  held["skipFlagged"] = true;
  grant(s, out() / "held", true);
  const auto second = s.add(cmd("batch_run", held));
  // A mask that keeps part of the value flags the file, which is still written.
  write_all(cli.root() / "in2" / "partial.csv", "region,amount,contact,card\nnorth,1,a,4111 1111 1111 1111\n");
  grant(s, cli.root() / "in2", false);
  json partly = run_args(cli.root() / "in2", out() / "partly", json::array());
  partly["recipe"] = partial_mask;
  grant(s, out() / "partly", true);
  const auto third = s.add(cmd("batch_run", partly));
  const auto upper = s.add(cmd("batch_run", run_args(in(), out(), rules, "CSV")));
  // The source folder is granted for writing here, so the refusal that follows comes from the two
  // folders being the same and not from a missing grant.
  grant(s, in(), true);
  const auto same = s.add(cmd("batch_run", run_args(in(), in(), rules)));
  // This rule has no must, so the arguments cannot be read and the whole command fails before a
  // file is looked at.
  const auto bad_rules = s.add(cmd("batch_run", run_args(in(), out(), json::array({{{"col", "a"}}}))));
  // A lone "(" is an unclosed group and so not a valid pattern: the check cannot run at all, which
  // is different from a check that finds bad rows.
  json unfinished = run_args(in(), out() / "unfinished", json::array({{"amount", "matches", "("}}));
  grant(s, out() / "unfinished", true);
  const auto broken = s.add(cmd("batch_run", unfinished));
  const auto r = run(s);

  ASSERT_TRUE(r[first].contains("ok")) << r[first];
  const json one = r[first]["ok"];
  // One done, one flagged and three failed account for the five files. A flagged file is not
  // counted as done.
  EXPECT_EQ(one["done"], 1);
  EXPECT_EQ(one["flagged"], 1);
  EXPECT_EQ(one["failed"], 3);
  // The count is 3, the rows read from the source, although the filter keeps only two of them for
  // the output.
  EXPECT_EQ(by_name(one["files"], "done.csv"),
            json({{"name", "done.csv"}, {"rows", 3}, {"written", (out() / "done.csv").string()},
                  {"problems", json::array()}, {"failed", nullptr}}));
  // The problem names the column as the source has it, even though the output calls it Amount. One
  // value, n/a, breaks the rule, and the region rule adds no entry because it found nothing.
  EXPECT_EQ(by_name(one["files"], "flagged.csv")["problems"],
            json::array({{{"col", "amount"}, {"what", "amount is not a number"}, {"rows", 1}}}));
  // Without skipFlagged, a flagged file is written all the same.
  EXPECT_EQ(by_name(one["files"], "flagged.csv")["written"], (out() / "flagged.csv").string());
  EXPECT_EQ(by_name(one["files"], "missing.csv")["failed"],
            "This file has no column called region, amount, contact. Nothing was written.");
  // The domain mask covers contact only, so the address in note stops the file.
  EXPECT_EQ(by_name(one["files"], "leaking.csv")["failed"],
            "Personal data remains in note. Apply redaction before sharing.");
  EXPECT_EQ(by_name(one["files"], "partial.csv")["failed"],
            "Personal data remains in card. Apply redaction before sharing.");
  // The written rows: the recipe's filter, its shown names and its masks.
  EXPECT_EQ(duckdb_table("SELECT region, Amount, contact LIKE '%@%', twice FROM read_csv(" +
                         sql_text(out() / "done.csv") + ", all_varchar=true)"),
            (Table{{"region", "Amount", "(contact ~~ '%@%')", "twice"}, {"north", "1", "false", "2.0"},
                   {"north", "3", "false", "6.0"}}));

  ASSERT_TRUE(r[second].contains("ok")) << r[second];
  const json two = r[second]["ok"];
  // Holding a file back empties written but keeps its problems, so the user still learns why. The
  // file without problems is written as before.
  EXPECT_EQ(by_name(two["files"], "flagged.csv")["written"], "");
  EXPECT_EQ(by_name(two["files"], "flagged.csv")["problems"], by_name(one["files"], "flagged.csv")["problems"]);
  EXPECT_FALSE(fs::exists(out() / "held" / "flagged.csv"));
  EXPECT_TRUE(fs::exists(out() / "held" / "done.csv"));

  ASSERT_TRUE(r[third].contains("ok")) << r[third];
  const json part = r[third]["ok"]["files"][0];
  // The card column made partial.csv fail in the first run. With a last4 mask it passes the
  // personal data check, and the file is flagged instead.
  EXPECT_EQ(part["failed"], nullptr);
  // The row count is 0 because the note is about the column's mask and not about rows that broke a
  // rule.
  EXPECT_EQ(part["problems"], json::array({{{"col", "card"},
                                            {"what", "Partially masked, keeps the last four characters"},
                                            {"rows", 0}}}));
  EXPECT_EQ(r[third]["ok"]["flagged"], 1);
  // The card must still end in 1111 but no longer begin with 4111, which shows that the written
  // value is the masked one.
  EXPECT_EQ(duckdb_table("SELECT card LIKE '%1111' AND card NOT LIKE '4111%' AS kept FROM read_csv(" +
                         sql_text(out() / "partly" / "partial.csv") + ", all_varchar=true)"),
            (Table{{"kept"}, {"true"}}));

  ASSERT_TRUE(r[upper].contains("ok")) << r[upper];
  // The format name is case sensitive. It is reported on each of the five files, and the command
  // itself still answers ok.
  EXPECT_EQ(r[upper]["ok"]["failed"], 5);
  for (const auto& f : r[upper]["ok"]["files"]) EXPECT_EQ(f["failed"], "Unsupported output format");
  EXPECT_EQ(err_of(r[same]), "Choose a different folder for the results so the originals are left alone.");
  EXPECT_EQ(err_of(r[bad_rules]), "invalid args `rules` for command `batch_run`: missing field `must`");
  ASSERT_TRUE(r[broken].contains("ok")) << r[broken];
  const json no_finish = by_name(r[broken]["ok"]["files"], "done.csv");
  // A check that cannot run fails the file, where one that finds bad rows only flags it: nothing
  // is known about the rows, so nothing is written.
  EXPECT_EQ(no_finish["failed"], "A validation check could not finish. No output was written.");
  EXPECT_EQ(no_finish["problems"][0]["what"], "This check could not be completed");
  EXPECT_FALSE(fs::exists(out() / "unfinished" / "done.csv"));
}

TEST_F(BatchScripts, EveryFormatReadsBackAndTheJsonFitsItsSchema) {
  // The second row has an empty amount, to show how a missing value comes through each format. The
  // third is dropped by the filter.
  put("t.csv", "region,amount,contact\nnorth,1,ann@example.com\nnorth,,bo@example.com\nsouth,3,x\n");
  // Text in, text out: a computed column of text, so every JSON value is a string or null.
  json recipe = RECIPE;
  // Index 1 is the add_column step of RECIPE, so this must follow if the order of its steps
  // changes.
  recipe["ops"][1] = {{"type", "add_column"}, {"name", "loud"}, {"expr", "upper(region)"}};
  Script s = granted();
  std::vector<std::size_t> at;
  for (const std::string ext : {"csv", "tsv", "json", "parquet"}) {
    json args = run_args(in(), out(), json::array(), ext);
    args["recipe"] = recipe;
    // The ext argument is left out for csv, which also shows that csv is the default.
    args.erase("ext");
    if (ext != "csv") args["ext"] = ext;
    at.push_back(s.add(cmd("batch_run", args)));
  }
  const auto r = run(s);
  for (std::size_t i : at) ASSERT_EQ(r[i]["ok"]["done"], 1) << r[i];

  // Rows, shown names and masked values, whatever the format.
  const Table want{{"region", "Amount", "masked", "loud"}, {"north", "1", "true", "NORTH"}, {"north", "", "true", "NORTH"}};
  // The mask is tested by the missing @ and not by its exact text. The alias gives the column one
  // name for all the readers.
  const std::string items = "SELECT region, Amount, contact NOT LIKE '%@%' AS masked, loud FROM ";
  EXPECT_EQ(duckdb_table(items + "read_csv(" + sql_text(out() / "t.csv") + ", all_varchar=true)"), want);
  EXPECT_EQ(duckdb_table(items + "read_csv(" + sql_text(out() / "t.tsv") + ", delim='\t', all_varchar=true)"), want);
  EXPECT_EQ(duckdb_table(items + "read_parquet(" + sql_text(out() / "t.parquet") + ")"), want);
  EXPECT_EQ(duckdb_table(items + "read_json(" + sql_text(out() / "t.json") + ", format='array')"), want);

  // With no properties listed, additionalProperties applies to each key, so each value must be a
  // string or null. The inner lists of plain strings become arrays, because nlohmann makes an
  // object only when each element is itself a pair that starts with a string.
  const json schema{{"type", "array"},
                    {"items",
                     {{"type", "object"},
                      {"required", {"region", "Amount", "contact", "loud"}},
                      {"additionalProperties", {{"type", {"string", "null"}}}}}}};
  write_all(cli.root() / "schema.json", schema.dump());
  // The first argument is the document and the second the schema. validate raises on a mismatch,
  // so python then ends with an error status.
  exports::test::output_of("python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                           "json.load(open(sys.argv[2])))' " +
                           exports::test::shell_quote((out() / "t.json").string()) + " " +
                           exports::test::shell_quote((cli.root() / "schema.json").string()));
}

TEST_F(BatchScripts, APolicyKeepsItsLockedColumnMaskedInEveryOutput) {
  fs::create_directories(cli.data());
  // The pattern matches secret_code by its name. The recipe never mentions that column, so a mask
  // on it can only come from the policy.
  write_all(cli.data() / "redaction-policy.json", R"({"columns": ["secret*"], "mode": "full"})");
  put("p.csv", "region,amount,contact,secret_code\nnorth,1,a,code1234\n");
  Script s = granted();
  // Even with the personal-data check off, the locked column is written masked.
  json unmasking = run_args(in(), out(), json::array(), "parquet");
  unmasking["includePersonal"] = true;
  const auto at = s.add(cmd("batch_run", unmasking));
  const fs::path dest = cli.root() / "stacked" / "all.csv";
  fs::create_directories(dest.parent_path());
  // save adds the Save As answer for the destination along with the command, and returns the index
  // of the command's reply. Without that answer the destination is refused.
  const auto stacked = s.save(dest, cmd("batch_stack", {{"folder", in().string()}, {"dest", dest.string()},
                                                        {"includePersonal", true}}));
  const auto r = run(s);
  ASSERT_TRUE(r[at].contains("ok")) << r[at];
  const json file = by_name(r[at]["ok"]["files"], "p.csv");
  ASSERT_EQ(file["failed"], nullptr) << file;
  // The last four digits are part of the value, and full mode may not leave even those readable.
  EXPECT_EQ(duckdb_table("SELECT secret_code LIKE '%1234%' AS clear FROM read_parquet(" + sql_text(out() / "p.parquet") +
                         ")"),
            (Table{{"clear"}, {"false"}}));
  // A stack takes no recipe, so this shows that the policy is applied on that path as well.
  ASSERT_TRUE(r[stacked].contains("ok")) << r[stacked];
  EXPECT_EQ(duckdb_table("SELECT secret_code LIKE '%1234%' AS clear FROM read_csv(" + sql_text(dest) +
                         ", all_varchar=true)"),
            (Table{{"clear"}, {"false"}}));
}

TEST_F(BatchScripts, AStackPutsEveryFileUnderOneHeader) {
  // The two files share only x, so the combined header has to be the union of both and each file
  // leaves a gap.
  put("a.csv", "id,x\n1,p\n2,q\n");
  put("b.csv", "x,y\nr,s\n");
  write_all(cli.root() / "elsewhere" / "c.csv", "x\nhidden\n");
  const fs::path dests = cli.root() / "dests";
  fs::create_directories(dests);
  Script s;
  grant(s, in(), false);
  const auto with = s.save(dests / "all.csv", cmd("batch_stack", {{"folder", in().string()}, {"dest", (dests / "all.csv").string()}}));
  const auto without = s.save(dests / "all.parquet", cmd("batch_stack", {{"folder", in().string()},
                                                                         {"dest", (dests / "all.parquet").string()},
                                                                         {"withSource", false}}));
  // The destination has its Save As answer, so what refuses it is the rule against overwriting one
  // of the sources.
  const auto onto = s.save(in() / "a.csv", cmd("batch_stack", {{"folder", in().string()}, {"dest", (in() / "a.csv").string()}}));
  // Uses add and not save, so the folder is granted but the destination was never chosen.
  const auto ungranted = s.add(cmd("batch_stack", {{"folder", in().string()}, {"dest", (dests / "other.csv").string()}}));
  const auto r1 = run(s);
  ASSERT_TRUE(r1[with].contains("ok")) << r1[with];
  // Columns come in the order they are first met: id and x from a.csv, then y from b.csv, with
  // source_file in front. Two rows and one row make 3.
  EXPECT_EQ(r1[with]["ok"], json({{"rows", 3}, {"files", 2}, {"columns", {"source_file", "id", "x", "y"}},
                                  {"written", (dests / "all.csv").string()}}));
  // Sorting by x gives p, q, r, so the result does not hang on the order of the rows in the file.
  // A column that a source lacks is left empty.
  EXPECT_EQ(duckdb_table("SELECT * FROM read_csv(" + sql_text(dests / "all.csv") + ", all_varchar=true) ORDER BY x"),
            (Table{{"source_file", "id", "x", "y"}, {"a.csv", "1", "p", ""}, {"a.csv", "2", "q", ""},
                   {"b.csv", "", "r", "s"}}));
  ASSERT_TRUE(r1[without].contains("ok")) << r1[without];
  // withSource is on unless it is turned off, as the first stack shows by having the extra column.
  EXPECT_EQ(r1[without]["ok"]["columns"], json::array({"id", "x", "y"}));
  EXPECT_EQ(duckdb_table("SELECT count(*) FROM read_parquet(" + sql_text(dests / "all.parquet") + ")"),
            (Table{{"count_star()"}, {"3"}}));
  EXPECT_EQ(err_of(r1[onto]), "Choose a different name for the combined file so the originals are left alone.");
  EXPECT_EQ(err_of(r1[ungranted]), "Choose where to save this file using Save As.");

  // A link to a file outside the grants refuses the stack; so does personal data, until it is asked for.
  fs::create_symlink(cli.root() / "elsewhere" / "c.csv", in() / "c.csv");
  // The address already lies in the folder during the linked run, yet the reply there is about the
  // link, so the grants are checked before the content.
  put("d.csv", "id,x\n3,someone@example.com\n");
  Script t;
  grant(t, in(), false);
  const auto linked = t.save(dests / "l.csv", cmd("batch_stack", {{"folder", in().string()}, {"dest", (dests / "l.csv").string()}}));
  const auto r2 = run(t);
  EXPECT_EQ(err_of(r2[linked]), "Open the original file with the file picker first.");
  // A refused stack must not leave even an empty file at the destination.
  EXPECT_FALSE(fs::exists(dests / "l.csv"));

  // Removes the link and not the file it leads to. Only the address in d.csv is then left to
  // refuse the next stack.
  fs::remove(in() / "c.csv");
  Script u;
  grant(u, in(), false);
  // Both stacks go to the all.csv written by the first script, so the second also replaces an
  // existing file.
  const auto leaking = u.save(dests / "all.csv", cmd("batch_stack", {{"folder", in().string()}, {"dest", (dests / "all.csv").string()}}));
  const auto allowed = u.save(dests / "all.csv", cmd("batch_stack", {{"folder", in().string()}, {"dest", (dests / "all.csv").string()},
                                                                     {"includePersonal", true}}));
  const auto r3 = run(u);
  EXPECT_EQ(err_of(r3[leaking]), "Personal data remains in x. Apply redaction before sharing.");
  ASSERT_TRUE(r3[allowed].contains("ok")) << r3[allowed];
  // Two rows from a.csv, one from b.csv and one from d.csv.
  EXPECT_EQ(r3[allowed]["ok"]["rows"], 4);
}

}  // namespace
}  // namespace zarnu::batch::scripts
