/*
 * Decides by shape and check digits alone whether one text is an item of personal data of a given
 * kind. Each public test first trims the text or drops its white space, refuses it by length or
 * character set, and then cuts it into fixed-size parts or runs a checksum over its digits. The
 * helpers in the unnamed namespace hand back views into the caller's text or small buffers on the
 * stack, so most tests need no heap memory. No test looks at the others, and one text can pass
 * several, so any order of preference among kinds belongs to the caller.
 */
#include "redact/detectors.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::redact {

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale and bytes of multi-byte
// characters are never digits.
bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool hex_digit(char c) {
  return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::size_t count_digits(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), digit));
}

// True for an empty text, so a caller that needs content must test for that itself, as is_ipv4
// does for each part.
bool only(std::string_view text, auto&& allowed) {
  return std::all_of(text.begin(), text.end(), allowed);
}

// Up to N parts of the text between separators; nullopt when there are more.
template <std::size_t N>
struct Parts {
  std::array<std::string_view, N> part{};
  std::size_t count = 0;
};

// Neighbouring separators give empty parts and an empty text gives one empty part, so callers
// check both the count and the parts. The parts are views into the text and must not outlive it.
template <std::size_t N>
std::optional<Parts<N>> split(std::string_view text, char separator) {
  Parts<N> out;
  for (;;) {
    // Tested before storing: a text of exactly N parts has already returned below, so arriving
    // here full means one part too many.
    if (out.count == N) return std::nullopt;
    const std::size_t at = text.find(separator);
    out.part[out.count++] = text.substr(0, at);
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

// The text without any white-space character, held without allocating; nullopt once it holds more than N bytes.
template <std::size_t N>
struct Compact {
  std::array<char, N> bytes{};
  std::size_t size = 0;
  // The view points into this object, so it is valid only while the Compact itself lives.
  std::string_view view() const { return {bytes.data(), size}; }
};

template <std::size_t N>
std::optional<Compact<N>> without_space(std::string_view text) {
  Compact<N> out;
  for (std::size_t at = 0; at < text.size();) {
    const text::Char c = text::decode(text, at);
    if (!text::is_space(c.code)) {
      // N counts bytes, not characters, and the test comes before the copy so that a multi-byte
      // character cannot run past the buffer.
      if (out.size + c.size > N) return std::nullopt;
      std::copy_n(text.data() + at, c.size, out.bytes.data() + out.size);
      out.size += c.size;
    }
    at += c.size;
  }
  return out;
}

bool has_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const text::Char c = text::decode(text, at);
    if (text::is_space(c.code)) return true;
    at += c.size;
  }
  return false;
}

