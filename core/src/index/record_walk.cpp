#include "index/record_walk.hpp"

#include <fcntl.h>

#include "index/chunk_reader.hpp"
#include "index/csv_record_reader.hpp"
#include "index/record_scanner.hpp"

namespace zarnu::index {

namespace {

constexpr std::uint64_t kEarlyRows = 10240;
constexpr std::uint64_t kLateEvery = 65536;
constexpr std::uint64_t kPublishBytes = 33554432;

}  // namespace

void walk_records(int fd, std::uint64_t start, char delimiter, WalkSink& sink, std::size_t buffer_size) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  ChunkReader chunks(fd, start, buffer_size);
  std::vector<std::uint32_t> ends(RecordScanner::ends_capacity(buffer_size));
  RecordScanner scanner(delimiter);

  std::uint64_t offset = start;  // file offset of the piece being scanned
  std::uint64_t record = start;  // where the record being read begins
  std::uint64_t last_publication = 0;
  std::uint64_t n = 0;
  std::vector<std::uint64_t> pending{start};
  std::optional<std::string> error;

  for (;;) {
    if (!sink.wanted()) return;
    auto piece = chunks.next();
    if (!piece) {
      error = piece.error();
      break;
    }
    if (piece->empty()) {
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
    const std::size_t count = scanner.scan(piece->data(), piece->size(), ends.data());
    // Records inside one piece are shorter than the piece, so only the first can be
    // over the limit.
    if (count && offset + ends[0] - record > kRecordLimit) {
      error = std::string(kRecordTooLong);
      break;
    }
    const bool byte_rule_due = offset + piece->size() - last_publication >= kPublishBytes;
    std::size_t i = 0;
    while (i < count) {
      // Jump to the next record that completes a block of 1024, unless the 32 MiB rule
      // may fire in this piece; then go record by record.
      std::size_t step = byte_rule_due ? 1 : static_cast<std::size_t>(kCheckpointEvery - n % kCheckpointEvery);
      if (step > count - i) {
        n += count - i;
        record = offset + ends[count - 1] + 1;
        break;
      }
      i += step;
      n += step;
      const std::uint64_t p = i >= 2 ? offset + ends[i - 2] + 1 : record;
      record = offset + ends[i - 1] + 1;
      const bool on_schedule = n % kCheckpointEvery == 0 && (n <= kEarlyRows || n % kLateEvery == 0);
      if (on_schedule || p - last_publication >= kPublishBytes) {
        if (!sink.publish(n, p, pending)) return;
        pending.clear();
        last_publication = p;
      }
      if (n % kCheckpointEvery == 0) pending.push_back(record);
    }
    if (error) break;
    offset += piece->size();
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
