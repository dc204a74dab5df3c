#pragma once

// What matching key values between two tabs starts from: both sides and their snapshots as combining reads them,
// each distinct left key value with its rows, and the pairs the value matcher found. Owned by one request.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/join_inputs.hpp"
#include "similar/match.hpp"

namespace zarnu::commands {

struct NameMatch {
  JoinInputs in;
  PairHandle pair;  // the two snapshots, a of the left view and b of the right one
  std::unordered_map<std::string, std::int64_t> left_rows;  // each distinct left key value's row count
  std::vector<similar::Matched> matches;                    // in the order the left values were listed
};

// Gathers both sides under the tabs mutex, checks the keys (the left one first), snapshots both views, lists each
// side's distinct key values and pairs them. The distinct values and the pairing are not cancellable.
std::expected<NameMatch, Failure> match_names(std::uint64_t other, const std::string& left_key,
                                              const std::string& right_key, std::optional<std::uint64_t> left,
                                              AppState& st);

}  // namespace zarnu::commands
