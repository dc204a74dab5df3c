#pragma once

// One loaded local model: the weights with their context, the tokenizer beside them, and what a request sets
// on it. Move-only; used by one request at a time, which moves it out of the application state and back.
// Decoding is greedy and a menu answer is always one of its options, chosen by scoring them: the same prompt
// gets the same answer every time. Every question starts from an empty cache.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/failure.hpp"
#include "llm/forward.hpp"
#include "nl/chooser.hpp"
#include "nl/schema.hpp"
#include "tokenizer/tokenizer.hpp"

struct llama_model;
struct llama_context;

namespace zarnu::llm {

// The positions a context holds: a 4,096-token prompt, a 320-token reply and a re-scored option.
inline constexpr std::uint32_t CONTEXT_TOKENS = 4608;

// What every model file that is not a Qwen2 model with a matching tokenizer fails with.
inline constexpr const char* NOT_OURS = "The assistant's model file is not the kind Zarnu expects.";

// The largest prompt, in bytes of its whole chat text and in token ids.
inline constexpr std::size_t PROMPT_BYTES = 65536;
inline constexpr std::size_t PROMPT_TOKENS = 4096;
inline constexpr const char* TOO_MUCH_TEXT =
    "This request includes too much context. Use a shorter request or fewer columns.";
inline constexpr const char* TOO_MANY_TOKENS =
    "This request exceeds the local model's context budget. Use fewer columns or a shorter request.";
inline constexpr const char* NO_OPTIONS = "The assistant had no options to choose from.";
// What a request whose cancel flag is set gets, of kind cancelled.
inline constexpr const char* STOPPED = "stopped";

Failure stopped();

// The greedy choice: the first of the highest scores; a NaN never wins and no scores give 0.
std::uint32_t argmax(std::span<const float> logits);

// What a menu's options scored on their first token, in option order.
struct FirstScores {
  std::vector<float> scores;
  std::vector<std::uint32_t> tokens;
};

class Llm final : public nl::Chooser {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;

  // Reads the model file once into memory on the compute device, and the tokenizer; the file is closed on
  // every path. Fails with one sentence.
  static std::expected<Llm, std::string> load(const std::filesystem::path& model,
                                              const std::filesystem::path& tokenizer);
  // A model whose passes another forward runs (a scripted one); the tokenizer must hold "<|im_end|>".
  static std::expected<Llm, std::string> with_forward(tokenizer::Tokenizer tokenizer,
                                                      std::unique_ptr<Forward> forward, std::uint32_t version);

  Llm(Llm&&) noexcept;
  Llm& operator=(Llm&&) noexcept;
  ~Llm() override;

  // Puts another forward in place and hands back the one in use, which may wrap it; one taken from a loaded
  // model runs only while that model lives.
  std::unique_ptr<Forward> swap_forward(std::unique_ptr<Forward> forward);

  // A text's ids, every marker in it tokenised as plain text; refused over PROMPT_BYTES before tokenising and
  // over PROMPT_TOKENS after.
  std::expected<std::vector<std::uint32_t>, Failure> encode(std::string_view text) const;
  // The chat prompt's ids: only the template's own markers become control tokens, so no text a file or a user
  // supplied can open a turn. The limits count the whole chat text.
  std::expected<std::vector<std::uint32_t>, Failure> encode_chat(std::string_view system,
                                                                 std::string_view user) const;
  // Runs the ids from `position` on, extending the cache; the scores of the next token. A pass that would run
  // past the context is refused before it runs.
  std::expected<std::vector<float>, Failure> logits(std::span<const std::uint32_t> ids, std::uint32_t position);
  void clear();
  // The reply to a system and a user text, at most `limit` tokens, by greedy decoding; "stopped" (of kind
  // cancelled) when the request's flag is set before a token or during a pass.
  std::expected<std::string, Failure> generate(std::string_view system, std::string_view user,
                                               std::uint32_t limit);

  // The interpreter's questions.
  bool plans() override;
  void set_columns(std::span<const std::string> labels) override;
  std::expected<std::size_t, std::string> choose(std::string_view request, std::string_view question,
                                                 std::span<const std::string> options) override;
  std::expected<std::string, std::string> free(std::string_view request, std::string_view question) override;

  std::expected<std::size_t, Failure> choose_one(std::string_view request, std::string_view question,
                                                 std::span<const std::string> options);
  std::string menu(std::string_view request, std::string_view question,
                   std::span<const std::string> options) const;
  FirstScores first_scores(std::span<const float> logits, std::span<const std::string> options) const;
  // The option as written, then after one space; a form that does not encode to any token is left out.
  std::vector<std::vector<std::uint32_t>> variants(std::string_view option) const;
  // The mean log-probability per token of `form` after the prompt whose ids are in the cache and whose next
  // scores are `after_prompt`: the cache is cut back to the prompt, or with `rerun` the prompt run again.
  std::expected<double, Failure> continuation_score(std::span<const std::uint32_t> prompt,
                                                    std::span<const float> after_prompt,
                                                    std::span<const std::uint32_t> form, bool rerun = false);
  std::expected<std::string, Failure> free_value(std::string_view request, std::string_view question);

  // A query, a plan ("-- DO" and its lines) or a marker line written for a request over the table; the plan
  // and "-- ASK:" replies come back trimmed, everything else as `clean_sql` leaves it (possibly empty).
  std::expected<std::string, Failure> write_sql_after(std::string_view request,
                                                      std::optional<std::string_view> previous,
                                                      std::string_view table, std::span<const std::string> columns,
                                                      const nl::Schema& schema);
  std::expected<std::string, Failure> write_sql(std::string_view request, std::string_view table,
                                                std::span<const std::string> columns, const nl::Schema& schema);

  // The cancel flag of the request now using the model; none releases the previous one.
  void set_stop(Flag stop);
  const Flag& stop() const { return stop_; }

  const tokenizer::Tokenizer& tokenizer() const { return tokenizer_; }
  std::uint32_t end_token() const { return end_token_; }
  std::uint32_t version() const { return version_; }
  const std::string& columns() const { return columns_; }
  // None for a model with another forward.
  llama_model* model() const;
  llama_context* context() const;

 private:
  struct Weights;
  Llm(std::unique_ptr<Weights> weights, std::unique_ptr<Forward> forward, tokenizer::Tokenizer tokenizer,
      std::uint32_t end_token, std::uint32_t version);
  bool stopping() const;
  std::expected<void, Failure> pass(std::span<const std::uint32_t> ids, std::uint32_t position,
                                    std::vector<float>& out);

  // Declared before the forward, so that a forward running on the weights is freed first.
  std::unique_ptr<Weights> weights_;
  std::unique_ptr<Forward> forward_;
  tokenizer::Tokenizer tokenizer_;
  std::string columns_;
  Flag stop_;
  std::uint32_t end_token_ = 0;
  std::uint32_t version_ = 0;
};

}  // namespace zarnu::llm
