#pragma once

// The registry of running cancellable operations. Every registration (a `CancelScope`) gets a token of its own:
// finishing removes only that registration, several may share a name, and cancelling a name reaches all of them.
// Copies of `Cancels` share one registry, so background threads finish their own work while a command holds the
// tabs mutex.
//
// The engine drops an interrupt that arrives between two queries, so work of several statements checks its flag
// before each one (`CancelScope::check`).

#include <atomic>
#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/foreground.hpp"
#include "replies/records.hpp"
#include "replies/wording.hpp"
#include "engine/connection.hpp"
#include "engine/memory.hpp"

namespace zarnu::commands {

using Flag = std::shared_ptr<std::atomic<bool>>;

// What a registration that reports progress shares with the status poll: its tab, and the part of the whole work
// (in percent) the statement running now spans. The statement's own progress is read from its connection.
struct Progress {
  std::optional<std::uint64_t> tab;  // the tab's number; none for work of no tab
  std::atomic<std::uint32_t> from{0}, to{0};
};

// One running operation.
struct Slot {
  // A further connection to the same database, used to give memory back after a cancel; null when it could not
  // be opened.
  std::shared_ptr<engine::Connection> connection;
  std::shared_ptr<engine::InterruptHandle> interrupt;  // of the connection the work runs its queries on
  Flag flag;                                           // set by a cancel, read by the work
  std::shared_ptr<Progress> progress;                  // null for work that reports none
  // Running work is work the user waits for: the scans that follow a load give way to it.
  std::shared_ptr<Foreground> foreground;
};

class CancelScope;

class Cancels {
 public:
  Cancels();

  // The names of running operations, each once, in ascending byte order.
  std::vector<std::string> running() const;

  // What a cancel reached: whether anything matched, and the matched slots' further connections.
  struct Stopped {
    bool matched = false;
    std::vector<std::shared_ptr<engine::Connection>> connections;
  };
  // One record per running registration that reports progress, by name then tab: "done" of "total" 100.
  std::vector<replies::ProgressOut> progress() const;

  // Sets the flag of every operation of that name ("", "all" or "any" for every operation) and interrupts its
  // query. Entries stay until their work finishes them.
  Stopped cancel(std::string_view what);

 private:
  // Work registers through a `CancelScope` alone, so that no path forgets to finish its entry.
  friend class CancelScope;
  struct Armed {
    Flag flag;
    std::uint64_t token = 0;
  };
  // Registers an operation whose queries run on `con`, or (null) work that runs no query of a tab's connection.
  Armed arm(std::string_view name, const engine::Connection* con, std::shared_ptr<Progress> progress = nullptr);
  // Removes that registration alone, closing its further connection.
  void finish(std::uint64_t token);
  // Points that registration's interrupt at the queries of `con` (none: no query runs now).
  void follow(std::uint64_t token, const engine::Connection* con);

  struct Entry {
    std::string name;
    Slot slot;
  };
  struct Registry {
    mutable std::mutex mutex;
    std::map<std::uint64_t, Entry> entries;  // by token
    std::uint64_t next_token = 0;
  };
  std::shared_ptr<Registry> registry_;
};

// The one way work is made cancellable: a registration held for the length of a piece of work, armed when made,
// finished when it goes (on every path, exceptions included) or by `finish`. Move-only, so it can be handed to the
// thread that does the work.
class CancelScope {
 public:
  // Work whose queries run on `con`: a cancel interrupts them.
  CancelScope(Cancels cancels, std::string_view name, const engine::Connection& con);
  // Work whose queries run on `con` and that reports its progress as the work of that tab (none: of no tab). The
  // connection must track progress (`engine::track_progress`); the work sets the span of each statement.
  struct Reports {
    std::optional<std::uint64_t> tab;
  };
  CancelScope(Cancels cancels, std::string_view name, const engine::Connection& con, Reports reports);
  // Work that runs no query of a tab's connection (a workbook being staged): the flag alone.
  CancelScope(Cancels cancels, std::string_view name);
  // Work that moves from one connection of its own to the next (a batch run, file by file), reporting progress as
  // the work of no tab: `follow` says where its queries run now.
  CancelScope(Cancels cancels, std::string_view name, Reports reports);
  ~CancelScope();
  CancelScope(CancelScope&& other) noexcept;
  CancelScope& operator=(CancelScope&&) = delete;
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  const Flag& flag() const { return flag_; }
  bool cancelled() const { return flag_->load(); }
  // Fails as cancelled once the operation was cancelled: call it before each statement.
  std::expected<void, Failure> check() const;
  // The statement about to run spans from .. to percent of the whole work; program code sets its share with
  // from == to. Nothing for a scope that reports no progress.
  void share(std::uint32_t from, std::uint32_t to);
  // Finishes now rather than when the scope goes.
  void finish();
  // A cancel from now on interrupts the queries of `con` (none: no query runs). A cancel that came before finds
  // the flag already set, so the work's next check stops it.
  void follow(const engine::Connection* con);

  // Finishes, then answers the work's result as the user reads it: a failure of stopped work (by the flag or the
  // engine's interrupt) as cancelled, once the connection's memory was given back; any other worded.
  template <class T, class E>
  std::expected<T, Failure> settle(std::expected<T, E>&& result, engine::Connection& con);

 private:
  Cancels cancels_;
  Flag flag_;
  std::shared_ptr<Progress> progress_;
  std::uint64_t token_ = 0;
  bool armed_ = false;
};

// The cancelled failure when the flag is set or the failure is an interrupt; else the failure unchanged.
Failure or_cancelled(const std::atomic<bool>& flag, Failure failure);

template <class T, class E>
std::expected<T, Failure> CancelScope::settle(std::expected<T, E>&& result, engine::Connection& con) {
  finish();
  if (result) {
    if constexpr (std::is_void_v<T>)
      return {};
    else
      return std::move(*result);
  }
  Failure failure;
  if constexpr (std::is_constructible_v<Failure, E>)
    failure = or_cancelled(*flag_, Failure(std::move(result.error())));
  else
    failure = cancelled() ? cancelled_failure() : Failure(replies::err(result.error()));
  if (failure.kind == Failure::Kind::cancelled) {
    engine::shrink_memory(con);
    return std::unexpected(std::move(failure));
  }
  return std::unexpected(replies::worded(failure));
}

}  // namespace zarnu::commands
