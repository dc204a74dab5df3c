/*
 * Turns numbers and shares into short display text, with one helper doing the rounding and adding
 * the suffix.
 */
#include "insight/numbers.hpp"

#include <cmath>
#include <cstdio>

namespace zarnu::insight {
namespace {

// glibc's printf rounds the exact binary value, ties to even.
std::string fixed(double x, int decimals, const char* suffix) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, x, suffix);
  return text;
}

}  // namespace

std::string fmt_num(double x, bool whole) {
  if (!std::isfinite(x)) return MISSING;
  const double size = std::fabs(x);
  // Below 1e15 a double holds whole numbers exactly and the cast fits a long long. Fractions fall
  // through to the decimal forms.
  if (whole && size < 1e15 && x == std::trunc(x)) return std::to_string(static_cast<long long>(x));
  if (size >= 1e9) return fixed(x / 1e9, 2, "B");
  if (size >= 1e6) return fixed(x / 1e6, 2, "M");
  if (size >= 1e4) return fixed(x / 1000, 1, "k");
  return fixed(x, 2, "");
}

std::string pct(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return "0%";
  const double x = static_cast<double>(part) * 100.0 / static_cast<double>(whole);
  // 1 of 200 is 0.5, which would round to "0%" and look like none.
  if (x > 0 && x < 1) return "<1%";
  return fixed(x, 0, "%");
}

}  // namespace zarnu::insight
