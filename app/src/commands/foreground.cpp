#include "commands/foreground.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace zarnu::commands {
namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable quiet;
  std::condition_variable busy;
  std::uint64_t running = 0;
  std::uint64_t starts = 0;
  // When the last foreground work ended.
  std::chrono::steady_clock::time_point ended{};
  std::uint64_t next_id = 0;
  std::size_t waiting = 0;
  // The background connections that give way, by registration.
  std::map<std::uint64_t, std::shared_ptr<engine::InterruptHandle>> yielding;
  bool watching = false;
};

// Never destroyed: detached background threads may still leave it while the program exits.
Gate& gate() {
  static Gate& g = *new Gate();
  return g;
}

void interrupt_all(Gate& g) {
  for (auto& [id, handle] : g.yielding)
    if (handle) handle->interrupt();
}

// The engine forgets an interrupt that lands between two statements or just before one starts, so while foreground
// work runs the background connections are interrupted again every few milliseconds.
void watch() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  while (g.running > 0) {
    interrupt_all(g);
    g.busy.wait_for(lock, std::chrono::milliseconds(20), [&] { return g.running == 0; });
  }
  g.watching = false;
}

}  // namespace

Foreground::Foreground() {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  if (g.running++ > 0) return;
  ++g.starts;
  interrupt_all(g);
  if (g.watching) return;
  try {
    std::thread(watch).detach();
    g.watching = true;
  } catch (const std::system_error&) {
    // Without a thread the first interrupt alone stands: a statement it misses runs alongside.
  }
}

Foreground::~Foreground() {
  Gate& g = gate();
  {
    std::lock_guard lock(g.mutex);
    if (--g.running > 0) return;
    g.ended = std::chrono::steady_clock::now();
  }
  g.quiet.notify_all();
  g.busy.notify_all();
}

std::uint64_t foreground_running() {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  return g.running;
}

namespace detail {

Yielding::Yielding(const engine::Connection& con) {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  id_ = g.next_id++;
  g.yielding.emplace(id_, con.interrupt_handle());
}

Yielding::~Yielding() {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  g.yielding.erase(id_);
}

std::uint64_t wait_for_quiet() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  ++g.waiting;
  for (;;) {
    g.quiet.wait(lock, [&] { return g.running == 0; });
    const auto settled = g.ended + detail::settle_time;
    if (std::chrono::steady_clock::now() >= settled) break;
    // Woken early when further foreground work ends; one that starts meanwhile is seen on waking.
    g.quiet.wait_until(lock, settled);
  }
  --g.waiting;
  return g.starts;
}

std::size_t steps_running() {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  return g.yielding.size();
}

std::size_t steps_waiting() {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  return g.waiting;
}

std::uint64_t foreground_starts() {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  return g.starts;
}

}  // namespace detail
}  // namespace zarnu::commands
