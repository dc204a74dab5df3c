#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/failure.hpp"

namespace zarnu::vault {

using Bytes = std::vector<std::uint8_t>;

// Seals a small plaintext in one piece under the purpose label.
std::expected<Bytes, std::string> seal(std::string_view label, std::span<const std::uint8_t> plaintext);

// Opens a sealed artifact; a tag that does not verify fails as unreadable, with the text UNREADABLE.
std::expected<Bytes, Failure> open(std::string_view label, std::span<const std::uint8_t> artifact);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zarnu::vault
