#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarnu::index {

// Receives what a walk over a file's records has found so far.
class WalkSink {
 public:
  virtual ~WalkSink() = default;
  // Asked before each buffer or segment is taken; false stops the walk without a finish.
  virtual bool wanted() = 0;
  // New counts: takes (and empties) the checkpoints gathered since the last call.
  // False stops the walk without a finish.
  virtual bool publish(std::uint64_t rows, std::uint64_t bytes_read, std::vector<std::uint64_t>& checkpoints) = 0;
  // The walk reached the end of the file or stopped at a read error.
  virtual void finish(std::uint64_t rows, std::vector<std::uint64_t>& checkpoints,
                      std::optional<std::string> error) = 0;
};

inline constexpr std::uint64_t kCheckpointEvery = 1024;

// Counts the data records of an open file from `start` (just after the header record)
// to its end, noting the offset of every 1024th record, and reports to the sink in
// batches: every 1024 records up to 10,240, then every 65,536, and whenever 32 MiB
// have passed since the last report. The file is read in pieces of `buffer_size` bytes
// (a multiple of 64, at most the record limit).
void walk_records(int fd, std::uint64_t start, char delimiter, WalkSink& sink, std::size_t buffer_size);

// How a walk shares the file out: segments of `segment` bytes (a multiple of 64, at most the record limit)
// scanned on up to `threads` threads, each from every state the grammar could be in at its start, and joined
// in order once the state is known. One thread, or a file shorter than two segments, walks in one pass.
// Either way the sink sees the same counts, checkpoints and reports.
struct WalkSplit {
  std::size_t segment = 4 << 20;
  unsigned threads = 1;
};
// The split this machine walks with.
WalkSplit default_split();
void walk_records(int fd, std::uint64_t start, char delimiter, WalkSink& sink, std::size_t buffer_size,
                  const WalkSplit& split);

}  // namespace zarnu::index
