#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "interpret/followup.hpp"
#include "interpret/interpret.hpp"
#include "interpret/steps.hpp"
#include "nl/schema.hpp"

// Requests spliced from fixed words and awkward bytes, from a fixed seed, read by a chooser that answers from the
// same generator (indices in and out of range, any value, now and then "stopped"): the driver never throws and
// always ends in an intent or one sentence; the splitter and the follow-ups never throw either.
namespace zarnu::nl {
namespace {

const std::vector<std::string> words = {
    "sort",  "by",     "filter", "where", "highlight", "rows",    "chart",  "pie",   "heatmap", "mask",  "redact",
    "sales", "region", "Order",  "Date",  "greater",   "than",    "at least", "over", "10",     "1,000", "then",
    ", ",    "; ",     "\n",     "?",     "what",      "how many", "\"x\"", "'y'",   "İ",       "\xFF",  "\xCC\x81",
    "%",     "percent", "copy",  "it",    "make",      "total",   "average", "count", "per",    "split", "comma",
    "add",   "=",      "*",      "rename", "to",       "export",  "csv",    "undo",  "find",    "2)",    "3.",
};

class Random final : public Chooser {
 public:
  explicit Random(std::mt19937& rng) : rng_(rng) {}
  bool plans() override { return rng_() % 2 == 0; }
  void set_columns(std::span<const std::string>) override {}
  std::expected<std::size_t, std::string> choose(std::string_view, std::string_view,
                                                 std::span<const std::string> options) override {
    if (rng_() % 17 == 0) return std::unexpected(std::string("stopped"));
    return rng_() % (options.size() + 3);
  }
  std::expected<std::string, std::string> free(std::string_view, std::string_view) override {
    if (rng_() % 17 == 0) return std::unexpected(std::string("stopped"));
    return words[rng_() % words.size()];
  }

 private:
  std::mt19937& rng_;
};

TEST(InterpretFuzz, EveryRequestEndsInAnIntentOrOneSentence) {
  const Schema schema = Schema::make({"Order Date", "Region", "Sales", "Qty", "Email"}, {"Sales", "Qty"})
                            .with_values({{"Region", {"North", "South"}}});
  const Schema two = Schema::make({"Region", "Sales"}, {"Sales"});
  std::mt19937 rng(20261227);
  for (int n = 0; n < 3000; ++n) {
    std::string request;
    const std::size_t length = rng() % 9;
    for (std::size_t i = 0; i < length; ++i) request += words[rng() % words.size()] + (rng() % 3 ? " " : "");
    Random chooser(rng);
    const Schema& s = n % 4 == 0 ? two : schema;
    std::expected<Intent, std::string> got;
    ASSERT_NO_THROW(got = interpret(request, s, chooser)) << request;
    if (!got) {
      EXPECT_FALSE(got.error().empty()) << request;
      EXPECT_EQ(got.error().find('\n'), std::string::npos) << request;
    }
    ASSERT_NO_THROW((void)steps(request)) << request;
    ASSERT_NO_THROW((void)value_followup(request, "how many from North", schema)) << request;
    ASSERT_NO_THROW((void)chart_followup(request, s, {"Region", "Sales", "sum", "bar", std::nullopt})) << request;
  }
}

}  // namespace
}  // namespace zarnu::nl
