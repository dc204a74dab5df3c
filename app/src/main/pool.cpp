#include "main/pool.hpp"

#include <system_error>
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
  for (auto& e : extras_) e.thread.join();
}

void Pool::submit_urgent(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  reap_extras();
  if (idle_ > jobs_.size()) {
    // Ahead of queued jobs, for an idle worker that is free for it.
    jobs_.push_front(std::move(job));
    lock.unlock();
    wake_.notify_one();
    return;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([job = std::move(job), done]() mutable {
      try {
        job();
      } catch (...) {
      }
      job = nullptr;
      done->store(true);
    });
    extras_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    // No thread to be had: the job is dropped, which answers its call as failed.
  }
}

void Pool::reap_extras() {
  std::erase_if(extras_, [](Extra& e) {
    if (!e.done->load()) return false;
    e.thread.join();
    return true;
  });
}

void Pool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size()) {
    lock.unlock();
    wake_.notify_one();
    return;
  }
  if (threads_.size() >= limit_) return;
  try {
    threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // The job waits for a busy worker; with none at all it would wait forever, so it is dropped, which
    // answers its call as failed. Nothing may leave here: the caller is the window's event loop.
    if (threads_.empty()) {
      auto lost = std::move(jobs_.back());
      jobs_.pop_back();
      lock.unlock();
    }
  }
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
