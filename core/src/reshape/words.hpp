#pragma once

// The six summaries a group works out: the word a request gives, the word its output column is named with and
// the aggregate it runs ("" for the count of different texts).

#include <array>
#include <optional>
#include <string_view>

namespace zarnu::reshape {

struct Summary {
  std::string_view word;
  std::string_view named;
  std::string_view aggregate;
};

inline constexpr std::array<Summary, 6> SUMMARIES = {{
    {"sum", "sum", "sum"},
    {"avg", "average", "avg"},
    {"median", "median", "median"},
    {"min", "lowest", "min"},
    {"max", "highest", "max"},
    {"distinct", "different values", ""},
}};

// The summary of a word, matched exactly.
inline std::optional<Summary> summary_of(std::string_view word) {
  for (const Summary& s : SUMMARIES)
    if (s.word == word) return s;
  return std::nullopt;
}

}  // namespace zarnu::reshape
