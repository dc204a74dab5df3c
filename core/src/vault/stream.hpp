#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vault/key.hpp"

#include "files/failure.hpp"

namespace zarnu::vault {

class Gcm;

// Where an opened stream's plaintext goes, record by record.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) = 0;
};

// Writes to an open file descriptor, which stays the caller's.
class FileSink final : public Sink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

// Discards everything: running a stream through it checks the whole stream.
class DiscardSink final : public Sink {
 public:
  std::expected<void, std::string> write(std::span<const std::uint8_t>) override { return {}; }
};

// Writes a sealed stream of the source into a new destination file.
std::expected<void, std::string> seal_file(const std::filesystem::path& source,
                                           const std::filesystem::path& destination, std::string_view label);

// Reads a sealed stream and hands its plaintext to the sink as each record verifies.
std::expected<void, Failure> open_file_to(const std::filesystem::path& source, Sink& sink, std::string_view label);

// Writes one record of a stream to the open destination.
std::expected<void, std::string> write_stream_record(int fd, Gcm& cipher, std::span<const std::uint8_t, 4> prefix,
                                                     std::uint64_t number, std::uint8_t flag,
                                                     std::span<const std::uint8_t> plaintext, std::string_view label);

}  // namespace zarnu::vault
