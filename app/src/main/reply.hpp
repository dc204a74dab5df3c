#pragma once

#include <atomic>
#include <string>

namespace zarnu::main {

// The channel on which exactly one answer to an interface call goes back: a JSON value as text, or one failure
// text. Safe to answer from any thread; a second answer is dropped.
class Reply {
 public:
  virtual ~Reply() = default;

  void succeed(std::string json) { answer(true, std::move(json)); }
  void fail(std::string text) { answer(false, std::move(text)); }
  bool answered() const { return done_.load(); }

 protected:
  virtual void deliver(bool ok, std::string text) = 0;

 private:
  void answer(bool ok, std::string text) {
    if (!done_.exchange(true)) deliver(ok, std::move(text));
  }
  std::atomic<bool> done_{false};
};

}  // namespace zarnu::main
