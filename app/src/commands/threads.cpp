#include "commands/threads.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace zarnu::commands {

namespace {
std::atomic<bool> refusing{false};
std::atomic<int> busy_work{0};
}  // namespace

bool spawn_detached(std::function<void()> work) {
  if (refusing.load()) return false;
  try {
    std::thread([work = std::move(work)] {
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
