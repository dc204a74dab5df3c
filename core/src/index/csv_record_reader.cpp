/*
 * Reads one record per next() call by feeding buffered bytes to csv_step. The values of a record
 * lie end to end in bytes_, with their ends in ends_, and both are reused for the next record, so
 * views from field() last only until then.
 */
#include "index/csv_record_reader.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "index/csv_step.hpp"
#include "text/propagate.hpp"

namespace zarnu::index {

CsvRecordReader::CsvRecordReader(int fd, std::uint64_t offset, std::size_t buffer_size, char delimiter)
    : fd_(fd), delimiter_(delimiter), buffer_(buffer_size), buffer_offset_(offset), record_begin_(offset) {}

// Needs i below size(). For the values "ab" and "c", bytes_ is "abc" and ends_ is 2, 3, so field 1
// is the one byte from 2.
std::string_view CsvRecordReader::field(std::size_t i) const {
  std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(bytes_).substr(begin, ends_[i] - begin);
}

std::expected<bool, std::string> CsvRecordReader::fill() {
  // Must come before len_ is zeroed: the new buffer starts where the old one ended.
  buffer_offset_ += len_;
  pos_ = len_ = 0;
  for (;;) {
    ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(buffer_offset_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string(std::strerror(errno)));
    len_ = static_cast<std::size_t>(got);
    return got > 0;
  }
}

std::expected<bool, std::string> CsvRecordReader::end_record(std::uint64_t end) {
  if (end - record_begin_ > kRecordLimit) return std::unexpected(std::string(kRecordTooLong));
  ends_.push_back(bytes_.size());
  return true;
}

std::expected<bool, std::string> CsvRecordReader::next() {
  bytes_.clear();
  ends_.clear();
  ScanState st = ScanState::RecordStart;
  // The step only marks a record's end; next() closes the record, since it returns there.
  struct {
    std::string& bytes;
    std::vector<std::size_t>& ends;
    bool ended = false;
    void keep(char c) { bytes += c; }
    void end_field() { ends.push_back(bytes.size()); }
    void end_record() { ended = true; }
  } on{bytes_, ends_};
  for (;;) {
    if (pos_ == len_) {
      // Checked at each refill too, so that a quote left open can't pull the rest of a huge file
      // into memory.
      if (st != ScanState::RecordStart && offset_of(pos_) - record_begin_ > kRecordLimit)
        return std::unexpected(std::string(kRecordTooLong));
      auto more = fill();
      ZARNU_PROPAGATE(more);
      if (!*more) {
        // A last record without a line end still counts; only an end between records means there
        // are no more.
        if (st == ScanState::RecordStart) return false;
        auto done = end_record(offset_of(pos_));
        record_begin_ = offset_of(pos_);
        return done;
      }
    }
    st = csv_step(st, buffer_[pos_++], delimiter_, on);
    if (on.ended) [[unlikely]] {
      auto done = end_record(offset_of(pos_ - 1));
      record_begin_ = offset_of(pos_);
      return done;
    }
  }
}

}  // namespace zarnu::index