// Up to N words between runs of white space; nullopt when there are more.
template <std::size_t N>
std::optional<Parts<N>> words(std::string_view text) {
  Parts<N> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at <= text.size();) {
    // One step past the end reads as a space, which closes a word that reaches the end of the
    // text. In "Ann Lee" the step at 7 stores the three bytes from 4.
    const text::Char c = at < text.size() ? text::decode(text, at) : text::Char{U' ', 1};
    if (text::is_space(c.code)) {
      if (start != std::string_view::npos) {
        if (out.count == N) return std::nullopt;
        out.part[out.count++] = text.substr(start, at - start);
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += c.size;
  }
  return out;
}

// A part of digits only read as an unsigned 32-bit number; nullopt when empty or larger.
std::optional<std::uint32_t> number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (!digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so the 64-bit value never goes beyond ten times the 32-bit limit
    // plus nine and cannot wrap, however long the part is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

constexpr std::array<std::string_view, 18> NAME_PARTICLES = {
    "de", "di", "da", "du", "al", "la", "le", "del", "dos", "van", "von", "der", "den", "ter", "ten", "bin", "ibn", "della"};

// One word of a person's name: what is left without apostrophes, hyphens and full stops is alphabetic, and
// starts upper case unless it is a name particle.
bool name_word(std::string_view word) {
  // "O'Brien" is judged as "OBrien", while a word of punctuation alone leaves nothing and is
  // refused.
  std::string kept;
  for (const char c : word) {
    if (c != '\'' && c != '-' && c != '.') kept.push_back(c);
  }
  if (kept.empty()) return false;
  std::optional<char32_t> first;
  for (std::size_t at = 0; at < kept.size();) {
    const text::Char c = text::decode(kept, at);
    if (!text::is_alphabetic(c.code)) return false;
    if (!first) first = c.code;
    at += c.size;
  }
  if ((*first >= U'A' && *first <= U'Z') || (*first >= 0xC0 && text::is_uppercase(*first))) return true;
  // Only words that do not start with an accepted capital get here, so "van" passes as a particle
  // and "table" does not.
  const std::string lowered = text::lower_each(kept);
  return std::find(NAME_PARTICLES.begin(), NAME_PARTICLES.end(), lowered) != NAME_PARTICLES.end();
}

}  // namespace

// The kind's number is the index into PII_KINDS, which holds only because kinds_in_order is
// asserted at compile time.
std::string_view pii_word(PiiKind kind) {
  return PII_KINDS[static_cast<std::size_t>(kind)].word;
}

std::string_view pii_label(PiiKind kind) {
  return PII_KINDS[static_cast<std::size_t>(kind)].label;
}

std::optional<PiiKind> pii_kind(std::string_view word) {
  for (const auto& k : PII_KINDS) {
    if (k.word == word) return k.kind;
  }
  return std::nullopt;
}

bool is_email(std::string_view text) {
  text = text::trim_space(text);
  // "Display Name <address>" is judged on the address.
  if (text.ends_with('>')) {
    const std::size_t open = text.rfind('<');
    if (open != std::string_view::npos) text = text.substr(open + 1, text.size() - open - 2);
  }
  // Must follow the unwrapping above, or the space after a display name would refuse the address.
  if (text.size() < 5 || has_space(text)) return false;
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view domain = text.substr(at + 1);
  const std::size_t dot = domain.rfind('.');
  return domain.size() >= 3 && dot != std::string_view::npos && dot != 0 && domain.size() - dot - 1 >= 2;
}

bool is_phone(std::string_view text) {
  text = text::trim_space(text);
  if (text.empty() || text.size() > 24) return false;
  if (!only(text, [](char c) { return digit(c) || c == ' ' || c == '(' || c == ')' || c == '-' || c == '+' || c == '.'; }))
    return false;
  const std::size_t digits = count_digits(text);
  if (digits < 10 || digits > 15) return false;
  // A run of bare digits is as likely an account or order number.
  return text.front() == '+' || text.find_first_of("-( .") != std::string_view::npos;
}

bool is_credit_card(std::string_view text) {
  text = text::trim_space(text);
  if (text.empty() || !only(text, [](char c) { return digit(c) || c == ' ' || c == '-'; })) return false;
  const std::size_t digits = count_digits(text);
  // The digit count is tested first, so the checksum runs only on texts of card length; luhn skips
  // the spaces and hyphens itself.
  return digits >= 13 && digits <= 19 && luhn(text);
}

bool iban_valid(std::string_view text) {
  const auto compact = without_space<34>(text);
  // An IBAN has at most 34 characters, the size of the buffer, and the shortest national form has
  // 15. The length test also makes the fixed indexes below valid.
  if (!compact || compact->size < 15) return false;
  const std::string_view s = compact->view();
  if (!letter(s[0]) || !letter(s[1]) || !digit(s[2]) || !digit(s[3])) return false;
  if (!only(s, [](char c) { return letter(c) || digit(c); })) return false;
  // ISO 7064 MOD 97-10: the first four characters moved to the end, letters read as 10 to 35.
  unsigned r = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Starting at the fifth character and wrapping round reads the first four last, without
    // building a rearranged copy.
    const char c = s[(i + 4) % s.size()];
    if (digit(c)) {
      r = (r * 10 + static_cast<unsigned>(c - '0')) % 97;
    } else {
      // A letter stands for two decimal digits, hence the factor 100. W gives 32, and E (14) after
      // it makes 3214, which leaves 13. Reducing at each step keeps r small for any length.
      r = (r * 100 + static_cast<unsigned>(upper(c) - 'A' + 10)) % 97;
    }
  }
  return r == 1;
}

bool is_ssn(std::string_view text) {
  text = text::trim_space(text);
  if (text.size() != 11) return false;
  // Both separators must be the same, so "123-45 6789" is refused.
  if (text[3] != text[6] || (text[3] != '-' && text[3] != ' ')) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 3 && i != 6 && !digit(text[i])) return false;
  }
  // Area numbers 000, 666 and 900 to 999 are not issued.
  const std::string_view area = text.substr(0, 3);
  return area != "000" && area != "666" && area[0] != '9';
}

