#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarnu::engine::test {

// A fresh folder of this test process; the run's working folder lives inside it.
const std::filesystem::path& scratch();

// Writes bytes to a file under scratch() and returns its path.
std::filesystem::path write_file(const std::string& name, std::string_view bytes);

// Whether any file under the folder holds the text.
bool any_file_holds(const std::filesystem::path& folder, std::string_view text);

}  // namespace zarnu::engine::test
