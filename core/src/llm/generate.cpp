// The prompt's ids within their limits, one forward pass, and greedy decoding.
#include <cmath>
#include <limits>

#include "llm/llm.hpp"

namespace zarnu::llm {

namespace {

constexpr std::string_view IM_START = "<|im_start|>";
constexpr std::string_view IM_END = "<|im_end|>";

}  // namespace

// The first of equal scores wins. NaN never compares greater, so it is passed over; an empty list,
// or one with nothing above minus infinity, gives 0.
std::uint32_t argmax(std::span<const float> logits) {
  std::uint32_t best = 0;
  float top = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < logits.size(); ++i) {
    if (logits[i] > top) {
      top = logits[i];
      best = static_cast<std::uint32_t>(i);
    }
  }
  return best;
}

std::expected<std::vector<std::uint32_t>, Failure> Llm::encode(std::string_view text) const {
  // The byte limit comes first so that oversized text is refused before any tokenising work.
  if (text.size() > PROMPT_BYTES) return std::unexpected(Failure(Failure::Kind::too_large, TOO_MUCH_TEXT));
  std::vector<std::uint32_t> ids = tokenizer_.encode(text);
  if (ids.size() > PROMPT_TOKENS) return std::unexpected(Failure(Failure::Kind::too_large, TOO_MANY_TOKENS));
  return ids;
}

// Builds the two-turn chat prompt and leaves the assistant's turn open for the model to continue.
// The byte limit is checked on the computed length before anything is joined or tokenised, the
// token limit on the finished list.
std::expected<std::vector<std::uint32_t>, Failure> Llm::encode_chat(std::string_view system,
                                                                    std::string_view user) const {
  // "<|im_start|>system\n{S}<|im_end|>\n<|im_start|>user\n{U}<|im_end|>\n<|im_start|>assistant\n"
  const std::size_t bytes = 3 * IM_START.size() + 2 * IM_END.size() + std::string_view("system\n\nuser\n\nassistant\n").size() +
                            system.size() + user.size();
  if (bytes > PROMPT_BYTES) return std::unexpected(Failure(Failure::Kind::too_large, TOO_MUCH_TEXT));
  const auto start = tokenizer_.id_of(IM_START);
  if (!start) return std::unexpected(Failure(NOT_OURS));
  std::vector<std::uint32_t> ids;
  auto plain = [&](std::string_view a, std::string_view b = {}) {
    const std::vector<std::uint32_t> part = tokenizer_.encode(std::string(a).append(b));
    ids.insert(ids.end(), part.begin(), part.end());
  };
  // Each piece between two markers is tokenised whole, as a tokenizer that splits at the markers would.
  ids.push_back(*start);
  plain("system\n", system);
  // The closing marker is the same id at which generate() stops, so a reply ends the way these
  // turns do.
  ids.push_back(end_token_);
  plain("\n");
  ids.push_back(*start);
  plain("user\n", user);
  ids.push_back(end_token_);
  plain("\n");
  ids.push_back(*start);
  plain("assistant\n");
  if (ids.size() > PROMPT_TOKENS) return std::unexpected(Failure(Failure::Kind::too_large, TOO_MANY_TOKENS));
  return ids;
}

std::expected<void, Failure> Llm::pass(std::span<const std::uint32_t> ids, std::uint32_t position,
                                       std::vector<float>& out) {
  // The size is tested first because the subtraction is unsigned and would wrap around for a
  // longer list. If the limit were 100, 30 ids could start at position 70 but not at 71.
  if (ids.size() > CONTEXT_TOKENS || position > CONTEXT_TOKENS - ids.size())
    return std::unexpected(Failure(Failure::Kind::too_large, TOO_MANY_TOKENS));
  return forward_->run(ids, position, out);
}

// Does not empty the cache, so position has to fit what earlier passes left there.
std::expected<std::vector<float>, Failure> Llm::logits(std::span<const std::uint32_t> ids, std::uint32_t position) {
  std::vector<float> out;
  if (auto ran = pass(ids, position, out); !ran) return std::unexpected(std::move(ran.error()));
  return out;
}

void Llm::clear() {
  forward_->clear();
}

// Passes the whole prompt once, then repeatedly takes the highest-scoring token and feeds it back
// alone to get the next scores. It ends at the end token, which is not part of the reply, or after
// limit tokens. A stop or a failed pass discards what was decoded so far.
std::expected<std::string, Failure> Llm::generate(std::string_view system, std::string_view user,
                                                  std::uint32_t limit) {
  auto prompt = encode_chat(system, user);
  if (!prompt) return std::unexpected(std::move(prompt.error()));
  // A cancelled request spends no pass at all.
  if (stopping()) return std::unexpected(stopped());
  // The prompt starts at position 0, so nothing of an earlier request may remain in the cache.
  clear();
  std::vector<float> scores;  // one list at a time, reused for every token
  if (auto ran = pass(*prompt, 0, scores); !ran) return std::unexpected(std::move(ran.error()));
  const auto length = static_cast<std::uint32_t>(prompt->size());
  std::vector<std::uint32_t> reply;
  for (std::uint32_t i = 0; i < limit; ++i) {
    if (stopping()) return std::unexpected(stopped());
    const std::uint32_t token = argmax(scores);
    if (token == end_token_) break;
    reply.push_back(token);
    if (i + 1 == limit) break;  // the last token's scores would never be read
    const std::uint32_t one[] = {token};
    // Reply token i follows the prompt directly: after a prompt of 40 ids, the first goes to
    // position 40 and the next to 41.
    if (auto ran = pass(one, length + i, scores); !ran) return std::unexpected(std::move(ran.error()));
  }
  // Decoded in one go, because the bytes of one character can be spread over several tokens.
  return tokenizer_.decode(reply);
}

}  // namespace zarnu::llm
