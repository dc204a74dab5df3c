/*
 * Replays prepared replies as score lists in which the wanted token has 1 and the others 0. A pass
 * at position 0 starts a prompt and selects its reply, and later passes advance through it by the
 * number of ids they bring. Spelled counts its own prompts, while Scripted draws from a counter in
 * a shared ReplyScript.
 */
#include "llm/forward.hpp"

#include <algorithm>
#include <limits>

namespace zarnu::llm {

namespace {
// Stands in reply_ for no reply, which makes run() score the end token straight away.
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

namespace {

std::shared_ptr<ReplyScript>& script_slot() {
  static std::shared_ptr<ReplyScript> SCRIPT;
  return SCRIPT;
}

}  // namespace

void script_replies(std::vector<std::string> replies) {
  auto script = std::make_shared<ReplyScript>();
  script->replies = std::move(replies);
  // Swaps in a new script with its counter at 0; a Scripted that holds the old one keeps it alive
  // and goes on using it.
  script_slot() = std::move(script);
}

std::shared_ptr<ReplyScript> reply_script() {
  return script_slot();
}

Scripted::Scripted(std::shared_ptr<ReplyScript> script, std::vector<std::vector<std::uint32_t>> replies,
                   std::uint32_t end_token, std::uint32_t vocabulary)
    : script_(std::move(script)), replies_(std::move(replies)), end_(end_token), vocabulary_(vocabulary) {}

std::expected<void, Failure> Scripted::run(std::span<const std::uint32_t> ids, std::uint32_t position,
                                           std::vector<float>& out) {
  if (position == 0) {
    // Only the latest prompt is remembered, so passing A, B and A again takes three replies, while
    // A twice in a row takes one.
    const bool again = reply_ && std::equal(ids.begin(), ids.end(), prompt_.begin(), prompt_.end());
    if (!again) {
      // Guards the counter, which instances sharing the script all advance.
      std::lock_guard lock(script_->mutex);
      if (script_->next >= replies_.size()) {
        // Forgetting the old reply makes follow-up passes fail too, instead of continuing the
        // previous prompt's answer.
        reply_.reset();
        return std::unexpected(Failure(NO_REPLY_LEFT));
      }
      reply_ = script_->next++;
      prompt_.assign(ids.begin(), ids.end());
    }
    next_ = 0;
  } else {
    if (!reply_) return std::unexpected(Failure(NO_REPLY_LEFT));
    next_ += ids.size();
  }
  std::uint32_t token = end_;
  if (next_ < replies_[*reply_].size()) token = replies_[*reply_][next_];
  out.assign(vocabulary_, 0.0f);
  if (token < vocabulary_) out[token] = 1.0f;
  return {};
}

}  // namespace zarnu::llm
