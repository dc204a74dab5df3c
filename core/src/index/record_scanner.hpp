#pragma once

#include <cstddef>
#include <cstdint>

#include "index/csv_step.hpp"

namespace zarnu::index {

// The way a scanner classifies bytes. Every kind finds the same record ends; Scalar is
// csv_step byte by byte, the others look at 64 bytes at a time.
enum class Kernel : std::uint8_t { Scalar, Sse2, Avx2, Avx512 };

bool kernel_supported(Kernel kernel);
// The fastest kind this processor runs.
Kernel best_kernel();

// Finds the ends of CSV records in a byte stream fed in pieces of any size. A record
// ends at an unquoted CR or LF that follows at least one byte of the record.
class RecordScanner {
 public:
  explicit RecordScanner(char delimiter, Kernel kernel = best_kernel());

  // Writes the offset (from `bytes`) of every record-ending line end into `ends`, which
  // must hold ends_capacity(len) entries, and returns how many it wrote.
  std::size_t scan(const char* bytes, std::size_t len, std::uint32_t* ends);

  static std::size_t ends_capacity(std::size_t len) { return len / 2 + 5; }

  ScanState state() const;
  // A record has begun and has not ended yet.
  bool record_open() const { return state() != ScanState::RecordStart; }
  // Goes on as if the bytes before had left the grammar in `state`.
  void set_state(ScanState state);

 private:
  std::size_t scan_scalar(const char* bytes, std::size_t len, std::uint32_t first, std::uint32_t* ends);

  char delimiter_;
  Kernel kernel_;
  // The state as the block kernels keep it: the quote parity and the class of the last byte.
  std::uint64_t inside_ = 0;       // all ones inside a quoted field
  std::uint64_t after_end_ = 1;    // last byte was an unquoted line end (or nothing read yet)
  std::uint64_t after_delim_ = 0;  // last byte was an unquoted delimiter
  std::uint64_t after_close_ = 0;  // last byte was a quote that left a quoted field

  template <class Classify>
  friend std::size_t scan_blocks(RecordScanner& scanner, const char* bytes, std::size_t blocks, std::uint32_t* ends);
};

}  // namespace zarnu::index
