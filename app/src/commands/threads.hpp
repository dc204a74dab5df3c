#pragma once

// Background threads of the commands. A thread is detached and catches whatever its work throws, so nothing
// escapes a thread's root; the caller learns only whether it started.

#include <functional>

namespace zarnu::commands {

// Starts the work on a detached thread; false when the system gives no new thread.
bool spawn_detached(std::function<void()> work);

// Whether view builds or row counts are running now, across tabs, their clean-up included; the command runner
// waits for them as for other work.
bool background_busy();

namespace detail {
// Held by each build and count from before its thread starts until its work is over.
struct Busy {
  Busy();
  ~Busy();
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};
}  // namespace detail

namespace testing {
// Makes spawn_detached refuse as a system out of threads does, to test what callers do then.
void refuse_threads(bool refuse);
}  // namespace testing

}  // namespace zarnu::commands
