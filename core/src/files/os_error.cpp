/*
 * Turns an error number into text through the standard library's system category.
 */
#include "files/os_error.hpp"

#include <cerrno>
#include <system_error>

namespace zarnu::files {

std::string os_error() {
  return os_error(errno);
}

std::string os_error(int code) {
  return std::system_category().message(code);
}

}  // namespace zarnu::files
