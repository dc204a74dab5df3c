/*
 * Runs forward passes through llama.cpp on a context it borrows. run() copies the ids, describes
 * them in a batch, decodes it and copies out the scores that follow the last id. clear() and cut()
 * act on the same context's cache, where everything sits in sequence 0. A flag given to set_stop()
 * is polled during decoding, and an interrupted pass comes back from run() as stopped().
 */
#include "llm/llama_forward.hpp"

#include <llama.h>

#include <algorithm>
#include <cstring>

#include "hardware/hardware.hpp"
#include "llm/llm.hpp"

namespace zarnu::llm {

namespace {

bool aborted(void* data) {
  // Relaxed order is enough, since only the flag itself is read and no other data depends on it.
  return static_cast<const std::atomic<bool>*>(data)->load(std::memory_order_relaxed);
}

class LlamaForward final : public Forward {
 public:
  explicit LlamaForward(llama_context* context)
      : context_(context), vocabulary_(llama_vocab_n_tokens(llama_model_get_vocab(llama_get_model(context)))) {}

  // The context is not freed here and must still be alive. Taking the callback off keeps the
  // library from reading a flag that may be gone later.
  ~LlamaForward() override { llama_set_abort_callback(context_, nullptr, nullptr); }

  std::expected<void, Failure> run(std::span<const std::uint32_t> ids, std::uint32_t position,
                                   std::vector<float>& out) override {
    const std::size_t n = ids.size();
    if (n == 0) return std::unexpected(Failure("The assistant's model was given nothing to read."));
    tokens_.assign(ids.begin(), ids.end());
    llama_batch batch{};
    // The library reports -1 for an empty sequence, so a prompt at position 0 counts as
    // continuing. With positions 0 to 9 cached, only position 10 does.
    if (static_cast<llama_pos>(position) == llama_memory_seq_pos_max(llama_get_memory(context_), 0) + 1) {
      // Continuing the cache, as every pass of ours does: the library places the ids itself and reads out the
      // last one's scores.
      batch = llama_batch_get_one(tokens_.data(), static_cast<std::int32_t>(n));
    } else {
      // The batch holds bare pointers, so its arrays are members that stay in place until the
      // decode is done.
      positions_.resize(n);
      for (std::size_t i = 0; i < n; ++i) positions_[i] = static_cast<llama_pos>(position + i);
      seq_counts_.assign(n, 1);
      seq_ids_.assign(n, &seq_zero_);
      outputs_.assign(n, 0);
      // Scores are requested for the last id alone, the only ones that are read below.
      outputs_.back() = 1;
      batch.n_tokens = static_cast<std::int32_t>(n);
      batch.token = tokens_.data();
      batch.pos = positions_.data();
      batch.n_seq_id = seq_counts_.data();
      batch.seq_id = seq_ids_.data();
      batch.logits = outputs_.data();
    }
    // Cleared before the decode so that an error message found afterwards belongs to this pass.
    hardware::clear_library_error();
    const std::int32_t rc = llama_decode(context_, batch);
    // llama_decode returns 2 when the abort callback ended it, which is a stop and not a model
    // error.
    if (rc == 2) return std::unexpected(stopped());
    if (rc != 0) {
      const std::string_view said = hardware::first_library_error();
      return std::unexpected(Failure(said.empty() ? std::string("The assistant's model could not read the request.")
                                                  : std::string(said)));
    }
    const float* scores = llama_get_logits_ith(context_, -1);
    if (!scores) return std::unexpected(Failure("The assistant's model gave no scores."));
    // Copied because the library reuses its score buffer on the next decode.
    out.assign(scores, scores + vocabulary_);
    return {};
  }

  void clear() override { llama_memory_clear(llama_get_memory(context_), true); }

  void cut(std::uint32_t length) override {
    // The end of -1 means no upper bound: a length of 50 keeps positions 0 to 49 and removes the
    // rest.
    llama_memory_seq_rm(llama_get_memory(context_), 0, static_cast<llama_pos>(length), -1);
  }

  void set_stop(const std::atomic<bool>* stop) override {
    // The library asks between the steps of a pass, so a cancel does not wait for a long prompt to finish.
    if (stop) llama_set_abort_callback(context_, aborted, const_cast<std::atomic<bool>*>(stop));
    else llama_set_abort_callback(context_, nullptr, nullptr);
  }

 private:
  llama_context* context_;
  std::size_t vocabulary_;
  llama_seq_id seq_zero_ = 0;
  std::vector<llama_token> tokens_;
  std::vector<llama_pos> positions_;
  std::vector<std::int32_t> seq_counts_;
  std::vector<llama_seq_id*> seq_ids_;
  std::vector<std::int8_t> outputs_;
};

}  // namespace

std::unique_ptr<Forward> llama_forward(llama_context* context) {
  return std::make_unique<LlamaForward>(context);
}

}  // namespace zarnu::llm
