#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::vault {

// A 32-byte secret as 64 hexadecimal digits: the key file's own text when it holds one,
// else the key the master key derives for the label.
std::expected<std::string, std::string> stored_secret(std::string_view label,
                                                      const std::optional<std::filesystem::path>& key_file);

}  // namespace zarnu::vault
