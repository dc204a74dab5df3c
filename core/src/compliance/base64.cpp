/*
 * Encodes three bytes at a time into four characters, then handles the one or two bytes left over.
 */
#include "compliance/base64.hpp"

#include <cstdint>

namespace zarnu::compliance {

std::string base64_unpadded(std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // This is 4n/3 rounded up, the exact output length: 1 byte gives 2, 2 give 3, 3 give 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Without the unsigned char step, bytes from 0x80 up could sign-extend and spoil the group.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(ALPHABET[(group >> shift) & 0x3f]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Absent bytes count as zero bits: "M" (0x4D) becomes 0x4D0000 and gives "TQ".
    const std::uint32_t group = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out.push_back(ALPHABET[(group >> 18) & 0x3f]);
    out.push_back(ALPHABET[(group >> 12) & 0x3f]);
    if (rest == 2) out.push_back(ALPHABET[(group >> 6) & 0x3f]);
  }
  return out;
}

}  // namespace zarnu::compliance
