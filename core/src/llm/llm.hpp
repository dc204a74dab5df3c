#pragma once

// One loaded local model: the weights with their context, the tokenizer beside them, and what a request sets
// on it. Move-only; used by one request at a time, which moves it out of the application state and back.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "tokenizer/tokenizer.hpp"

struct llama_model;
struct llama_context;

namespace zarnu::llm {

// The positions a context holds: a 4,096-token prompt, a 320-token reply and a re-scored option.
inline constexpr std::uint32_t CONTEXT_TOKENS = 4608;

// What every model file that is not a Qwen2 model with a matching tokenizer fails with.
inline constexpr const char* NOT_OURS = "The assistant's model file is not the kind Zarnu expects.";

class Llm {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;

  // Reads the model file once into memory on the compute device, and the tokenizer; the file is closed on
  // every path. Fails with one sentence.
  static std::expected<Llm, std::string> load(const std::filesystem::path& model,
                                              const std::filesystem::path& tokenizer);

  Llm(Llm&&) noexcept;
  Llm& operator=(Llm&&) noexcept;
  ~Llm();

  // The cancel flag of the request now using the model; none releases the previous one.
  void set_stop(Flag stop);
  const Flag& stop() const { return stop_; }

  const tokenizer::Tokenizer& tokenizer() const { return tokenizer_; }
  std::uint32_t end_token() const { return end_token_; }
  std::uint32_t version() const { return version_; }
  const std::string& columns() const { return columns_; }
  llama_model* model() const;
  llama_context* context() const;

 private:
  struct Weights;
  Llm(std::unique_ptr<Weights> weights, tokenizer::Tokenizer tokenizer, std::uint32_t end_token,
      std::uint32_t version);

  std::unique_ptr<Weights> weights_;
  tokenizer::Tokenizer tokenizer_;
  std::string columns_;
  Flag stop_;
  std::uint32_t end_token_ = 0;
  std::uint32_t version_ = 0;
};

}  // namespace zarnu::llm
