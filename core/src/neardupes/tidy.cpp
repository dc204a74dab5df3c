/*
 * Tidies each cell into two lists that run in step, then builds one row key from them.
 */
#include "neardupes/tidy.hpp"

#include "similar/fingerprint.hpp"

namespace zarnu::neardupes {

Facts tidy(std::span<const std::string> values) {
  Facts facts;
  facts.prints.reserve(values.size());
  facts.digits.reserve(values.size());
  for (const std::string& v : values) {
    facts.prints.push_back(similar::fingerprint(v));
    facts.digits.push_back(similar::digits(v));
  }
  return facts;
}

std::string key_of(const Facts& facts) {
  std::string key;
  for (std::size_t c = 0; c < facts.prints.size(); ++c) {
    // Only between cells, so a row of one cell has that cell's tidy key unchanged.
    if (c > 0) key += '\x01';
    key += similar::tidy_key(facts.prints[c], facts.digits[c]);
  }
  return key;
}

}  // namespace zarnu::neardupes
