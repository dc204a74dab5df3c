#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zarnu::vault {

inline constexpr std::size_t KEY_BYTES = 32;

// 32 bytes of key material, wiped whenever a holder goes away.
class Key {
 public:
  Key() = default;
  explicit Key(std::span<const std::uint8_t, KEY_BYTES> bytes);
  Key(const Key& other) = default;
  Key& operator=(const Key& other) = default;
  ~Key();

  std::span<const std::uint8_t, KEY_BYTES> bytes() const { return bytes_; }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  std::array<std::uint8_t, KEY_BYTES> bytes_{};
};

// A byte buffer that is overwritten with zeros before its memory is released.
class WipedBytes {
 public:
  WipedBytes() = default;
  explicit WipedBytes(std::size_t size) : bytes_(size) {}
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes();

  std::vector<std::uint8_t>& get() { return bytes_; }
  std::uint8_t* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Overwrites the bytes with zeros in a way the compiler keeps.
void wipe(std::span<std::uint8_t> bytes);

}  // namespace zarnu::vault
