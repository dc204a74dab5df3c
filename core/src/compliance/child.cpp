#include "compliance/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

extern char** environ;

namespace zarnu::compliance {
namespace {

constexpr std::size_t KEEP = 4u << 20;

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int fd) : fd(fd) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd = std::exchange(other.fd, -1);
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(std::exchange(fd, -1));
  }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

// Reads what is there; false once the stream has ended.
bool drain(int fd, std::string& into) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (into.size() < KEEP) into.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), KEEP - into.size()));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Spawn's attributes and actions, released on every path.
struct Spawn {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  Spawn() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~Spawn() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;
};

}  // namespace

std::optional<ChildOutcome> run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Fd out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) return std::nullopt;

  Spawn spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, out_write.fd, 1);
  posix_spawn_file_actions_adddup2(&spawn.actions, err_write.fd, 2);
  // Its own group, default signal handling and nothing blocked, whatever this process set for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setpgroup(&spawn.attr, 0);
  posix_spawnattr_setsigmask(&spawn.attr, &none);
  posix_spawnattr_setsigdefault(&spawn.attr, &all);
  posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (::posix_spawn(&pid, words[0].c_str(), &spawn.actions, &spawn.attr, argv.data(), environ) != 0)
    return std::nullopt;
  out_write.reset();
  err_write.reset();
  ::fcntl(out_read.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(err_read.fd, F_SETFL, O_NONBLOCK);
  // Its end is seen as the descriptor turning readable; without one the wait below looks again every 20 ms.
  Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  ChildOutcome outcome;
  bool out_open = true, err_open = true;
  int status = 0;
  bool reaped = false, lost = false;
  for (;;) {
    if (!reaped) {
      const pid_t got = ::waitpid(pid, &status, WNOHANG);
      // Lost when another part of the process reaps children (SIGCHLD ignored): how it ended is not known.
      if (got < 0 && errno != EINTR) lost = true;
      if (got == pid || lost) reaped = true;
    }
    // A child that ended leaves its streams open only through what it started; they are read no further.
    if (reaped && (!out_open && !err_open)) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out_read.fd, POLLIN, 0};
    if (err_open) fds[n++] = {err_read.fd, POLLIN, 0};
    if (!reaped && ended.fd >= 0) fds[n++] = {ended.fd, POLLIN, 0};
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (!reaped && ended.fd < 0) wait = std::min<long long>(wait, 20);
    if (reaped) wait = std::min<long long>(wait, 0);
    if (::poll(fds, n, static_cast<int>(wait)) < 0 && errno != EINTR) break;
    if (out_open) out_open = drain(out_read.fd, outcome.out);
    if (err_open) err_open = drain(err_read.fd, outcome.err);
    if (reaped) break;
  }
  if (!reaped) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  if (lost) return std::nullopt;
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : 0;
  return outcome;
}

}  // namespace zarnu::compliance
