/*
 * Registers a gtest environment that calls scratch() before the first test and deletes that tree
 * after the last, ignoring errors from the deletion.
 */
#include <gtest/gtest.h>

#include "support.hpp"

namespace zarnu::query_guard::test {
namespace {

class ScratchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { (void)scratch(); }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(scratch(), error);
  }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new ScratchEnvironment);

}  // namespace
}  // namespace zarnu::query_guard::test
