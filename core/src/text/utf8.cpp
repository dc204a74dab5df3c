/*
 * Checks, repairs, decodes and encodes UTF-8. sequence_length holds the rules for a well-formed
 * sequence, and the other readers step through text by its answer, differing in what they do when
 * it is 0: valid_utf8 stops, lossy_utf8 replaces a whole truncated run, and decode gives up one
 * byte at a time.
 */
#include "text/utf8.hpp"

#include <cstdint>

namespace zarnu::text {

namespace {

// How many bytes one replacement character stands for: the longest prefix of a valid sequence.
std::size_t bad_run_at(std::string_view s, std::size_t i) {
  // The longest run is tried first. For E2 82 41, three bytes padded are still ill-formed, but E2
  // 82 padded with 80 makes a full sequence of three, so the run is 2 and the 41 is kept as a
  // character.
  for (std::size_t len = 3; len >= 2; --len) {
    if (i + len > s.size()) continue;
    // A truncated sequence is a prefix of some valid sequence when padding it completes it.
    std::string probe(s.substr(i, len));
    while (probe.size() < 4) probe.push_back(static_cast<char>(0x80));
    std::size_t full = sequence_length(probe, 0);
    if (full > len) return len;
  }
  return 1;
}

}  // namespace

std::size_t sequence_length(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(at);
  if (b0 < 0x80) return 1;
  std::size_t len;
  // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms, so they fall through to the 0 below, as do stray
  // continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // This check comes before any later byte is read; a sequence cut off by the end of the text
  // gives 0.
  if (at + len > s.size()) return 0;
  std::uint8_t b1 = byte(at + 1);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    std::uint8_t b = byte(at + k);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(REPLACEMENT_CHARACTER);
      i += bad_run_at(bytes, i);
    }
  }
  return out;
}

Char decode(std::string_view s, std::size_t at) {
  const std::size_t n = sequence_length(s, at);
  if (n == 0) return {0xFFFD, 1};
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[at + k])); };
  if (n == 1) return {byte(0), 1};
  // The lead byte keeps 7 - n bits, each continuation byte 6.
  char32_t code = byte(0) & (0x7F >> n);
  // For C3 A9, n is 2: the lead gives C3 & 1F = 3, and 3 << 6 | 29 is E9, the letter é.
  for (std::size_t k = 1; k < n; ++k) code = (code << 6) | (byte(k) & 0x3F);
  return {code, n};
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string encode(char32_t code) {
  std::string out;
  append_utf8(out, code);
  return out;
}

std::size_t length(std::string_view s) {
  std::size_t n = 0;
  // decode returns a size of at least 1, so the loop always advances.
  for (std::size_t at = 0; at < s.size(); at += decode(s, at).size) ++n;
  return n;
}

}  // namespace zarnu::text
