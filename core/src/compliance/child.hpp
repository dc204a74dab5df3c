#pragma once

// One program run as a child process with both of its output streams captured and a time limit. The child gets
// no standard input and runs in a process group of its own, so that at the limit it is killed with everything it
// started. Nothing here reads the search path: the program is named by its absolute path.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarnu::compliance {

struct ChildOutcome {
  bool exited = false;  // ended by exit(), not by a signal
  int status = 0;       // the exit status when it exited
  std::string out, err;
};

// Runs program with args (argv[1] onwards) until it ends; none when it could not be started or ran past the
// limit. Each stream keeps at most its first 4 MiB.
std::optional<ChildOutcome> run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      std::chrono::milliseconds limit);

}  // namespace zarnu::compliance
