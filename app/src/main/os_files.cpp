#include "main/os_files.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include "access/grants.hpp"
#include "commands/open_tabs.hpp"

namespace zarnu::main {

void open_from_os(const std::string& path, commands::AppState& state) {
  // The error's own text stays out of the terminal: it may name folders of the user's.
  if (!access::grant_read(path) || !commands::open_any(path, state)) std::fprintf(stderr, "%s\n", not_opened_line);
}

std::vector<std::string> command_line_files(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (!arguments[i].starts_with('-')) files.push_back(arguments[i]);
  return files;
}

void Handover::post(std::vector<std::string> paths) {
  if (paths.empty()) return;
  std::unique_lock lock(mutex_);
  for (auto& p : paths) queue_.push_back(std::move(p));
  if (!worker_) {
    try {
      // Lives as long as the process, as the object does.
      std::thread([this] { work(); }).detach();
      worker_ = true;
    } catch (const std::system_error&) {
      // Nothing can open them now; each is reported as any failed open is.
      for (std::size_t i = 0; i < queue_.size(); ++i) std::fprintf(stderr, "%s\n", not_opened_line);
      queue_.clear();
      return;
    }
  }
  wake_.notify_one();
}

void Handover::start() {
  std::lock_guard lock(mutex_);
  started_ = true;
  wake_.notify_one();
}

void Handover::work() {
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return started_ && !queue_.empty(); });
      path = std::move(queue_.front());
      queue_.pop_front();
    }
    open_(path);
  }
}

}  // namespace zarnu::main
