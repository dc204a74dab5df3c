#pragma once

// Starting the installed program again: the program replaces itself with the installed file, given the
// arguments this run was started with; the window first ends its event loop and gives up its instance.

#include <filesystem>
#include <string>
#include <vector>

namespace zarnu::updates {

class Restart {
 public:
  virtual ~Restart() = default;
  // Replaces this run with the program at `program`; returns only on failure, with the system's text.
  virtual std::string restart(const std::filesystem::path& program) = 0;
};

// Execs the program with the original arguments (argv[0] included) and the same environment, every descriptor
// but the standard streams closed on the way.
class ExecRestart final : public Restart {
 public:
  explicit ExecRestart(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
  std::string restart(const std::filesystem::path& program) override;

 private:
  std::vector<std::string> arguments_;
};

}  // namespace zarnu::updates
