/*
 * Reduces a value to a sorted set of lower-case words and, separately, to its ASCII digits. The
 * two are then combined into one key, so that word order stops mattering while digit order still
 * counts. For example, "12 Main 3" and "3 Main 12" share the fingerprint "12 3 main" but have
 * digits "123" and "312".
 */
#include "similar/fingerprint.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "text/case.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::similar {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> SHORT_FORMS = {{
    {"company", "co"},
    {"limited", "ltd"},
    {"corporation", "corp"},
    {"incorporated", "inc"},
}};

}  // namespace

std::string fingerprint(std::string_view value) {
  const std::string low = text::lower(value);
  // Alphanumeric characters stay, everything else separates words; an alphanumeric character is never white
  // space, so the pieces between separators are the words.
  std::vector<std::string_view> words;
  std::string kept;
  kept.reserve(low.size());
  // Offsets rather than views, so they stay valid however kept's buffer grows.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t start = 0;
  for (std::size_t at = 0; at < low.size();) {
    const text::Char c = text::decode(low, at);
    if (text::is_alphanumeric(c.code)) {
      kept.append(low, at, c.size);
    } else {
      // Several separators in a row leave kept unchanged, and this check keeps them from adding
      // empty words.
      if (kept.size() > start) spans.emplace_back(start, kept.size() - start);
      start = kept.size();
    }
    at += c.size;
  }
  if (kept.size() > start) spans.emplace_back(start, kept.size() - start);

  for (const auto& [from, size] : spans) {
    std::string_view word(kept.data() + from, size);
    if (word == "and" || word == "the") continue;
    // Shortening comes before sorting and removing repeats, so "Acme Company Co" becomes "acme
    // co".
    for (const auto& [longer, shorter] : SHORT_FORMS)
      if (word == longer) word = shorter;
    words.push_back(word);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());

  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::string digits(std::string_view value) {
  std::string out;
  // No byte of a multi-byte UTF-8 sequence lies in the ASCII range.
  for (char c : value)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string tidy_key(std::string_view fingerprint, std::string_view digits) {
  std::string key;
  key.reserve(fingerprint.size() + 1 + digits.size());
  key.append(fingerprint);
  // Fingerprints hold only alphanumeric characters and spaces, so the NUL marks one clear border;
  // without it "a1" with "1" and "a" with "11" would both give "a11".
  key += '\0';
  key.append(digits);
  return key;
}

}  // namespace zarnu::similar
