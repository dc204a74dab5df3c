/*
 * Makes file names out of free text and finds a free name beside a taken one. The text is decoded
 * into characters first, so that every later cut falls between characters and never inside one.
 */
#include "files/naming.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::files {

namespace {

constexpr std::size_t max_characters = 80;
// Leaves room for an extension and " (n)" within the file system's 255-byte names.
constexpr std::size_t max_bytes = 200;

// One decoded character with the bytes it came from.
struct Char {
  char32_t code;
  // A view into the decoded string, which must outlive it.
  std::string_view bytes;
};

std::vector<Char> decode(std::string_view valid) {
  std::vector<Char> out;
  for (std::size_t i = 0; i < valid.size();) {
    const text::Char c = text::decode(valid, i);
    out.push_back({c.code, valid.substr(i, c.size)});
    i += c.size;
  }
  return out;
}

bool is_replaced(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

void trim_white(std::vector<Char>& chars) {
  while (!chars.empty() && text::is_space(chars.back().code)) chars.pop_back();
  std::size_t lead = 0;
  while (lead < chars.size() && text::is_space(chars[lead].code)) ++lead;
  chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(lead));
}

}  // namespace

std::string safe_file_name(std::string_view text) {
  std::string valid = text::lossy_utf8(text);
  std::vector<Char> kept;
  bool pending_space = false;
  for (const Char& c : decode(valid)) {
    if (is_replaced(c.code) || text::is_space(c.code)) {
      // Only notes the gap: a run of spaces and replaced characters becomes one space when a kept
      // character follows, and none at the start or end. "a / b" gives "a b".
      pending_space = !kept.empty();
      continue;
    }
    if (pending_space) kept.push_back({U' ', " "});
    pending_space = false;
    kept.push_back(c);
  }
  if (kept.size() > max_characters) kept.resize(max_characters);
  // The byte limit is applied to whole characters: of 80 three-byte ones, 66 fit (198 bytes), as
  // the next would make 201.
  std::size_t bytes = 0, fit = 0;
  while (fit < kept.size() && bytes + kept[fit].bytes.size() <= max_bytes) bytes += kept[fit++].bytes.size();
  kept.resize(fit);
  while (!kept.empty() && kept.back().code == U'.') kept.pop_back();
  // Comes after the cuts, since they can leave a space at the end.
  trim_white(kept);
  std::string out;
  for (const Char& c : kept) out.append(c.bytes);
  return out.empty() ? "blank" : out;
}

std::filesystem::path unused_destination(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as taken.
  if (::lstat(path.c_str(), &st) != 0) return path;
  std::filesystem::path folder = path.parent_path();
  std::string name = text::lossy_utf8(path.filename().native());
  std::string stem = name, ext;
  std::size_t dot = name.rfind('.');
  // Only the last dot splits the name, "a.tar.gz" giving "a.tar (2).gz", and a leading dot does
  // not: ".profile" gives ".profile (2)".
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  for (std::uint64_t n = 2;; ++n) {
    std::filesystem::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

}  // namespace zarnu::files
