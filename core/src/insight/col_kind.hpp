#pragma once

// What sort of column this is, decided from its statistics and a few of its values alone: no query, no state,
// so the same inputs always give the same kind. The summary and the spreadsheet export both read it.

#include <span>
#include <string>
#include <string_view>

#include "engine/profile.hpp"

namespace zarnu::insight {

enum class ColKind { whole, decimal, date, flag, category, unique, text, empty };

// The kind's word in replies: "whole", "decimal", …
std::string_view word(ColKind kind);

// Whether the value, trimmed and lower-cased, is one of the yes/no words ("y", "no", "true", "inactive", …).
bool is_flag_word(std::string_view value);

ColKind classify(const engine::Profile& profile, std::span<const std::string> samples);

}  // namespace zarnu::insight
