#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>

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

}  // namespace zarnu::support

// A check inside a child: prints what failed and ends the child with a failing status.
#define CHILD_CHECK(cond)                                                 \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::cerr << "failed: " #cond " at line " << __LINE__ << std::endl; \
      std::_Exit(1);                                                      \
    }                                                                     \
  } while (0)
