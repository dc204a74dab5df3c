// The model as the interpreter's chooser: options scored on their first token after a fixed prompt, those
// sharing the winning first token scored again on all their tokens, and short values by a short generation.
#include <cmath>
#include <limits>

#include "llm/llm.hpp"
#include "llm/prompts.hpp"
#include "text/space.hpp"

namespace zarnu::llm {

namespace {

constexpr float MINUS_INFINITY = -std::numeric_limits<float>::infinity();

// log-softmax(x)[t]; a token past the scores counts as minus infinity and NaN is left out of the maximum.
double log_probability(std::span<const float> x, std::uint32_t t) {
  if (t >= x.size()) return -std::numeric_limits<double>::infinity();
  double top = -std::numeric_limits<double>::infinity();
  for (float v : x)
    if (v > top) top = v;
  double sum = 0;
  // Taking the maximum off first keeps every exponent at or below 0, so exp cannot overflow. Two
  // scores of 1000 each give exp(0) = 1, a sum of 2 and a result of -log 2, about -0.69.
  for (float v : x) sum += std::exp(static_cast<double>(v) - top);
  return static_cast<double>(x[t]) - top - std::log(sum);
}

std::string_view trim_all(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

}  // namespace

bool Llm::plans() {
  return version_ > 8;
}

// Replaces the earlier list. Labels A and B become "  - A" and "  - B" on two lines with no break
// after the last, since menu() adds its own blank line.
void Llm::set_columns(std::span<const std::string> labels) {
  columns_.clear();
  for (const std::string& label : labels) {
    if (!columns_.empty()) columns_ += '\n';
    columns_ += "  - ";
    columns_ += label;
  }
}

// Runs choose_one() and passes on only the text of a failure, so callers of this form cannot tell
// a stop or a size limit from other failures by kind.
std::expected<std::size_t, std::string> Llm::choose(std::string_view request, std::string_view question,
                                                    std::span<const std::string> options) {
  auto chosen = choose_one(request, question, options);
  if (!chosen) return std::unexpected(std::move(chosen.error().text));
  return *chosen;
}

std::expected<std::string, std::string> Llm::free(std::string_view request, std::string_view question) {
  auto value = free_value(request, question);
  if (!value) return std::unexpected(std::move(value.error().text));
  return std::move(*value);
}

std::string Llm::menu(std::string_view request, std::string_view question,
                      std::span<const std::string> options) const {
  std::string out = "A spreadsheet file is open. Its columns are:\n";
  out += columns_;
  out += "\n\nThe user typed: \"";
  out += request;
  out += "\"\n\n";
  out += question;
  out += "\nAnswer with exactly one of: ";
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i) out += ", ";
    out += options[i];
  }
  return out;
}

// Encodes the option bare and with a space in front, because tokenizers often give a word another
// id after a space. The bare form comes first when it encodes, and choose_one() relies on this
// order for its second round. A form that fails to encode or yields no ids is left out, so the
// result can be empty.
std::vector<std::vector<std::uint32_t>> Llm::variants(std::string_view option) const {
  std::vector<std::vector<std::uint32_t>> forms;
  for (const std::string& form : {std::string(option), " " + std::string(option)}) {
    auto ids = encode(form);
    if (ids && !ids->empty()) forms.push_back(std::move(*ids));
  }
  return forms;
}

// Gives each option the better first-token score of its forms, with the token that earned it. Both
// lists run parallel to options. An option without a usable form still gets an entry, minus
// infinity and token 0, so the indexes stay aligned.
FirstScores Llm::first_scores(std::span<const float> logits, std::span<const std::string> options) const {
  FirstScores out;
  for (const std::string& option : options) {
    float score = MINUS_INFINITY;
    std::uint32_t token = 0;
    for (const auto& form : variants(option)) {
      const std::uint32_t first = form.front();
      const float v = first < logits.size() ? logits[first] : MINUS_INFINITY;
      if (v > score) {
        score = v;
        token = first;
      }
    }
    out.scores.push_back(score);
    out.tokens.push_back(token);
  }
  return out;
}

