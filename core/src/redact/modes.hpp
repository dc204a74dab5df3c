#pragma once

#include <array>
#include <string_view>

namespace zarnu::redact {

// The mask modes, by the word that names each.
inline constexpr std::array<std::string_view, 11> MODES = {
    "full", "year", "hash", "zip3", "email", "last4", "first", "shift", "network", "initials", "age_bracket"};

// Whether the text is exactly one of the mask modes (case-sensitive, untrimmed).
bool mode_exists(std::string_view mode);

}  // namespace zarnu::redact
