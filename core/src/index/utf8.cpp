/*
 * Steps through a byte string one UTF-8 sequence at a time, either to judge it or to repair it.
 * Both public functions advance by what the shared scanner reports: a valid sequence's length, or
 * the number of bytes to replace, which is at least one, so each loop ends.
 */
#include "index/utf8.hpp"

#include <cstddef>

namespace zarnu::index {

namespace {

// Length of the valid sequence at bytes[i], or 0 with `taken` set to the bytes the
// replacement character stands for.
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::size_t& taken) {
  const auto c = static_cast<unsigned char>(bytes[i]);
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // The second byte carries the extra limits: here they bar overlong forms after E0 and
    // surrogates after ED.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    taken = 1;
    return 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[j]);
    if (k == 0 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    if (k + 1 == need) return need + 1;
  }
  // The byte that broke the sequence is not counted, so it is read again as a possible start: E2
  // 82 41 gives taken = 2, one replacement character, then "A".
  taken = j - i;
  return 0;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t taken = 0;
    std::size_t n = sequence_at(bytes, i, taken);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t taken = 0;
    std::size_t n = sequence_at(bytes, i, taken);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += taken;
    }
  }
  return out;
}

}  // namespace zarnu::index
