#pragma once

#include <string>
#include <string_view>

// Lower case two ways: ASCII only, for names the program itself spells (file extensions,
// keys, engine messages), and the full Unicode mapping, for what users typed.
namespace zarnu::text {

// A to Z become a to z; every other byte is left as it is.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Full Unicode lower case (one character may become several); ill-formed bytes become U+FFFD.
std::string lower(std::string_view text);

}  // namespace zarnu::text
