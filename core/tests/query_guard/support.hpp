#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/work_dir.hpp"

namespace zarnu::query_guard::test {

// This test process's own working root, made before the first test and removed after the last.
inline const std::filesystem::path& scratch() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarnu-guard-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    setenv("ZARNU_WORK_DIR", (std::filesystem::path(pattern) / "work").c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// A file in this run's session folder, registered as a working file first when asked.
inline std::filesystem::path work_file(const std::string& name, bool registered) {
  auto folder = files::work_dir();
  EXPECT_TRUE(folder) << folder.error();
  std::filesystem::path path = *folder / name;
  if (registered) {
    EXPECT_TRUE(files::register_file(path));
  }
  std::ofstream(path, std::ios::binary) << "PAR1";
  return path;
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
