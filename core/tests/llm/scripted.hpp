#pragma once

// Models for the tests whose passes are scripted: the tiny vocabulary's real tokenizer, with replies spelt one
// token at a time or scores given by a function of each pass.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "llm/llm.hpp"
#include "tiny/tiny_qwen2.hpp"

namespace zarnu::scripted {

inline constexpr std::uint32_t VOCABULARY = tiny::IM_END + 1;

inline tokenizer::Tokenizer tiny_tokenizer() {
  auto tok = tokenizer::Tokenizer::from_json(tiny::tokenizer_json());
  EXPECT_TRUE(tok.has_value());
  return std::move(*tok);
}

struct Spelt {
  llm::Llm model;
  llm::Spelled* forward;  // owned by the model
};

inline Spelt spelt(const std::vector<std::string>& replies, std::uint32_t version = 10) {
  tokenizer::Tokenizer tok = tiny_tokenizer();
  std::vector<std::vector<std::uint32_t>> ids;
  for (const std::string& r : replies) ids.push_back(tok.encode(r));
  auto forward = std::make_unique<llm::Spelled>(std::move(ids), tiny::IM_END, VOCABULARY);
  llm::Spelled* raw = forward.get();
  auto model = llm::Llm::with_forward(std::move(tok), std::move(forward), version);
  EXPECT_TRUE(model.has_value());
  return {std::move(*model), raw};
}

// Each pass's scores from the last id passed and the position after it; every pass is counted.
class Table final : public llm::Forward {
 public:
  using Scores = std::function<std::vector<float>(std::uint32_t last, std::uint32_t next_position)>;
  explicit Table(Scores scores) : scores_(std::move(scores)) {}

  std::expected<void, Failure> run(std::span<const std::uint32_t> ids, std::uint32_t position,
                                   std::vector<float>& out) override {
    ++passes;
    if (ids.size() > 1) ++prompt_passes;
    out = scores_(ids.back(), position + static_cast<std::uint32_t>(ids.size()));
    return {};
  }
  void clear() override { ++clears; }
  void cut(std::uint32_t) override {}

  int passes = 0, prompt_passes = 0, clears = 0;

 private:
  Scores scores_;
};

struct Tabled {
  llm::Llm model;
  Table* forward;
};

inline Tabled tabled(Table::Scores scores, std::uint32_t version = 10) {
  auto forward = std::make_unique<Table>(std::move(scores));
  Table* raw = forward.get();
  auto model = llm::Llm::with_forward(tiny_tokenizer(), std::move(forward), version);
  EXPECT_TRUE(model.has_value());
  return {std::move(*model), raw};
}

// Scores of zero but for the given entries.
inline std::vector<float> scores(std::initializer_list<std::pair<std::uint32_t, float>> entries) {
  std::vector<float> out(VOCABULARY, 0.0f);
  for (auto [id, v] : entries) out[id] = v;
  return out;
}

}  // namespace zarnu::scripted
