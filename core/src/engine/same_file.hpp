#pragma once

#include <filesystem>

namespace zarnu::engine {

// Whether both paths name one file on disk (the same device and file number), so that another spelling of a
// path, a hard link or a symbolic link is recognised. False when either cannot be examined.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zarnu::engine
