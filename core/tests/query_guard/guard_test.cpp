/*
 * Runs query and formula texts through the guard and compares each answer with an exact sentence
 * or an exact cleaned text. The refusal and cleaning tables call the text-level functions query()
 * and expression(). The lookup test parses the formula itself and passes the tree to formula_tree
 * together with a predicate for file ownership, because there the verdict depends on which files
 * are registered as well as on the text. That test must therefore create its files and links
 * before it judges a formula that names them.
 */
#include "query_guard/guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query_guard/parser.hpp"
#include "support.hpp"

namespace zarnu::query_guard {
namespace {

// Which guard function judges a text: query() takes a whole statement, expression() takes a
// formula that stands inside one.
enum class Kind { query, formula };

// Brings both guard functions to one shape: the refusal sentence, or nullopt when the text is
// accepted. expression() already answers that way, while query() answers with the cleaned text on
// success, which is dropped here because another test checks it.
std::optional<std::string> verdict(Kind kind, const std::string& text) {
  if (kind == Kind::formula) return expression(text);
  auto checked = query(text);
  if (checked) return std::nullopt;
  return checked.error();
}

// One text and the complete sentence it must be refused with. The sentence is compared whole, so a
// change of wording in the guard has to be made here too.
struct Refusal {
  Kind kind;
  std::string text;
  std::string sentence;
};

// Holds one table for both kinds of text, so a sentence shared by queries and formulas is checked
// for both. Some rows also settle which sentence wins: `SELECT 1 FROM read_parquet(...)` as a
// formula gets a lookup sentence, while the same function in a query's FROM gets the sentence
// about files.
TEST(Guard, RefusesWithTheSentenceForWhatIsWrong) {
  // Wraps `1` in 70 calls of abs. The text is only 70 * 5 + 1 = 351 bytes long, so it is the depth
  // that gets it refused and not the size.
  std::string nested = "1";
  for (int i = 0; i < 70; ++i) nested = "abs(" + nested + ")";
  // The first two rows test size. The query is 8 + 131064 + 1 = 131073 bytes; the formula is
  // 131066 bytes by itself and 131075 once it stands in `SELECT (...)`. Rows such as `1) , (2` are
  // formulas whose parentheses balance only after that wrapping, so they would parse as a valid
  // statement and must be caught by the shape of the tree.
  const std::vector<Refusal> cases = {
      {Kind::query, "SELECT '" + std::string(131064, 'x') + "'", "This expression is too large."},
      {Kind::formula, "'" + std::string(131064, 'x') + "'", "This expression is too large."},
      {Kind::query, "DELETE FROM view", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "SELEC * FROM view", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "ATTACH 'x.db' AS x", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "COPY view TO 'out.csv'", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "INSTALL httpfs", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "LOAD httpfs", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "PRAGMA version", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "SET threads = 4", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "CALL pragma_version()", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "SELECT 1; SELECT 2", "Run one query at a time."},
      {Kind::query, "", "Run one query at a time."},
      {Kind::query, ";;", "Run one query at a time."},
      {Kind::formula, "1) FROM view --", "A formula must be one expression."},
      {Kind::formula, "1) , (2", "A formula must be one expression."},
      {Kind::formula, "1) UNION SELECT (2", "A formula must be one expression."},
      {Kind::formula, "1) WHERE (a = 'x'", "A formula must be one expression."},
      {Kind::formula, nested, "This expression is nested too deeply."},
      {Kind::query, "WITH Data AS (SELECT 1) SELECT * FROM Data", "Choose another name for this named query."},
      {Kind::query, "WITH VIEW AS (SELECT 1) SELECT * FROM view", "Choose another name for this named query."},
      {Kind::query, "WITH __x AS (SELECT * FROM view) SELECT * FROM __x", "Choose another name for this named query."},
      {Kind::formula, "coalesce(x -> x + 1)", "This expression is not supported in a spreadsheet."},
      {Kind::formula, "list_transform([1], x -> x + 1)", "This function is not available in spreadsheet queries."},
      {Kind::formula, "ssn -- '", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::formula, "$1", "This expression is not supported in a spreadsheet."},
      {Kind::formula, "?", "This expression is not supported in a spreadsheet."},
      {Kind::query, "SELECT #1 FROM view", "This expression is not supported in a spreadsheet."},
      {Kind::formula, "*", "This expression is not supported in a spreadsheet."},
      {Kind::formula, "COLUMNS('^ssn$')", "This expression is not supported in a spreadsheet."},
      {Kind::formula, "*COLUMNS('ssn') || ''", "This expression is not supported in a spreadsheet."},
      {Kind::formula, "(SELECT COLUMNS('ssn'))", "This expression is not supported in a spreadsheet."},
      {Kind::query, "SELECT * FROM data", "Queries can only use the current spreadsheet view."},
      {Kind::query, "SELECT * FROM main.view", "Queries can only use the current spreadsheet view."},
      {Kind::query, "SELECT * FROM memory.main.view", "Queries can only use the current spreadsheet view."},
      {Kind::query, "SELECT * FROM information_schema.tables", "Queries can only use the current spreadsheet view."},
      {Kind::query, "SHOW TABLES", "Queries can only use the current spreadsheet view."},
      {Kind::query, "SHOW ALL TABLES", "Queries can only use the current spreadsheet view."},
      {Kind::query, "DESCRIBE data", "Queries can only use the current spreadsheet view."},
      {Kind::query, "DESCRIBE SELECT * FROM view", "Queries can only use the current spreadsheet view."},
      {Kind::query, "SUMMARIZE view x", "Use a single SELECT query or a spreadsheet formula."},
      {Kind::query, "SELECT (SELECT count(*) FROM t) FROM view, (WITH t AS (SELECT 1) SELECT * FROM t)",
       "Queries can only use the current spreadsheet view."},
      {Kind::formula, "(SELECT 1 FROM view)", "Queries can only use the current spreadsheet view."},
      {Kind::query, "SELECT memory.main.abs(1) FROM view",
       "Use spreadsheet functions without a database or schema prefix."},
      {Kind::formula, "pg_catalog.abs(1)", "Use spreadsheet functions without a database or schema prefix."},
      {Kind::formula, "system.main.abs(1)", "Use spreadsheet functions without a database or schema prefix."},
      {Kind::query, "SELECT getvariable('x') FROM view", "This function is not available in spreadsheet queries."},
      {Kind::formula, "current_setting('threads')", "This function is not available in spreadsheet queries."},
      {Kind::formula, "{'a': 1}", "This function is not available in spreadsheet queries."},
      {Kind::formula, "(SELECT 1 FROM read_parquet('/tmp/zarnu-lookup-' || 'x'))", "Invalid lookup."},
      {Kind::formula, "(SELECT 1 FROM read_parquet(['/tmp/zarnu-lookup-x']))", "Invalid lookup."},
      {Kind::query, "SELECT read_parquet('/tmp/zarnu-lookup-x') FROM view",
       "A lookup can only use a snapshot made from an open spreadsheet."},
      {Kind::formula, "(SELECT 1 FROM read_parquet('/tmp/zarnu-lookup-x.parquet'))",
       "A lookup can only use a snapshot made from an open spreadsheet."},
      {Kind::query, "SELECT * FROM read_csv('/etc/passwd')", "Queries cannot open files or external data sources."},
      {Kind::query, "SELECT * FROM read_parquet('/tmp/zarnu-lookup-x.parquet')",
       "Queries cannot open files or external data sources."},
      {Kind::query, "SELECT * FROM glob('*')", "Queries cannot open files or external data sources."},
      {Kind::query, "SELECT * FROM query('SELECT * FROM data')", "Queries cannot open files or external data sources."},
      {Kind::formula, "(SELECT 1 FROM read_json('/etc/passwd'))",
       "Queries cannot open files or external data sources."},
      {Kind::formula, "CAST(a AS mytype)", "This data type is not available in spreadsheet queries."},
      {Kind::formula, "__d.ssn", "Names that begin with two underscores are kept for Zarnu's own use."},
      {Kind::formula, "struct_extract(__d, 'ssn')",
       "Names that begin with two underscores are kept for Zarnu's own use."},
      {Kind::formula, "\"__dk0_0\"", "Names that begin with two underscores are kept for Zarnu's own use."},
  };
  // An accepted text gives nullopt, which never equals a sentence, so a wrongly accepted row fails
  // as well. The message is cut to 100 characters because the size rows would otherwise print over
  // 131000.
  for (const auto& c : cases)
    EXPECT_EQ(verdict(c.kind, c.text), c.sentence)
        << (c.kind == Kind::query ? "query: " : "formula: ") << c.text.substr(0, 100);
}

// Fixes what cleaning may change. Outer whitespace and trailing semicolons go, while inner
// spacing, letter case and a trailing comment stay as typed.
TEST(Guard, AcceptedQueriesComeBackCleaned) {
  // In the second row `  SELECT *  FROM VIEW ; ;; \n` loses its ends but keeps the double space
  // after the star. DESCRIBE and SUMMARIZE of the view are replaced by one fixed lower-case form
  // with a quoted name, however they were spelled.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM view;", "SELECT * FROM view"},
      {"  SELECT *  FROM VIEW ; ;; \n", "SELECT *  FROM VIEW"},
      {"select a from view -- note", "select a from view -- note"},
      {"DESCRIBE view", "describe \"view\""},
      {"describe VIEW;", "describe \"view\""},
      {"  DESCRIBE \t   view  ", "describe \"view\""},
      {"SUMMARIZE \"view\";", "summarize \"view\""},
      {"Summarize \"VIEW\"", "summarize \"view\""},
      {"WITH t AS (SELECT * FROM view) SELECT * FROM t", "WITH t AS (SELECT * FROM view) SELECT * FROM t"},
      {"SELECT * FROM \"View\" a JOIN view b USING (x)", "SELECT * FROM \"View\" a JOIN view b USING (x)"},
      {"VALUES (1), (2)", "VALUES (1), (2)"},
      {"UNPIVOT view ON a INTO NAME n VALUE v", "UNPIVOT view ON a INTO NAME n VALUE v"},
      {"SELECT ABS(main.abs(-1)) FROM view", "SELECT ABS(main.abs(-1)) FROM view"},
  };
  // Goes through query() directly, since verdict() would throw the cleaned text away.
  for (const auto& [text, cleaned] : cases) {
    auto out = query(text);
    // Must be an ASSERT: the next line dereferences the result, which holds no text after a
    // refusal.
    ASSERT_TRUE(out) << text << ": " << out.error();
    EXPECT_EQ(*out, cleaned) << text;
  }
}

// A formula's verdict with its lookups judged against the test environment's working files.
std::optional<std::string> judged(const std::string& text) {
  // The same wrapping as for the formulas of the corpus. A parser error is returned as if it were
  // the verdict, so a test that expects nullopt also fails when the formula does not parse.
  auto tree = parse("SELECT (" + text + ")");
  if (!tree) return tree.error();
  return formula_tree(*tree, test::owned);
}

// Judges lookups in two rounds: first with the ownership predicate alone, then with a second
// predicate that lets a registered symbolic link stand for a snapshot.
TEST(Guard, FormulasUseFunctionsAndRegisteredLookupSnapshotsOnly) {
  // The three files differ in one condition each. `snapshot` is registered and has a lookup name,
  // `stray` has the name but no registration, and `other` is registered under a name without the
  // `zarnu-lookup-` prefix.
  auto snapshot = test::work_file("zarnu-lookup-4f1c.parquet", true);
  auto stray = test::work_file("zarnu-lookup-stray.parquet", false);
  auto other = test::work_file("zarnu-other.parquet", true);
  // Builds a formula that reads the given file. `option` is pasted straight after the path inside
  // the call's parentheses, so it has to bring its own leading comma. The text uses `__zarnu_pos`
  // and must still be accepted, although the refusal table turns away names such as `__d`.
  auto lookup = [](const std::filesystem::path& path, std::string option = "") {
    return "(SELECT min_by(t.\"b\", t.__zarnu_pos)          FROM (SELECT *, row_number() OVER () AS __zarnu_pos FROM "
           "read_parquet(" +
           test::literal(path) + option + ")) t          WHERE t.\"k\" = \"key\")";
  };
  // The option that is accepted beside the path. Below, the same option with another key value is
  // refused, and so is this one with a further option after it.
  const std::string footer = ", encryption_config={footer_key:'xihaq_ounmh'}";
  const std::string lookup_only = "A lookup can only use a snapshot made from an open spreadsheet.";

  // Each literal is spelled as std::string because a braced list in a range-for needs a single
  // element type. `__rid + 1` shows that two leading underscores are not refused for every name.
  for (const std::string& formula :
       {std::string("a + b"), std::string("ABS(a)"), std::string("main.abs(a)"), std::string("__rid + 1"),
        std::string("CASE WHEN a IS NULL THEN '' ELSE a END"), lookup(snapshot), lookup(snapshot, footer)})
    EXPECT_EQ(judged(formula), std::nullopt) << formula;

  // The path is wrong in these two: one file is unregistered, the other misnamed.
  EXPECT_EQ(judged(lookup(stray)), lookup_only);
  EXPECT_EQ(judged(lookup(other)), lookup_only);
  // From here on the path is good and the options are wrong: a different key, an option of another
  // name, and an extra option after the accepted one. A valid snapshot does not excuse them.
  EXPECT_EQ(judged(lookup(snapshot, ", encryption_config={footer_key:'other'}")), lookup_only);
  EXPECT_EQ(judged(lookup(snapshot, ", binary_as_string=true")), lookup_only);
  EXPECT_EQ(judged(lookup(snapshot, footer + ", filename=true")), lookup_only);
  // A snapshot in a folder the engine would read as a pattern is read through a registered link named like it.
  const auto folder = snapshot.parent_path();
  // Makes a link beside the snapshot and registers it first when asked, in the order work_file
  // uses. create_symlink throws if the name is already taken, so every link needs a name of its
  // own in this session folder.
  const auto link = [&](const std::string& name, const std::filesystem::path& target, bool registered) {
    const auto path = folder / name;
    if (registered) {
      EXPECT_TRUE(support::test_env().register_file(path));
    }
    std::filesystem::create_symlink(target, path);
    return path;
  };
  // The one link that meets every condition: its own name is registered and matches the
  // snapshot's, and its target is a registered snapshot. Each of the next four breaks a single
  // condition, so a refusal points to the check that made it.
  const auto alias = link("zarnu-lookup-4f1c.source0.parquet", snapshot, true);
  const auto unregistered = link("zarnu-lookup-4f1c.source1.parquet", snapshot, false);
  const auto to_stray = link("zarnu-lookup-4f1c.source2.parquet", stray, true);
  const auto to_other = link("zarnu-lookup-4f1c.source3.parquet", other, true);
  const auto misnamed = link("zarnu-src-1.source4.parquet", snapshot, true);
  // Looks up the link's own file name in the registry of its folder and does not follow the link,
  // so a registered target cannot vouch for an unregistered link. A registry that cannot be had
  // counts as not registered.
  const auto in_folder = [](const std::filesystem::path& p) {
    auto names = support::test_env().work->registry(p.parent_path());
    return names && names->contains(p.filename().string());
  };
  // Like judged(), but passes in_folder as the third argument, which allows links. The explicit
  // optional gives both returns the same type, as the lambda's deduced return type requires.
  const auto judged_alias = [&](const std::filesystem::path& path) {
    auto tree = parse("SELECT (" + lookup(path) + ")");
    if (!tree) return std::optional<std::string>(tree.error());
    return formula_tree(*tree, test::owned, in_folder);
  };
  EXPECT_EQ(judged_alias(alias), std::nullopt);
  for (const auto& refused : {unregistered, to_stray, to_other, misnamed})
    EXPECT_EQ(judged_alias(refused), lookup_only) << refused;

  // The option is admitted inside the lookup only.
  EXPECT_EQ(judged("struct_pack(footer_key := 'xihaq_ounmh')"),
            "This function is not available in spreadsheet queries.");
}

}  // namespace
}  // namespace zarnu::query_guard
