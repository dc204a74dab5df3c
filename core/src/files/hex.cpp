/*
 * Turns bytes into hexadecimal text and back: one table writes the digits, and one digit reader
 * takes either letter case.
 */
#include "files/hex.hpp"

#include <openssl/crypto.h>

namespace zarnu {

namespace {

std::string hex_of(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0f]);
  }
  return out;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  return hex_of(bytes.data(), bytes.size());
}

std::string to_hex(std::string_view bytes) {
  // Read as unsigned, so that a byte of 0x80 or more cannot give a negative index into the digits.
  return hex_of(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Room for the whole result is taken at once, so the bytes never move to a new block and the
  // wipe below reaches them all.
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = digit_value(text[i]);
    int lo = digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) {
      // The text may be a damaged key: leave none of it behind.
      OPENSSL_cleanse(out.data(), out.size());
      return std::nullopt;
    }
    // "7f" gives 7 * 16 + 15 = 127.
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

}  // namespace zarnu
