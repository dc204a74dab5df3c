#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zarnu::engine {

// What a file looked like when it was opened: its size and modification second.
struct SourceMark {
  std::uint64_t size = 0;
  std::uint64_t seconds = 0;
  auto operator<=>(const SourceMark&) const = default;
};

// The mark of a file now (through symbolic links), or nothing when it cannot be examined.
std::optional<SourceMark> source_mark(const std::filesystem::path& path);

// Whether the file is gone or differs from the recorded mark.
bool source_changed(const std::filesystem::path& path, SourceMark recorded);

// The warning to show when the file is gone or changed since it was opened.
std::optional<std::string> source_warning(const std::filesystem::path& path, SourceMark recorded);

}  // namespace zarnu::engine