// Scores a form by the mean log probability of its tokens after the prompt, so that a longer
// option does not lose merely for having more terms: -1 and -3 give -2. With rerun the prompt is
// passed again on an empty cache. Without it, the cache must still hold the prompt at its first
// positions, and after_prompt must be the scores that pass gave.
std::expected<double, Failure> Llm::continuation_score(std::span<const std::uint32_t> prompt,
                                                       std::span<const float> after_prompt,
                                                       std::span<const std::uint32_t> form, bool rerun) {
  if (form.empty()) return -std::numeric_limits<double>::infinity();
  const auto length = static_cast<std::uint32_t>(prompt.size());
  std::vector<float> x;
  if (rerun) {
    clear();
    if (auto ran = pass(prompt, 0, x); !ran) return std::unexpected(std::move(ran.error()));
  } else {
    // The prompt's keys stay as they were; only what an earlier option added goes.
    forward_->cut(length);
    x.assign(after_prompt.begin(), after_prompt.end());
  }
  double sum = 0;
  for (std::size_t k = 0; k < form.size(); ++k) {
    sum += log_probability(x, form[k]);
    // The scores after the last token are not needed, so a form of n tokens costs n - 1 passes
    // beyond the prompt.
    if (k + 1 == form.size()) break;
    const std::uint32_t one[] = {form[k]};
    // Token k of the form sits k places after the prompt: with a prompt of 50 ids, the first goes
    // to position 50.
    if (auto ran = pass(one, length + static_cast<std::uint32_t>(k), x); !ran)
      return std::unexpected(std::move(ran.error()));
  }
  return sum / static_cast<double>(form.size());
}

std::expected<std::size_t, Failure> Llm::choose_one(std::string_view request, std::string_view question,
                                                    std::span<const std::string> options) {
  // A single option needs no model, so it is returned before the stop flag is looked at.
  if (options.size() == 1) return 0;
  if (options.empty()) return std::unexpected(Failure(NO_OPTIONS));
  if (stopping()) return std::unexpected(stopped());
  auto prompt = encode_chat(MENU_SYSTEM, menu(request, question, options));
  if (!prompt) return std::unexpected(std::move(prompt.error()));
  clear();
  // Kept for the whole call: each tied option below starts from these scores, so the prompt is
  // passed only once.
  std::vector<float> after;
  if (auto ran = pass(*prompt, 0, after); !ran) return std::unexpected(std::move(ran.error()));
  const FirstScores first = first_scores(after, options);
  std::size_t winner = 0;
  float top = MINUS_INFINITY;
  for (std::size_t i = 0; i < options.size(); ++i) {
    // The strict comparison lets the earlier of two equal options win, and leaves option 0 if no
    // score is above minus infinity.
    if (first.scores[i] > top) {
      top = first.scores[i];
      winner = i;
    }
  }
  // Options whose best first token is the winner's cannot be told apart by it. With tokens 5, 9, 5
  // and winner 0, options 0 and 2 go on to the second round. The winner matches itself, so the
  // list is never empty.
  std::vector<std::size_t> tied;
  for (std::size_t i = 0; i < options.size(); ++i)
    if (first.tokens[i] == first.tokens[winner]) tied.push_back(i);
  if (tied.size() == 1) return winner;

  // Stands as the answer if no tied option gets a score above minus infinity.
  std::size_t best = tied.front();
  double best_score = -std::numeric_limits<double>::infinity();
  for (std::size_t i : tied) {
    if (stopping()) return std::unexpected(stopped());
    const auto forms = variants(options[i]);
    if (forms.empty()) continue;
    auto score = continuation_score(*prompt, after, forms.front());
    if (!score) return std::unexpected(std::move(score.error()));
    if (*score > best_score) {
      best_score = *score;
      best = i;
    }
  }
  return best;
}

std::expected<std::string, Failure> Llm::free_value(std::string_view request, std::string_view question) {
  if (stopping()) return std::unexpected(stopped());
  std::string user = "Question about the open file: \"";
  user += request;
  user += "\"\n\n";
  user += question;
  user += "\n\nReply with only that value, no quotes, no explanation.";
  // The reply is limited to 12 tokens, so a longer answer comes back cut short.
  auto reply = generate(FREE_SYSTEM, user, 12);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Peels from the outside in: white space, then double quotes, then single quotes. Quotes inside
  // the value stay.
  return std::string(trim_all(trim_all(text::trim_space(*reply), '"'), '\''));
}

}  // namespace zarnu::llm
