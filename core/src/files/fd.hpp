#pragma once

#include <unistd.h>

#include <utility>

namespace zarnu::files {

// Owns a file descriptor and closes it when it goes; -1 holds nothing. close() closes it early
// for a caller that must know whether the close succeeded (a write's last error can surface there).
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; the result of ::close (0 on success, errno set otherwise).
  int close() { return ::close(std::exchange(fd_, -1)); }
  // Hands the descriptor to a new owner.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

}  // namespace zarnu::files
