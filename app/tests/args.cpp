/*
 * Checks how a command's named arguments are turned from JSON into typed values, and the exact
 * error text when that fails. Each test parses a payload, wraps it in a Request through the
 * fixture and reads single keys with arg, arg_with or optional_arg. The first two demand the key,
 * while optional_arg accepts a missing or null one. Errors share the form "invalid args `key` for
 * command `name`: reason", and the operation and recipe readers are held to the same text.
 */
#include "main/args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/recipe.hpp"

namespace zarnu::main {
namespace {

struct ArgsTest : ::testing::Test {
  commands::AppState state;
  Config config = build_config();
  // Built from state and config, so both have to stay declared above it.
  Context context{state, config};

  Request request(std::string_view name, const nlohmann::json& args) { return Request{name, args, context}; }
};

TEST_F(ArgsTest, MissingRequiredKey) {
  nlohmann::json args = nlohmann::json::parse(R"({"other":1})");
  auto op = arg<std::string>(request("apply_op", args), "op");
  ASSERT_FALSE(op);
  EXPECT_EQ(op.error(), "invalid args `op` for command `apply_op`: command apply_op missing required key op");
  // A caller's own decoder must not change the answer for a missing key, so this error is compared
  // with the one from plain arg.
  auto with = arg_with(request("apply_op", args), "op", [](const json::Node& n) -> json::Result<std::string> {
    std::string s;
    if (auto ok = json::decode(n, s); !ok) return std::unexpected(ok.error());
    return s;
  });
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error(), op.error());
  // The operation and recipe readers of a command's arguments give the router's text.
  EXPECT_EQ(state::Op::from_command(args, "apply_op").error(), op.error());
  EXPECT_EQ(state::Recipe::from_command(args, "apply_recipe").error(),
            "invalid args `recipe` for command `apply_recipe`: command apply_recipe missing required key recipe");
}

TEST_F(ArgsTest, WrongShapeNamesWhatWasFound) {
  struct Case {
    const char* payload;
    std::string error;
  };
  // A value of another kind is an "invalid type", while an integer outside the range is an
  // "invalid value": 9223372036854775808 is one more than an i64 holds. 5e0 is reported as 5.0, so
  // the message prints the parsed number and not the payload's spelling.
  const std::string prefix = "invalid args `start` for command `fetch_rows`: ";
  for (const Case& c : {
           Case{R"({"start":"5"})", prefix + "invalid type: string \"5\", expected i64"},
           Case{R"({"start":5.0})", prefix + "invalid type: floating point `5.0`, expected i64"},
           Case{R"({"start":5e0})", prefix + "invalid type: floating point `5.0`, expected i64"},
           Case{R"({"start":null})", prefix + "invalid type: null, expected i64"},
           Case{R"({"start":9223372036854775808})",
                prefix + "invalid value: integer `9223372036854775808`, expected i64"},
       }) {
    auto args = nlohmann::json::parse(c.payload);
    auto v = arg<std::int64_t>(request("fetch_rows", args), "start");
    ASSERT_FALSE(v) << c.payload;
    EXPECT_EQ(v.error(), c.error) << c.payload;
  }
  auto negative = nlohmann::json::parse(R"({"count":-1})");
  EXPECT_EQ(arg<std::uint32_t>(request("fetch_rows", negative), "count").error(),
            "invalid args `count` for command `fetch_rows`: invalid value: integer `-1`, expected u32");
}

TEST_F(ArgsTest, ValuesAtTheEdgesOfTheirRanges) {
  auto args = nlohmann::json::parse(R"({"a":-9223372036854775808,"b":9223372036854775807,"c":4294967295,
                                        "d":18446744073709551615,"cols":["x","y"],"flag":true})");
  auto r = request("t", args);
  EXPECT_EQ(*arg<std::int64_t>(r, "a"), INT64_MIN);
  EXPECT_EQ(*arg<std::int64_t>(r, "b"), INT64_MAX);
  EXPECT_EQ(*arg<std::uint32_t>(r, "c"), 4294967295u);
  EXPECT_EQ(*arg<std::uint64_t>(r, "d"), UINT64_MAX);
  // The largest u64 does not fit 32 bits, so it is refused rather than cut down to 4294967295.
  EXPECT_FALSE(arg<std::uint32_t>(r, "d"));
  EXPECT_EQ(*arg<std::vector<std::string>>(r, "cols"), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(*arg<bool>(r, "flag"));
}

TEST_F(ArgsTest, OptionalArgumentsMissingOrNullAreAbsent) {
  // Unknown keys such as extra are ignored.
  for (const char* payload : {"{}", R"({"nodeId":null})", R"({"nodeId":null,"limit":null,"extra":"x"})"}) {
    auto args = nlohmann::json::parse(payload);
    auto r = request("get_recipe", args);
    auto node = optional_arg<std::uint64_t>(r, "nodeId");
    auto limit = optional_arg<std::uint64_t>(r, "limit");
    ASSERT_TRUE(node && limit) << payload;
    EXPECT_EQ(*node, std::nullopt) << payload;
    EXPECT_EQ(*limit, std::nullopt) << payload;
  }
  auto given = nlohmann::json::parse(R"({"nodeId":7,"limit":"x"})");
  // Two dereferences: the outer one takes the value from the result, the inner one from the
  // optional. A present value of the wrong type, like the limit below, is still an error and does
  // not count as absent.
  EXPECT_EQ(**optional_arg<std::uint64_t>(request("get_recipe", given), "nodeId"), 7u);
  EXPECT_EQ(optional_arg<std::uint64_t>(request("get_recipe", given), "limit").error(),
            "invalid args `limit` for command `get_recipe`: invalid type: string \"x\", expected u64");
}

}  // namespace
}  // namespace zarnu::main
