// The request's JSON form on both roads: a command argument (parsed, members in byte order) and text.
#include <gtest/gtest.h>

#include <string>

#include "json/json.hpp"
#include "reshape/reshape.hpp"

namespace zarnu::reshape {
namespace {

using Json = nlohmann::json;

// An accepted value gives an empty text. The cases below all expect a message, so a request that
// is wrongly accepted fails its comparison.
std::string argument_error(const Json& value) {
  auto read = zarnu::json::read_argument(value, read_reshape);
  return read ? "" : read.error();
}

TEST(ReshapeReader, RefusesWithTheReadersTexts) {
  struct Case {
    const char* name;
    Json value;
    std::string error;
  };
  // In the array form the length counts the fields after the kind, so a group array of two entries
  // is reported as length 1. An empty array lacks even the kind and gets that message instead.
  // With only skip_blank present, four fields are missing and ids, the first declared, is the one
  // named.
  const Case cases[] = {
      {"no kind", {{"by", Json::array()}, {"measures", Json::array()}}, "missing field `kind`"},
      {"unknown kind", {{"kind", "pivot"}}, "unknown variant `pivot`, expected `group` or `unpivot`"},
      {"kind not a text", {{"kind", 3}}, "invalid type: integer `3`, expected variant identifier"},
      {"not a record", 5, "invalid type: integer `5`, expected internally tagged enum Reshape"},
      {"no skip_blank",
       {{"kind", "unpivot"}, {"ids", Json::array()}, {"values", {"a"}}, {"name", "n"}, {"value", "v"}},
       "missing field `skip_blank`"},
      {"first missing in declaration order", {{"kind", "unpivot"}, {"skip_blank", true}}, "missing field `ids`"},
      {"group too short", Json::array({"group", Json::array()}),
       "invalid length 1, expected struct variant Reshape::Group with 2 elements"},
      {"unpivot too short", Json::array({"unpivot", Json::array(), Json::array({"a"}), "n", "v"}),
       "invalid length 4, expected struct variant Reshape::Unpivot with 5 elements"},
      {"empty array", Json::array(), "missing field `kind`"},
      {"a number for a list", {{"kind", "group"}, {"by", 5}, {"measures", Json::array()}},
       "invalid type: integer `5`, expected a sequence"},
      {"a pair of one", {{"kind", "group"}, {"by", Json::array()}, {"measures", Json::array({Json::array({"amount"})})}},
       "invalid length 1, expected a tuple of size 2"},
      {"null is not a text",
       {{"kind", "unpivot"}, {"ids", Json::array()}, {"values", {"a"}}, {"name", nullptr}, {"value", "v"},
        {"skip_blank", false}},
       "invalid type: null, expected a string"},
      {"a text for the flag",
       {{"kind", "unpivot"}, {"ids", Json::array()}, {"values", {"a"}}, {"name", "n"}, {"value", "v"},
        {"skip_blank", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const Case& c : cases) EXPECT_EQ(argument_error(c.value), c.error) << c.name;
}

// Repeats are tested through text because a parsed Json object holds one value per key, so the
// second one would be gone before the reader saw it. Repeating the same kind is refused too. Only
// the start of each message is compared, leaving what follows it open.
TEST(ReshapeReader, RefusesARepeatedKindOrField) {
  auto kind = zarnu::json::read_text(R"({"kind":"group","by":[],"kind":"group","measures":[]})", read_reshape);
  ASSERT_FALSE(kind);
  EXPECT_TRUE(kind.error().starts_with("duplicate field `kind`")) << kind.error();
  auto field = zarnu::json::read_text(R"({"kind":"group","by":[],"by":["a"],"measures":[]})", read_reshape);
  ASSERT_FALSE(field);
  EXPECT_TRUE(field.error().starts_with("duplicate field `by`")) << field.error();
}

// The measures are built with explicit Json::array calls because nlohmann's braces turn a list of
// pairs that start with a text into an object. The array form has no keys, so its entries count by
// position: kind, ids, values, name, value, skip_blank.
TEST(ReshapeReader, ReadsBothFormsWithTheKindAnywhereAndUnknownKeysIgnored) {
  // Members reach the reader in byte order, so "kind" comes after "by" and "measures" here.
  auto group = zarnu::json::read_argument(
      Json{{"by", {"region"}}, {"measures", Json::array({Json::array({"amount", "sum"})})}, {"kind", "group"}, {"zzz", 1}}, read_reshape);
  ASSERT_TRUE(group) << group.error();
  // The get throws if the reader chose the other alternative, so the kind is checked here as well.
  const auto& g = std::get<Reshape::Group>(group->kind);
  EXPECT_EQ(g.by, std::vector<std::string>{"region"});
  // This one is an ASSERT because the next check indexes the first measure, which must not happen
  // on an empty list.
  ASSERT_EQ(g.measures.size(), 1u);
  EXPECT_EQ(g.measures[0], (std::pair<std::string, std::string>{"amount", "sum"}));

  auto unpivot = zarnu::json::read_argument(Json::array({"unpivot", {"id"}, {"jan", "feb"}, "month", "amount", true}),
                                     read_reshape);
  ASSERT_TRUE(unpivot) << unpivot.error();
  const auto& u = std::get<Reshape::Unpivot>(unpivot->kind);
  EXPECT_EQ(u.ids, std::vector<std::string>{"id"});
  EXPECT_EQ(u.values, (std::vector<std::string>{"jan", "feb"}));
  EXPECT_EQ(u.name, "month");
  EXPECT_EQ(u.value, "amount");
  EXPECT_TRUE(u.skip_blank);
}

}  // namespace
}  // namespace zarnu::reshape
