#pragma once

// A writer's own folder for the temporary files a library keeps while it builds a file: owner-only, inside this
// run's working folder and registered there (so the start-up sweep removes what a crash leaves), and removed
// when the value goes. Such files hold cell text in the clear, so they never go to the system's temporary folder.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/env.hpp"

namespace zarnu::files {

class ScratchFolder {
 public:
  // A fresh folder named "zarnu-{stem}-{n}.scratch"; the working folder's own refusal without one.
  static std::expected<ScratchFolder, std::string> make(const Env& env, std::string_view stem);
  ScratchFolder(ScratchFolder&& other) noexcept;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  ScratchFolder(const Env& env, std::filesystem::path path) : env_(env), path_(std::move(path)) {}
  const Env& env_;
  std::filesystem::path path_;
};

}  // namespace zarnu::files
