#pragma once

#include <string>
#include <string_view>

namespace zarnu::index {

bool valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: each maximal run that cannot start a valid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace zarnu::index
