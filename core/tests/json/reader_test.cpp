/*
 * Tests the JSON reader and writer, alone and against each other. The reader is held to exact
 * error texts and positions, a nesting limit, and a Value that keeps member order, duplicates and
 * the kind of each number. The writer is held to its compact and pretty layouts. random_value then
 * feeds both sides: written values must read back equal, and damaged texts must give either a
 * value or an error with a position.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/json.hpp"

namespace zarnu::json {
namespace {

// "(read)" matches none of the expected messages, so a text that should fail but reads shows up as
// a plain mismatch.
std::string error_of(std::string_view text) {
  auto v = parse(text);
  return v ? std::string("(read)") : v.error().message();
}

TEST(JsonReader, SyntaxErrorsCarryTheirPosition) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count bytes from 1; column 0 means that nothing has been read on that line, as for the
  // empty text or just after a line break. The no-break space is not JSON white space and fails at
  // its first byte. Its "1" is a separate literal because it would otherwise be taken into the hex
  // escape.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t\r\n", "EOF while parsing a value at line 2 column 0"},
      {R"({"action":"undo"} x)", "trailing characters at line 1 column 19"},
      {R"({"a":1}{"a":1})", "trailing characters at line 1 column 8"},
      {"\f1", "expected value at line 1 column 1"},
      {"\xC2\xA0"
       "1",
       "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\udc00")", "invalid unicode code point at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e999", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trUe", "expected ident at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(JsonReader, NestingStopsAtTheHundredAndTwentyEighthOpenContainer) {
  // Builds n arrays inside each other around a single 1. With max_open + 1 of them the last
  // opening bracket is refused, and as the brackets start the text, its column is its depth, 128.
  auto nested = [](std::size_t n) { return std::string(n, '[') + "1" + std::string(n, ']'); };
  EXPECT_TRUE(parse(nested(max_open)).has_value());
  EXPECT_EQ(error_of(nested(max_open + 1)), "recursion limit exceeded at line 1 column 128");
  // Mixed containers count alike, and closing one frees its level again.
  std::string mixed;
  // Even levels open an object with one key and odd levels an array, so the limit is tested across
  // both kinds.
  for (std::size_t i = 0; i < max_open; ++i) mixed += i % 2 ? "[" : "{\"k\":";
  std::string closing;
  // The closers go from the innermost level out. Testing i before lowering it lets the unsigned
  // index reach 0 without wrapping round.
  for (std::size_t i = max_open; i-- > 0;) closing += i % 2 ? "]" : "}";
  EXPECT_TRUE(parse(mixed + "1" + closing).has_value());
  // The outer array adds one level to a text already at the limit.
  EXPECT_EQ(parse("[" + mixed + "1" + closing + "]").error().text, "recursion limit exceeded");
  // Each inner part has max_open - 1 levels and the outer array adds one, which is exactly the
  // limit. The second part reads only if the levels of the first were given back.
  EXPECT_TRUE(parse("[" + nested(max_open - 1) + "," + nested(max_open - 1) + "]").has_value());
}

TEST(JsonReader, KeepsMemberOrderDuplicatesAndNumberKinds) {
  auto v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  // Three members, not two: the reader stores both values of "b" and leaves the choice to whoever
  // uses the Value.
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].name, "b");
  EXPECT_EQ(v->members[1].name, "a");
  EXPECT_EQ(v->members[2].value.unsigned_int, 3u);

  struct Case {
    std::string text;
    Value::Type type;
  };
  // The rows sit on the edges of the integer ranges: one step past the unsigned maximum or the
  // signed minimum turns the number into floating point. -0 is floating so that its sign is kept,
  // and 1e-400 is too small for a double but still reads, unlike 1e999.
  const Case numbers[] = {
      {"18446744073709551615", Value::Type::unsigned_int},
      {"18446744073709551616", Value::Type::floating},
      {"-9223372036854775808", Value::Type::negative_int},
      {"-9223372036854775809", Value::Type::floating},
      {"-0", Value::Type::floating},
      {"0", Value::Type::unsigned_int},
      {"1.0", Value::Type::floating},
      {"1e2", Value::Type::floating},
      {"1e-400", Value::Type::floating},
  };
  for (const auto& c : numbers) {
    auto n = parse(c.text);
    ASSERT_TRUE(n) << c.text;
    EXPECT_EQ(n->type, c.type) << c.text;
  }
  // The exact value is checked because a detour through a double would round this number up.
  EXPECT_EQ(parse("18446744073709551615")->unsigned_int, 18446744073709551615ull);
  EXPECT_EQ(parse("-9223372036854775808")->negative_int, INT64_MIN);

  auto s = parse(R"("\u00e9\ud83d\ude00\/\u0000")");
  ASSERT_TRUE(s);
  // The length is passed since the text ends in a zero byte, which would otherwise end the literal
  // early: 2 bytes for é, 4 for the surrogate pair, 1 for the solidus and 1 for the zero.
  EXPECT_EQ(s->text, std::string("\xC3\xA9\xF0\x9F\x98\x80/\0", 8));
}

// Writes every escape class: the short escapes, other control characters in lower-case hex, and the solidus,
// DEL and non-ASCII text as they stand.
TEST(JsonWriter, CompactAndPrettyLayouts) {
  auto doc = parse(R"({"name":"q\"\\\b\t\n\f\r\u0001\u001f/\u007fé€","list":[1,-2,1.5,true,null,[],{}],)"
                   R"("nested":{"inner":[["a"]],"empty":[]}})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(to_text(*doc),
            "{\"name\":\"q\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xC3\xA9\xE2\x82\xAC\","
            "\"list\":[1,-2,1.5,true,null,[],{}],\"nested\":{\"inner\":[[\"a\"]],\"empty\":[]}}");
  // Each level is indented by two blanks, but empty arrays and objects stay on one line.
  EXPECT_EQ(to_text(*doc, Layout::pretty),
            "{\n"
            "  \"name\": \"q\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xC3\xA9\xE2\x82\xAC\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    1.5,\n"
            "    true,\n"
            "    null,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"inner\": [\n"
            "      [\n"
            "        \"a\"\n"
            "      ]\n"
            "    ],\n"
            "    \"empty\": []\n"
            "  }\n"
            "}");
  // Command replies built as nlohmann values go through the same writer.
  EXPECT_EQ(to_text(nlohmann::json::parse(R"({"b":[1.0,-0.0,1e20],"a":"\u0001/"})")),
            R"({"a":"\u0001/","b":[1.0,-0.0,100000000000000000000.0]})");
  // Numbers of any C++ type.
  Writer w;
  // The caller writes only the values and the matching begin and end; the commas in the result
  // come from the Writer.
  w.begin_array();
  write(w, 3);
  write(w, -3L);
  write(w, 18446744073709551615ull);
  write(w, 2.5);
  write(w, false);
  w.end_array();
  EXPECT_EQ(w.text(), "[3,-3,18446744073709551615,2.5,false]");
  // Bytes that are not UTF-8 never reach the output.
  EXPECT_EQ(to_text(nlohmann::json(std::string("a\xFF"
                                               "b"))),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

// A random value of bounded depth, with texts drawn from every byte class.
Value random_value(std::mt19937_64& rng, int depth) {
  Value v;
  // At depth 0 only the six kinds without children can be drawn, which ends the recursion.
  int kind = static_cast<int>(rng() % (depth > 0 ? 8 : 6));
  switch (kind) {
    case 0:
      v.type = Value::Type::null;
      break;
    case 1:
      v.type = Value::Type::boolean, v.flag = rng() % 2;
      break;
    case 2:
      // The random shift of 0 to 63 bits gives small and large numbers alike; without it nearly
      // all would have close to 20 digits.
      v.type = Value::Type::unsigned_int, v.unsigned_int = rng() >> (rng() % 64);
      break;
    case 3:
      // The shifted number lies between 0 and the signed maximum, so the result runs from -1 down
      // to INT64_MIN without overflow and is never 0, which would be an unsigned number.
      v.type = Value::Type::negative_int, v.negative_int = -1 - static_cast<std::int64_t>(rng() >> 1);
      break;
    case 4: {
      v.type = Value::Type::floating;
      // The divisor is at least 1. The scaling below stays within 2^-300 to 2^299, so the result
      // remains finite, as JSON has no way to write an infinity.
      v.floating = static_cast<double>(static_cast<std::int64_t>(rng())) / static_cast<double>(1 + rng() % 100000);
      if (rng() % 4 == 0) v.floating = std::ldexp(v.floating, static_cast<int>(rng() % 600) - 300);
      break;
    }
    case 5: {
      v.type = Value::Type::string;
      // The non-ASCII pieces are whole UTF-8 sequences. Lone bytes would be replaced by the
      // writer, and the value would not come back equal.
      static const std::string pieces[] = {
          "a", "\"", "\\", "\n", "\x01", "\x1f", "/", "\x7f", "\xC3\xA9", "\xF0\x9F\x98\x80", " "};
      for (int i = static_cast<int>(rng() % 8); i > 0; --i) v.text += pieces[rng() % std::size(pieces)];
      break;
    }
    case 6:
      v.type = Value::Type::array;
      for (int i = static_cast<int>(rng() % 4); i > 0; --i) v.items.push_back(random_value(rng, depth - 1));
      break;
    default:
      v.type = Value::Type::object;
      // With up to three members and only the names a, b and c, duplicates are common and have to
      // survive the round trip as well.
      for (int i = static_cast<int>(rng() % 4); i > 0; --i)
        v.members.push_back(
            Member{std::string(1, static_cast<char>('a' + rng() % 3)), 0, random_value(rng, depth - 1)});
  }
  return v;
}

TEST(JsonWriter, WritingThenReadingGivesTheValueBack) {
  // The fixed seed makes each run draw the same numbers, so a failure can be repeated.
  std::mt19937_64 rng(20260910);
  for (int i = 0; i < 2000; ++i) {
    Value v = random_value(rng, 4);
    for (Layout layout : {Layout::compact, Layout::pretty}) {
      std::string text = to_text(v, layout);
      auto back = parse(text);
      // This has to be an ASSERT, since the next lines use the value inside back.
      ASSERT_TRUE(back) << text << ": " << back.error().message();
      ASSERT_EQ(*back, v) << text;
      // Writing the value again must give the same bytes, which ties down the number format as
      // well as the value.
      ASSERT_EQ(to_text(*back, layout), text);
    }
  }
}

// Random bytes, truncations and one-byte changes of valid documents: the reader either gives a value or one
// error text with a position, and never crashes.
TEST(JsonReader, SurvivesRandomAndTruncatedInput) {
  std::mt19937_64 rng(7);
  // Holds the punctuation, digits and letters of the JSON words, so that random texts get some way
  // into the reader. The two bytes of é are drawn one at a time and often make broken UTF-8.
  const std::string alphabet = "{}[]:,\"\\ \t\n0123456789-+.eEtruefalsnu\x01\x7f\xC3\xA9\xFF";
  int values = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string text;
    if (i % 3 == 0) {
      for (int k = static_cast<int>(rng() % 40); k > 0; --k) text += alphabet[rng() % alphabet.size()];
    } else {
      text = to_text(random_value(rng, 5), i % 2 ? Layout::pretty : Layout::compact);
      if (i % 3 == 1) {
        // The new length runs from 0 to the full size, so some texts stay whole.
        text.resize(rng() % (text.size() + 1));
      } else if (!text.empty()) {
        // Only one byte is replaced, and the test for an empty text above keeps the remainder from
        // dividing by zero.
        text[rng() % text.size()] = alphabet[rng() % alphabet.size()];
      }
    }
    auto v = parse(text);
    if (v) {
      ++values;
      // Whatever the reader accepts must be writable and must read back as the same value, even
      // when it came from a damaged text.
      auto again = parse(to_text(*v));
      ASSERT_TRUE(again) << text;
      EXPECT_EQ(*again, *v);
    } else {
      EXPECT_FALSE(v.error().text.empty()) << text;
      ASSERT_TRUE(v.error().at.has_value()) << text;
      EXPECT_LE(v.error().at->line, 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    }
  }
  // Guards the test itself: a reader that refused everything would pass the checks above without
  // one value being compared.
  EXPECT_GT(values, 100);
}

}  // namespace
}  // namespace zarnu::json
