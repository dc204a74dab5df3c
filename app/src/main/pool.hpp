#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zarnu::main {

// Worker threads for command tasks. A job never waits for a busy worker: when none is idle a new one starts,
// up to `limit`, because bodies may block for as long as they need (a lock held by a long command, a dialog)
// and a cancellation must still find a worker.
class Pool {
 public:
  explicit Pool(std::size_t limit = 256);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void submit(std::function<void()> job);
  // Runs the job on an idle worker at once, else on a thread of its own past the limit: it never queues
  // behind busy workers.
  void submit_urgent(std::function<void()> job);

 private:
  void work();
  void reap_extras();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  struct Extra {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Extra> extras_;
  std::size_t idle_ = 0;
  std::size_t limit_;
  bool stopping_ = false;
};

}  // namespace zarnu::main
