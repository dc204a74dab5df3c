// Preloaded into a program to time its way from exec to `main`: takes the place of the C library's start
// routine, and at the moment `main` would run writes CLOCK_MONOTONIC (nanoseconds) to the descriptor named by
// ZARNU_MAIN_CLOCK_FD and ends the process. Everything before `main` (the loader, relocations, every static
// constructor) has run by then; nothing of `main` has.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

int report_main(int, char**, char**) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* fd = std::getenv("ZARNU_MAIN_CLOCK_FD");
  if (fd != nullptr) {
    char line[32];
    int n = std::snprintf(line, sizeof line, "%lld\n",
                          static_cast<long long>(now.tv_sec) * 1000000000LL + static_cast<long long>(now.tv_nsec));
    if (n > 0 && write(std::atoi(fd), line, static_cast<size_t>(n)) != n) _exit(2);
  }
  _exit(0);
}

}  // namespace

using Main = int (*)(int, char**, char**);
using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);

extern "C" int __libc_start_main(Main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
                                 void* stack_end) {
  auto real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  if (real == nullptr) _exit(3);
  return real(report_main, argc, argv, init, fini, rtld_fini, stack_end);
}
