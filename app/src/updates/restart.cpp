#include "updates/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "files/os_error.hpp"

extern char** environ;

namespace zarnu::updates {

namespace {

// Nothing of this run reaches the next one but the standard streams: a descriptor a library opened without
// the flag would otherwise keep a lease, a socket or a bus name alive in the new program.
void close_on_exec_all() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(dir);
}

}  // namespace

std::string ExecRestart::restart(const std::filesystem::path& program) {
  std::vector<char*> argv;
  std::string first = program.string();
  for (auto& a : arguments_) argv.push_back(a.data());
  if (argv.empty()) argv.push_back(first.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  close_on_exec_all();
  execve(program.c_str(), argv.data(), environ);
  return files::os_error();
}

}  // namespace zarnu::updates