bool is_aadhaar(std::string_view text) {
  text = text::trim_space(text);
  if (!only(text, [](char c) { return digit(c) || c == ' ' || c == '-'; })) return false;
  // Exactly twelve digits also guarantees that the search for the first digit below finds one
  // before it is dereferenced.
  if (count_digits(text) != 12) return false;
  const char first = *std::find_if(text.begin(), text.end(), digit);
  return first != '0' && first != '1' && verhoeff(text);
}

bool is_national_insurance(std::string_view text) {
  auto compact = without_space<9>(text);
  if (!compact || compact->size != 9) return false;
  auto& s = compact->bytes;
  // Capitals first, because the letter lists, the refused prefixes and the suffix range below hold
  // capitals only. "ab 12 34 56 c" is judged as "AB123456C".
  for (char& c : s) c = upper(c);
  constexpr std::string_view never_first = "DFIQUV";
  constexpr std::string_view never_second = "DFIOQUV";
  if (!letter(s[0]) || never_first.find(s[0]) != std::string_view::npos) return false;
  if (!letter(s[1]) || never_second.find(s[1]) != std::string_view::npos) return false;
  // Pairs refused as a whole, though some of them, such as "GB", pass both single-letter tests.
  constexpr std::array<std::string_view, 7> refused = {"BG", "GB", "NK", "KN", "TN", "NT", "ZZ"};
  const std::string_view prefix(s.data(), 2);
  if (std::find(refused.begin(), refused.end(), prefix) != refused.end()) return false;
  for (std::size_t i = 2; i < 8; ++i) {
    if (!digit(s[i])) return false;
  }
  return s[8] >= 'A' && s[8] <= 'D';
}

bool is_ipv4(std::string_view text) {
  text = text::trim_space(text);
  if (text.size() > 15) return false;
  const auto parts = split<4>(text, '.');
  // split accepts fewer parts than its limit, so "10.0.1" is stopped here.
  if (!parts || parts->count != 4) return false;
  for (const std::string_view part : parts->part) {
    if (part.empty() || part.size() > 3 || !only(part, digit)) return false;
    // A leading zero is refused because some readers take it as octal; "0" alone is fine.
    if (part.size() > 1 && part[0] == '0') return false;
    // number has a value here, since the part is one to three digits.
    if (*number(part) > 255) return false;
  }
  return true;
}

bool is_ipv6(std::string_view text) {
  text = text::trim_space(text);
  if (text.size() < 3 || text.size() > 45 || text.find(':') == std::string_view::npos) return false;
  // Only hexadecimal digits and colons, so the mixed form with a dotted IPv4 tail and zone
  // suffixes are refused.
  if (!only(text, [](char c) { return hex_digit(c) || c == ':'; })) return false;
  const auto parts = split<8>(text, ':');
  if (!parts) return false;
  bool any_filled = false;
  for (std::size_t i = 0; i < parts->count; ++i) {
    if (parts->part[i].size() > 4) return false;
    any_filled = any_filled || !parts->part[i].empty();
  }
  std::size_t double_colons = 0;
  for (std::size_t at = text.find("::"); at != std::string_view::npos; at = text.find("::", at + 2)) ++double_colons;
  // A double colon stands for left-out groups, so the count of parts is not held to eight:
  // "fe80::1" splits into "fe80", an empty part and "1". At least one group must be written out.
  if (double_colons > 0) return any_filled && double_colons == 1;
  if (parts->count != 8) return false;
  // Without a double colon, an empty part means a stray colon at an end, as in ":1:2:3:4:5:6:7".
  return std::none_of(parts->part.begin(), parts->part.end(), [](std::string_view p) { return p.empty(); });
}

bool is_mac_address(std::string_view text) {
  text = text::trim_space(text);
  // Six pairs and five separators make 17 bytes.
  if (text.size() != 17) return false;
  const char separator = text.find(':') != std::string_view::npos   ? ':'
                         : text.find('-') != std::string_view::npos ? '-'
                                                                    : '\0';
  if (separator == '\0') return false;
  const auto parts = split<6>(text, separator);
  // The colon is preferred above when both separators occur, so a mixed address yields too few
  // parts and fails here.
  if (!parts || parts->count != 6) return false;
  return std::all_of(parts->part.begin(), parts->part.end(),
                     [](std::string_view p) { return p.size() == 2 && only(p, hex_digit); });
}

