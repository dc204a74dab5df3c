#pragma once

// Files the user hands to the program from outside the window: named on the command line or handed over by
// a later launch while this one runs. Each is granted for reading and opened as a tab; a failure writes one
// line to standard error and the interface is not told.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commands/state.hpp"

namespace zarnu::main {

inline constexpr const char* not_opened_line = "could not open the selected file";
inline constexpr const char* not_local_line = "cannot open selected item: it is not a local file";

// Grants `path` for reading and opens it (a workbook's first sheet, anything else as it is).
void open_from_os(const std::string& path, commands::AppState& state);

// Every argument after the program's own that does not begin with "-" (an empty one included), in order.
std::vector<std::string> command_line_files(const std::vector<std::string>& arguments);

// Files handed over while the program runs, opened one after another on one worker thread in the order
// received, so the window never waits on an open. What arrives before `start` waits for it.
class Handover {
 public:
  using Open = std::function<void(const std::string& path)>;
  explicit Handover(Open open) : open_(std::move(open)) {}
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  void post(std::vector<std::string> paths);
  // Start-up has finished: what waits is opened.
  void start();

 private:
  void work();

  Open open_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool started_ = false;
  bool worker_ = false;
};

}  // namespace zarnu::main
