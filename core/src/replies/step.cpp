/*
 * Wraps each intent or sentence in a step of the matching kind, moving it out of the list passed
 * in; an empty list gives no steps.
 */
#include "replies/step.hpp"

#include <utility>

namespace zarnu::replies {

std::vector<Step> make_steps(std::vector<nl::Intent> intents) {
  std::vector<Step> steps;
  steps.reserve(intents.size());
  for (auto& intent : intents) steps.push_back(Step{Step::Do{std::move(intent)}});
  return steps;
}

std::vector<Step> say_steps(std::vector<std::string> sentences) {
  std::vector<Step> steps;
  steps.reserve(sentences.size());
  for (auto& text : sentences) steps.push_back(Step{Step::Say{std::move(text)}});
  return steps;
}

}  // namespace zarnu::replies
