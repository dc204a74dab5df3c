#include "xlsx/header_names.hpp"

#include <map>
#include <set>

#include "text/space.hpp"

namespace zarnu::xlsx {
namespace {

// The engine compares column names with ASCII letters folded to lower case.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::vector<std::string> header_names(const std::vector<std::string>& headers) {
  std::vector<std::string> names;
  names.reserve(headers.size());
  std::map<std::string, std::size_t, std::less<>> seen;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::string_view trimmed = text::trim_space(headers[i]);
    std::string base = trimmed.empty() ? "column " + std::to_string(i + 1) : std::string(trimmed);
    std::size_t n = ++seen[base];
    names.push_back(n == 1 ? base : base + " " + std::to_string(n));
  }
  std::set<std::string> given;
  for (std::string& name : names) {
    if (given.insert(folded(name)).second) continue;
    for (std::size_t n = 2;; ++n) {
      std::string candidate = name + " " + std::to_string(n);
      if (given.insert(folded(candidate)).second) {
        name = std::move(candidate);
        break;
      }
    }
  }
  return names;
}

}  // namespace zarnu::xlsx
