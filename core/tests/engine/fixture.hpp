#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/connection.hpp"
#include "support/env.hpp"

namespace zarnu::engine::test {

using support::scratch;
using support::test_env;

// Writes bytes to a file under scratch() and returns its path.
std::filesystem::path write_file(const std::string& name, std::string_view bytes);

// A file's bytes; empty when it cannot be read.
std::string contents(const std::filesystem::path& file);

// Whether any file under the folder holds the text.
bool any_file_holds(const std::filesystem::path& folder, std::string_view text);

// A name directly in this run's session folder.
std::filesystem::path work_file(const std::string& name);

// An in-memory database with only the offline configuration and the no-network settings:
// none of the working database's keys or extensions.
Connection offline_memory_db();

// A fresh folder under scratch(), removed with its contents when it goes.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace zarnu::engine::test
