#pragma once

#include <string_view>

namespace zarnu::vault {

// The text without white space (in the Unicode sense) at either end; bytes that are not
// UTF-8 are never taken for white space.
std::string_view trim_space(std::string_view text);

}  // namespace zarnu::vault
