#include "files/follow_digest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "files/fd.hpp"
#include "files/hex.hpp"
#include "files/os_error.hpp"

namespace zarnu::files {

namespace {
constexpr const char* stopped = "The save was stopped before it finished.";
// How long the follower rests when it has caught up with the writer.
constexpr auto REST = std::chrono::milliseconds(2);
// The follower starts the disk writing what it has read every this many bytes, so that the sync before the
// commit finds little left to write.
constexpr std::uint64_t WRITE_BACK_EVERY = 8u << 20;
// How long the write-back follower rests between looks at the file's size.
constexpr auto WRITE_BACK_REST = std::chrono::milliseconds(20);
}  // namespace

struct DigestFollower::State {
  const std::atomic<bool>* cancel = nullptr;
  std::atomic<bool> writer_done{false};
  std::expected<WrittenFile, std::string> result = std::unexpected(std::string("The saved file was not checked."));
  std::thread thread;
};

namespace {

std::expected<WrittenFile, std::string> follow(const std::filesystem::path& path, const std::atomic<bool>& cancel,
                                               const std::atomic<bool>& writer_done) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(os_error());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected("SHA-256 is unavailable");
  std::uint64_t hashed = 0, written_back = 0;
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    if (cancel.load()) return std::unexpected(stopped);
    // Read once more after the writer is done, so nothing it wrote before saying so is missed.
    const bool last = writer_done.load(std::memory_order_acquire);
    ssize_t got = ::pread(fd.get(), block.data(), block.size(), static_cast<off_t>(hashed));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error());
    }
    if (got > 0) {
      EVP_DigestUpdate(sha.get(), block.data(), static_cast<std::size_t>(got));
      hashed += static_cast<std::uint64_t>(got);
      if (hashed - written_back >= WRITE_BACK_EVERY) {
        // Only a hint: the sync at commit is what makes the bytes durable.
        (void)::sync_file_range(fd.get(), static_cast<off_t>(written_back), static_cast<off_t>(hashed - written_back),
                                SYNC_FILE_RANGE_WRITE);
        written_back = hashed;
      }
      continue;
    }
    if (last) break;
    std::this_thread::sleep_for(REST);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error());
  if (hashed != static_cast<std::uint64_t>(st.st_size))
    return std::unexpected("The saved file changed while it was being checked.");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &length);
  return WrittenFile{to_hex(std::span<const std::uint8_t>(digest, length)), hashed};
}

}  // namespace

DigestFollower::DigestFollower(const std::filesystem::path& path, const std::atomic<bool>& cancel)
    : state_(std::make_shared<State>()) {
  state_->cancel = &cancel;
  State* s = state_.get();
  try {
    s->thread = std::thread([s, path] { s->result = follow(path, *s->cancel, s->writer_done); });
  } catch (const std::system_error&) {
    s->result = std::unexpected(std::string("Could not check the saved file."));
  }
}

DigestFollower::~DigestFollower() {
  if (state_->thread.joinable()) {
    state_->writer_done.store(true, std::memory_order_release);
    state_->thread.join();
  }
}

std::expected<WrittenFile, std::string> DigestFollower::finish() {
  if (state_->thread.joinable()) {
    state_->writer_done.store(true, std::memory_order_release);
    state_->thread.join();
  }
  return state_->result;
}

struct WritebackFollower::State {
  std::mutex mutex;
  std::condition_variable woken;
  bool writer_done = false;  // under mutex
  std::thread thread;
};

WritebackFollower::WritebackFollower(const std::filesystem::path& path) : state_(std::make_shared<State>()) {
  State* s = state_.get();
  const auto follow = [s, path] {
    Fd fd(-1);
    std::uint64_t written_back = 0;
    for (;;) {
      // The writer may make the file only once it starts.
      if (!fd.valid()) fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      struct stat st {};
      if (fd.valid() && ::fstat(fd.get(), &st) == 0 &&
          static_cast<std::uint64_t>(st.st_size) >= written_back + WRITE_BACK_EVERY) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        (void)::sync_file_range(fd.get(), static_cast<off_t>(written_back), static_cast<off_t>(size - written_back),
                                SYNC_FILE_RANGE_WRITE);
        written_back = size;
      }
      // Woken at once when the writer is done, so that a small output waits for no rest to end.
      std::unique_lock lock(s->mutex);
      if (s->woken.wait_for(lock, WRITE_BACK_REST, [s] { return s->writer_done; })) return;
    }
  };
  try {
    s->thread = std::thread(follow);
  } catch (const std::system_error&) {
    // Without the hint the sync at commit does all the writing.
  }
}

WritebackFollower::~WritebackFollower() {
  if (!state_->thread.joinable()) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->writer_done = true;
  }
  state_->woken.notify_one();
  state_->thread.join();
}

std::expected<void, std::string> empty_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(os_error());
  if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(os_error());
  return {};
}

}  // namespace zarnu::files
