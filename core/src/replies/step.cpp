#include "replies/step.hpp"

#include <utility>

namespace zarnu::replies {

std::vector<Step> make_steps(std::vector<nl::Intent> intents) {
  std::vector<Step> steps;
  steps.reserve(intents.size());
  for (auto& intent : intents) steps.push_back(Step{Step::Do{std::move(intent)}});
  return steps;
}

}  // namespace zarnu::replies
