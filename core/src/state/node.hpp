#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/writer.hpp"
#include "state/op.hpp"

namespace zarnu::state {

// One step of a tab's history. The first six members are also its JSON form, in this order.
struct Node {
  std::uint32_t id = 0;                 // its position in the tree's list; never reused
  std::optional<std::uint32_t> parent;  // the step current when it was recorded; none only for the origin
  std::string label;                    // empty for a removed step
  std::string kind;                     // "origin", else the operation's kind word; empty for a removed step
  std::string target;
  std::optional<std::string> name;  // what the user called it
  std::optional<Op> op;             // none for the origin and for removed steps
  std::uint64_t at = 0;             // Unix seconds when recorded; 0 when rebuilt from a saved session

  bool operator==(const Node&) const = default;
};

// {"id","parent","label","kind","target","name"}, parent and name null when none; never the operation or time.
void write(json::Writer& w, const Node& node);

// Seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t now_secs();

}  // namespace zarnu::state
