#pragma once

// A test process's scratch folder and the environment its tests hand to the core: a working folder of its
// own inside the scratch folder, instead of changing the process's environment. The scratch folder goes when
// the tests end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "files/env.hpp"
#include "files/work_dir.hpp"

namespace zarnu::support {

namespace detail {

inline bool& scratch_made() {
  static bool made = false;
  return made;
}

// Makes the scratch folder and the working folder before the first test, so that a forked child shares
// them with its parent, and removes the scratch folder after the last.
class ScratchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace detail

// A fresh folder of this test process, made on first use.
inline const std::filesystem::path& scratch() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarnu-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    detail::scratch_made() = true;
    return std::filesystem::path(pattern);
  }();
  return folder;
}

inline const Env& test_env();

inline void detail::ScratchEnvironment::SetUp() {
  (void)test_env();
}

inline void detail::ScratchEnvironment::TearDown() {
  if (!scratch_made()) return;
  std::error_code error;
  std::filesystem::remove_all(scratch(), error);
}

[[maybe_unused]] inline auto* const scratch_environment =
    ::testing::AddGlobalTestEnvironment(new detail::ScratchEnvironment);

// A working folder under root, made afresh; it lives until the process ends.
inline files::WorkFolder* make_work_folder(const std::filesystem::path& root) {
  auto made = files::WorkFolder::make(root);
  if (!made) {
    ADD_FAILURE() << made.error();
    std::abort();
  }
  return made->release();
}

// The environment of this test process: its working folder under scratch()/work, no data folder, plain
// working copies and the engine's own memory budget.
inline const Env& test_env() {
  static const Env env = [] {
    Env made;
    made.work = make_work_folder(scratch() / "work");
    return made;
  }();
  return env;
}

// test_env() with a data folder: working copies in their protected form, encrypted when asked. The data
// folder itself (and its master key) is the process's: register it first.
inline Env protected_env(const std::filesystem::path& data, bool encrypt) {
  Env env = test_env();
  env.data_dir = data;
  if (encrypt) env.encrypt = [] { return true; };
  return env;
}

}  // namespace zarnu::support
