/*
 * Feeds parsed JSON values to the two chart readers through json::read_argument and compares
 * either the ChartReq read or the exact error text. The first test walks a table covering the
 * object form, the array form and values that are neither. The second reads the same request as an
 * optional, where null means no prior chart and a faulty object is still an error. Error texts are
 * compared whole, so a change of wording in the shared reader shows up here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "nl/chart_req.hpp"

namespace zarnu::nl {
namespace {

// The chart request arrives as a parsed command argument: members in byte order, a repeated name held once.
TEST(ChartReqReader, Cases) {
  struct Case {
    std::string input;
    std::variant<ChartReq, std::string> want;
  };
  const ChartReq region{"Region", std::nullopt, "sum", "bar", std::nullopt};
  // Objects are visited by sorted name, so {"col":5,"agg":7} reports the 7: "agg" sorts before
  // "col". An array is read by place. Each element's type is checked as it is reached, so
  // ["Region",3] fails on the 3 and not on its length, and the optional places must be filled too,
  // if only with null, which is why four elements are refused.
  const Case cases[] = {
      {R"({"col":"Region","agg":"sum","kind":"bar"})", region},
      {R"({"kind":"bar","split":null,"agg":"sum","measure":null,"col":"Region"})", region},
      {R"({"col":"Region","measure":"","agg":"sum","kind":"bar","split":"Year"})",
       ChartReq{"Region", "", "sum", "bar", "Year"}},
      {R"({"col":"Region","agg":"average","kind":"radar"})",
       ChartReq{"Region", std::nullopt, "average", "radar", std::nullopt}},
      {R"({"col":"a","col":"Region","agg":"sum","kind":"bar"})", region},
      {R"({"col":"Region","agg":"sum","kind":"bar","x":[1],"y":{"z":1},"w":3,"Kind":5})", region},
      // The chart object of a reply, sent back unchanged.
      {R"({"col":"Region","measure":null,"agg":"count","kind":"bar","split":null})",
       ChartReq{"Region", std::nullopt, "count", "bar", std::nullopt}},
      {"{}", "missing field `col`"},
      {R"({"col":"a","agg":"sum"})", "missing field `kind`"},
      {R"({"col":"a","kind":"bar"})", "missing field `agg`"},
      {R"({"col":"a","agg":"sum","Kind":"bar"})", "missing field `kind`"},
      {R"({"col":5,"agg":7})", "invalid type: integer `7`, expected a string"},
      {R"({"col":"a","agg":"s","kind":"k","measure":5})", "invalid type: integer `5`, expected a string"},
      {R"({"col":"a","agg":"s","kind":"k","split":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"col":null,"agg":"s","kind":"k"})", "invalid type: null, expected a string"},
      {R"(["Region",null,"sum","bar",null])", region},
      {R"(["Region","",  "sum","bar","Year"])", ChartReq{"Region", "", "sum", "bar", "Year"}},
      {R"(["Region",null,"sum","bar"])", "invalid length 4, expected struct ChartReq with 5 elements"},
      {"[]", "invalid length 0, expected struct ChartReq with 5 elements"},
      {R"(["Region",null,"sum","bar",null,null])", "invalid length 6, expected fewer elements in array"},
      {R"(["Region",3])", "invalid type: integer `3`, expected a string"},
      {R"(["Region",null,null,"bar",null])", "invalid type: null, expected a string"},
      {R"("bar")", R"(invalid type: string "bar", expected struct ChartReq)"},
      {"2.5", "invalid type: floating point `2.5`, expected struct ChartReq"},
      {"null", "invalid type: null, expected struct ChartReq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto value = nlohmann::json::parse(c.input);
    auto got = json::read_argument(value, read_chart_req);
    // The alternative held by want decides which outcome is due. A failed ASSERT leaves the whole
    // test, so later cases are not run; it also guards the dereference after it.
    if (const auto* req = std::get_if<ChartReq>(&c.want)) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *req);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), std::get<std::string>(c.want));
    }
  }
}

TEST(ChartReqReader, PriorChartNullIsNone) {
  // Two layers: the outer one says whether the read succeeded, the inner one whether there is a
  // chart, so null succeeds and holds nothing.
  auto none = json::read_argument(nlohmann::json(nullptr), read_prior_chart);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto some = json::read_argument(nlohmann::json::parse(R"(["Region",null,"sum","bar",null])"), read_prior_chart);
  ASSERT_TRUE(some && some->has_value());
  EXPECT_EQ(**some, (ChartReq{"Region", std::nullopt, "sum", "bar", std::nullopt}));
  // An empty object is not taken for none; it fails on its first missing field just as a plain
  // request does.
  EXPECT_EQ(json::read_argument(nlohmann::json::parse("{}"), read_prior_chart).error(), "missing field `col`");
}

}  // namespace
}  // namespace zarnu::nl
