#pragma once

#include <string>
#include <string_view>

namespace zarnu::compliance {

// The standard alphabet (A-Z, a-z, 0-9, "+", "/") without "=" padding: the last group of one or two bytes
// gives two or three characters.
std::string base64_unpadded(std::string_view bytes);

}  // namespace zarnu::compliance
