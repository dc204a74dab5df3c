#pragma once

// The byte-level mapping of GPT-2's tokenizers: every byte stands for one printable code point, so that a
// token's text never holds a space or a control character.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::tokenizer {

// The UTF-8 text standing for each byte.
const std::array<std::string, 256>& byte_chars();

// The byte a code point stands for, or none when it stands for none.
std::optional<unsigned char> char_byte(char32_t code);

// The bytes as mapped text.
std::string map_bytes(std::string_view bytes);

// A token's mapped text back to its bytes; none when a character stands for no byte.
std::optional<std::string> unmap(std::string_view token);

}  // namespace zarnu::tokenizer
