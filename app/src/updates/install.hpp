#pragma once

// Puts a verified package in place of the installed program: the package is written beside it under a
// temporary name, synced, given the program's mode and renamed over it. Until the rename the program
// is untouched; a failure removes the temporary file.

#include <expected>
#include <filesystem>

#include "commands/update.hpp"

namespace zarnu::updates {

// The real path of the running executable.
std::expected<std::filesystem::path, std::string> running_program();

// Copies the file open at fd (from its start) over `program`. A folder that may not be written is the
// permission failure.
std::expected<void, commands::UpdateError> replace_program(int fd, const std::filesystem::path& program);

}  // namespace zarnu::updates
