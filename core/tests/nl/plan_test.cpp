/*
 * Reads a JSON array of intents as one plan and checks that the result is all or nothing: the
 * whole list in order, or one error message. The first test feeds raw JSON text through `plan_of`.
 * The second takes the other direction, writing intents with `write_intent_member` and reading
 * them back with `read_plan`, so writer and reader must agree on one shape.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "nl/intent_table.hpp"
#include "nl/plan.hpp"

namespace zarnu::nl {
namespace {

std::expected<std::vector<Intent>, std::string> plan_of(std::string_view request_value) {
  // `parse` throws on malformed text, so a case must be valid JSON; only errors of shape or
  // content come back as the string.
  return json::read_argument(nlohmann::json::parse(request_value), read_plan);
}

std::string unknown_nope() {
  std::string every;
  // Built from `intent_tags`, so the expected message follows the table when a tag is added or
  // moved.
  for (auto tag : intent_tags) every += (every.empty() ? "`" : ", `") + std::string(tag) + "`";
  return "unknown variant `nope`, expected one of " + every;
}

TEST(Plan, ReadWholeOrNotAtAll) {
  struct Case {
    std::string value;
    std::vector<Intent> plan;
    std::string error;  // empty when it reads
  };
  // An intent also reads from an array, tag first and then its fields in order. With a repeated
  // key the last one wins, so the freeze gets "B", not "x". Elements are read in order: the sort
  // without `desc` fails before the unknown `nope` after it is reached.
  const Case cases[] = {
      {"[]", {}, ""},
      {R"([{"action":"undo"},["filter","a","gt","1"],{"col":"x","action":"freeze","col":"B"}])",
       {Intent::Undo{}, Intent::Filter{"a", "gt", "1"}, Intent::Freeze{"B"}},
       ""},
      {"null", {}, "invalid type: null, expected a sequence"},
      {R"({"action":"undo"})", {}, "invalid type: map, expected a sequence"},
      {R"("undo")", {}, R"(invalid type: string "undo", expected a sequence)"},
      // The first element that fails names no element and keeps nothing.
      {R"([{"action":"undo"},{"action":"nope"}])", {}, unknown_nope()},
      {R"([{"action":"undo"},{"action":"sort","col":"a"},{"action":"nope"}])", {}, "missing field `desc`"},
      {R"([{"action":"undo"},"undo"])", {}, R"(invalid type: string "undo", expected internally tagged enum Intent)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto got = plan_of(c.value);
    if (c.error.empty()) {
      // ASSERT stops the test here, because `*got` needs a value. `got.error()` is evaluated only
      // when the assertion fails.
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.plan);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// A tidy step carries its intent to the interface, which sends the intents of the ticked steps back as a plan.
TEST(Plan, TidyStepIntentsComeBackAsAPlan) {
  // A missing column must come back as null and an empty column list as `[]`, not as an absent
  // field.
  const std::vector<Intent> proposed = {Intent::Clean{"Name", "trim"}, Intent::Replace{std::nullopt, "N/A", ""},
                                        Intent::Dedupe{}};
  json::Writer w;
  w.begin_array();
  for (std::size_t i = 0; i < proposed.size(); ++i) {
    w.begin_object().member("say", "Step \"" + std::to_string(i) + "\"").member("count", std::uint64_t{i});
    write_intent_member(w, proposed[i]);
    w.end_object();
  }
  w.end_array();
  EXPECT_EQ(w.text(),
            R"([{"say":"Step \"0\"","count":0,"intent":{"action":"clean","col":"Name","how":"trim"}},)"
            R"({"say":"Step \"1\"","count":1,"intent":{"action":"replace","col":null,"find":"N/A","with":""}},)"
            R"({"say":"Step \"2\"","count":2,"intent":{"action":"dedupe","cols":[]}}])");

  nlohmann::json ticked = nlohmann::json::array();
  // Only the intent is kept; `say` and `count` are for display and would not read as part of a
  // plan.
  for (const auto& step : nlohmann::json::parse(w.text())) ticked.push_back(step["intent"]);
  auto back = json::read_argument(ticked, read_plan);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, proposed);
}

}  // namespace
}  // namespace zarnu::nl
