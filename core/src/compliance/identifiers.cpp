/*
 * Checks whether a cell's text is an NPI, ISIN or CUSIP by shape first and check digit second.
 * Each test trims the text, fixes its length before indexing into it, and turns characters into
 * digit values. NPI and ISIN share luhn_sum, while CUSIP does its own sum from the left.
 */
#include "compliance/identifiers.hpp"

#include <array>

#include "text/space.hpp"

namespace zarnu::compliance {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A letter's value 10 (A) to 35 (Z), in either case.
unsigned letter_value(char c) {
  return static_cast<unsigned>((c >= 'a' ? c - 'a' : c - 'A') + 10);
}

}  // namespace

bool luhn_sum(std::span<const std::uint8_t> digits, std::uint64_t addend) {
  // Reduced first, so that a huge addend cannot overflow the total; only the last digit matters.
  std::uint64_t total = addend % 10;
  bool doubled = false;
  for (auto at = digits.rbegin(); at != digits.rend(); ++at) {
    unsigned d = *at;
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    total += d;
    doubled = !doubled;
  }
  return total % 10 == 0;
}

bool is_npi(std::string_view text) {
  text = text::trim_space(text);
  if (text.size() != 10 || (text[0] != '1' && text[0] != '2')) return false;
  std::array<std::uint8_t, 10> digits{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!digit(text[i])) return false;
    digits[i] = static_cast<std::uint8_t>(text[i] - '0');
  }
  // 24 is what the prefix 80840 adds: 8 + 0 + 8 + 8 + 0, its second and fourth digits being
  // doubled. For 1234567893 the ten digits give 46, and 46 + 24 = 70 passes.
  return luhn_sum(digits, 24);
}

bool is_isin(std::string_view text) {
  text = text::trim_space(text);
  if (text.size() != 12 || !letter(text[0]) || !letter(text[1]) || !digit(text[11])) return false;
  // Each letter becomes the two digits of its value, so twelve characters give at most 24 digits.
  std::array<std::uint8_t, 24> digits{};
  std::size_t count = 0;
  for (const char c : text) {
    if (digit(c)) {
      digits[count++] = static_cast<std::uint8_t>(c - '0');
    } else if (letter(c)) {
      const unsigned value = letter_value(c);
      digits[count++] = static_cast<std::uint8_t>(value / 10);
      digits[count++] = static_cast<std::uint8_t>(value % 10);
    } else {
      return false;
    }
  }
  // US0378331005 expands to 30 28 0378331005, whose sum is 50, so it passes. Only the count digits
  // filled in are summed.
  return luhn_sum(std::span(digits.data(), count), 0);
}

bool is_cusip(std::string_view text) {
  text = text::trim_space(text);
  if (text.size() != 9 || !digit(text[8])) return false;
  unsigned total = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = text[i];
    unsigned value = 0;
    if (digit(c)) {
      value = static_cast<unsigned>(c - '0');
    } else if (letter(c)) {
      value = letter_value(c);
    } else if (c == '*') {
      value = 36;
    } else if (c == '@') {
      value = 37;
    } else if (c == '#') {
      value = 38;
    } else {
      return false;
    }
    // Doubling falls on the second, fourth, sixth and eighth characters. The largest result is 38
    // * 2 = 76, so adding tens and units below covers each value.
    if (i % 2 == 1) value *= 2;
    total += value / 10 + value % 10;
  }
  // 03783310 totals 30, and the outer % 10 turns 10 - 0 into check digit 0 instead of 10.
  return static_cast<unsigned>(text[8] - '0') == (10 - total % 10) % 10;
}

}  // namespace zarnu::compliance
