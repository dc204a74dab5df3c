#pragma once

// Writes small Qwen2 models with random weights for tests and benchmarks: a GGUF file through ggml's own
// writer and the matching `tokenizer.json`. The default is tiny (2 layers, width 256, Q4_K weights, a 291-token
// byte-level vocabulary with a few merges and the three ChatML tokens); the options make the faulty and the
// crafted variants, and the 0.5B shape.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zarnu::tiny {

struct Options {
  std::string model_name = "zarnu-slm-v10-q4_k_m.gguf";
  std::string architecture = "qwen2";
  bool end_token = true;          // "<|im_end|>" among the tokenizer's added tokens
  std::uint32_t extra_ids = 0;    // tokenizer ids past the model's vocabulary
  bool merges_as_pairs = false;   // merges written as ["a", "b"] instead of "a b"
  bool half_b = false;            // the 0.5B shape: 24 layers, width 896, a 151,936-token vocabulary
  // A head that always picks this token: zero output weights and a one-hot bias.
  std::optional<std::uint32_t> one_hot;
};

// The default options as `change` leaves them.
template <class Change>
Options options(Change change) {
  Options o;
  change(o);
  return o;
}

// The ids of the ChatML tokens in the tiny vocabulary.
inline constexpr std::uint32_t ENDOFTEXT = 288, IM_START = 289, IM_END = 290;

std::expected<void, std::string> write(const std::filesystem::path& folder, const Options& options = {});

// The tokenizer description alone, as written beside the model.
std::string tokenizer_json(const Options& options = {});

}  // namespace zarnu::tiny
