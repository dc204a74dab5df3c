#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zarnu::index {

// Reads a file sequentially from an offset into a small ring of buffers, on a helper
// thread when one can be started, so that copying the next piece out of the page cache
// overlaps the caller's work on the current one.
class ChunkReader {
 public:
  ChunkReader(int fd, std::uint64_t offset, std::size_t chunk_size, std::size_t slots = 4);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // The next piece of the file (empty at its end) or the read error. The piece stays
  // valid until the next call.
  std::expected<std::string_view, std::string> next();

 private:
  struct Slot {
    std::atomic<int> full{0};
    std::size_t len = 0;
    int error = 0;
    char* data = nullptr;
  };
  struct AlignedFree {
    void operator()(char* p) const;
  };

  void fill(Slot& slot, std::uint64_t offset);
  void run();

  int fd_;
  std::uint64_t offset_;
  std::size_t chunk_size_;
  std::unique_ptr<char[], AlignedFree> memory_;
  std::vector<Slot> slots_;
  std::size_t current_ = 0;
  bool holding_ = false;  // the caller still reads slots_[current_]
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  std::thread helper_;
};

}  // namespace zarnu::index
