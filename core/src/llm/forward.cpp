#include "llm/forward.hpp"

#include <limits>

namespace zarnu::llm {

namespace {
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
}

Spelled::Spelled(std::vector<std::vector<std::uint32_t>> replies, std::uint32_t end_token, std::uint32_t vocabulary)
    : replies_(std::move(replies)), reply_(NONE), end_(end_token), vocabulary_(vocabulary) {}

std::expected<void, Failure> Spelled::run(std::span<const std::uint32_t> ids, std::uint32_t position,
                                          std::vector<float>& out) {
  if (position == 0) {
    prompts_.emplace_back(ids.begin(), ids.end());
    const std::size_t taken = prompts_.size() - 1;
    reply_ = taken < replies_.size() ? taken : NONE;
    next_ = 0;
  } else {
    next_ += ids.size();
  }
  std::uint32_t token = end_;
  if (reply_ != NONE && next_ < replies_[reply_].size()) token = replies_[reply_][next_];
  out.assign(vocabulary_, 0.0f);
  if (token < vocabulary_) out[token] = 1.0f;
  return {};
}

}  // namespace zarnu::llm
