// Column names translated between the names the grid shows and the underlying ones.
#include <algorithm>

#include "commands/ask.hpp"
#include "text/case.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::commands {

namespace {

bool word_char(char32_t code) {
  return code == U'_' || text::is_alphanumeric(code);
}

// The character that ends just before byte `at`.
char32_t before(std::string_view s, std::size_t at) {
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return text::decode(s, start).code;
}

}  // namespace

std::string swap_names(std::string_view source, const std::vector<NamePair>& pairs) {
  const std::string lowered = text::lower(source);
  if (lowered.size() != source.size()) return std::string(source);
  struct Pattern {
    std::string from;
    const std::string* to;
  };
  std::vector<Pattern> patterns;
  for (const auto& [from, to] : pairs)
    if (!from.empty()) patterns.push_back({text::lower(from), &to});
  // Longest first, so that a name containing another name is replaced whole; equal lengths keep list order.
  std::ranges::stable_sort(patterns, [](const Pattern& a, const Pattern& b) { return a.from.size() > b.from.size(); });
  if (patterns.empty()) return std::string(source);

  std::string out;
  out.reserve(source.size());
  std::size_t at = 0;
  while (at < source.size()) {
    const Pattern* hit = nullptr;
    if (at == 0 || !word_char(before(source, at))) {
      for (const auto& p : patterns) {
        if (lowered.compare(at, p.from.size(), p.from) != 0) continue;
        const std::size_t end = at + p.from.size();
        if (end < source.size() && word_char(text::decode(source, end).code)) continue;
        hit = &p;
        break;
      }
    }
    if (hit) {
      out += *hit->to;
      at += hit->from.size();
      continue;
    }
    const std::size_t size = std::max<std::size_t>(1, text::decode(source, at).size);
    out.append(source.substr(at, size));
    at += size;
  }
  return out;
}

}  // namespace zarnu::commands
