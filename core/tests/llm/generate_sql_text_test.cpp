// Reading and mending the model's replies, and the schema line and names a prompt shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/connection.hpp"
#include "llm/prompts.hpp"
#include "llm/sql_text.hpp"
#include "nl/schema.hpp"

namespace zarnu {
namespace {

using std::nullopt;

// clean_sql runs from the earliest keyword to the first ";" and puts one ";" back, so "select ...
// group by 1; -- done" loses its tail. A marker line at the start of the reply is returned alone
// and without a ";", and a reply with nothing before its ";" gives empty text rather than a bare
// ";".
TEST(GenerateSqlText, CleanSqlCutsOneStatementOrAMarkerLineOutOfTheReply) {
  const struct {
    const char* reply;
    const char* expected;
  } cases[] = {
      {"```sql\nSELECT count(*) FROM view\n```", "SELECT count(*) FROM view;"},
      {"Here it is: select region, sum(x) from view group by 1; -- done", "select region, sum(x) from view group by 1;"},
      {"-- cannot answer: there is no date column\nSELECT 1", "-- cannot answer: there is no date column"},
      {"  -- DESCRIBE  \r\nSELECT 1", "-- DESCRIBE"},
      // Only "sql" in lower case is the fence's language; no closing fence keeps the rest.
      {"```SQL\nSELECT 1", "SELECT 1;"},
      {"prose ```\nWITH t AS (SELECT 1) SELECT * FROM t;\n``` more prose", "WITH t AS (SELECT 1) SELECT * FROM t;"},
      // The earliest keyword wins, each with its space.
      {"Use FROM view SELECT a", "FROM view SELECT a;"},
      {"summarize view", "summarize view;"},
      {"SELECTED nothing", "SELECTED nothing;"},
      // A ";" inside a literal still ends the statement.
      {"SELECT 'a;b' FROM view", "SELECT 'a;"},
      {"   ;  ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(llm::clean_sql(c.reply), c.expected) << c.reply;
}

// Leading white space is passed over before the marker is looked for. "-- ASK:" has to be in
// capitals, while the refusal and description markers are matched in either case.
TEST(GenerateSqlText, MarkersAreReadFromTheFirstLine) {
  EXPECT_EQ(llm::clarifying("  -- ASK: Which date column, ordered or shipped?  \r\nmore"),
            "Which date column, ordered or shipped?");
  // A question with no text counts as no question at all, unlike the bare refusal further down,
  // which still gives an empty reason. Callers have to test the refusal for presence, not for
  // emptiness.
  EXPECT_EQ(llm::clarifying("-- ASK:   "), nullopt);
  EXPECT_EQ(llm::clarifying("-- ask: lower case?"), nullopt);
  EXPECT_EQ(llm::clarifying("SELECT 1\n-- ASK: later"), nullopt);

  EXPECT_EQ(llm::refusal_reason("-- CANNOT ANSWER: no such data;;"), "no such data");
  // clean_sql has to come first here: it keeps the marker line alone. refusal_reason reads on over
  // line breaks, as the case with two lines below shows, and would take "SELECT 1" into the
  // reason.
  EXPECT_EQ(llm::refusal_reason(llm::clean_sql("-- cannot answer: there is no date column\nSELECT 1")),
            "there is no date column");
  EXPECT_EQ(llm::refusal_reason("\n -- Cannot Answer:"), "");
  EXPECT_EQ(llm::refusal_reason("-- CANNOT ANSWER: the file has\nno dates ;"), "the file has\nno dates");
  // The marker has to open the text; after a statement it is an ordinary SQL comment.
  EXPECT_EQ(llm::refusal_reason("SELECT 1 -- CANNOT ANSWER: x"), nullopt);

  // A real DESCRIBE statement is SQL to run, so the marker's two dashes are required.
  EXPECT_TRUE(llm::wants_description("\t-- describe\nSELECT 1"));
  EXPECT_FALSE(llm::wants_description("DESCRIBE view"));
}

// The operand is the run of characters before the two words, back to a space or an opening
// bracket. In "(name starts with 'A')" the operand is "name", so the call is written inside the
// bracket and the brackets still balance.
TEST(GenerateSqlText, RepairSqlWritesStartsAndEndsWithAsCalls) {
  const struct {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"WHERE name STARTS WITH 'A' AND city ENDS WITH 'on'", "WHERE starts_with(name, 'A') AND ends_with(city, 'on')"},
      {"WHERE (name starts with 'A')", "WHERE (starts_with(name, 'A'))"},
      {"WHERE a ends with   'x' OR b ENDS WITH 'y'", "WHERE ends_with(a, 'x') OR ends_with(b, 'y')"},
      {"WHERE \"Full Name\" STARTS WITH 'A'", "WHERE \"Full starts_with(Name\", 'A')"},
      // No literal, no operand or no closing quote: that pair stops, later ones stay as they are.
      {"x STARTS WITH y", "x STARTS WITH y"},
      {"STARTS WITH 'a'", "STARTS WITH 'a'"},
      {"x ENDS WITH 'a", "x ENDS WITH 'a"},
      {"x ENDS WITH y AND z ENDS WITH 'q'", "x ENDS WITH y AND z ENDS WITH 'q'"},
  };
  for (const auto& c : cases) EXPECT_EQ(llm::repair_sql(c.sql), c.expected) << c.sql;
}

TEST(GenerateSqlText, SplitProjectionPassesOverQuotesAndCalls) {
  // The commas in "round(sum(a), 2)" and in the quoted text split nothing, and the quoted FROM
  // does not end the list, which leaves three items. Joined again, head, items and rest make a
  // statement of the same meaning.
  auto p = llm::split_projection("select round(sum(a), 2), 'x, y FROM z', b FROM view WHERE c = 'FROM '");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->head, "select ");
  EXPECT_EQ(p->items, (std::vector<std::string>{"round(sum(a), 2)", "'x, y FROM z'", "b"}));
  EXPECT_EQ(p->rest, "FROM view WHERE c = 'FROM '");

  // A name of several bytes before FROM, and FROM right after a no-break space.
  p = llm::split_projection("SELECT \"Café\", prix\xC2\xA0" "FROM view");
  // The literal above is split in two because a hex escape takes in every hex digit after it, and
  // the F of FROM is one. The no-break space is two bytes; both have to go from the item, or
  // "prix" would keep half a character.
  ASSERT_TRUE(p);
  EXPECT_EQ(p->items, (std::vector<std::string>{"\"Café\"", "prix"}));
  EXPECT_EQ(p->rest, "FROM view");

  // FROM inside a word or a call is not the projection's end; the last item is kept even when empty.
  p = llm::split_projection("WITH t AS (SELECT 1) SELECT fromage, extract(year FROM d), bFROM x, ");
  ASSERT_TRUE(p);
  // The first SELECT in the text opens the projection, even one inside the brackets of a WITH.
  EXPECT_EQ(p->head, "WITH t AS (SELECT ");
  p = llm::split_projection("SELECT fromage, extract(year FROM d), bFROM x, ");
  ASSERT_TRUE(p);
  // In "fromage" a letter follows FROM and in "bFROM" one precedes it, so neither ends the list.
  // With no FROM left the scan reaches the end of the text and the rest is empty.
  EXPECT_EQ(p->items, (std::vector<std::string>{"fromage", "extract(year FROM d)", "bFROM x", ""}));
  EXPECT_EQ(p->rest, "");

  p = llm::split_projection("SELECT FROM view");
  ASSERT_TRUE(p);
  // An empty projection is one empty item, not an empty list, so the list holds at least one item
  // whenever there is a SELECT.
  EXPECT_EQ(p->items, std::vector<std::string>{""});
  EXPECT_EQ(p->rest, "FROM view");

  EXPECT_FALSE(llm::split_projection("DESCRIBE view"));
}

// The alias keeps the column's plain name in the result, where the cast would otherwise be named
// after its expression. The list is rebuilt with ", " between items and one space before FROM, so
// the uneven spacing of the second case is evened out, and blanks at the end go too.
TEST(GenerateSqlText, KeepNamesNamesTheConvertedColumns) {
  const struct {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT TRY_CAST(\"price\" AS DOUBLE), name FROM view",
       "SELECT TRY_CAST(\"price\" AS DOUBLE) AS \"price\", name FROM view"},
      {"SELECT  TRY_CAST(\"prix é\" AS DOUBLE) ,TRY_CAST(\"\" AS DOUBLE)  FROM view",
       "SELECT TRY_CAST(\"prix é\" AS DOUBLE) AS \"prix é\", TRY_CAST(\"\" AS DOUBLE) AS \"\" FROM view"},
      // Only that exact form.
      {"SELECT try_cast(\"a\" AS DOUBLE), TRY_CAST(a AS DOUBLE), TRY_CAST(\"a\" AS DOUBLE) + 1 FROM view",
       "SELECT try_cast(\"a\" AS DOUBLE), TRY_CAST(a AS DOUBLE), TRY_CAST(\"a\" AS DOUBLE) + 1 FROM view"},
      {"SELECT TRY_CAST(\" AS DOUBLE)", "SELECT TRY_CAST(\" AS DOUBLE)"},
      {"SELECT TRY_CAST(\"a\"b\" AS DOUBLE)", "SELECT TRY_CAST(\"a\"b\" AS DOUBLE)"},
      {"SELECT TRY_CAST(\"a\" AS DOUBLE)  ", "SELECT TRY_CAST(\"a\" AS DOUBLE) AS \"a\""},
      {"DESCRIBE view", "DESCRIBE view"},
  };
  for (const auto& c : cases) EXPECT_EQ(llm::keep_names(c.sql), c.expected) << c.sql;
}

// The column is matched without regard to case, so "CITY" drops the item "City" while COUNT(city)
// stays, being an aggregate.
TEST(GenerateSqlText, UngroupDropsTheItemsThatUseTheColumnOutsideAnAggregate) {
  const struct {
    const char* sql;
    const char* column;
    // No value means there is no rewrite worth trying: dropping would leave no items, nothing
    // mentions the column, or the statement has no projection.
    std::optional<std::string> expected;
  } cases[] = {
      {"SELECT region, city, sum(x) FROM view GROUP BY region", "city",
       "SELECT region, sum(x) FROM view GROUP BY region"},
      {"SELECT region, City, COUNT(city) AS n FROM view GROUP BY region", "CITY",
       "SELECT region, COUNT(city) AS n FROM view GROUP BY region"},
      // Plain containment: "id" is in "paid" too.
      {"SELECT id, paid, max(x) FROM view", "id", "SELECT max(x) FROM view"},
      {"SELECT city FROM view", "city", nullopt},
      {"SELECT region, sum(x) FROM view", "city", nullopt},
      {"UPDATE view SET city = 1", "city", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(llm::ungroup(c.sql, c.column), c.expected) << c.sql;
}

// The message comes from a live engine and not from a copied string, so a change in the engine's
// wording fails here.
TEST(GenerateSqlText, UngroupedColumnReadsTheEnginesOwnError) {
  auto config = engine::offline_config();
  ASSERT_TRUE(config) << config.error();
  auto con = engine::open_database(":memory:", *config);
  ASSERT_TRUE(con) << con.error();
  ASSERT_TRUE(con->exec("CREATE TABLE view AS SELECT 'East' AS region, 'Leeds' AS city, '3' AS x"));
  // city is neither grouped nor aggregated, which the engine must refuse.
  const std::string sql = "SELECT region, city, count(*) FROM view GROUP BY region";
  auto failed = con->query(sql);
  ASSERT_FALSE(failed);
  EXPECT_EQ(llm::ungrouped_column(failed.error()), "city") << failed.error();
  const auto fixed = llm::ungroup(sql, *llm::ungrouped_column(failed.error()));
  ASSERT_TRUE(fixed);
  // The mended text, "SELECT region, count(*) FROM view GROUP BY region", is run again to show
  // that the engine accepts it.
  EXPECT_TRUE(con->query(*fixed)) << *fixed;

  // The quoted name nearest before the phrase is the one returned. Without a closing quote, or
  // without the GROUP BY phrase, there is no name.
  EXPECT_EQ(llm::ungrouped_column("column \"a\" of \"t\" must appear in the GROUP BY clause"), "t");
  EXPECT_EQ(llm::ungrouped_column("column \"a must appear in the GROUP BY clause"), nullopt);
  EXPECT_EQ(llm::ungrouped_column("column \"a\" not found"), nullopt);
}

TEST(GenerateSqlPrompt, SchemaLineGivesEachColumnItsFirstHint) {
  const std::vector<std::string> columns{"region", "amount", "order_id"};
  auto schema = nl::Schema::make(columns, {"amount"})
                    .with_values({{"region", {"East", "West", "North", "South"}}})
                    .with_ids({"order_id"});
  // Exactly four values are listed in full; the ", ..." appears from the fifth on, as for column f
  // below. The list follows the order the values were given in.
  EXPECT_EQ(llm::schema_line("view", columns, schema),
            "Table: view (region VARCHAR /* one of: East, West, North, South */, amount VARCHAR /* numeric */, "
            "order_id VARCHAR /* identifier, not a quantity */)");

  // Each column sits in every set after its own, so only the order of the hints decides.
  const std::vector<std::string> all{"a", "b", "c", "d", "e", "f", "Order ID", "g"};
  const std::vector<std::string> five{"1", "2", "3", "4", "5"};
  schema = nl::Schema::make(all, {"a", "b"})
               .with_ids({"a"})
               .with_kinds({"a", "b", "c", "d", "e"}, {"a", "b", "c"})
               .with_stamps({"a", "b", "c", "d"})
               .with_values({{"a", five}, {"b", five}, {"c", five}, {"d", five}, {"e", five}, {"f", five},
                             {"Order ID", {"x"}}, {"g", {}}});
  // The order is identifier, numeric, currency, timestamp, date, then values: b is in all sets but
  // the first and shows "numeric". A column whose value list is empty, like g, gets no hint at
  // all.
  EXPECT_EQ(llm::schema_line("view", all, schema),
            "Table: view (a VARCHAR /* identifier, not a quantity */, b VARCHAR /* numeric */, "
            "c VARCHAR /* currency text, e.g. $1,234.00 */, d VARCHAR /* timestamp, YYYY-MM-DD HH:MM:SS */, "
            "e VARCHAR /* date, YYYY-MM-DD */, f VARCHAR /* one of: 1, 2, 3, 4, ... */, "
            "\"Order ID\" VARCHAR /* one of: x */, g VARCHAR)");
  EXPECT_EQ(llm::schema_line("view", {}, schema), "Table: view ()");
}

// Letters are judged beyond ASCII: "année" stays bare, while the capital in "año É" forces quotes.
// A quote inside a name is doubled, as SQL requires, and a byte that is not valid UTF-8 is quoted
// unchanged.
TEST(GenerateSqlPrompt, NamesAreBareOnlyWhenLowerCaseWordCharacters) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"amount", "amount"},       {"unit_price", "unit_price"},   {"année", "année"},   {"x2", "x2"},
      {"_", "_"},                 {"٣rd", "٣rd"},                 {"Region", "\"Region\""},
      {"Order ID", "\"Order ID\""}, {"2024", "\"2024\""},         {"", "\"\""},
      {"año É", "\"año É\""},     {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"a-b", "\"a-b\""},
      {"\xFF", "\"\xFF\""},
  };
  for (const auto& c : cases) EXPECT_EQ(llm::name_for_prompt(c.name), c.expected) << c.name;
}

// Lengths are in bytes. An edit to a prompt text that changes its length fails here until the
// number is changed with it; one that keeps the length passes.
TEST(GenerateSqlPrompt, PromptTextsKeepTheirLengths) {
  EXPECT_EQ(llm::QUERY_SYSTEM.size(), 410u);
  EXPECT_EQ(llm::PLAN_SYSTEM.size(), 548u);
  EXPECT_EQ(llm::FOLLOW_SYSTEM.size(), 694u);
  EXPECT_EQ(llm::QUERY_PREFIX.size(), 130u);
  EXPECT_EQ(llm::PLAN_PREFIX.size(), 143u);
  EXPECT_EQ(llm::MENU_SYSTEM.size(), 135u);
  EXPECT_EQ(llm::FREE_SYSTEM.size(), 99u);
}

}  // namespace
}  // namespace zarnu