bool is_date(std::string_view text) {
  text = text::trim_space(text);
  const char separator = text.find('-') != std::string_view::npos   ? '-'
                         : text.find('/') != std::string_view::npos ? '/'
                                                                    : '\0';
  if (separator == '\0') return false;
  const auto parts = split<3>(text, separator);
  if (!parts || parts->count != 3) return false;
  std::array<std::uint32_t, 3> n{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = number(parts->part[i]);
    // A time after the date lands in the third part and is refused here, as it is not digits only.
    if (!value) return false;
    n[i] = *value;
  }
  std::uint32_t year = 0, a = 0, b = 0;
  // The part written with four digits is the year. "2024-01-15" gives a = 1 and b = 15;
  // "15/01/2024" gives a = 15 and b = 1.
  if (parts->part[0].size() == 4) {
    year = n[0], a = n[1], b = n[2];
  } else if (parts->part[2].size() == 4) {
    year = n[2], a = n[0], b = n[1];
  } else {
    return false;
  }
  // Which of a and b is the month stays open, so one of them must be below 13: "12/31/1999" and
  // "31/12/1999" pass, "13/13/2000" does not.
  return year >= 1900 && year <= 2100 && a >= 1 && a <= 31 && b >= 1 && b <= 31 && (a < 13 || b < 13);
}

// Judges shape only: a lone capitalised word such as "Paris" passes, so the result needs support
// from elsewhere, such as the column's name.
bool is_person_name(std::string_view text) {
  text = text::trim_space(text);
  if (text.empty() || text.size() > 60) return false;
  const auto parts = words<4>(text);
  if (!parts || parts->count == 0) return false;
  for (std::size_t i = 0; i < parts->count; ++i) {
    if (!name_word(parts->part[i])) return false;
  }
  return true;
}

bool is_postal_address(std::string_view text) {
  text = text::trim_space(text);
  // Lengths are in bytes, and one digit is required, which stands for a house number or postcode.
  if (text.size() < 8 || text.size() > 200 || count_digits(text) == 0) return false;
  // Any text of 3 words or more passes; the words themselves are not kept.
  return !words<2>(text).has_value();
}

std::string digits_only(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (digit(c)) out.push_back(c);
  }
  return out;
}

bool luhn(std::string_view text) {
  // Card numbers fit the small buffer; only a longer text allocates.
  std::array<std::uint8_t, 32> small{};
  std::vector<std::uint8_t> large;
  std::size_t count = 0;
  for (const char c : text) {
    if (!digit(c)) continue;
    // True once, at the 33rd digit: the 32 buffered digits move over before it is appended, so
    // large then holds the whole number in order.
    if (count == small.size()) large.assign(small.begin(), small.end());
    const auto value = static_cast<std::uint8_t>(c - '0');
    if (count < small.size()) {
      small[count] = value;
    } else {
      large.push_back(value);
    }
    ++count;
  }
  // The count tells which of the two stores holds all the digits.
  return count <= small.size() ? luhn_sum(std::span(small.data(), count), 0) : luhn_sum(large, 0);
}

bool verhoeff(std::string_view text) {
  // The multiplication table of the dihedral group D5 and the position permutations.
  static constexpr std::uint8_t d[10][10] = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5}, {2, 3, 4, 0, 1, 7, 8, 9, 5, 6},
      {3, 4, 0, 1, 2, 8, 9, 5, 6, 7}, {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
      {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3}, {8, 7, 6, 5, 9, 3, 2, 1, 0, 4},
      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  // Row 0 changes nothing and serves the check digit, the rightmost one; the rows repeat after
  // eight positions.
  static constexpr std::uint8_t p[8][10] = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4}, {5, 8, 0, 3, 7, 9, 6, 1, 4, 2},
      {8, 9, 1, 6, 0, 4, 3, 5, 2, 7}, {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
      {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};
  unsigned c = 0;
  std::size_t position = 0;
  for (auto at = text.rbegin(); at != text.rend(); ++at) {
    if (!digit(*at)) continue;
    // c must be the first index, as the table is not symmetric: d[5][1] is 9 but d[1][5] is 6. For
    // "236" from the right, 6 gives c = 6, 3 maps to 6 and d[6][6] is 0, and 2 maps to 0, so c
    // ends at 0 and the number passes.
    c = d[c][p[position % 8][*at - '0']];
    ++position;
  }
  // Without digits c would still be 0 and pass, hence the test of position.
  return position > 0 && c == 0;
}

}  // namespace zarnu::redact
