#pragma once

// Temporary folders and forked children (the shared in_child) for the grant tests: the data folder and the
// master key are once per process, so tests that need them run in a child of their own.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/child.hpp"

namespace zarnu::access::test {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "zarnu-access-test-XXXXXX").string();
    path = std::filesystem::canonical(::mkdtemp(name.data()));
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline void put(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string get(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using support::in_child;

}  // namespace zarnu::access::test
