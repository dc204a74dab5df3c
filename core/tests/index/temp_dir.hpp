/*
 * Keeps the folder in an optional, filled by SetUp and released by TearDown, so write() and dir_
 * are usable only between the two; writing a name returns its full path for opening.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

// A fresh folder per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace();
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    zarnu::support::write_text(path, bytes);
    return path;
  }

  std::filesystem::path dir_;

 private:
  std::optional<zarnu::support::TempDir> folder_;
};
