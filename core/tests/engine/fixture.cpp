/*
 * Gives the engine tests their files, folders and a bare in-memory database. Sources and temporary
 * folders go under scratch(), while working files go in the session folder. Helpers that return a
 * value report problems with EXPECT, so a test can run on after one.
 */
#include "fixture.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "engine/database.hpp"

namespace zarnu::engine::test {

std::filesystem::path write_file(const std::string& name, std::string_view bytes) {
  std::filesystem::path path = scratch() / "sources" / name;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // path is returned.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool any_file_holds(const std::filesystem::path& folder, std::string_view text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && contents(entry.path()).find(text) != std::string::npos) return true;
  return false;
}

std::filesystem::path work_file(const std::string& name) {
  auto folder = test_env().session();
  EXPECT_TRUE(folder) << folder.error();
  // Without a session folder the failure is already recorded, and the scratch path only gives the
  // caller something to hold.
  return folder ? *folder / name : scratch() / name;
}

Connection offline_memory_db() {
  auto config = offline_config();
  EXPECT_TRUE(config) << config.error();
  auto con = open_database(":memory:", *config);
  EXPECT_TRUE(con) << con.error();
  EXPECT_TRUE(no_network(*con));
  return std::move(*con);
}

TempDir::TempDir() {
  std::string pattern = (scratch() / "tmp-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place.
  if (!mkdtemp(pattern.data())) std::abort();
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

}  // namespace zarnu::engine::test
