#pragma once

// Background threads of the commands. A thread is detached and catches whatever its work throws, so nothing
// escapes a thread's root; the caller learns only whether it started.

#include <functional>
#include <utility>

namespace zarnu::commands {

// Starts the work on a detached thread; false when the system gives no new thread.
bool spawn_detached(std::move_only_function<void()> work);

// Replaces how threads are started (an empty spawner restores the system's); returns the old one. For tests of
// what happens when no thread can be had, or of work held back.
using Spawner = std::function<bool(std::move_only_function<void()>)>;
Spawner set_spawner(Spawner spawner);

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
