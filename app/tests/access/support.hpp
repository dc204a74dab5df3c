#pragma once

// Temporary folders and forked children for the grant tests: the data folder and the master key are once per
// process, so tests that need them run in a child of their own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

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

// Runs body in a forked process; it answers an empty text on success, else what went wrong.
inline void in_child(const std::function<std::string()>& body) {
  EXPECT_EXIT(
      {
        const std::string why = body();
        if (!why.empty()) std::fputs(why.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(why.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace zarnu::access::test
