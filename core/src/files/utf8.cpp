#include "files/utf8.hpp"

#include <cstdint>

namespace zarnu::files {

namespace {

// Length of the well-formed sequence starting at i, or 0 when it is ill-formed there.
std::size_t sequence_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;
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
  if (i + len > s.size()) return 0;
  std::uint8_t b1 = byte(i + 1);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    std::uint8_t b = byte(i + k);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

// How many bytes one replacement character stands for: the longest prefix of a valid sequence.
std::size_t bad_run_at(std::string_view s, std::size_t i) {
  for (std::size_t len = 3; len >= 2; --len) {
    if (i + len > s.size()) continue;
    // A truncated sequence is a prefix of some valid sequence when padding it completes it.
    std::string probe(s.substr(i, len));
    while (probe.size() < 4) probe.push_back(static_cast<char>(0x80));
    std::size_t full = sequence_at(probe, 0);
    if (full > len) return len;
  }
  return 1;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_at(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad_run_at(bytes, i);
    }
  }
  return out;
}

}  // namespace zarnu::files
