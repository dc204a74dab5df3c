/*
 * Checks that make_steps wraps each intent in a Do step at the same position, keeps repeated
 * intents, and gives nothing for an empty list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "replies/step.hpp"

namespace zarnu::replies {
namespace {

TEST(Steps, OneDoStepPerIntentInOrder) {
  const std::vector<nl::Intent> intents = {nl::Intent::Undo{}, nl::Intent::Freeze{"A"}, nl::Intent::Undo{}};
  auto steps = make_steps(intents);
  ASSERT_EQ(steps.size(), intents.size());
  // std::get throws if a step holds another kind, which fails the test too.
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(std::get<Step::Do>(steps[i].v).intent, intents[i]);
  EXPECT_TRUE(make_steps({}).empty());
}

}  // namespace
}  // namespace zarnu::replies
