#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarnu::vault {

// Creates an owner-only key file holding the text, never over an existing one; when it
// cannot, answers with what the existing file holds (or why it cannot be read).
std::expected<std::string, std::string> create_secret(const std::filesystem::path& path, std::string_view text);

}  // namespace zarnu::vault
