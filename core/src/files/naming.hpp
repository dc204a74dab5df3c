#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarnu::files {

// A file name made from any text: no path separators, reserved or control characters, single
// spaces, at most 80 characters and 200 bytes, no trailing full stops; "blank" when nothing is left.
std::string safe_file_name(std::string_view text);

// The path itself when nothing is there, else "stem (n).ext" beside it for the first free n from 2.
std::filesystem::path unused_destination(const std::filesystem::path& path);

}  // namespace zarnu::files
