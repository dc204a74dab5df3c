/*
 * Pins down how an intent is read and written. Reading takes two roads, from a parsed value and
 * from one line of text, and both end in an Intent or one error text, which expect() compares with
 * the outcome wanted. Hand-written tables fix the exact texts; other tests walk intent_kinds,
 * build each entry with sample(), write it with compact() and read it back. The last test alters
 * such texts at random and demands the same round trip of whatever is still accepted. The loops
 * follow the table by themselves, but the tag lists here must be kept up by hand.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "nl/support.hpp"

namespace zarnu::nl {
namespace {

using test::Fill;
using test::from_argument;
using test::sample;

// The accepted tags exactly as the unknown-kind text lists them: the table's order is the wire order.
const std::string every_tag =
    "`filter`, `sort`, `chart`, `summarize`, `mask`, `unmask`, `hide`, `redact`, `redact_rule`, `redact_columns`, "
    "`add`, `clear_filters`, `undo`, `redo`, `find`, `go_to`, `export`, `replace`, `clean`, `dedupe`, `split`, "
    "`join`, `fill_down`, `date_format`, `pivot`, `to_number`, `rename`, `rogue`, `fix_rogue`, `total`, "
    "`highlight`, `format`, `tidy`, `ask_or_refuse`, `rule`, `smart_chart`, `freeze`, `clear_sort`, `open`, "
    "`unsupported`, `refuse`";

// Wraps a refused tag in the full list of accepted ones. The comparison is exact, so a kind added,
// dropped or moved in the table breaks each expectation built here until every_tag follows.
std::string unknown(std::string_view tag) {
  return "unknown variant `" + std::string(tag) + "`, expected one of " + every_tag;
}
// Adds the position the text road reports. Lines count from 1; the column is that of the last
// character looked at: in {"action":"Filter"} the closing quote of the value is character 18, and
// for an empty input the column is 0.
std::string at(std::string text, int line, int column) {
  return text + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// What a road gives: the intent read, or the exact error text.
using Outcome = std::variant<Intent, std::string>;

// Compares one road's result with the outcome wanted. A failed ASSERT returns from this helper
// only, so the caller's loop goes on to the next input, and the trace names the road and the input
// at fault.
void expect(const std::expected<Intent, std::string>& got, const Outcome& want, std::string_view road,
            std::string_view input) {
  SCOPED_TRACE(std::string(road) + ": " + std::string(input));
  if (const auto* intent = std::get_if<Intent>(&want)) {
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->compact(), intent->compact());
    EXPECT_EQ(*got, *intent);
  } else {
    ASSERT_FALSE(got) << got->compact();
    EXPECT_EQ(got.error(), std::get<std::string>(want));
  }
}

// Guards the required flags in the table. Kinds of the second list can be read from an object that
// holds nothing but the tag, so making one of their members required would refuse input that is
// accepted now.
TEST(IntentTable, KindsWithoutMembersOrRequiredMembers) {
  std::vector<std::string_view> no_members, none_required;
  for (const auto& kind : intent_kinds) {
    if (kind.count == 0) no_members.push_back(kind.tag);
    bool any = false;
    for (std::size_t m = 0; m < kind.count; ++m) any = any || kind.members[m].required;
    // The count test keeps the two lists apart: a kind without members has no required one either,
    // and would otherwise land in both.
    if (kind.count > 0 && !any) none_required.push_back(kind.tag);
  }
  // Both lists are filled in table order, so these expectations depend on the order of the entries
  // as well as on their flags.
  EXPECT_EQ(no_members, (std::vector<std::string_view>{"redact", "clear_filters", "undo", "redo", "join", "tidy",
                                                       "clear_sort", "unsupported"}));
  EXPECT_EQ(none_required, (std::vector<std::string_view>{"add", "dedupe", "fill_down", "pivot", "rogue", "total",
                                                          "smart_chart", "freeze"}));
}

// Each input on both roads: a parsed value (members in byte order, the last of a repeated name, no positions)
// and one line of text (members in text order, duplicates refused, positions on envelope errors only).
TEST(IntentReader, BothRoads) {
  struct Case {
    std::string input;
    Outcome argument;
    Outcome text;
  };
  using I = Intent;
  const I filter_north = I::Filter{"Region", "equals", "North"};
  // In the array form the tag is not counted, so ["filter","Region"] has length 1. Places are
  // fixed: in ["chart","Region","count","bar"] the word "count" is read as measure and "bar" as
  // agg, which leaves kind unfilled and gives length 3. The length in the error is the first place
  // that must be filled: ["replace"] gives 1, not 0, because col at place 0 may be left out and
  // find at place 1 may not.
  const Case cases[] = {
      // Kinds without members ignore every other member.
      {R"({"action":"redact"})", I::Redact{}, I::Redact{}},
      {R"({"action":"redact","col":"Email","x":[1,2]})", I::Redact{}, I::Redact{}},
      // The tag may stand anywhere.
      {R"({"col":"Region","value":"North","op":"equals","action":"filter"})", filter_north, filter_north},
      {R"({"action":"filter","col":"Region","op":"equals","value":"North","extra":{"a":[null]}})", filter_north,
       filter_north},
      // Required members, checked in declaration order after every member was read.
      {R"({"action":"filter","col":"Region","op":"equals"})", "missing field `value`", "missing field `value`"},
      {R"({"action":"filter"})", "missing field `col`", "missing field `col`"},
      {R"({"action":"sort","col":"Amount"})", "missing field `desc`", "missing field `desc`"},
      {R"({"action":"sort"})", "missing field `col`", "missing field `col`"},
      {R"({"action":"replace","col":"A","with":"B"})", "missing field `find`", "missing field `find`"},
      // No conversion between JSON types.
      {R"({"action":"sort","col":"Amount","desc":"true"})", R"(invalid type: string "true", expected a boolean)",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"action":"sort","col":"Amount","desc":null})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean"},
      {R"({"action":"go_to","row":12})", "invalid type: integer `12`, expected a string",
       "invalid type: integer `12`, expected a string"},
      {R"({"action":"go_to","row":"12"})", I::GoTo{"12"}, I::GoTo{"12"}},
      {R"({"action":"find","needle":-1.5})", "invalid type: floating point `-1.5`, expected a string",
       "invalid type: floating point `-1.5`, expected a string"},
      {R"({"action":"filter","col":null,"op":"equals","value":"North"})", "invalid type: null, expected a string",
       "invalid type: null, expected a string"},
      {R"({"action":"replace","col":true,"find":"x"})", "invalid type: boolean `true`, expected a string",
       "invalid type: boolean `true`, expected a string"},
      {R"({"action":"redact_columns","cols":"Email"})", R"(invalid type: string "Email", expected a sequence)",
       R"(invalid type: string "Email", expected a sequence)"},
      {R"({"action":"redact_columns","cols":["Email",3]})", "invalid type: integer `3`, expected a string",
       "invalid type: integer `3`, expected a string"},
      {R"({"action":"dedupe","cols":null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence"},
      {R"({"action":"pivot","agg":{}})", "invalid type: map, expected a string",
       "invalid type: map, expected a string"},
      {R"({"action":"redact_columns","cols":[]})", I::RedactColumns{}, I::RedactColumns{}},
      // Defaults of absent members; null is none only for an optional text.
      {R"({"action":"chart","col":"Region","measure":null,"agg":"count","kind":"bar"})",
       I::Chart{"Region", std::nullopt, "count", "bar", std::nullopt},
       I::Chart{"Region", std::nullopt, "count", "bar", std::nullopt}},
      {R"({"action":"chart","col":"R","measure":"","agg":"sum","kind":"pie","split":"S"})",
       I::Chart{"R", "", "sum", "pie", "S"}, I::Chart{"R", "", "sum", "pie", "S"}},
      {R"({"action":"add"})", I::Add{}, I::Add{}},
      {R"({"action":"rogue"})", I::Rogue{"", false}, I::Rogue{"", false}},
      {R"({"action":"dedupe"})", I::Dedupe{}, I::Dedupe{}},
      {R"({"action":"pivot"})", I::Pivot{}, I::Pivot{}},
      {R"({"action":"replace","find":"N/A"})", I::Replace{std::nullopt, "N/A", ""},
       I::Replace{std::nullopt, "N/A", ""}},
      {R"({"action":"highlight","col":"Amount","op":"gt","value":"100"})",
       I::Highlight{"Amount", "gt", "100", "", false}, I::Highlight{"Amount", "gt", "100", "", false}},
      {R"({"action":"find","needle":"a\"\n\u00e9\ud83d\ude00\/"})", I::Find{"a\"\n\xC3\xA9\xF0\x9F\x98\x80/"},
       I::Find{"a\"\n\xC3\xA9\xF0\x9F\x98\x80/"}},
      // Envelope faults: placed on the text road, and found before any member fault wherever "action" stands.
      {R"({"action":"Filter"})", unknown("Filter"), at(unknown("Filter"), 1, 18)},
      {R"({"action":"Undo"})", unknown("Undo"), at(unknown("Undo"), 1, 16)},
      {R"({"col":5,"action":"nope"})", unknown("nope"), at(unknown("nope"), 1, 24)},
      {R"({"action":5})", "invalid type: integer `5`, expected variant identifier",
       at("invalid type: integer `5`, expected variant identifier", 1, 11)},
      {R"({"col":5,"action":null})", "invalid type: null, expected variant identifier",
       at("invalid type: null, expected variant identifier", 1, 22)},
      {R"({"col":5})", "missing field `action`", at("missing field `action`", 1, 9)},
      {R"("filter")", R"(invalid type: string "filter", expected internally tagged enum Intent)",
       at(R"(invalid type: string "filter", expected internally tagged enum Intent)", 1, 8)},
      {"12", "invalid type: integer `12`, expected internally tagged enum Intent",
       at("invalid type: integer `12`, expected internally tagged enum Intent", 1, 2)},
      {"null", "invalid type: null, expected internally tagged enum Intent",
       at("invalid type: null, expected internally tagged enum Intent", 1, 4)},
      // Byte order against text order: a different member fails first.
      {R"({"action":"filter","op":1,"col":2,"value":"v"})", "invalid type: integer `2`, expected a string",
       "invalid type: integer `1`, expected a string"},
      // A repeated name: its last value on the argument road, refused in a text (a member's without a place).
      {R"({"action":"filter","col":"a","col":"b","op":"equals","value":"v"})", I::Filter{"b", "equals", "v"},
       "duplicate field `col`"},
      {R"({"action":"sort","desc":true,"col":"A","desc":"x"})", R"(invalid type: string "x", expected a boolean)",
       "duplicate field `desc`"},
      {R"({"action":"undo","action":"redo"})", I::Redo{}, at("duplicate field `action`", 1, 25)},
      // Array form.
      {R"(["filter","Region","equals","North"])", filter_north, filter_north},
      {R"(["filter","Region"])", "invalid length 1, expected struct variant Intent::Filter with 3 elements",
       "invalid length 1, expected struct variant Intent::Filter with 3 elements"},
      {R"(["filter","Region","equals","North","x"])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected 3 elements in sequence"},
      {R"(["filter","Region",5,"North","x"])", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string"},
      {R"(["chart","Region",null,"count","bar",null])", I::Chart{"Region", std::nullopt, "count", "bar", std::nullopt},
       I::Chart{"Region", std::nullopt, "count", "bar", std::nullopt}},
      {R"(["chart","Region","count","bar"])", "invalid length 3, expected struct variant Intent::Chart with 5 elements",
       "invalid length 3, expected struct variant Intent::Chart with 5 elements"},
      {R"(["chart","Region",null,"count","bar"])",
       "invalid length 4, expected struct variant Intent::Chart with 5 elements",
       "invalid length 4, expected struct variant Intent::Chart with 5 elements"},
      {R"(["pivot"])", "invalid length 0, expected struct variant Intent::Pivot with 4 elements",
       "invalid length 0, expected struct variant Intent::Pivot with 4 elements"},
      {R"(["pivot",null,"C",null,null])", I::Pivot{std::nullopt, "C", std::nullopt, std::nullopt},
       I::Pivot{std::nullopt, "C", std::nullopt, std::nullopt}},
      {R"(["replace"])", "invalid length 1, expected struct variant Intent::Replace with 3 elements",
       "invalid length 1, expected struct variant Intent::Replace with 3 elements"},
      {R"(["replace",null,"N/A"])", I::Replace{std::nullopt, "N/A", ""}, I::Replace{std::nullopt, "N/A", ""}},
      {R"(["summarize"])", "invalid length 0, expected struct variant Intent::Summarize with 1 element",
       "invalid length 0, expected struct variant Intent::Summarize with 1 element"},
      {R"(["summarize","a","b"])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected 1 element in sequence"},
      {R"(["freeze"])", I::Freeze{}, I::Freeze{}},
      {R"(["smart_chart","Region"])", I::SmartChart{"Region", "", false}, I::SmartChart{"Region", "", false}},
      {R"(["undo"])", I::Undo{}, I::Undo{}},
      {R"(["undo",1])", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected 0 elements in sequence"},
      {"[]", "missing field `action`", at("missing field `action`", 1, 2)},
      {R"([5,"a"])", "invalid type: integer `5`, expected variant identifier",
       at("invalid type: integer `5`, expected variant identifier", 1, 2)},
      {R"(["Undo"])", unknown("Undo"), at(unknown("Undo"), 1, 7)},
  };
  for (const auto& c : cases) {
    expect(from_argument(c.input), c.argument, "argument", c.input);
    expect(Intent::from_text(c.input), c.text, "text", c.input);
  }
}

// What only a text can hold: white space around the intent, what follows it, syntax and nesting.
TEST(IntentReader, TextRoad) {
  struct Case {
    std::string input;
    Outcome text;
  };
  const Intent undo = Intent::Undo{};
  // 126 arrays inside the intent's own object make 127 open levels, the most allowed. The refused
  // case has 127 arrays; its last opening bracket is character 21 + 127 = 148, the column in its
  // error. The limit holds even though undo ignores the member that carries the nesting.
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  const Case cases[] = {
      {" \t{\"action\":\"undo\"} \t\r\n", undo},
      {"\r\n[\"undo\"]\n", undo},
      {R"({"action":"undo"} x)", "trailing characters at line 1 column 19"},
      {R"({"action":"undo"}{"action":"undo"})", "trailing characters at line 1 column 18"},
      {"{\"action\":\"undo\"}\n\n  ,", "trailing characters at line 3 column 3"},
      // The intent's own faults come before what follows it.
      {R"({"action":"filter"} x)", "missing field `col`"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"\f{\"action\":\"undo\"}", "expected value at line 1 column 1"},
      {"\xC2\xA0{\"action\":\"undo\"}", "expected value at line 1 column 1"},
      {"{\n\"action\":\"nope\"}", at(unknown("nope"), 2, 15)},
      {"{\n\"action\":\"filter\",\n\"col\":1}", "invalid type: integer `1`, expected a string"},
      // The intent's object counts as one of the 127 that may be open at once.
      {R"({"action":"undo","x":)" + deep + "}", undo},
      {R"({"action":"undo","x":)" + std::string(127, '[') + std::string(127, ']') + "}",
       "recursion limit exceeded at line 1 column 148"},
  };
  for (const auto& c : cases) expect(Intent::from_text(c.input), c.text, "text", c.input);
  // Syntax errors carry the reader's own words and their position.
  for (std::string_view broken : {R"({"action":"undo")", R"({"action":"undo",})", R"({"action" "undo"})",
                                  R"({"action":"un)", R"({"action":"undo\q"})", "{'action':'undo'}"}) {
    auto got = Intent::from_text(broken);
    ASSERT_FALSE(got) << broken;
    // The wording is left open: only a position must be there, and as each input is a single line,
    // that line is 1.
    EXPECT_NE(got.error().find(" at line 1 column "), std::string::npos) << got.error();
  }
}

// The tag is written first, then the members in the order the kind declares them. Members at their
// defaults are not dropped: none becomes null, an empty list becomes [], and empty texts and false
// are written out.
TEST(IntentWriter, WrittenTexts) {
  EXPECT_EQ(Intent(Intent::Filter{"Region", "equals", "North"}).compact(),
            R"({"action":"filter","col":"Region","op":"equals","value":"North"})");
  EXPECT_EQ(Intent(Intent::Chart{"Region", std::nullopt, "count", "bar", std::nullopt}).compact(),
            R"({"action":"chart","col":"Region","measure":null,"agg":"count","kind":"bar","split":null})");
  EXPECT_EQ(Intent(Intent::Undo{}).compact(), R"({"action":"undo"})");
  EXPECT_EQ(Intent(Intent::Dedupe{}).compact(), R"({"action":"dedupe","cols":[]})");
  EXPECT_EQ(Intent(Intent::Highlight{"A", "gt", "1", "", false}).compact(),
            R"({"action":"highlight","col":"A","op":"gt","value":"1","tone":"","row":false})");
  EXPECT_EQ(Intent(Intent::Filter{"C", "equals", test::awkward}).compact(),
            "{\"action\":\"filter\",\"col\":\"C\",\"op\":\"equals\",\"value\":"
            "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\xE2\x9C\x93\"}");
  // Appended to what the buffer holds.
  std::string out = "-- DO\n";
  Intent(Intent::Freeze{"B"}).serialize(out);
  EXPECT_EQ(out, "-- DO\n{\"action\":\"freeze\",\"col\":\"B\"}");
}

// Every kind, at its defaults, filled with awkward texts, and with empty texts where none would also fit.
TEST(IntentWriter, EveryKindReadsBackOnBothRoads) {
  for (std::size_t i = 0; i < intent_kinds.size(); ++i) {
    for (Fill how : {Fill::blank, Fill::awkward, Fill::empties}) {
      const Intent intent = sample(i, how);
      const std::string text = intent.compact();
      SCOPED_TRACE(text);
      // Ties the index to the tag: sample(i) must build the kind at place i of the table, or the
      // loop would test one kind twice and miss another.
      EXPECT_EQ(intent.tag(), intent_kinds[i].tag);
      // The cast matters where char is signed: the bytes of a multi-byte UTF-8 sequence are 0x80
      // and above and would compare as negative numbers.
      for (char c : text) ASSERT_GE(static_cast<unsigned char>(c), 0x20) << "raw control character";
      auto back = Intent::from_text(text);
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(*back, intent);
      auto value = from_argument(text);
      ASSERT_TRUE(value) << value.error();
      EXPECT_EQ(*value, intent);
    }
  }
}

// The array form of every kind at its edges: whole, one element short of each place, one element too many.
TEST(IntentReader, ArrayFormAtItsEdges) {
  for (std::size_t i = 0; i < intent_kinds.size(); ++i) {
    const IntentKind& kind = intent_kinds[i];
    const Intent full = sample(i, Fill::awkward);
    nlohmann::json object = nlohmann::json::parse(full.compact());
    nlohmann::json array = nlohmann::json::array({kind.tag});
    // Members are fetched by name in the table's order, since the parsed object holds them sorted
    // by name while the array form goes by declaration. The writer emits members at their defaults
    // too, so the look-up finds each one.
    for (std::size_t m = 0; m < kind.count; ++m) array.push_back(object[std::string(kind.members[m].name)]);

    // given counts members without the tag. For a kind with three members it runs from 0 to 4: 0
    // leaves the tag alone, 3 is the whole array, and 4 adds a surplus element.
    for (std::size_t given = 0; given <= kind.count + 1; ++given) {
      nlohmann::json cut = array;
      if (given <= kind.count)
        cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(given) + 1, cut.end());
      else
        cut.push_back("surplus");
      Outcome want;
      if (given > kind.count) {
        want = "invalid length " + std::to_string(given) + ", expected " + std::to_string(kind.count) +
               (kind.count == 1 ? " element in sequence" : " elements in sequence");
      } else {
        // The members left out take their defaults, unless one of them must stand in the array.
        std::size_t first_held = given;
        while (first_held < kind.count && kind.members[first_held].may_trail) ++first_held;
        // first_held is now the first missing place that may not be left out, or count if there is
        // none. For ["replace"] the walk starts at 0, passes col and stops at find, so the error
        // says length 1 although no member was given.
        if (first_held < kind.count) {
          want = "invalid length " + std::to_string(first_held) +
                 ", expected struct variant Intent::" + std::string(kind.variant) + " with " +
                 std::to_string(kind.count) + (kind.count == 1 ? " element" : " elements");
        } else {
          Intent expected = full;
          // Works out the intent a short array gives by resetting the members it lacks in a copy
          // of the full one. The assignments must reach that copy, so members_of() has to yield
          // references. The comma fold runs left to right, which makes m the place of each member:
          // with replace and given 2, col and find at 0 and 1 stay, and with at 2 becomes empty.
          std::visit(
              [given](auto& x) {
                std::size_t m = 0;
                std::apply([&](auto&... member) { ((m++ >= given ? (void)(member = {}) : (void)0), ...); },
                           members_of(x));
              },
              expected.v);
          want = expected;
        }
      }
      // Both roads read the same array and owe the same outcome: these are faults of length, which
      // carry no position on either road.
      const std::string text = cut.dump();
      expect(Intent::from_value(json::Node(cut)), want, "argument", text);
      expect(Intent::from_text(text), want, "text", text);
    }
  }
}

// Cut and altered intents never crash either reader and always give an intent that writes and reads back, or
// one text.
TEST(IntentReader, CutAndAlteredTextsGiveAnIntentOrOneText) {
  std::vector<std::string> seeds;
  for (std::size_t i = 0; i < intent_kinds.size(); ++i) {
    seeds.push_back(sample(i, Fill::awkward).compact());
    seeds.push_back(sample(i, Fill::blank).compact());
  }
  // Two forms that compact() does not write: an array, and an object with outer spaces, the tag in
  // the middle and a repeated col, which the text road refuses and the argument road reads as "b".
  seeds.push_back(R"(["chart","Region",null,"count","bar",null])");
  seeds.push_back(R"(  {"col":"a","action":"filter","op":"x","value":"v","col":"b"}  )");
  // Besides JSON's own marks and words, the pieces hold the two halves of a UTF-8 character on
  // their own and a zero byte. That byte needs the count-and-character constructor, since a string
  // made from a plain literal would end at it and be empty.
  const std::string pieces[] = {"{",
                                "}",
                                "[",
                                "]",
                                "\"",
                                ",",
                                ":",
                                "\\",
                                " ",
                                "\n",
                                "null",
                                "true",
                                "1",
                                "-",
                                "\"action\"",
                                "\"col\"",
                                "\xC3",
                                "\xA9",
                                std::string(1, '\0')};

  // The fixed seed repeats the same rounds on each run of a build, so a failing input can be
  // brought back.
  std::mt19937 rng(42);
  // Gives a number from 0 to n - 1, or 0 for n = 0, where the remainder would be undefined.
  auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  // Each finished round raises one of the two, so they add up to 4000. The floors of 100 and 1000
  // at the end catch alterations grown so rough or so mild that one branch is hardly tried.
  std::size_t read = 0, refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string s = seeds[below(seeds.size())];
    for (int edits = 1 + static_cast<int>(below(3)); edits > 0; --edits) {
      // p may equal the size, one past the last byte: inserting there appends, cutting or erasing
      // there changes nothing, and the single-byte change has to test for it.
      std::size_t p = below(s.size() + 1);
      switch (below(5)) {
        case 0:  // cut
          s.resize(p);
          break;
        case 1:  // drop a few bytes
          s.erase(p, 1 + below(4));
          break;
        case 2:  // put a piece in
          s.insert(p, pieces[below(std::size(pieces))]);
          break;
        case 3:  // change one byte
          if (p < s.size()) s[p] = static_cast<char>(rng() & 0xFF);
          break;
        default:  // repeat a stretch
          // substr() first makes a copy of at most 11 bytes, so inserting it into its own source
          // is well defined.
          s.insert(p, s.substr(below(s.size() + 1), below(12)));
      }
    }
    auto got = Intent::from_text(s);
    if (got) {
      ++read;
      // The second reading is compared with the intent and not with s, which may have other
      // spacing, another member order or extra members that the writer does not repeat.
      auto again = Intent::from_text(got->compact());
      ASSERT_TRUE(again) << s;
      EXPECT_EQ(*again, *got) << s;
    } else {
      ++refused;
      EXPECT_FALSE(got.error().empty()) << s;
    }
    // With false as the third argument a syntax error gives a discarded value and no exception.
    // The two roads are judged apart: a repeated member is refused as text but reaches the
    // argument road as its last value.
    auto value = nlohmann::json::parse(s, nullptr, false);
    if (!value.is_discarded()) {
      auto arg = Intent::from_value(json::Node(value));
      if (arg)
        EXPECT_EQ(Intent::from_text(arg->compact()), arg) << s;
      else
        EXPECT_FALSE(arg.error().empty()) << s;
    }
  }
  // The alterations reach both outcomes.
  EXPECT_GT(read, 100u);
  EXPECT_GT(refused, 1000u);
}

}  // namespace
}  // namespace zarnu::nl
