#pragma once

// Small folders of CSV files and recipes for the batch tests.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "state/recipe.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::batch::test {

inline state::Recipe recipe(const std::string& text) {
  auto r = state::Recipe::from_text(text);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : state::Recipe{};
}

inline std::filesystem::path csv(const support::TempDir& dir, const std::string& name, const std::string& text) {
  const auto path = dir / name;
  std::filesystem::create_directories(path.parent_path());
  support::write_text(path, text);
  return path;
}

}  // namespace zarnu::batch::test
