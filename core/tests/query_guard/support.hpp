#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/env.hpp"

namespace zarnu::query_guard::test {

// A file in this run's session folder, registered as a working file first when asked.
inline std::filesystem::path work_file(const std::string& name, bool registered) {
  auto folder = support::test_env().session();
  EXPECT_TRUE(folder) << folder.error();
  std::filesystem::path path = *folder / name;
  if (registered) {
    EXPECT_TRUE(support::test_env().register_file(path));
  }
  std::ofstream(path, std::ios::binary) << "PAR1";
  return path;
}

// Whether the path is a working file of the test environment, as the guard asks of lookups.
inline bool owned(const std::filesystem::path& path) {
  return support::test_env().owned(path);
}

// The path as a single-quoted SQL literal.
inline std::string literal(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

}  // namespace zarnu::query_guard::test
