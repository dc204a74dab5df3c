#pragma once

// One step of a multi-step answer. A `Do` step carries one intent to be carried out unchanged.

#include <variant>
#include <vector>

#include "nl/intent.hpp"

namespace zarnu::replies {

struct Step {
  struct Do {
    nl::Intent intent;
    bool operator==(const Do&) const = default;
  };

  using Variant = std::variant<Do>;
  Variant v;

  bool operator==(const Step&) const = default;
};

// One `Do` step per intent, same length and order; nothing is checked, dropped or reordered.
std::vector<Step> make_steps(std::vector<nl::Intent> intents);

}  // namespace zarnu::replies
