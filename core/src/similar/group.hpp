#pragma once

// Groups of the distinct values of a column that are taken to be one thing. Values with one tidy key always fall
// together; keys sorted by (digits, first character, fingerprint length, key) are then joined when a later key
// of the same digits and first character, at most 2 characters longer, is close (see closeness.hpp), and joins
// chain. Values of an empty fingerprint are left out.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json/writer.hpp"
#include "similar/closeness.hpp"

namespace zarnu::similar {

struct Value {
  std::string value;
  std::uint64_t count = 0;  // rows holding it
  bool operator==(const Value&) const = default;
};

struct Group {
  std::vector<Value> values;  // at least two, by count, largest first, then by text byte-wise
  std::uint64_t rows = 0;     // the sum of their counts
  bool close = false;         // whether closeness joined keys that differ
  bool operator==(const Group&) const = default;
};

inline constexpr std::size_t MOST_GROUPS = 1000;

// Tidy groups before close ones, then by rows, largest first, then by the first value's text; at most
// MOST_GROUPS. The values must be distinct. A stopped watch ends the search early with a partial answer.
std::vector<Group> group(const std::vector<std::pair<std::string, std::uint64_t>>& values, const Watch& watch = {});

// A tidy key with its order facts. Keys sort by digits (byte-wise), first character of the fingerprint (code
// point), fingerprint length (shortest first), then the whole key byte-wise.
struct Key {
  std::string fingerprint;
  std::string digits;
  char32_t first = 0;
  std::size_t length = 0;  // characters of the fingerprint
};
Key make_key(std::string fingerprint, std::string digits);
bool search_less(const Key& a, const Key& b);

// The pairs (i, j), i < j, of keys in that order that closeness joins, sorted: what `group` unites.
std::vector<std::pair<std::size_t, std::size_t>> close_pairs(const std::vector<Key>& sorted, const Watch& watch = {});

// {"value":…,"count":…} and {"values":[…],"rows":…,"close":…}.
void write(json::Writer& w, const Value& value);
void write(json::Writer& w, const Group& group);

}  // namespace zarnu::similar
