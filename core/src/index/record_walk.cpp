#include "index/record_walk.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "index/csv_record_reader.hpp"
#include "index/record_scanner.hpp"

namespace zarnu::index {

namespace {

constexpr std::uint64_t kEarlyRows = 10240;
constexpr std::uint64_t kLateEvery = 65536;
constexpr std::uint64_t kPublishBytes = 33554432;

struct AlignedFree {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{64}); }
};

}  // namespace

void walk_records(int fd, std::uint64_t start, char delimiter, WalkSink& sink, std::size_t buffer_size) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<char[], AlignedFree> buffer(new (std::align_val_t{64}) char[buffer_size]);
  std::vector<std::uint32_t> ends(buffer_size / 2 + 1);
  RecordScanner scanner(delimiter);

  std::uint64_t offset = start;  // file offset of the next byte to read
  std::uint64_t record = start;  // where the record being read begins
  std::uint64_t last_publication = 0;
  std::uint64_t n = 0;
  std::vector<std::uint64_t> pending{start};
  std::optional<std::string> error;

  for (;;) {
    if (!sink.wanted()) return;
    ssize_t got = ::pread(fd, buffer.get(), buffer_size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      break;
    }
    if (got == 0) {
      if (scanner.record_open()) {
        if (offset - record > kRecordLimit) {
          error = std::string(kRecordTooLong);
        } else {
          ++n;
          if (n % kCheckpointEvery == 0) pending.push_back(offset);
        }
      }
      break;
    }
    std::size_t count = scanner.scan(buffer.get(), static_cast<std::size_t>(got), ends.data());
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t end = offset + ends[i];
      if (end - record > kRecordLimit) {
        error = std::string(kRecordTooLong);
        break;
      }
      ++n;
      const std::uint64_t p = record;
      record = end + 1;
      const bool on_schedule = n % kCheckpointEvery == 0 && (n <= kEarlyRows || n % kLateEvery == 0);
      if (on_schedule || p - last_publication >= kPublishBytes) {
        if (!sink.publish(n, p, pending)) return;
        pending.clear();
        last_publication = p;
      }
      if (n % kCheckpointEvery == 0) pending.push_back(record);
    }
    if (error) break;
    offset += static_cast<std::uint64_t>(got);
    if (scanner.record_open() && offset - record > kRecordLimit) {
      error = std::string(kRecordTooLong);
      break;
    }
  }
  // The last entry was taken for a record that never came.
  if (n % kCheckpointEvery == 0 && !pending.empty()) pending.pop_back();
  sink.finish(n, pending, std::move(error));
}

}  // namespace zarnu::index
