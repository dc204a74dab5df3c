#pragma once

// Work the user waits for goes first. While any runs (every cancellable registration counts, and the column kinds a
// command decides itself), the column scans and the row copy that follow a load or a step stand aside: their
// statements are interrupted, and run again once no such work has run for a moment. A command then takes about
// the time it takes alone, and the background work still finishes with the same results.

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <type_traits>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::commands {

// Counts as work the user waits for for as long as it lives.
class Foreground {
 public:
  Foreground();
  ~Foreground();
  Foreground(const Foreground&) = delete;
  Foreground& operator=(const Foreground&) = delete;
};

// How many pieces of such work run now.
std::uint64_t foreground_running();

namespace detail {
// While it lives, foreground work interrupts the statements of `con`.
class Yielding {
 public:
  explicit Yielding(const engine::Connection& con);
  ~Yielding();
  Yielding(const Yielding&) = delete;
  Yielding& operator=(const Yielding&) = delete;

 private:
  std::uint64_t id_;
};
// How long no foreground work must have run before background work comes back: the window draws what a command
// answered before the scans take every core again, and commands that follow one another closely (a count, then its
// sample) do not each restart a background step only to interrupt it at once.
inline constexpr std::chrono::milliseconds settle_time{500};
// Blocks until no foreground work has run for `settle_time`; answers the count of foreground starts so far, to tell
// later whether one began meanwhile.
std::uint64_t wait_for_quiet();
std::uint64_t foreground_starts();
// Background steps running now, and waiting for quiet now.
std::size_t steps_running();
std::size_t steps_waiting();
}  // namespace detail

// Runs step() on `con` (background work) once no foreground work runs, and again each time foreground work that
// began meanwhile interrupted it. A step stopped otherwise (a set `stop` flag, a cancel) answers as it failed.
template <class Step>
  requires std::invocable<Step&>
auto give_way(const engine::Connection& con, const std::atomic<bool>& stop, Step&& step) -> std::invoke_result_t<Step&> {
  for (;;) {
    const std::uint64_t starts = detail::wait_for_quiet();
    // Stopped while it waited: the interrupt found nothing running.
    if (stop.load()) return std::invoke_result_t<Step&>(std::unexpected(cancelled_failure()));
    auto result = [&] {
      detail::Yielding yielding(con);
      return step();
    }();
    if (result || stop.load()) return result;
    if (result.error().kind != Failure::Kind::cancelled || detail::foreground_starts() == starts) return result;
  }
}

}  // namespace zarnu::commands
