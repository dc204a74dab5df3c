#pragma once

#include <cstddef>
#include <string>

namespace zarnu::files {

// count characters drawn uniformly from the 62 ASCII letters and digits.
std::string random_alnum(std::size_t count);

}  // namespace zarnu::files
