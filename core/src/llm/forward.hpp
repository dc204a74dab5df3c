#pragma once

// The forward pass a model runs, kept behind a small seam: the loaded weights run it through the tensor library,
// and a scripted pass spells chosen replies through the real tokenizer, so that everything above it (the prompt,
// the limits, the stop flag, decoding and the reading of replies) runs unchanged in tests and scripted runs.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/failure.hpp"

namespace zarnu::llm {

class Forward {
 public:
  virtual ~Forward() = default;
  // Runs the ids at positions `position`, `position` + 1, ..., extending the cache, and writes the scores of the
  // token that follows the last of them into `out`, one per vocabulary entry.
  virtual std::expected<void, Failure> run(std::span<const std::uint32_t> ids, std::uint32_t position,
                                           std::vector<float>& out) = 0;
  // Empties the cache.
  virtual void clear() = 0;
  // Keeps only the cache's first `length` positions.
  virtual void cut(std::uint32_t length) = 0;
  // The flag that interrupts a pass under way; null for none. The flag outlives its use here.
  virtual void set_stop(const std::atomic<bool>* stop) { (void)stop; }
};

// Answers every prompt (a pass at position 0) with the next of its replies, token by token as one-hot scores,
// then the end token; once the replies are used up, every prompt gets the empty reply. It keeps the prompts it
// was given.
class Spelled final : public Forward {
 public:
  Spelled(std::vector<std::vector<std::uint32_t>> replies, std::uint32_t end_token, std::uint32_t vocabulary);

  std::expected<void, Failure> run(std::span<const std::uint32_t> ids, std::uint32_t position,
                                   std::vector<float>& out) override;
  void clear() override {}
  void cut(std::uint32_t) override {}

  const std::vector<std::vector<std::uint32_t>>& prompts() const { return prompts_; }

 private:
  std::vector<std::vector<std::uint32_t>> replies_;
  std::vector<std::vector<std::uint32_t>> prompts_;
  std::size_t reply_ = 0;  // the reply of the current prompt, plus one
  std::size_t next_ = 0;   // its next token
  std::uint32_t end_ = 0;
  std::uint32_t vocabulary_ = 0;
};

// What the model says, in order, to the prompts of a whole run, shared by every model loaded in it: a test hook the
// headless runner sets once at start, before any model loads. The weights and the tokenizer still load; only the
// passes are scripted.
struct ReplyScript {
  std::vector<std::string> replies;
  std::mutex mutex;
  std::size_t next = 0;  // the reply the next prompt takes
};
inline constexpr const char* NO_REPLY_LEFT = "No scripted reply is left.";
void script_replies(std::vector<std::string> replies);
// The run's script; null when none was set.
std::shared_ptr<ReplyScript> reply_script();

// Answers each new prompt with the run's next scripted reply, spelt in the model's own ids (`replies`, one per
// entry of the script), and fails once the script is used up. A prompt passed again (a menu's option scored after
// a rerun) keeps the reply it took.
class Scripted final : public Forward {
 public:
  Scripted(std::shared_ptr<ReplyScript> script, std::vector<std::vector<std::uint32_t>> replies,
           std::uint32_t end_token, std::uint32_t vocabulary);

  std::expected<void, Failure> run(std::span<const std::uint32_t> ids, std::uint32_t position,
                                   std::vector<float>& out) override;
  void clear() override {}
  void cut(std::uint32_t) override {}

 private:
  std::shared_ptr<ReplyScript> script_;
  std::vector<std::vector<std::uint32_t>> replies_;
  std::vector<std::uint32_t> prompt_;
  std::optional<std::size_t> reply_;
  std::size_t next_ = 0;
  std::uint32_t end_ = 0;
  std::uint32_t vocabulary_ = 0;
};

}  // namespace zarnu::llm
