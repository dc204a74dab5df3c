/*
 * A helper thread wakes every 20 ms and interrupts the connection while the stop flag is set,
 * until the destructor ends and joins it.
 */
#include "engine/interrupt_watch.hpp"

#include <chrono>
#include <system_error>

namespace zarnu::engine {

InterruptWhileStopped::InterruptWhileStopped(const Connection& con, const std::atomic<bool>* stop) {
  if (!stop) return;
  try {
    watch_ = std::thread([this, stop, handle = con.interrupt_handle()] {
      std::unique_lock lock(mutex_);
      while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return over_; }))
        if (stop->load() && handle) handle->interrupt();
    });
  } catch (const std::system_error&) {
    // Without a thread the cancel's own interrupt alone stands.
  }
}

InterruptWhileStopped::~InterruptWhileStopped() {
  if (!watch_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex the thread tests it with, so the notify cannot fall between its test and
    // its sleep.
    over_ = true;
  }
  wake_.notify_one();
  watch_.join();
}

}  // namespace zarnu::engine
