/*
 * Reads a file ahead of its consumer: run() fills the slots in ring order and next() hands them
 * out in the same order. Each slot's full flag is the whole hand-off, 0 while the helper may write
 * it and 1 while the caller may read it, so neither side touches a slot out of turn.
 */
#include "index/chunk_reader.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include <unistd.h>

namespace zarnu::index {

void ChunkReader::AlignedFree::operator()(char* p) const {
  ::operator delete[](p, std::align_val_t{64});
}

ChunkReader::ChunkReader(int fd, std::uint64_t offset, std::size_t chunk_size, std::size_t slots)
    : fd_(fd),
      offset_(offset),
      chunk_size_(chunk_size),
      memory_(new (std::align_val_t{64}) char[chunk_size * slots]),
      slots_(slots) {
  for (std::size_t i = 0; i < slots; ++i) slots_[i].data = memory_.get() + i * chunk_size;
  try {
    // Started only after every slot has its data pointer, because run() uses the slots at once.
    helper_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No helper: next() reads in the caller's thread.
  }
}

ChunkReader::~ChunkReader() {
  if (!helper_.joinable()) return;
  // Set before the flags are cleared, so a helper woken from its wait finds it and leaves; the
  // join must finish before the buffers are freed.
  stop_.store(true);
  for (Slot& slot : slots_) {
    slot.full.store(0);
    slot.full.notify_all();
  }
  helper_.join();
}

void ChunkReader::fill(Slot& slot, std::uint64_t offset) {
  slot.error = 0;
  slot.len = 0;
  // Fill the whole piece unless the file ends, so pieces stay whole 64-byte blocks.
  while (slot.len < chunk_size_) {
    ssize_t got = ::pread(fd_, slot.data + slot.len, chunk_size_ - slot.len, static_cast<off_t>(offset + slot.len));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      slot.error = errno;
      return;
    }
    if (got == 0) return;
    slot.len += static_cast<std::size_t>(got);
  }
}

void ChunkReader::run() {
  std::uint64_t offset = offset_;
  for (std::size_t i = 0;; i = (i + 1) % slots_.size()) {
    Slot& slot = slots_[i];
    slot.full.wait(1);
    if (stop_.load()) return;
    fill(slot, offset);
    offset += slot.len;
    // The final slot is published as well, since it carries the error or the empty piece to
    // next().
    const bool last = slot.error != 0 || slot.len == 0;
    slot.full.store(1);
    slot.full.notify_all();
    if (last) return;
  }
}

std::expected<std::string_view, std::string> ChunkReader::next() {
  if (ended_) return std::string_view();
  if (!helper_.joinable()) {
    Slot& slot = slots_[0];
    fill(slot, offset_);
    offset_ += slot.len;
    if (slot.error) return std::unexpected(std::string(std::strerror(slot.error)));
    return std::string_view(slot.data, slot.len);
  }
  // The previous piece is given back only now, which is what keeps its view valid between calls.
  if (holding_) {
    slots_[current_].full.store(0);
    slots_[current_].full.notify_all();
    current_ = (current_ + 1) % slots_.size();
  }
  Slot& slot = slots_[current_];
  slot.full.wait(0);
  holding_ = true;
  if (slot.error) {
    ended_ = true;
    return std::unexpected(std::string(std::strerror(slot.error)));
  }
  // The helper exits after an empty piece, so waiting for another slot could block for good.
  if (slot.len == 0) ended_ = true;
  return std::string_view(slot.data, slot.len);
}

}  // namespace zarnu::index
