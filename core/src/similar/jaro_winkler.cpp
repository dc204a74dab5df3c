/*
 * Scores how alike two texts are from their matching characters, how far those are out of order,
 * and a shared beginning. UTF-8 input is decoded first, so positions are characters, not bytes.
 * For "martha" and "marhta" all 6 characters match and 2 differ in order, so Jaro is (1 + 1 + 5/6)
 * / 3 = 0.944, and the prefix of 3 lifts it to 0.961.
 */
#include "similar/jaro_winkler.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/utf8.hpp"

namespace zarnu::similar {

namespace {

std::u32string chars_of(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    const text::Char c = text::decode(s, at);
    out.push_back(c.code);
    at += c.size;
  }
  return out;
}

// Which characters of each text matched; on the stack for the lengths names have.
class Flags {
 public:
  explicit Flags(std::size_t n) {
    if (n > SMALL) {
      big_.assign(n, 0);
      at_ = big_.data();
    } else {
      std::fill_n(small_, n, std::uint8_t{0});
      // May point into the object itself, so a Flags must not be copied: the copy would use the
      // original's array.
      at_ = small_;
    }
  }
  std::uint8_t& operator[](std::size_t i) { return at_[i]; }

 private:
  static constexpr std::size_t SMALL = 128;
  std::uint8_t small_[SMALL];
  std::vector<std::uint8_t> big_;
  std::uint8_t* at_;
};

}  // namespace

double jaro_winkler(std::u32string_view a, std::u32string_view b) {
  const std::size_t la = a.size(), lb = b.size();
  if (la == 0) return lb == 0 ? 1.0 : 0.0;
  if (lb == 0) return 0.0;
  const std::size_t half = std::max(la, lb) / 2;
  // How far apart two equal characters may stand and still match: for lengths 6 and 6, half is 3
  // and w is 2.
  const std::size_t w = half == 0 ? 0 : half - 1;

  Flags in_a(la), in_b(lb);
  std::size_t m = 0;
  for (std::size_t i = 0; i < la; ++i) {
    // The test keeps the unsigned subtraction from wrapping below zero.
    const std::size_t lo = i > w ? i - w : 0;
    const std::size_t hi = std::min(lb, i + w + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (in_b[j] || b[j] != a[i]) continue;
      in_b[j] = 1;
      in_a[i] = 1;
      ++m;
      break;
    }
  }
  if (m == 0) return 0.0;

  std::size_t differ = 0;
  // Walks the matched characters of both texts in step. Both sides have m flags set, so k finds a
  // partner for each.
  for (std::size_t i = 0, k = 0; i < la; ++i) {
    if (!in_a[i]) continue;
    while (!in_b[k]) ++k;
    if (a[i] != b[k]) ++differ;
    ++k;
  }
  const std::size_t t = differ / 2;
  const double md = static_cast<double>(m);
  const double jaro =
      (md / static_cast<double>(la) + md / static_cast<double>(lb) + static_cast<double>(m - t) / md) / 3.0;

  std::size_t p = 0;
  while (p < 4 && p < la && p < lb && a[p] == b[p]) ++p;
  const double weight = 0.1 * static_cast<double>(p);
  return jaro + (1.0 - jaro) * weight;
}

double jaro_winkler(std::string_view a, std::string_view b) {
  return jaro_winkler(chars_of(a), chars_of(b));
}

}  // namespace zarnu::similar
