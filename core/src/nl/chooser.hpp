#pragma once

// Whatever answers the interpreter's questions where a request's wording leaves a choice open: the local model in
// use, scripted answers in tests. An error is a sentence the interpreter returns unchanged ("stopped" when the
// user cancels); an index is not promised to lie within the options, so every caller guards its use.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zarnu::nl {

class Chooser {
 public:
  virtual ~Chooser() = default;
  // Whether it can plan whole requests; a request the rules are not sure of is then handed over, not guessed.
  virtual bool plans() = 0;
  // The file's columns as the column menu shows them; told at most once per request, before the first question.
  virtual void set_columns(std::span<const std::string> labels) = 0;
  virtual std::expected<std::size_t, std::string> choose(std::string_view request, std::string_view question,
                                                         std::span<const std::string> options) = 0;
  // A short value, used as it comes.
  virtual std::expected<std::string, std::string> free(std::string_view request, std::string_view question) = 0;
};

}  // namespace zarnu::nl
