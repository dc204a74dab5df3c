/*
 * Encrypts a file into a header and numbered records, and decrypts such a stream record by record
 * into a sink. The header holds a magic and a random 4-byte prefix; a record is a flag byte, a
 * 4-byte length, the ciphertext and a tag. Prefix and number make the nonce, while number, flag,
 * length and label are authenticated, so a reordered record or a wrong label fails its tag. An
 * empty record with flag 0 closes the stream. The sink gets data before that record is seen, so
 * its content is complete only once open_file_to succeeds.
 */
#include "vault/stream.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "files/fd.hpp"
#include "files/os_error.hpp"
#include "text/propagate.hpp"
#include "vault/artifact.hpp"
#include "vault/formats.hpp"
#include "vault/gcm.hpp"
#include "vault/master.hpp"

namespace zarnu::vault {
namespace {

constexpr std::string_view END_OF_FILE = "Unexpected end of file in encrypted stream";
// The record number must not wrap: a number used twice under one key and prefix would repeat a GCM
// nonce.
constexpr std::uint64_t LAST_NUMBER = std::numeric_limits<std::uint64_t>::max();

using files::os_error;

using files::Fd;

// write may take fewer bytes than offered, so the loop goes on with the rest.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// One read call, retried only when interrupted.
std::expected<std::size_t, std::string> read_some(int fd, std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error());
  }
}

// End of file before the span is full is an error here, whereas seal_into takes a read of zero
// bytes as the normal end of its source.
std::expected<void, std::string> read_exact(int fd, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    auto n = read_some(fd, into);
    ZARNU_PROPAGATE(n);
    if (*n == 0) return std::unexpected(std::string(END_OF_FILE));
    into = into.subspan(*n);
  }
  return {};
}

// Stores the low width bytes, most significant first: 258 in 4 bytes becomes 00 00 01 02.
void put_be(std::uint8_t* out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// The nonce and associated data of record `number`.
struct RecordContext {
  std::array<std::uint8_t, NONCE_BYTES> nonce{};
  std::vector<std::uint8_t> aad;

  RecordContext(std::span<const std::uint8_t, 4> prefix, std::uint64_t number, std::uint8_t flag, std::uint32_t length,
                std::string_view label) {
    std::ranges::copy(prefix, nonce.begin());
    // The prefix fills nonce bytes 0 to 3 and the number bytes 4 to 11.
    put_be(nonce.data() + 4, number, 8);
    // After the label come 8 bytes of number, 1 of flag and 4 of length, 13 in all. That tail has
    // a fixed size, so the end of the label is unambiguous. Sealing and opening both build this
    // layout here; changing it makes existing streams unreadable.
    aad.resize(label.size() + 13);
    std::ranges::copy(label, aad.begin());
    put_be(aad.data() + label.size(), number, 8);
    aad[label.size() + 8] = flag;
    put_be(aad.data() + label.size() + 9, length, 4);
  }
};

std::expected<void, std::string> seal_into(int source, int destination, Gcm& gcm,
                                           std::span<const std::uint8_t, 4> prefix, std::string_view label) {
  std::array<std::uint8_t, STREAM_HEADER> header{};
  // The prefix starts at byte 8 and the reader compares the first 8 bytes, so the magic must be
  // exactly that long.
  std::ranges::copy(STREAM_MAGIC, header.begin());
  std::ranges::copy(prefix, header.begin() + 8);
  if (auto ok = write_all(destination, header); !ok) return ok;

  WipedBytes buffer(STREAM_RECORD_MAX);
  std::uint64_t number = 0;
  for (;;) {
    // Each read becomes one record, so a short read just makes a shorter record. An empty source
    // yields only the closing record, with number 0.
    auto n = read_some(source, std::span(buffer.data(), buffer.size()));
    ZARNU_PROPAGATE(n);
    if (*n == 0) break;
    if (auto ok = write_stream_record(destination, gcm, prefix, number, 1, std::span(buffer.data(), *n), label); !ok)
      return ok;
    // The closing record needs a number of its own, so the last one cannot go to data.
    if (number == LAST_NUMBER) return std::unexpected("Encrypted stream is too large");
    ++number;
  }
  if (auto ok = write_stream_record(destination, gcm, prefix, number, 0, {}, label); !ok) return ok;
  // Success is reported only after the written records have been flushed.
  if (::fsync(destination) != 0) return std::unexpected(os_error());
  return {};
}

}  // namespace

std::expected<void, std::string> FileSink::write(std::span<const std::uint8_t> bytes) {
  return write_all(fd_, bytes);
}

