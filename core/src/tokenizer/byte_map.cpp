/*
 * Translates between raw bytes and the printable characters that stand for them in token texts.
 * Both directions read one pair of tables, built together on first use and constant afterwards, so
 * unmap undoes map_bytes.
 */
#include "tokenizer/byte_map.hpp"

#include "text/utf8.hpp"

namespace zarnu::tokenizer {

namespace {

struct Tables {
  std::array<std::string, 256> chars;
  std::array<int, 512> bytes{};  // by code point; -1 for none
};

const Tables& tables() {
  static const Tables t = [] {
    Tables out;
    out.bytes.fill(-1);
    unsigned next = 256;
    for (unsigned b = 0; b < 256; ++b) {
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
      // Bytes outside the printable ranges take code points from 256 upwards in byte order: 0
      // becomes 256 and the space, 32, becomes 288. There are 68 of them, so the highest code is
      // 323, well inside the 512 entries.
      const unsigned code = printable ? b : next++;
      out.chars[b] = text::encode(static_cast<char32_t>(code));
      out.bytes[code] = static_cast<int>(b);
    }
    return out;
  }();
  return t;
}

}  // namespace

const std::array<std::string, 256>& byte_chars() {
  return tables().chars;
}

std::optional<unsigned char> char_byte(char32_t code) {
  if (code >= tables().bytes.size() || tables().bytes[code] < 0) return std::nullopt;
  return static_cast<unsigned char>(tables().bytes[code]);
}

std::string map_bytes(std::string_view bytes) {
  std::string out;
  // The codes used are all below 0x800, so a byte maps to at most two bytes of UTF-8.
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) out += tables().chars[b];
  return out;
}

std::optional<std::string> unmap(std::string_view token) {
  std::string out;
  for (std::size_t at = 0; at < token.size();) {
    const text::Char c = text::decode(token, at);
    if (text::sequence_length(token, at) == 0) return std::nullopt;
    auto b = char_byte(c.code);
    if (!b) return std::nullopt;
    out.push_back(static_cast<char>(*b));
    at += c.size;
  }
  return out;
}

}  // namespace zarnu::tokenizer
