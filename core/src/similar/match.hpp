#pragma once

// Each key value of one file (the left) paired with at most one of another's (the right): the very same text, the
// same tidy key (the byte-wise first right value of that key), or the closest right fingerprint (see closeness.hpp)
// within 2 characters either way, of the same digits and first character. And the SELECT that brings the right
// rows across through a table of those pairs. Pure: no state, no database.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "similar/closeness.hpp"

namespace zarnu::similar {

enum class MatchKind { Exact, Tidy, Close };

// The word a match kind is shown and stored under: "exact", "same after tidying" or "close, check".
std::string_view kind_word(MatchKind kind);

struct Matched {
  std::string left;
  std::string right;
  double score = 1.0;  // 1.0 for Exact and Tidy, the fingerprints' Jaro-Winkler for Close
  MatchKind kind = MatchKind::Exact;
  bool operator==(const Matched&) const = default;
};

// A right value prepared for the closeness search.
struct Candidate {
  std::string digits;
  std::string fingerprint;  // never empty
  std::string value;
  std::size_t length = 0;  // characters of the fingerprint
  char32_t first = 0;
};

// At most one pair per left value, in the order of the left values; blank left values and those of an empty
// fingerprint (unless the right holds them byte for byte) get none. Of equal close scores the earlier candidate
// by (digits, first character, length, value) wins.
std::vector<Matched> match_values(const std::vector<std::string>& left, const std::vector<std::string>& right,
                                  const Watch& watch = {});

// SELECT every left column, the match kind ('no match' when none) under a free name for "match", the matched right
// key under a free name for "{right key} (matched)", and every other right column under a free name, from the left
// rows joined through the pair table (lv, rv, kind) to the right rows. Relations and the pair table are inserted
// as given; names are free when no name before them equals them ignoring letter case, as the engine compares them.
std::string match_select_sql(const std::string& left, const std::string& right,
                             const std::vector<std::string>& left_columns,
                             const std::vector<std::string>& right_columns, const std::string& left_key,
                             const std::string& right_key, const std::string& pairs);

}  // namespace zarnu::similar
