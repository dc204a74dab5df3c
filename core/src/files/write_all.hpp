#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zarnu::files {

// Writes every byte to the open descriptor, retrying short writes; the system's text on failure.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

}  // namespace zarnu::files
