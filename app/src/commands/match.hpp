#pragma once

// The reply of the value-matching preview: how many left rows each kind of match would reach, and the matches
// worth a look.

#include <cstdint>
#include <string>
#include <vector>

#include "json/writer.hpp"

namespace zarnu::commands {

// Row counts of the left side, not numbers of distinct values; `none` is what the three kinds leave, never below 0.
struct MatchPreview {
  std::uint64_t rows = 0;
  std::uint64_t exact = 0, tidy = 0, close = 0, none = 0;
  std::vector<std::vector<std::string>> samples;  // at most 8: [left value, right value, kind word], never exact
};
void write(json::Writer& w, const MatchPreview& out);

}  // namespace zarnu::commands
