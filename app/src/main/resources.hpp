#pragma once

// Where the installed program keeps what it ships beside itself: the resources folder is share/zarnu next to
// the bin folder that holds the real executable.

#include <filesystem>
#include <optional>

namespace zarnu::main {

// The real path of the running executable; none when the system cannot say.
std::optional<std::filesystem::path> executable_path();

// share/zarnu beside the folder that holds `executable`; none when that folder does not exist.
std::optional<std::filesystem::path> resources_folder(const std::filesystem::path& executable);

// "models" inside the resources folder; none when the resources folder cannot be resolved.
std::optional<std::filesystem::path> models_folder(const std::filesystem::path& executable);

}  // namespace zarnu::main
