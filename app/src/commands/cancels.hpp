#pragma once

// The registry of running cancellable operations. Every registration gets a token of its own: finishing removes
// only that registration, several may share a name, and cancelling a name reaches all of them. Copies of
// `Cancels` share one registry, so background threads finish their own work while a command holds the tabs mutex.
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

#include "replies/wording.hpp"
#include "engine/connection.hpp"
#include "engine/memory.hpp"

namespace zarnu::commands {

using Flag = std::shared_ptr<std::atomic<bool>>;

// One running operation.
struct Slot {
  // A further connection to the same database, used to give memory back after a cancel; null when it could not
  // be opened.
  std::shared_ptr<engine::Connection> connection;
  std::shared_ptr<engine::InterruptHandle> interrupt;  // of the connection the work runs its queries on
  Flag flag;                                           // set by a cancel, read by the work
};

class Cancels {
 public:
  Cancels();

  // What `arm` hands back: the operation's cancel flag and the token that finishes it.
  struct Armed {
    Flag flag;
    std::uint64_t token = 0;
  };
  // Registers an operation whose queries run on `con`.
  Armed arm(std::string_view name, const engine::Connection& con);
  // Registers work that runs no query of a tab's connection (a workbook being staged): the flag alone.
  Armed arm(std::string_view name);
  // Removes that registration alone, closing its further connection.
  void finish(std::uint64_t token);
  // The names of running operations, each once, in ascending byte order.
  std::vector<std::string> running() const;

  // What a cancel reached: whether anything matched, and the matched slots' further connections.
  struct Stopped {
    bool matched = false;
    std::vector<std::shared_ptr<engine::Connection>> connections;
  };
  // Sets the flag of every operation of that name ("", "all" or "any" for every operation) and interrupts its
  // query. Entries stay until their work finishes them.
  Stopped cancel(std::string_view what);

  // Arms the name on `con`, runs `work(scope)`, finishes; a failure comes back as the user's sentence, or
  // "cancelled" when the work was stopped, after the connection's memory was given back.
  template <class Work>
  auto run(std::string_view name, engine::Connection& con, Work&& work);

 private:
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

// One registration held for the length of a piece of work: armed when made, finished when it goes (on every
// path, exceptions included). Move-only, so it can be handed to the thread that does the work.
class CancelScope {
 public:
  CancelScope(Cancels cancels, std::string_view name, const engine::Connection& con);
  ~CancelScope();
  CancelScope(CancelScope&& other) noexcept;
  CancelScope& operator=(CancelScope&&) = delete;
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  const Flag& flag() const { return flag_; }
  bool cancelled() const { return flag_->load(); }
  // Fails with "cancelled" once the operation was cancelled: call it before each statement.
  std::expected<void, std::string> check() const;
  // Finishes now rather than when the scope goes.
  void finish();

 private:
  Cancels cancels_;
  Flag flag_;
  std::uint64_t token_ = 0;
  bool armed_ = false;
};

// "cancelled" when the flag is set or the engine reported an interrupted query (by its error type); else the
// failure's text unchanged. A bare text carries no kind: only the flag counts for it.
std::string or_cancelled(const std::atomic<bool>& flag, const Failure& failure);
std::string or_cancelled(const std::atomic<bool>& flag, std::string text);
// The text unchanged; when it is exactly "cancelled", the connection's memory is given back first.
std::string also_shrink(std::string text, engine::Connection& con);

namespace detail {
template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <class E>
std::string failure_text(const std::atomic<bool>& flag, const E& error) {
  if constexpr (std::is_same_v<E, Failure>) {
    std::string text = or_cancelled(flag, error);
    return text == CANCELLED_TEXT ? text : replies::err(text);
  } else if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    std::string text = or_cancelled(flag, std::string(error));
    return text == CANCELLED_TEXT ? text : replies::err(text);
  } else {
    return flag.load() ? std::string(CANCELLED_TEXT) : replies::err(error);
  }
}
}  // namespace detail

template <class Work>
auto Cancels::run(std::string_view name, engine::Connection& con, Work&& work) {
  using Result = std::invoke_result_t<Work, const CancelScope&>;
  static_assert(detail::is_expected<Result>::value, "the work answers a std::expected");
  using Value = typename Result::value_type;
  Flag flag;
  std::optional<Result> result;
  {
    CancelScope scope(*this, name, con);
    flag = scope.flag();
    result.emplace(std::forward<Work>(work)(std::as_const(scope)));
  }
  if (*result) {
    if constexpr (std::is_void_v<Value>)
      return std::expected<Value, std::string>();
    else
      return std::expected<Value, std::string>(std::move(**result));
  }
  std::string text = detail::failure_text(*flag, result->error());
  if (text == CANCELLED_TEXT) engine::shrink_memory(con);
  return std::expected<Value, std::string>(std::unexpect, std::move(text));
}

}  // namespace zarnu::commands
