/*
 * Keeps one directory for the whole process behind a mutex; both are function-local statics, built
 * on first use, and readers receive a copy.
 */
#include "vault/data_dir.hpp"

#include <mutex>

namespace zarnu {
namespace {

std::mutex& slot_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::filesystem::path>& slot() {
  static std::optional<std::filesystem::path> dir;
  return dir;
}

}  // namespace

void set_data_dir(const std::filesystem::path& dir) {
  std::lock_guard guard(slot_lock());
  if (!slot()) slot() = dir;
}

std::optional<std::filesystem::path> data_dir() {
  std::lock_guard guard(slot_lock());
  return slot();
}

}  // namespace zarnu
