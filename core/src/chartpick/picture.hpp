#pragma once

// The bytes of a chart picture the interface sends as a data URL (or as bare Base64): the text after the last
// comma, read as standard Base64 with canonical padding only, so that a damaged or truncated payload is refused
// rather than written as a broken file.

#include <optional>
#include <string>
#include <string_view>

namespace zarnu::chartpick {

// The decoded bytes; none unless every character is of the alphabet, the length is a multiple of four, the "="
// padding is exactly what the length needs and the bits it leaves unused are zero.
std::optional<std::string> decode_base64(std::string_view text);

// decode_base64 of the data URL's payload; none for an empty one.
std::optional<std::string> picture_bytes(std::string_view data_url);

}  // namespace zarnu::chartpick
