#pragma once

// A byte-level BPE tokenizer read from a `tokenizer.json` of the Qwen2 shape: a pre-tokenizer regex, NFC or no
// normalizer, GPT-2's byte mapping and ranked merges. Any other shape is refused with one sentence. Plain text
// is always encoded with added tokens of the special kind left as text: only the prompt builder places their
// ids. A tokenizer may be moved between threads and used by one at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::tokenizer {

// The largest `tokenizer.json` read; Qwen2's own is about 7 MB.
inline constexpr std::uint64_t MAX_FILE_BYTES = 32ull << 20;

class Tokenizer {
 public:
  // Reads the file (at most MAX_FILE_BYTES) or answers why it cannot be used.
  static std::expected<Tokenizer, std::string> load(const std::filesystem::path& file);
  static std::expected<Tokenizer, std::string> from_json(std::string_view text);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  std::vector<std::uint32_t> encode(std::string_view text) const;
  // Special added tokens and ids the vocabulary does not hold are skipped; bytes that do not make UTF-8
  // become U+FFFD.
  std::string decode(std::span<const std::uint32_t> ids) const;
  // The id of a token text, added tokens included.
  std::optional<std::uint32_t> id_of(std::string_view token) const;
  // The highest id in use, added tokens included.
  std::uint32_t max_id() const;

  // What a tokenizer holds; known only inside this module.
  struct Data;

 private:
  explicit Tokenizer(std::unique_ptr<Data> data);
  std::unique_ptr<Data> data_;
};

}  // namespace zarnu::tokenizer
