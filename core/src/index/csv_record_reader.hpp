#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::index {

// Longest record the index reads, counted from the end of the record before it.
inline constexpr std::uint64_t kRecordLimit = 16777216;
inline constexpr std::string_view kRecordTooLong = "A CSV record exceeds the 16 MB safety limit.";

// Reads CSV records with their fields from an open file, starting at a byte offset:
// double quotes around a field, a doubled quote inside for one quote, no escape byte;
// records end at CR, LF or CRLF and blank lines are skipped; fields are kept as they
// stand and records may differ in width. Record boundaries match RecordScanner's: both take
// their transitions from csv_step.
class CsvRecordReader {
 public:
  CsvRecordReader(int fd, std::uint64_t offset, std::size_t buffer_size, char delimiter);

  // Reads the next record: true when there is one, false at the end of the file.
  std::expected<bool, std::string> next();

  std::size_t size() const { return ends_.size(); }
  std::string_view field(std::size_t i) const;
  // The file offset just after the last record read.
  std::uint64_t position() const { return record_begin_; }

 private:
  std::expected<bool, std::string> fill();
  std::expected<bool, std::string> end_record(std::uint64_t end);
  std::uint64_t offset_of(std::size_t i) const { return buffer_offset_ + i; }

  int fd_;
  char delimiter_;
  std::vector<char> buffer_;
  std::uint64_t buffer_offset_;  // file offset of buffer_[0]
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::uint64_t record_begin_;
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

}  // namespace zarnu::index
