/*
 * Checks that operations survive the trip to JSON and back, and that bad input gives exact error
 * texts. Many tests loop over the op_kinds table and build operations by index, so a new kind is
 * covered once it is in the table. Reading goes two ways: from text, where errors carry a line and
 * column, and from an already parsed value, where they do not. The two also differ on duplicate
 * members and on which of several errors comes first.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/json.hpp"
#include "state/op.hpp"
#include "state/op_table.hpp"

namespace zarnu::state {
namespace {

// Every member of a sample holds something other than its default, with texts from every escape class.
void fill(std::string& s) {
  // Holds a control byte, a quote, a backslash, a slash, a line feed and a two-byte UTF-8 letter,
  // so both escaped and raw output are exercised.
  s = "a\x01\"\\/\n\xC3\xA9";
}
void fill(std::uint64_t& n) {
  // The largest 64-bit value would lose digits if a reader passed it through a double.
  n = 18446744073709551615ull;
}
void fill(bool& b) {
  b = true;
}
// The container overloads call each other for nested members, such as a list of tuples. They must
// be declared before the first body that uses them: argument-dependent lookup searches only
// namespace std for these types and would not find a fill declared later in this namespace.
template <class T>
void fill(std::vector<T>& list);
template <class... T>
void fill(std::tuple<T...>& group);
template <class T>
void fill(std::optional<T>& o) {
  // The value is filled before it is stored, so the optional ends up present and its content
  // differs from the default too.
  T v{};
  fill(v);
  o = v;
}
template <class T>
void fill(std::vector<T>& list) {
  list.resize(2);
  for (auto& item : list) fill(item);
  // Id lists end up holding both ends of the range, 18446744073709551615 and 0.
  if constexpr (std::is_same_v<T, std::uint64_t>) list[1] = 0;
}
template <class... T>
void fill(std::tuple<T...>& group) {
  std::apply([](auto&... item) { (fill(item), ...); }, group);
}

// Starts from the blank operation of that index, which selects the variant alternative, and then
// fills it in place. The tuple from members_of must hold references into the operation, because
// fill writes through them.
Op sample(std::size_t index) {
  Op op = blank_op(index);
  std::visit([](auto& x) { std::apply([](auto&... m) { (fill(m), ...); }, members_of(x)); }, op.v);
  return op;
}

std::string pretty(const Op& op) {
  json::Writer w(json::Layout::pretty);
  op.serialize(w);
  return w.take();
}

TEST(OpJson, EveryKindRoundTripsInBothLayouts) {
  for (std::size_t i = 0; i < op_kinds.size(); ++i) {
    // The blank form tests empty and absent members, and the filled form tests escapes, large
    // numbers and nested lists.
    for (const Op& op : {blank_op(i), sample(i)}) {
      SCOPED_TRACE(op_kinds[i].tag);
      // The variant's alternatives and the op_kinds table must keep the same order, since the
      // index is used for both.
      EXPECT_EQ(op.index(), i);
      std::string compact = op.compact();
      EXPECT_EQ(op.clone().compact(), compact);
      auto back = Op::from_text(compact);
      ASSERT_TRUE(back) << back.error();
      // Comparing the operations and then the text again catches a member that is lost on reading
      // as well as one that is written differently the second time.
      EXPECT_EQ(*back, op);
      EXPECT_EQ(back->compact(), compact);
      auto from_pretty = Op::from_text(pretty(op));
      ASSERT_TRUE(from_pretty) << from_pretty.error();
      EXPECT_EQ(*from_pretty, op);
      // nlohmann::json keeps object members sorted by key, so this way the reader meets them in
      // byte order and not in the order written.
      auto from_value = Op::from_value(nlohmann::json::parse(compact));
      ASSERT_TRUE(from_value) << from_value.error();
      EXPECT_EQ(*from_value, op);
    }
  }
}

// A blank operation is written with every member but those left out when empty, in declaration order.
TEST(OpJson, MembersLeftOutOnlyWhereEmptyMeansAbsent) {
  for (std::size_t i = 0; i < op_kinds.size(); ++i) {
    const OpKind& kind = op_kinds[i];
    // The expected names come from the table, with "type" first. A blank operation leaves each
    // optional member empty, so those marked left_out have to be missing from the text.
    std::vector<std::string> expected = {"type"};
    for (std::size_t m = 0; m < kind.count; ++m)
      if (!kind.members[m].left_out) expected.emplace_back(kind.members[m].name);
    auto doc = json::parse(blank_op(i).compact());
    ASSERT_TRUE(doc);
    std::vector<std::string> names;
    for (const auto& member : doc->members) names.push_back(member.name);
    EXPECT_EQ(names, expected) << kind.tag;
  }
}

TEST(OpJson, WrittenTexts) {
  EXPECT_EQ(Op(Op::Sort{"Amount", true}).compact(), R"({"type":"sort","col":"Amount","desc":true})");
  EXPECT_EQ(Op(Op::Unsort{}).compact(), R"({"type":"unsort"})");
  // An absent "before" is written as null, unlike the absent "to" of add_column below, which is
  // left out altogether.
  EXPECT_EQ(Op(Op::MoveRows{{3, 4}, std::nullopt}).compact(), R"({"type":"move_rows","rids":[3,4],"before":null})");
  // A position of 0 is a real value and must be written; only an absent one drops the member.
  EXPECT_EQ(Op(Op::AddColumn{"n", "1", 0}).compact(), R"({"type":"add_column","name":"n","expr":"1","to":0})");
  EXPECT_EQ(Op(Op::AddColumn{"n", "1", std::nullopt}).compact(), R"({"type":"add_column","name":"n","expr":"1"})");
  EXPECT_EQ(Op(Op::Unhighlight{}).compact(), R"({"type":"unhighlight","col":null,"kind":null,"value":null})");
  EXPECT_EQ(Op(Op::Filter{"City", "one_of", "Paris\x01Rome"}).compact(),
            R"({"type":"filter","col":"City","kind":"one_of","value":"Paris\u0001Rome"})");
  EXPECT_EQ(pretty(Op::Fill{"A", {{1, "x"}}}),
            "{\n  \"type\": \"fill\",\n  \"col\": \"A\",\n  \"cells\": [\n    [\n      1,\n      \"x\"\n    ]\n  ]\n}");
  // An empty list stays on one line as [] even in the pretty layout.
  EXPECT_EQ(pretty(Op::Dedupe{}), "{\n  \"type\": \"dedupe\",\n  \"cols\": []\n}");
  // Defaults and dropped members.
  EXPECT_EQ(Op::from_text(R"({"type":"unsort","col":"a"})")->compact(), R"({"type":"unsort"})");
  // The tag may come after other members, and unknown members such as "extra" are dropped. The
  // result is written in declaration order whatever order was read.
  EXPECT_EQ(Op::from_text(R"({"col":"a","desc":false,"type":"sort","extra":[1]})")->compact(),
            R"({"type":"sort","col":"a","desc":false})");
  // "row" may be missing and then reads as false, but it is written out from then on.
  EXPECT_EQ(Op::from_text(R"({"type":"highlight","col":"a","kind":"gt","value":"1","tone":"red"})")->compact(),
            R"({"type":"highlight","col":"a","kind":"gt","value":"1","tone":"red","row":false})");
  EXPECT_EQ(Op::from_text(R"({"type":"paste","cells":[[1,"a","b"]]})")->compact(),
            R"({"type":"paste","cells":[[1,"a","b"]]})");
  // The array form is the tag followed by the member values in declaration order.
  EXPECT_EQ(Op::from_text(R"(["sort","a",true])")->compact(), R"({"type":"sort","col":"a","desc":true})");
  // Trailing members may be left off the array: here "cols" becomes an empty list and "tone" null.
  EXPECT_EQ(Op::from_text(R"(["paint",[1]])")->compact(), R"({"type":"paint","rids":[1],"cols":[],"tone":null})");
  EXPECT_EQ(kind_of(Op::ToNumber{}), "tonumber");
  // The kind is a separate word from the JSON tag, and two operations can share one: paste reports
  // "fill".
  EXPECT_EQ(kind_of(Op::Paste{}), "fill");
  EXPECT_EQ(kind_of(Op::MoveRows{}), "moverow");
  EXPECT_EQ(kind_of(Op::Paint{}), "colour");
}

// One input with the result expected from each reader. The two errors usually differ only by the
// position at the end.
struct Refusal {
  std::string text;
  std::string from_text;      // "" when it reads
  std::string from_argument;  // "" when it reads
};

// Success is turned into an empty string so that one comparison covers both outcomes. Parsing for
// the second reader keeps only one of two equal keys, which is why duplicates are refused in text
// but accepted as a value.
void check(const Refusal& c) {
  auto t = Op::from_text(c.text);
  EXPECT_EQ(t ? std::string() : t.error(), c.from_text) << c.text;
  auto a = Op::from_value(nlohmann::json::parse(c.text));
  EXPECT_EQ(a ? std::string() : a.error(), c.from_argument) << c.text;
}

TEST(OpJson, Refusals) {
  std::string every;
  // The list of tags is built from op_tags, so the expected message follows the table and its
  // order.
  for (auto tag : op_tags) every += (every.empty() ? "" : ", ") + ("`" + std::string(tag) + "`");
  const std::string unknown = "unknown variant `Sort`, expected one of " + every;
  // Columns count from 1 and point at the last character read: in {"type":"Sort" the closing quote
  // of "Sort" is column 14. Integers one past the 64-bit range turn into floating point, hence the
  // rounded 18446744073709552000.0. Where two members are wrong, the text reader reports the first
  // one written and the value reader the first by key, so "value" is blamed in one and "rid" in
  // the other.
  const Refusal cases[] = {
      {R"({"type":"Sort","col":"a","desc":true})", unknown + " at line 1 column 14", unknown},
      {R"({"col":"a"})", "missing field `type` at line 1 column 11", "missing field `type`"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9",
       "invalid type: integer `5`, expected variant identifier"},
      {R"({"type":"sort","type":"sort","col":"a","desc":true})", "duplicate field `type` at line 1 column 21", ""},
      {R"({"type":"sort","col":"a"})", "missing field `desc` at line 1 column 25", "missing field `desc`"},
      {R"({"type":"filter","col":"a"})", "missing field `kind` at line 1 column 27", "missing field `kind`"},
      {R"({"type":"filter","col":"a","col":"b","kind":"k","value":"v"})", "duplicate field `col` at line 1 column 32",
       ""},
      {R"({"type":"sort","col":"a","desc":"true"})",
       R"(invalid type: string "true", expected a boolean at line 1 column 38)",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"type":"edit","rid":-1,"col":"c","value":"v"})",
       "invalid value: integer `-1`, expected u64 at line 1 column 23", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"edit","rid":1.5,"col":"c","value":"v"})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 24",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"edit","rid":18446744073709551615,"col":"c","value":"v"})", "", ""},
      {R"({"type":"edit","rid":18446744073709551616,"col":"c","value":"v"})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 41",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"type":"unfilter","idx":-1})", "invalid value: integer `-1`, expected usize at line 1 column 27",
       "invalid value: integer `-1`, expected usize"},
      // Text order against byte order: the first wrong member differs.
      {R"({"type":"edit","value":1,"rid":"x","col":"c"})",
       "invalid type: integer `1`, expected a string at line 1 column 24", R"(invalid type: string "x", expected u64)"},
      {R"({"type":"fill","col":"a","cells":[[1]]})", "invalid length 1, expected a tuple of size 2 at line 1 column 37",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"type":"paste","cells":[],"added":null})", "invalid type: null, expected a sequence at line 1 column 39",
       "invalid type: null, expected a sequence"},
      {R"({"type":"highlight","col":"a","kind":"gt","value":"1","tone":"red","row":null})",
       "invalid type: null, expected a boolean at line 1 column 77", "invalid type: null, expected a boolean"},
      {R"({"type":"paint","rids":[],"cols":null})", "invalid type: null, expected a sequence at line 1 column 37",
       "invalid type: null, expected a sequence"},
      {R"({"type":"replace","find":"x","with":"y","case":true,"whole":false})", "", ""},
      {R"({"type":"replace","find":"x","with":"y","whole":false})", "missing field `case` at line 1 column 54",
       "missing field `case`"},
      {R"("sort")", R"(invalid type: string "sort", expected internally tagged enum Op at line 1 column 6)",
       R"(invalid type: string "sort", expected internally tagged enum Op)"},
      {"[]", "missing field `type` at line 1 column 2", "missing field `type`"},
      {R"(["sort","a"])", "invalid length 1, expected struct variant Op::Sort with 2 elements at line 1 column 12",
       "invalid length 1, expected struct variant Op::Sort with 2 elements"},
      {R"(["drop_column"])",
       "invalid length 0, expected struct variant Op::DropColumn with 1 element at line 1 column 15",
       "invalid length 0, expected struct variant Op::DropColumn with 1 element"},
      {R"(["sort","a",true,1])", "invalid length 3, expected 2 elements in sequence at line 1 column 19",
       "invalid length 3, expected 2 elements in sequence"},
      {R"(["unsort",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 12",
       "invalid length 1, expected 0 elements in sequence"},
      {R"(["move_rows",[1]])",
       "invalid length 1, expected struct variant Op::MoveRows with 2 elements at line 1 column 17",
       "invalid length 1, expected struct variant Op::MoveRows with 2 elements"},
      {R"(["unhighlight"])",
       "invalid length 0, expected struct variant Op::Unhighlight with 3 elements at line 1 column 15",
       "invalid length 0, expected struct variant Op::Unhighlight with 3 elements"},
      {R"(["unhighlight",null])", "", ""},
  };
  for (const auto& c : cases) check(c);
  // Only blanks may follow the operation. The object ends at column 37, the space is skipped, and
  // the x at column 39 is reported.
  EXPECT_EQ(Op::from_text(R"({"type":"sort","col":"a","desc":true} x)").error(),
            "trailing characters at line 1 column 39");
  // A fault inside the object is reported before anything after it is looked at, so the trailing x
  // does not matter here.
  EXPECT_EQ(Op::from_text(R"({"type":"sort","col":"a"} x)").error(), "missing field `desc` at line 1 column 25");
  // The tag is read before what follows it: an unknown tag comes before a later syntax error.
  EXPECT_EQ(Op::from_text(R"({"type":"Sort","col":"a",,"desc":true})").error(), unknown + " at line 1 column 14");
  // The text also breaks off inside a string on its second line, yet the error points at the tag
  // on the first.
  EXPECT_EQ(Op::from_text("{\"type\": \"Sort\",\n \"col\": \"a").error(), unknown + " at line 1 column 15");
  // With a known tag the reader goes on to the members, so now the second comma is the error.
  EXPECT_EQ(Op::from_text(R"({"type":"sort","col":"a",,"desc":true})").error(),
            "key must be a string at line 1 column 26");
}

// For every kind, from its written form: each required member taken out is the missing field, each member
// given twice the duplicate field (text only), and the array form may stop short only before trailing members.
TEST(OpJson, MissingDuplicateAndShortFormsOfEveryKind) {
  for (std::size_t i = 0; i < op_kinds.size(); ++i) {
    const OpKind& kind = op_kinds[i];
    SCOPED_TRACE(kind.tag);
    // The filled sample is needed because a blank one would lack the members left out when empty.
    // The ordered type keeps them in the order written.
    auto written = nlohmann::ordered_json::parse(sample(i).compact());
    for (std::size_t m = 0; m < kind.count; ++m) {
      std::string name(kind.members[m].name);
      auto without = written;
      without.erase(name);
      auto read = Op::from_value(nlohmann::json::parse(without.dump()));
      // The table decides the outcome: only a member marked required may cause an error when it is
      // gone.
      if (kind.members[m].absent == Absent::required) {
        EXPECT_EQ(read.error(), "missing field `" + name + "`");
      } else {
        EXPECT_TRUE(read) << name;
      }
      std::string text = written.dump();
      // Inserted just before the closing brace, so the second copy comes after a complete set of
      // members and the duplicate is the only fault.
      text.insert(text.size() - 1, ",\"" + name + "\":" + written[name].dump());
      auto twice = Op::from_text(text);
      ASSERT_FALSE(twice);
      // Only the start is compared, since the column depends on the length of each kind's text.
      EXPECT_TRUE(twice.error().starts_with("duplicate field `" + name + "` at line 1 column ")) << twice.error();
    }
    // The array form, cut after each member.
    nlohmann::json array = nlohmann::json::array({kind.tag});
    for (std::size_t m = 0; m < kind.count; ++m)
      array.push_back(nlohmann::json::parse(written[std::string(kind.members[m].name)].dump()));
    // "given" counts the members after the tag, from none to all of them.
    for (std::size_t given = 0; given <= kind.count; ++given) {
      // One more element than "given" is copied because the tag comes first.
      nlohmann::json cut(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(given + 1));
      // Finds the first member that is neither given nor allowed to be left off; its index is the
      // length named in the error. For paint with one member given, "cols" and "tone" are passed
      // over, the index reaches the count of 3, and the array reads. With none given it stops at
      // 0, because "rids" is needed.
      std::size_t first_needed = given;
      while (first_needed < kind.count && kind.members[first_needed].may_trail) ++first_needed;
      auto read = Op::from_value(cut);
      if (first_needed == kind.count) {
        EXPECT_TRUE(read) << cut.dump();
      } else {
        std::string n = std::to_string(kind.count);
        // The message uses the singular for a kind with exactly one member, such as drop_column.
        EXPECT_EQ(read.error(), "invalid length " + std::to_string(first_needed) +
                                    ", expected struct variant Op::" + std::string(kind.variant) + " with " + n +
                                    (kind.count == 1 ? " element" : " elements"));
      }
    }
  }
}

// Cut and altered texts of every kind never crash the reader: each gives an operation or one placed error.
TEST(OpJson, SurvivesCutAndAlteredTexts) {
  // The fixed seed makes each run produce the same texts, so a failure can be repeated.
  std::mt19937_64 rng(29);
  // Mostly JSON punctuation, digits and letters that occur in escapes and literals, so a single
  // replaced byte often changes the structure and not just the content of a string.
  const std::string bytes = "{}[]:,\"\\0123456789-.enul ";
  for (std::size_t i = 0; i < op_kinds.size(); ++i) {
    std::string text = sample(i).compact();
    for (int round = 0; round < 150; ++round) {
      std::string t = text;
      // Odd rounds cut the text to a length from 0 to one less than the full size; even rounds
      // replace one byte, possibly by the same one. An altered text may therefore still be valid,
      // and a successful read is accepted.
      if (round % 2)
        t.resize(rng() % t.size());
      else
        t[rng() % t.size()] = bytes[rng() % bytes.size()];
      auto op = Op::from_text(t);
      if (!op) {
        EXPECT_NE(op.error().find(" at line 1 column "), std::string::npos) << t << ": " << op.error();
      }
    }
  }
}

TEST(OpJson, CommandArgument) {
  auto args = nlohmann::json::parse(R"({"op":{"type":"sort","col":"a","desc":true},"tab":1})");
  // Only the "op" argument is read; others such as "tab" are ignored.
  EXPECT_EQ(Op::from_command(args, "apply_op"), Op(Op::Sort{"a", true}));
  // A missing argument and a malformed one share the same prefix, and only the part after the
  // colon tells them apart.
  EXPECT_EQ(Op::from_command(nlohmann::json::parse(R"({"tab":1})"), "apply_op").error(),
            "invalid args `op` for command `apply_op`: command apply_op missing required key op");
  EXPECT_EQ(Op::from_command(nlohmann::json::parse(R"({"op":{"type":"sort","col":"a"}})"), "preview_change").error(),
            "invalid args `op` for command `preview_change`: missing field `desc`");
}

}  // namespace
}  // namespace zarnu::state
