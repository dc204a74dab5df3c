/*
 * Turns the Base64 text of a data URL back into raw bytes. A table built at compile time maps a
 * character to its 6-bit value or to -1, and `decode_base64` gathers four characters into 24 bits
 * that yield up to three bytes. `picture_bytes` first cuts the URL down to its payload.
 */
#include "chartpick/picture.hpp"

#include <array>
#include <cstdint>

namespace zarnu::chartpick {
namespace {

constexpr std::array<std::int8_t, 256> alphabet() {
  std::array<std::int8_t, 256> out{};
  out.fill(-1);
  constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < LETTERS.size(); ++i) out[static_cast<unsigned char>(LETTERS[i])] = static_cast<std::int8_t>(i);
  return out;
}

constexpr std::array<std::int8_t, 256> VALUE = alphabet();

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded: "TQ==" has two data characters and gives the single byte
    // 77.
    const std::size_t data = last ? 4 - pad : 4;
    std::uint32_t bits = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::int8_t v = 0;
      if (j < data) {
        // "=" is not in the table, so padding anywhere but at the end is refused here. The cast
        // keeps bytes above 127 from becoming negative indexes.
        v = VALUE[static_cast<unsigned char>(text[i + j])];
        if (v < 0) return std::nullopt;
      }
      bits = bits << 6 | static_cast<std::uint32_t>(v);
    }
    // A padded group must leave its unused low bits zero, or two texts would decode to the same bytes.
    if (data == 2 && (bits & 0xFFFF) != 0) return std::nullopt;
    if (data == 3 && (bits & 0xFF) != 0) return std::nullopt;
    out += static_cast<char>(bits >> 16 & 0xFF);
    if (data >= 3) out += static_cast<char>(bits >> 8 & 0xFF);
    if (data == 4) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

std::optional<std::string> picture_bytes(std::string_view data_url) {
  const std::size_t comma = data_url.rfind(',');
  auto bytes = decode_base64(comma == std::string_view::npos ? data_url : data_url.substr(comma + 1));
  // No bytes are no picture.
  if (bytes && bytes->empty()) return std::nullopt;
  return bytes;
}

}  // namespace zarnu::chartpick
