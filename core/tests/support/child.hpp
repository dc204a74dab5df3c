#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

namespace zarnu::support {

// Starts body in a forked child without waiting for it; the child ends with 0 unless a check fails.
inline pid_t start_child(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::_Exit(0);
  }
  return pid;
}

// The wait status of a child started with start_child.
inline int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Runs body in a forked child, a fresh process for once-per-process state such as the data
// directory; returns the child's wait status.
inline int run_in_child(const std::function<void()>& body) {
  return wait_for(start_child(body));
}

// A one-shot signal between processes: wait() returns once every process holding the writing end
// has called open_now() or close_writer() (or ended). Each process that only waits closes its
// writing end first.
struct Gate {
  int fds[2] = {-1, -1};
  Gate() { EXPECT_EQ(::pipe(fds), 0); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    close_writer();
    if (fds[0] >= 0) ::close(fds[0]);
  }
  void open_now() { close_writer(); }
  void close_writer() {
    if (fds[1] >= 0) ::close(std::exchange(fds[1], -1));
  }
  void wait() const {
    char c;
    while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
    }
  }
};

inline bool exited_cleanly(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs body in a forked process (its own data directory slot and master key) as a test
// expectation; body returns an empty text on success, else what went wrong, which the test shows.
inline void in_child(const std::function<std::string()>& body) {
  EXPECT_EXIT(
      {
        const std::string why = body();
        if (!why.empty()) std::fputs(why.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(why.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace zarnu::support

// A check inside a child: prints what failed and ends the child with a failing status.
#define CHILD_CHECK(cond)                                                 \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::cerr << "failed: " #cond " at line " << __LINE__ << std::endl; \
      std::_Exit(1);                                                      \
    }                                                                     \
  } while (0)
