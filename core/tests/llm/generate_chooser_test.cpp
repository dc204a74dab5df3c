// The model as the interpreter's chooser, through scripted passes: what a menu costs, how first tokens and
// their ties decide, the texts the model is shown, and the trimming of free values.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "llm/llm.hpp"
#include "llm/prompts.hpp"
#include "scripted.hpp"

namespace zarnu {
namespace {

using scripted::scores;

constexpr std::uint32_t SPACE = ' ';

TEST(GenerateChooser, MenusOfOneOrNoOptionNeverRunTheModel) {
  auto t = scripted::tabled([](std::uint32_t, std::uint32_t) { return scores({}); });
  const std::vector<std::string> one{"only"};
  EXPECT_EQ(t.model.choose_one("r", "q", one), 0u);
  t.model.set_stop(std::make_shared<std::atomic<bool>>(true));
  EXPECT_EQ(t.model.choose_one("r", "q", one), 0u);
  EXPECT_EQ(t.model.choose_one("r", "q", {}).error(), llm::NO_OPTIONS);
  EXPECT_EQ(t.model.choose("r", "q", {}).error(), llm::NO_OPTIONS);
  EXPECT_EQ(t.forward->passes, 0);

  const std::vector<std::string> two{"a", "b"};
  const auto stopped = t.model.choose_one("r", "q", two);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Failure::Kind::cancelled);
  EXPECT_EQ(t.model.choose("r", "q", two).error(), "stopped");
  EXPECT_EQ(t.forward->passes, 0);
}

TEST(GenerateChooser, AUniqueFirstTokenWinsInOnePass) {
  auto t = scripted::tabled([](std::uint32_t, std::uint32_t) { return scores({{'y', 1}, {'n', 2}, {'m', 2}}); });
  const std::vector<std::string> options{"yes", "no", "maybe"};
  EXPECT_EQ(t.model.choose_one("r", "q", options), 1u) << "the first of equal first-token scores";
  EXPECT_EQ(t.forward->passes, 1);
  EXPECT_EQ(t.forward->clears, 1);

  const std::vector<std::string> spaced{"yes", "no", "kilo"};
  const auto first = t.model.first_scores(scores({{'y', 1}, {'n', 2}, {SPACE, 3}}), spaced);
  EXPECT_EQ(first.scores, (std::vector<float>{3, 3, 3}));
  EXPECT_EQ(first.tokens, (std::vector<std::uint32_t>{SPACE, SPACE, SPACE}));
  // The form as written wins a tie; an option with no form scores minus infinity on token 0.
  const std::vector<std::string> with_empty{"yes", ""};
  const auto tie = t.model.first_scores(scores({{'y', 3}, {SPACE, 3}}), with_empty);
  EXPECT_EQ(tie.tokens, (std::vector<std::uint32_t>{'y', SPACE}));
  const auto none = t.model.first_scores({}, options);
  EXPECT_EQ(none.tokens, (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_EQ(none.scores[0], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(t.model.variants("no").size(), 2u);
  EXPECT_EQ(t.model.variants("").size(), 1u) << "the spaced form of nothing is a space";
}

TEST(GenerateChooser, OptionsSharingTheWinningFirstTokenAreScoredOnAllTheirTokens) {
  // After "a", "b" and "c" are as likely, unless the table says otherwise.
  auto table = [](float c) {
    return [c](std::uint32_t last, std::uint32_t) {
      if (last == 'a') return scores({{'b', 2}, {'c', c}});
      return scores({{'a', 5}, {'z', 1}});
    };
  };
  const std::vector<std::string> options{"z", "ab", "ac"};
  auto even = scripted::tabled(table(2));
  EXPECT_EQ(even.model.choose_one("r", "q", options), 1u) << "equal means go to the earlier";
  auto better = scripted::tabled(table(3));
  EXPECT_EQ(better.model.choose_one("r", "q", options), 2u);
  // One prompt pass, and one more pass for each tied option's second token.
  EXPECT_EQ(better.forward->prompt_passes, 1);
  EXPECT_EQ(better.forward->passes, 3);

  // The mean counts every token: "abb" is less likely per token than "ab" when "b" is unlikely after "b".
  auto longer = scripted::tabled([](std::uint32_t last, std::uint32_t) {
    if (last == 'a') return scores({{'b', 9}});
    if (last == 'b') return scores({});
    return scores({{'a', 5}});
  });
  const std::vector<std::string> lengths{"abb", "ab"};
  EXPECT_EQ(longer.model.choose_one("r", "q", lengths), 1u);
}

TEST(GenerateChooser, TheSpacedFormsFirstTokenDecidesTheTies) {
  // Written alone, "yes" leads on its first token; after a space both start alike, and "no" is the likelier
  // continuation on its written tokens.
  auto t = scripted::tabled([](std::uint32_t last, std::uint32_t) {
    if (last == 'n') return scores({{'o', 20}});
    if (last == 'y' || last == 'e') return scores({});
    return scores({{SPACE, 9}, {'y', 2}, {'n', 1}});
  });
  const std::vector<std::string> options{"yes", "no"};
  EXPECT_EQ(t.model.choose_one("r", "q", options), 1u);
}

TEST(GenerateChooser, ShowsTheColumnsAndTheMenuAsWritten) {
  auto t = scripted::spelt({});
  EXPECT_FALSE(scripted::spelt({}, 8).model.plans());
  EXPECT_FALSE(scripted::spelt({}, 0).model.plans());
  EXPECT_TRUE(scripted::spelt({}, 9).model.plans());
  EXPECT_TRUE(t.model.plans());

  const std::vector<std::string> labels{"Region (text)", "Amount (number)"};
  t.model.set_columns(labels);
  EXPECT_EQ(t.model.columns(), "  - Region (text)\n  - Amount (number)");
  const std::vector<std::string> options{"sum", "count", "average"};
  const std::string menu = t.model.menu("total amount by region", "Which summary?", options);
  EXPECT_EQ(menu,
            "A spreadsheet file is open. Its columns are:\n  - Region (text)\n  - Amount (number)\n\n"
            "The user typed: \"total amount by region\"\n\nWhich summary?\nAnswer with exactly one of: sum, count, "
            "average");
  ASSERT_TRUE(t.model.choose("total amount by region", "Which summary?", options));
  ASSERT_EQ(t.forward->prompts().size(), 1u);
  EXPECT_EQ(t.forward->prompts()[0], *t.model.encode_chat(llm::MENU_SYSTEM, menu));

  const std::vector<std::string> one{"City (text)"};
  t.model.set_columns(one);
  EXPECT_EQ(t.model.columns(), "  - City (text)");
  t.model.set_columns({});
  EXPECT_EQ(t.model.columns(), "");
}

TEST(GenerateChooser, FreeValuesLoseTheirQuotesAndOuterSpace) {
  const struct {
    const char* reply;
    const char* value;
  } cases[] = {
      {"\"East\"", "East"},
      {"'42'", "42"},
      {"\" East \"", " East "},
      {"  \"\"'it's'\"  \n", "it's"},
      {"' \"x\" '", " \"x\" "},
      {"", ""},
  };
  std::vector<std::string> replies;
  for (const auto& c : cases) replies.emplace_back(c.reply);
  auto t = scripted::spelt(replies);
  for (const auto& c : cases) EXPECT_EQ(t.model.free("compare with East", "What value?"), c.value) << c.reply;
  EXPECT_EQ(t.forward->prompts()[0],
            *t.model.encode_chat(llm::FREE_SYSTEM,
                                 "Question about the open file: \"compare with East\"\n\nWhat value?\n\nReply with "
                                 "only that value, no quotes, no explanation."));

  // At most twelve tokens.
  auto many = scripted::spelt({std::string(20, 'x')});
  EXPECT_EQ(many.model.free_value("r", "q"), std::string(12, 'x'));

  many.model.set_stop(std::make_shared<std::atomic<bool>>(true));
  EXPECT_EQ(many.model.free("r", "q").error(), "stopped");
  EXPECT_EQ(many.forward->prompts().size(), 1u);
}

}  // namespace
}  // namespace zarnu
