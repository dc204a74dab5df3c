#pragma once

#include <semaphore>

namespace zarnu::outputs {

// Serialises protected overwrites and every rewrite of the export journal in the process. A
// semaphore, because a hold may end on another thread than the one that took it.
std::binary_semaphore& export_lock();

// A hold on the export lock, waited for on construction and released when it goes away.
class ExportLockHold {
 public:
  ExportLockHold() : held_(true) { export_lock().acquire(); }
  ExportLockHold(ExportLockHold&& other) noexcept : held_(other.held_) { other.held_ = false; }
  ExportLockHold& operator=(ExportLockHold&&) = delete;
  ExportLockHold(const ExportLockHold&) = delete;
  ~ExportLockHold() {
    if (held_) export_lock().release();
  }

 private:
  bool held_;
};

}  // namespace zarnu::outputs
