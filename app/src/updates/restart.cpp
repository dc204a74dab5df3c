#include "updates/restart.hpp"

#include <unistd.h>

#include <cstdio>

#include "files/os_error.hpp"

extern char** environ;

namespace zarnu::updates {

std::string ExecRestart::restart(const std::filesystem::path& program) {
  std::vector<char*> argv;
  std::string first = program.string();
  for (auto& a : arguments_) argv.push_back(a.data());
  if (argv.empty()) argv.push_back(first.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execve(program.c_str(), argv.data(), environ);
  return files::os_error();
}

}  // namespace zarnu::updates
