/*
 * Tests the decoding of JSON into C++ records, tagged unions and plain values, with the exact
 * error texts. A reader such as read_probe or read_shape takes a Node and returns a Result;
 * check_roads runs it once over raw text and once over an already parsed nlohmann value. The two
 * roads share their wording, but the text road adds a line and column, sees duplicates and reports
 * the first fault in reading order. The last test covers texts that break off, where a record
 * fault and a syntax error compete.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.hpp"

namespace zarnu::json {
namespace {

// The members cover the kinds of target the decoder meets here: string, unsigned number, list,
// optional tuple and flag. Their initial values are what a defaulted field keeps when the input
// leaves it out.
struct Probe {
  std::string name;
  std::uint64_t count = 0;
  std::vector<std::string> tags;
  std::optional<std::tuple<std::uint64_t, std::string>> pair;
  bool flag = false;
};

Result<Probe> read_probe(const Node& node) {
  // The fields are bound to the members of p, so read_record fills p in place, and p is handed out
  // only after it succeeds. The order of the array matters: it gives the positions of the array
  // form, where ["a",1] sets name and count, and it decides which missing member is named first,
  // so {"flag":true} reports `name` and not `count`.
  Probe p;
  const Field fields[] = {required("name", p.name), required("count", p.count), defaulted("tags", p.tags),
                          defaulted("pair", p.pair), defaulted("flag", p.flag)};
  // This text goes into the messages word for word, as in "expected struct Probe with 5 elements".
  if (auto ok = read_record(node, "struct Probe", fields); !ok) return std::unexpected(ok.error());
  return p;
}

// The same text on both roads: read as text (positions, members in text order, duplicates seen) and parsed
// first into an argument (no positions, members in byte order, the last duplicate kept).
struct RoadCase {
  std::string text;
  std::string from_text;      // "" when it reads
  std::string from_argument;  // "" when it reads
};

// The text must be well-formed JSON, because nlohmann's parse throws on a syntax error. A
// successful read is turned into an empty string, so one comparison covers both outcomes and an
// unexpected success or failure shows its text.
template <class Reader>
void check_roads(const RoadCase& c, Reader reader) {
  auto t = read_text(c.text, reader);
  EXPECT_EQ(t ? std::string() : t.error(), c.from_text) << c.text;
  auto a = read_argument(nlohmann::json::parse(c.text), reader);
  EXPECT_EQ(a ? std::string() : a.error(), c.from_argument) << c.text;
}

TEST(JsonDecode, ValueDescriptionsInTypeErrors) {
  auto read_flag = [](const Node& n) -> Result<bool> {
    // b has no initial value; it is read only after decode has succeeded and set it.
    bool b;
    if (auto ok = decode(n, b); !ok) return std::unexpected(ok.error());
    return b;
  };
  // Each pair is a JSON text and the way an error describes its value. 18446744073709551616 is one
  // above the largest 64-bit unsigned number, so it is described as floating point, with the
  // digits of the nearest double.
  const std::pair<std::string, std::string> cases[] = {
      {"null", "null"},
      {"true ", "boolean `true`"},  // a flag is wanted: use a string target for this one below
      {"-3", "integer `-3`"},
      {"7", "integer `7`"},
      {"1.5", "floating point `1.5`"},
      {"1e3", "floating point `1000.0`"},
      {"-1.0e-7", "floating point `-0.0000001`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {R"("x\"y")", R"(string "x\"y")"},
      {"[1]", "sequence"},
      {R"({"a":1})", "map"},
  };
  for (const auto& [text, found] : cases) {
    // A boolean would satisfy read_flag and give no error, so this row is read into a string
    // instead. Its text has a trailing blank: the reported column 4 is the end of the value, not
    // the end of the text.
    if (found.starts_with("boolean")) {
      auto r = read_text(text, [](const Node& n) -> Result<std::string> {
        std::string s;
        if (auto ok = decode(n, s); !ok) return std::unexpected(ok.error());
        return s;
      });
      EXPECT_EQ(r.error(), "invalid type: boolean `true`, expected a string at line 1 column 4");
      continue;
    }
    auto t = read_text(text, read_flag);
    // The argument road gives the same message without a position, so both expectations are built
    // from one string.
    auto a = read_argument(nlohmann::json::parse(text), read_flag);
    std::string message = "invalid type: " + found + ", expected a boolean";
    EXPECT_EQ(a.error(), message) << text;
    // The remaining texts end with the last byte of their value, which makes the column equal to
    // the length: "[1]" gives column 3 and "-3" column 2.
    EXPECT_EQ(t.error(), message + " at line 1 column " + std::to_string(text.size())) << text;
  }
  // Text keeps a minus zero a floating point number; the argument parser makes it the integer 0.
  EXPECT_EQ(read_text("-0", read_flag).error(),
            "invalid type: floating point `-0.0`, expected a boolean at line 1 column 2");
}

TEST(JsonDecode, RecordsOnBothRoads) {
  // Columns count from 1 and point at the last byte of what is at fault. In
  // {"name":"a","name":"b","count":1} the first member and its comma take 12 bytes and the second
  // key 6, which gives column 18. A missing member is known only when the object closes, so
  // {"count":1} reports column 11, its closing brace. Unknown members are skipped whatever they
  // hold, as the nested `zzz` shows.
  const RoadCase cases[] = {
      {R"({"name":"a","count":1})", "", ""},
      {R"({"count":1,"name":"a","zzz":{"deep":[1,{"x":null}]}})", "", ""},
      {R"({"count":1})", "missing field `name` at line 1 column 11", "missing field `name`"},
      {R"({"flag":true})", "missing field `name` at line 1 column 13", "missing field `name`"},
      {R"({"name":"a","name":"b","count":1})", "duplicate field `name` at line 1 column 18", ""},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 22",
       "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","count":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 23",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"name":"a","count":1e2})", "invalid type: floating point `100.0`, expected u64 at line 1 column 23",
       "invalid type: floating point `100.0`, expected u64"},
      {R"({"name":"a","count":18446744073709551615})", "", ""},
      {R"({"name":"a","count":"1"})", R"(invalid type: string "1", expected u64 at line 1 column 23)",
       R"(invalid type: string "1", expected u64)"},
      // Text order against byte order: the first wrong member differs.
      {R"({"name":5,"count":"x"})", "invalid type: integer `5`, expected a string at line 1 column 9",
       R"(invalid type: string "x", expected u64)"},
      {R"({"name":"a","count":1,"tags":"t"})", R"(invalid type: string "t", expected a sequence at line 1 column 32)",
       R"(invalid type: string "t", expected a sequence)"},
      {R"({"name":"a","count":1,"tags":["t",3]})", "invalid type: integer `3`, expected a string at line 1 column 35",
       "invalid type: integer `3`, expected a string"},
      {R"({"name":"a","count":1,"flag":null})", "invalid type: null, expected a boolean at line 1 column 33",
       "invalid type: null, expected a boolean"},
      {R"({"name":"a","count":1,"pair":null})", "", ""},
      {R"({"name":"a","count":1,"pair":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column 32",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"name":"a","count":1,"pair":[1,"a","b"]})",
       "invalid length 3, expected 2 elements in sequence at line 1 column 40",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"name":"a","count":1,"pair":{"0":1}})", "invalid type: map, expected a tuple of size 2 at line 1 column 36",
       "invalid type: map, expected a tuple of size 2"},
      // Array form: trailing defaults, a required member short, one element too many.
      {R"(["a",1])", "", ""},
      {R"(["a"])", "invalid length 1, expected struct Probe with 5 elements at line 1 column 5",
       "invalid length 1, expected struct Probe with 5 elements"},
      {R"(["a",1,[],null,true,9])", "invalid length 6, expected fewer elements in array at line 1 column 22",
       "invalid length 6, expected fewer elements in array"},
      {R"("a")", R"(invalid type: string "a", expected struct Probe at line 1 column 3)",
       R"(invalid type: string "a", expected struct Probe)"},
  };
  for (const auto& c : cases) check_roads(c, read_probe);

  // nlohmann keeps the last of two equal keys, so the duplicate that fails on the text road is
  // read here as "b".
  auto p = read_argument(nlohmann::json::parse(R"({"name":"a","name":"b","count":7,"pair":[2,"x"]})"), read_probe);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "b");
  EXPECT_EQ(p->count, 7u);
  EXPECT_EQ(p->pair, std::make_tuple(std::uint64_t{2}, std::string("x")));
  // The record comes before the text after it.
  EXPECT_EQ(read_text(R"({"count":1} x)", read_probe).error(), "missing field `name` at line 1 column 11");
  // The complete record takes 22 bytes and a blank follows, so the stray x stands at column 24. It
  // is reported only because the record itself has no fault.
  EXPECT_EQ(read_text(R"({"name":"a","count":1} x)", read_probe).error(), "trailing characters at line 1 column 24");
}

TEST(JsonDecode, FloatingNumbers) {
  // Whole numbers are accepted for a double, signed or not, but a number inside a string is not
  // converted.
  auto as_f64 = [](const Node& n) -> Result<double> {
    double v = 0;
    if (auto ok = decode(n, v); !ok) return std::unexpected(ok.error());
    return v;
  };
  // Comparing the result with a plain double holds only if it contains a value, so a failed read
  // fails here as well.
  EXPECT_EQ(read_text("3", as_f64), 3.0);
  EXPECT_EQ(read_text("-2", as_f64), -2.0);
  EXPECT_EQ(read_text("\"3\"", as_f64).error(), R"(invalid type: string "3", expected f64 at line 1 column 3)");
}

// One flat struct serves all the variants: x belongs to alpha, a and b to gamma, and beta has no
// members. kind is an index into shape_names, and members of the other variants keep their
// defaults.
struct Shape {
  std::size_t kind = 0;
  std::uint64_t x = 0;
  std::string a;
  bool b = false;
};

// The order is part of the contract with read_shape, which branches on the index: 0 is alpha, 1 is
// beta and the rest gamma. It is also the order in which error texts list the names.
constexpr std::string_view shape_names[] = {"alpha", "beta", "gamma"};

// Works in two stages: read_tag finds the variant first, and only then does read_variant read the
// members that belong to it. That is why a bad tag wins over a bad member even when the member
// stands earlier in the text.
Result<Shape> read_shape(const Node& node) {
  auto tagged = read_tag(node, Variants{"type", shape_names, "internally tagged enum Shape"});
  if (!tagged) return std::unexpected(tagged.error());
  Shape s;
  s.kind = tagged->index;
  // Each of the three branches sets ok, so the single check after them covers the variant that was
  // read.
  Status ok;
  if (s.kind == 0) {
    const Field fields[] = {required("x", s.x)};
    ok = read_variant(*tagged, fields, "struct variant Shape::Alpha");
  } else if (s.kind == 1) {
    // With no fields listed, the object form ignores other members, so
    // {"type":"beta","x":"anything"} reads. The array form is stricter: ["beta",1] fails because 0
    // elements are expected after the tag.
    ok = read_variant(*tagged, {}, "struct variant Shape::Beta");
  } else {
    // In the array form the tag takes the first place and these fields follow in this order, so
    // ["gamma","s",true] sets a to "s" and b to true.
    const Field fields[] = {required("a", s.a), required("b", s.b)};
    ok = read_variant(*tagged, fields, "struct variant Shape::Gamma");
  }
  if (!ok) return std::unexpected(ok.error());
  return s;
}

TEST(JsonDecode, TaggedUnionsOnBothRoads) {
  const std::string every = ", expected one of `alpha`, `beta`, `gamma`";
  // Lengths in the array form leave out the tag: ["gamma","s"] is reported as length 1 where 2
  // elements are expected, and ["alpha"] as length 0. Duplicates are found for the tag as well as
  // for members, and only on the text road.
  const RoadCase cases[] = {
      {R"({"type":"alpha","x":1})", "", ""},
      {R"({"x":1,"type":"alpha"})", "", ""},
      {R"({"type":"beta","x":"anything","y":[{}]})", "", ""},
      {R"({"type":"delta"})", "unknown variant `delta`" + every + " at line 1 column 15",
       "unknown variant `delta`" + every},
      {R"({"type":"Alpha","x":1})", "unknown variant `Alpha`" + every + " at line 1 column 15",
       "unknown variant `Alpha`" + every},
      // A fault of the tag comes before a fault of the members, wherever the tag stands.
      {R"({"x":"bad","type":"nope"})", "unknown variant `nope`" + every + " at line 1 column 24",
       "unknown variant `nope`" + every},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"x":1})", "missing field `type` at line 1 column 7", "missing field `type`"},
      {R"({"type":"alpha","type":"alpha","x":1})", "duplicate field `type` at line 1 column 22", ""},
      {R"({"type":"alpha","x":1,"x":2})", "duplicate field `x` at line 1 column 25", ""},
      {R"({"type":"alpha"})", "missing field `x` at line 1 column 16", "missing field `x`"},
      {R"({"type":"gamma"})", "missing field `a` at line 1 column 16", "missing field `a`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Shape at line 1 column 1",
       "invalid type: integer `5`, expected internally tagged enum Shape"},
      {"null", "invalid type: null, expected internally tagged enum Shape at line 1 column 4",
       "invalid type: null, expected internally tagged enum Shape"},
      {"[]", "missing field `type` at line 1 column 2", "missing field `type`"},
      {R"(["gamma","s",true])", "", ""},
      {R"(["beta"])", "", ""},
      {R"(["gamma","s"])", "invalid length 1, expected struct variant Shape::Gamma with 2 elements at line 1 column 13",
       "invalid length 1, expected struct variant Shape::Gamma with 2 elements"},
      {R"(["alpha"])", "invalid length 0, expected struct variant Shape::Alpha with 1 element at line 1 column 9",
       "invalid length 0, expected struct variant Shape::Alpha with 1 element"},
      {R"(["alpha",1,2])", "invalid length 2, expected 1 element in sequence at line 1 column 13",
       "invalid length 2, expected 1 element in sequence"},
      {R"(["beta",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 10",
       "invalid length 1, expected 0 elements in sequence"},
      {R"([7,1])", "invalid type: integer `7`, expected variant identifier at line 1 column 2",
       "invalid type: integer `7`, expected variant identifier"},
  };
  for (const auto& c : cases) check_roads(c, read_shape);
  // The wording depends on the number of names: one stands alone, two are joined by "or", and
  // three are listed after "one of", as in the cases above.
  EXPECT_EQ(unknown_variant_text("z", std::span(shape_names).first(1)), "unknown variant `z`, expected `alpha`");
  EXPECT_EQ(unknown_variant_text("z", std::span(shape_names).first(2)),
            "unknown variant `z`, expected `alpha` or `beta`");
}

// A text that breaks off: a record fault that stands before the syntax error in the text is the one reported;
// a fault that only the break makes (a member the unfinished object never reached) gives way to it.
TEST(JsonDecode, FaultsInReadingOrderWhenTheTextBreaksOff) {
  const std::string every = ", expected one of `alpha`, `beta`, `gamma`";
  // These texts are read on the text road only, since nlohmann's parse would throw on them before
  // a reader ran. {"type":"delta","x": shows the rule: the unknown tag ends at column 15, ahead of
  // the break, and is reported. {"type":"alpha" x} lacks x only because the object never closed,
  // so the syntax error at column 17 is reported instead.
  const struct {
    std::string text;
    std::string error;
  } shapes[] = {
      {R"({"type":"delta","x":1 x})", "unknown variant `delta`" + every + " at line 1 column 15"},
      {R"({"type":"delta","x":)", "unknown variant `delta`" + every + " at line 1 column 15"},
      {"{\n  \"x\": 1,\n  \"type\": 7,\n  \"y\": [tru",
       "invalid type: integer `7`, expected variant identifier at line 3 column 11"},
      {R"({"type":"alpha","type":"beta" x})", "duplicate field `type` at line 1 column 22"},
      {R"({"type":"alpha","x":"one",)", "invalid type: string \"one\", expected u64 at line 1 column 25"},
      {R"({"type":"alpha" x})", "expected `,` or `}` at line 1 column 17"},
      {R"({"type":"alpha")", "EOF while parsing an object at line 1 column 15"},
      {R"({"type":"del)", "EOF while parsing a string at line 1 column 12"},
      {R"({"x":1,"type":"delta"x})", "unknown variant `delta`" + every + " at line 1 column 21"},
      {R"(["delta",)", "unknown variant `delta`" + every + " at line 1 column 8"},
      {R"(["gamma","s")", "EOF while parsing a list at line 1 column 12"},
  };
  for (const auto& c : shapes) EXPECT_EQ(read_text(c.text, read_shape).error(), c.error) << c.text;

  // Nested records: a fault inside an earlier element of a list, then the break.
  auto shape_list = [](const Node& node) -> Result<std::vector<Shape>> {
    // Elements are read in order and the first fault ends the loop, so the nested error comes out
    // unchanged, with its own position.
    std::vector<Shape> out;
    if (!node.is_array()) return std::unexpected(invalid_type(node, "a sequence"));
    for (std::size_t i = 0; i < node.size(); ++i) {
      auto one = read_shape(node[i]);
      if (!one) return std::unexpected(one.error());
      out.push_back(*one);
    }
    return out;
  };
  // The second object is closed at column 33, so its missing member is a real fault and comes
  // before the trailing comma that follows.
  EXPECT_EQ(read_text(R"([{"type":"beta"},{"type":"alpha"},])", shape_list).error(),
            "missing field `x` at line 1 column 33");
  // The unknown tag ends at column 32, before the broken list in the same object.
  EXPECT_EQ(read_text(R"([{"type":"beta"},{"type":"omega","x":[}])", shape_list).error(),
            "unknown variant `omega`" + every + " at line 1 column 32");
  // Both objects are sound, so nothing stands before the break and the end of the text is
  // reported, at column 40.
  EXPECT_EQ(read_text(R"([{"type":"beta"},{"type":"alpha","x":1},)", shape_list).error(),
            "EOF while parsing a value at line 1 column 40");
  // The bad count at column 22 comes before the missing comma inside `tags`, although that comma
  // makes the whole text invalid.
  EXPECT_EQ(read_text(R"({"name":"a","count":-1,"tags":[1 2]})", read_probe).error(),
            "invalid value: integer `-1`, expected u64 at line 1 column 22");
}

}  // namespace
}  // namespace zarnu::json
