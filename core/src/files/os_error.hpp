#pragma once

#include <string>

namespace zarnu::files {

// The operating system's text for errno (or for the given error number).
std::string os_error();
std::string os_error(int code);

}  // namespace zarnu::files
