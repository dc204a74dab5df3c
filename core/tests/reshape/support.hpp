#pragma once

#include <gtest/gtest.h>

#include <string>

#include "json/json.hpp"
#include "reshape/reshape.hpp"

namespace zarnu::reshape::test {

// A request from its JSON text; a text that does not read fails the test.
inline Reshape shape(const std::string& text) {
  auto read = json::read_text(text, read_reshape);
  EXPECT_TRUE(read) << read.error() << "\n" << text;
  return read.value_or(Reshape{});
}

}  // namespace zarnu::reshape::test
