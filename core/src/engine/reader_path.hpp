#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/env.hpp"

namespace zarnu::engine {

// Whether the engine would expand the text as a file pattern.
bool has_glob(std::string_view text);

// A path's text for use inside a single-quoted SQL literal: bytes that are not UTF-8
// replaced by U+FFFD, single quotes doubled.
std::string path_text(const std::filesystem::path& path);

// The text reader over a path's text (from path_text); `capture` keeps rejected lines. With a delimiter, the
// reader is told it and no quoting (for a file that holds no quote or escape character: see plain_delimiter).
std::string text_reader(std::string_view text, bool capture, std::optional<char> delimiter = std::nullopt);

// A path that readers open as exactly this one file: the path itself when it holds no glob
// character, else a registered link to it in the session folder. The link's name starts
// with `stem` (the working copy's stem, so the two are kept or swept together) and keeps
// the source's extensions, which the readers use to detect compression.
std::expected<std::filesystem::path, std::string> glob_free(const Env& env, const std::filesystem::path& path,
                                                            std::string_view stem = {});

}  // namespace zarnu::engine
