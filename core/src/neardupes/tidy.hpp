#pragma once

// A row's cells in their tidy form, under which spellings of one record meet: each cell's fingerprint and digits
// (similar/fingerprint.hpp), and the row key that joins them. Rows of equal keys are the same after tidying.

#include <span>
#include <string>
#include <vector>

namespace zarnu::neardupes {

struct Facts {
  std::vector<std::string> prints;  // per cell, in column order
  std::vector<std::string> digits;
  bool operator==(const Facts&) const = default;
};

Facts tidy(std::span<const std::string> values);

// Each cell's tidy key (fingerprint, NUL, digits) joined by U+0001 in column order. Neither character occurs in a
// fingerprint or in digits, so equal keys mean equal facts.
std::string key_of(const Facts& facts);

}  // namespace zarnu::neardupes
