#pragma once

// The replies of the commands that combine two open tabs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "combine/compare.hpp"
#include "json/writer.hpp"
#include "replies/records.hpp"

namespace zarnu::commands {

// A loaded tab that can take part, by its position.
using JoinTarget = replies::JoinTarget;

// What a combination would give. `compare` only for the kind "compare", and then first; never written as null.
struct JoinOut {
  std::optional<combine::CompareStats> compare;
  std::uint64_t left_rows = 0, right_rows = 0;
  std::uint64_t left_matched = 0, right_matched = 0;
  std::uint64_t left_unmatched = 0, right_unmatched = 0;
  std::uint64_t result_rows = 0;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> preview_rows;  // at most 50
};
void write(json::Writer& w, const JoinOut& out);

}  // namespace zarnu::commands
