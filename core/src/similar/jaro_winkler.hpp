#pragma once

// The Jaro-Winkler similarity of two texts, over characters (code points), with the prefix bonus of 0.1 for each
// of up to four shared first characters given whatever the Jaro score.

#include <string_view>

namespace zarnu::similar {

// 1.0 for two empty texts, 0.0 when one alone is empty; else between 0.0 and 1.0.
double jaro_winkler(std::string_view a, std::string_view b);
double jaro_winkler(std::u32string_view a, std::u32string_view b);

}  // namespace zarnu::similar
