/*
 * Starts detached threads through a replaceable spawner and counts the work in progress.
 * spawn_detached checks the refusal flag first, then uses the spawner that was set, or the
 * system's threads when there is none. The busy count is separate from both: it follows the
 * lifetime of Busy objects, not the threads started here.
 */
#include "commands/threads.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zarnu::commands {

namespace {
std::atomic<bool> refusing{false};
std::atomic<int> busy_work{0};
// Never destroyed: a detached thread may start another while the program exits.
std::mutex& spawner_mutex = *new std::mutex();
Spawner& spawner = *new Spawner();

bool system_spawn(std::move_only_function<void()> work) {
  try {
    std::thread([work = std::move(work)]() mutable {
      try {
        work();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "background work failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "background work failed\n");
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
}  // namespace

bool spawn_detached(std::move_only_function<void()> work) {
  if (refusing.load()) return false;
  Spawner use;
  {
    // Copied under the lock and called after it: a spawner that runs its work at once may come
    // back here, and this mutex cannot be locked twice.
    std::lock_guard lock(spawner_mutex);
    use = spawner;
  }
  return use ? use(std::move(work)) : system_spawn(std::move(work));
}

Spawner set_spawner(Spawner next) {
  std::lock_guard lock(spawner_mutex);
  return std::exchange(spawner, std::move(next));
}

bool background_busy() {
  return busy_work.load() > 0;
}

detail::Busy::Busy() {
  busy_work.fetch_add(1);
}
detail::Busy::~Busy() {
  busy_work.fetch_sub(1);
}

void testing::refuse_threads(bool refuse) {
  refusing.store(refuse);
}

}  // namespace zarnu::commands
