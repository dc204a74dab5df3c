#include "main/pool.hpp"

#include <utility>

namespace zarnu::main {

Pool::Pool(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}

Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void Pool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size()) {
    lock.unlock();
    wake_.notify_one();
    return;
  }
  if (threads_.size() < limit_) threads_.emplace_back([this] { work(); });
}

void Pool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) return;
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job answers its own failures; nothing may end the worker.
    }
    job = nullptr;
    lock.lock();
  }
}

}  // namespace zarnu::main
