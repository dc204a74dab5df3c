/*
 * Checks the values and error texts that come out when a command's JSON arguments are decoded into
 * intent types. The fixture turns a command name and parsed JSON into a request, which the tests
 * hand to the required or the optional decoder. The plan test sends each case down two decoding
 * routes and expects one outcome; the chart test separates an absent value from an unreadable one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "main/args.hpp"
#include "nl/chart_req.hpp"
#include "nl/plan.hpp"

namespace zarnu::main {
namespace {

// The intent readers meet the command layer's argument decoding: the texts a caller of `apply_plan` and `ask`
// receives when their arguments cannot be read.
struct IntentArgsTest : ::testing::Test {
  // `context` is initialised from `state` and `config`, so it must stay declared after both.
  commands::AppState state;
  Config config = build_config();
  Context context{state, config};

  Request request(std::string_view name, const nlohmann::json& args) { return Request{name, args, context}; }
};

TEST_F(IntentArgsTest, PlanArgument) {
  struct Case {
    const char* args;
    std::size_t intents;
    std::string error;  // empty when it reads
  };
  const std::string prefix = "invalid args `plan` for command `apply_plan`: ";
  // One unreadable intent fails the whole plan: `undo` reads, but `sort` without `col` leaves no
  // partial list. An empty list is a valid plan of 0 intents.
  const Case cases[] = {
      {R"({"other":[]})", 0, prefix + "command apply_plan missing required key plan"},
      {R"({"plan":null})", 0, prefix + "invalid type: null, expected a sequence"},
      {R"({"plan":{"action":"undo"}})", 0, prefix + "invalid type: map, expected a sequence"},
      {R"({"plan":[{"action":"undo"},{"action":"sort"}]})", 0, prefix + "missing field `col`"},
      {R"({"plan":[]})", 0, ""},
      {R"({"plan":[{"action":"undo"},["freeze"]]})", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto args = nlohmann::json::parse(c.args);
    auto plan = arg_with(request("apply_plan", args), "plan", nl::read_plan);
    if (c.error.empty()) {
      ASSERT_TRUE(plan) << plan.error();
      EXPECT_EQ(plan->size(), c.intents);
    } else {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), c.error);
    }
    // The plain argument decoder gives the same through the intent's own decode.
    auto same = arg<std::vector<nl::Intent>>(request("apply_plan", args), "plan");
    // Success maps to an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(same ? std::string() : same.error(), c.error);
  }
}

TEST_F(IntentArgsTest, PriorChartArgument) {
  for (const char* absent : {R"({"question":"and by year?"})", R"({"priorChart":null})"}) {
    auto args = nlohmann::json::parse(absent);
    auto prior = optional_arg<nl::ChartReq>(request("ask", args), "priorChart");
    // The outer result says the decode succeeded; the inner optional says whether a chart was
    // given.
    ASSERT_TRUE(prior) << prior.error();
    EXPECT_FALSE(prior->has_value());
  }
  auto args = nlohmann::json::parse(R"({"priorChart":{"col":"Region","agg":"sum"}})");
  EXPECT_EQ(optional_arg<nl::ChartReq>(request("ask", args), "priorChart").error(),
            "invalid args `priorChart` for command `ask`: missing field `kind`");
  args = nlohmann::json::parse(R"({"priorChart":"bar"})");
  EXPECT_EQ(optional_arg<nl::ChartReq>(request("ask", args), "priorChart").error(),
            "invalid args `priorChart` for command `ask`: invalid type: string \"bar\", expected struct ChartReq");
  // The array form fills the fields by position, so "Region" lands in `col`.
  args = nlohmann::json::parse(R"({"priorChart":["Region",null,"sum","bar",null]})");
  auto prior = optional_arg<nl::ChartReq>(request("ask", args), "priorChart");
  ASSERT_TRUE(prior && prior->has_value());
  EXPECT_EQ((*prior)->col, "Region");
}

}  // namespace
}  // namespace zarnu::main
