#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

namespace zarnu::support {

// Runs body in a forked child, a fresh process for once-per-process state such as the data
// directory; returns the child's wait status.
inline int run_in_child(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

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
