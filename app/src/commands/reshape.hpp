#pragma once

// The replies of the reshape dialog's preview and of the split dialog's preview.

#include <cstdint>
#include <string>
#include <vector>

#include "json/writer.hpp"

namespace zarnu::commands {

// The first rows of a reshape, its columns and how many rows the whole result has.
struct ReshapePreview {
  std::vector<std::string> cols;
  std::vector<std::vector<std::string>> rows;  // at most 8, in the result's order
  std::uint64_t total = 0;
};
void write(json::Writer& w, const ReshapePreview& out);

// How many columns a split makes (at most 12) and up to five values cut into them.
struct SplitOut {
  std::uint64_t parts = 0;
  std::vector<std::vector<std::string>> sample;
};
void write(json::Writer& w, const SplitOut& out);

}  // namespace zarnu::commands
