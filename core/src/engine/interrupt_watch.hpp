#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/connection.hpp"

namespace zarnu::engine {

// The engine forgets an interrupt that lands between two statements or just before one starts, so a cancel racing
// a statement's start would let it run whole. While this lives, a set stop flag interrupts the connection again
// every few milliseconds until the statement returns.
class InterruptWhileStopped {
 public:
  // A null flag watches nothing.
  InterruptWhileStopped(const Connection& con, const std::atomic<bool>* stop);
  ~InterruptWhileStopped();
  InterruptWhileStopped(const InterruptWhileStopped&) = delete;
  InterruptWhileStopped& operator=(const InterruptWhileStopped&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool over_ = false;
  std::thread watch_;
};

}  // namespace zarnu::engine
