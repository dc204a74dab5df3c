#pragma once

// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release after "-" and build data after "+"),
// ordered by semantic-version precedence: build data is ignored, a pre-release sorts before its release.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::updates {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

std::optional<Version> parse_version(std::string_view text);

std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace zarnu::updates