std::expected<void, std::string> write_stream_record(int fd, Gcm& cipher, std::span<const std::uint8_t, 4> prefix,
                                                     std::uint64_t number, std::uint8_t flag,
                                                     std::span<const std::uint8_t> plaintext, std::string_view label) {
  // The length field has 4 bytes. The reader is stricter: it refuses a record above
  // STREAM_RECORD_MAX, or an empty one with flag 1, so callers must keep to that as well.
  if (plaintext.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected("Invalid encrypted stream record");
  const auto length = static_cast<std::uint32_t>(plaintext.size());
  const RecordContext context(prefix, number, flag, length, label);
  WipedBytes copy(plaintext.size());
  std::ranges::copy(plaintext, copy.data());
  // Flag at 0, length at 1 to 4, ciphertext from 5, then the tag; open_file_to reads them in this
  // order.
  WipedBytes record(5 + plaintext.size() + TAG_BYTES);
  record.data()[0] = flag;
  put_be(record.data() + 1, length, 4);
  if (!cipher.seal(context.nonce, context.aad, std::span(copy.data(), copy.size()), record.data() + 5,
                   record.data() + 5 + plaintext.size()))
    return std::unexpected("Cannot encrypt private work");
  return write_all(fd, std::span(record.data(), record.size()));
}

std::expected<void, std::string> seal_file(const std::filesystem::path& source,
                                           const std::filesystem::path& destination, std::string_view label) {
  auto key = purpose_key(label);
  ZARNU_PROPAGATE(key);
  auto gcm = Gcm::make(*key, Gcm::Direction::seal, "Cannot initialize encryption");
  ZARNU_PROPAGATE(gcm);
  std::array<std::uint8_t, 4> prefix{};
  // Numbers start at 0 in each file, so the prefix is what makes nonces differ between files
  // sealed under the same label's key.
  if (RAND_bytes(prefix.data(), static_cast<int>(prefix.size())) != 1)
    return std::unexpected("Secure randomness is unavailable");

  const Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(os_error());
  // O_EXCL makes the call fail if the destination exists, so an existing file is not overwritten.
  const Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.get() < 0) return std::unexpected(os_error());
  // A partly written destination stays for the caller to deal with.
  return seal_into(in.get(), out.get(), *gcm, prefix, label);
}

std::expected<void, Failure> open_file_to(const std::filesystem::path& source, Sink& sink, std::string_view label) {
  auto fail = [](std::string text) { return std::unexpected(other_failure(std::move(text))); };
  auto key = purpose_key(label);
  if (!key) return fail(key.error());
  auto gcm = Gcm::make(*key, Gcm::Direction::open, "Cannot initialize decryption");
  if (!gcm) return fail(gcm.error());
  const Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    const bool missing = errno == ENOENT;
    return std::unexpected(Failure{missing ? Failure::Kind::not_found : Failure::Kind::other, os_error()});
  }

  std::array<std::uint8_t, STREAM_HEADER> header{};
  if (auto ok = read_exact(in.get(), header); !ok) return fail(ok.error());
  if (!std::ranges::equal(std::span(header).first(8), as_bytes(STREAM_MAGIC)))
    return fail("Not an encrypted Zarnu stream");
  const std::span<const std::uint8_t, 4> prefix(header.data() + 8, 4);

  WipedBytes sealed(STREAM_RECORD_MAX + TAG_BYTES);
  WipedBytes plain(STREAM_RECORD_MAX);
  for (std::uint64_t number = 0;;) {
    std::array<std::uint8_t, 5> head{};
    if (auto ok = read_exact(in.get(), head); !ok) return fail(ok.error());
    const std::uint8_t flag = head[0];
    // Each byte is widened before its shift, since a plain uint8_t would become a signed int. The
    // bytes 00 01 00 00 give 65536.
    const std::uint32_t length = (std::uint32_t{head[1]} << 24) | (std::uint32_t{head[2]} << 16) |
                                 (std::uint32_t{head[3]} << 8) | std::uint32_t{head[4]};
    // The length is not authenticated yet, so it is bounded before it decides how much is read
    // into the fixed buffers.
    if (length > STREAM_RECORD_MAX || flag > 1 || (flag == 0 && length != 0) || (flag == 1 && length == 0))
      return fail("Invalid encrypted stream record");
    if (auto ok = read_exact(in.get(), std::span(sealed.data(), length + TAG_BYTES)); !ok) return fail(ok.error());
    const RecordContext context(prefix, number, flag, length, label);
    const std::span<const std::uint8_t, TAG_BYTES> tag(sealed.data() + length, TAG_BYTES);
    // The tag is checked before the sink sees the record, so a record that fails passes on
    // nothing.
    if (!gcm->open(context.nonce, context.aad, std::span(sealed.data(), length), tag, plain.data()))
      return std::unexpected(unreadable_failure());
    // Only a closing record whose tag verified ends the loop; a stream cut short runs into the
    // end-of-file error instead.
    if (flag == 0) break;
    if (auto ok = sink.write(std::span(plain.data(), length)); !ok) return fail(ok.error());
    if (number == LAST_NUMBER) return fail("Encrypted stream is too large");
    ++number;
  }
  // Bytes after the closing record are covered by no tag, so even one makes the stream fail.
  std::array<std::uint8_t, 1> extra{};
  auto more = read_some(in.get(), extra);
  if (!more) return fail(more.error());
  if (*more != 0) return fail("Unexpected data after encrypted stream end");
  return {};
}

}  // namespace zarnu::vault
