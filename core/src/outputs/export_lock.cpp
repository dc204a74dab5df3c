/*
 * Holds the process-wide export semaphore, created free on first use.
 */
#include "outputs/export_lock.hpp"

namespace zarnu::outputs {

std::binary_semaphore& export_lock() {
  static std::binary_semaphore lock(1);
  return lock;
}

}  // namespace zarnu::outputs
