#pragma once

// One step of a multi-step answer. A `Do` step carries one intent to be carried out unchanged; a `Say` step one
// request sentence, read as a request of its own.

#include <string>
#include <variant>
#include <vector>

#include "nl/intent.hpp"

namespace zarnu::replies {

struct Step {
  struct Do {
    nl::Intent intent;
    bool operator==(const Do&) const = default;
  };

  struct Say {
    std::string text;
    bool operator==(const Say&) const = default;
  };

  using Variant = std::variant<Do, Say>;
  Variant v;

  bool operator==(const Step&) const = default;
};

// One `Do` step per intent, same length and order; nothing is checked, dropped or reordered.
std::vector<Step> make_steps(std::vector<nl::Intent> intents);
// One `Say` step per sentence, in order.
std::vector<Step> say_steps(std::vector<std::string> sentences);

}  // namespace zarnu::replies
