// Greedy generation on the tiny model and on the 0.5B shape (random weights, a one-hot head so that every
// reply runs to its limit), each against a bare loop of the tensor library's decode and argmax over the same
// ids on the same context in the same run: time to the first token for a 4,096-token and a 400-token prompt
// (our tokenisation against the library's own), the decode rate over 64 tokens, the same with half the cores
// kept busy, and one menu question of 8 options.
//
//   bench_llm_generate [FOLDER [tiny|half|both [THREADS]]]   (default: $TMPDIR/zarnu-bench-generate, both models,
//   half the cores as the model's load sets them; the models are kept for the next run)
#include <llama.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hardware/hardware.hpp"
#include "llm/llm.hpp"
#include "support.hpp"
#include "tiny/tiny_qwen2.hpp"

namespace fs = std::filesystem;
using namespace zarnu;

namespace {

constexpr const char* NAME = "zarnu-slm-v10-q4_k_m.gguf";
const std::string SYSTEM = "You answer questions about one open spreadsheet.";

std::string chat(const std::string& user) {
  return "<|im_start|>system\n" + SYSTEM + "<|im_end|>\n<|im_start|>user\n" + user +
         "<|im_end|>\n<|im_start|>assistant\n";
}

// Words of a request and a schema, repeated until the chat prompt holds about `tokens` ids.
std::string user_text(const llm::Llm& model, std::size_t tokens) {
  const std::string words =
      "Table: view (region VARCHAR /* one of: East, West, North, South */, amount VARCHAR /* numeric */, "
      "order_id VARCHAR /* identifier, not a quantity */) Request: total amount by region for 2024, sorted. ";
  std::string user;
  while (model.encode_chat(SYSTEM, user + words).value_or(std::vector<std::uint32_t>(tokens + 1)).size() <= tokens)
    user += words;
  for (char c : words) {
    const auto ids = model.encode_chat(SYSTEM, user + c);
    if (!ids || ids->size() > tokens) break;
    user += c;
  }
  return user;
}

std::vector<llama_token> library_tokens(llama_context* ctx, const std::string& text) {
  const llama_vocab* vocab = llama_model_get_vocab(llama_get_model(ctx));
  std::vector<llama_token> ids(text.size() + 16);
  const int n = llama_tokenize(vocab, text.data(), static_cast<std::int32_t>(text.size()), ids.data(),
                               static_cast<std::int32_t>(ids.size()), false, true);
  ids.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return ids;
}

llama_token bare_argmax(llama_context* ctx) {
  const float* x = llama_get_logits_ith(ctx, -1);
  const int n = llama_vocab_n_tokens(llama_model_get_vocab(llama_get_model(ctx)));
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (x[i] > x[best]) best = i;
  return best;
}

// The library alone: tokenise, one pass over the prompt and the first token; then `more` tokens one at a time.
// Gives the milliseconds to the first token and those of the further tokens.
std::pair<double, double> bare(llama_context* ctx, const std::string& text, int more) {
  const auto start = bench::Clock::now();
  std::vector<llama_token> ids = library_tokens(ctx, text);
  llama_memory_clear(llama_get_memory(ctx), true);
  if (llama_decode(ctx, llama_batch_get_one(ids.data(), static_cast<std::int32_t>(ids.size()))) != 0) std::exit(1);
  llama_token t = bare_argmax(ctx);
  const double first = bench::ms_since(start);
  const auto rest = bench::Clock::now();
  for (int i = 0; i < more; ++i) {
    if (llama_decode(ctx, llama_batch_get_one(&t, 1)) != 0) std::exit(1);
    t = bare_argmax(ctx);
  }
  return {first, bench::ms_since(rest)};
}

// Counts the prompt passes of the forward it wraps, and notes when the last one ended.
class Counting final : public llm::Forward {
 public:
  std::expected<void, Failure> run(std::span<const std::uint32_t> ids, std::uint32_t position,
                                   std::vector<float>& out) override {
    ++passes;
    auto ran = inner->run(ids, position, out);
    if (ids.size() > 1) {
      ++prompt_passes;
      prompt_done = bench::Clock::now();
    }
    return ran;
  }
  void clear() override { inner->clear(); }
  void cut(std::uint32_t n) override { inner->cut(n); }
  void set_stop(const std::atomic<bool>* stop) override {
    if (inner) inner->set_stop(stop);
  }
  std::unique_ptr<llm::Forward> inner;
  int prompt_passes = 0, passes = 0;
  bench::Clock::time_point prompt_done;
};

struct Figures {
  double first_ours = 0, first_bare = 0;  // ms
  double rate_ours = 0, rate_bare = 0;    // tokens per second
};

// The decode time is from the end of the prompt's pass to the reply, 64 tokens later.
Figures measure(llm::Llm& model, Counting& counter, const std::string& user, int runs, bool decode) {
  std::vector<double> ours, theirs, ours64, theirs64;
  for (int i = 0; i < runs; ++i) {
    auto start = bench::Clock::now();
    if (!model.generate(SYSTEM, user, 1)) std::exit(1);
    ours.push_back(bench::ms_since(start));
    theirs.push_back(bare(model.context(), chat(user), 0).first);
    if (!decode) continue;
    const auto reply = model.generate(SYSTEM, user, 65);
    if (!reply || reply->size() != 65) std::exit(1);
    ours64.push_back(bench::ms_since(counter.prompt_done));
    theirs64.push_back(bare(model.context(), chat(user), 64).second);
  }
  Figures f;
  f.first_ours = bench::median(ours);
  f.first_bare = bench::median(theirs);
  if (decode) {
    f.rate_ours = 64000.0 / bench::median(ours64);
    f.rate_bare = 64000.0 / bench::median(theirs64);
  }
  return f;
}

// Half the cores kept busy with bounded arithmetic until the returned flag is set.
struct Load {
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  explicit Load(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      threads.emplace_back([this] {
        volatile double x = 1.0;
        while (!done.load(std::memory_order_relaxed))
          for (int k = 0; k < 100000; ++k) x = std::sqrt(x + 1.0);
      });
  }
  ~Load() {
    done = true;
    for (auto& t : threads) t.join();
  }
};

void report(const char* what, const Figures& f, bool decode) {
  std::printf("  %-26s first token %9.1f ms   bare %9.1f ms   ratio %5.2f (target 1.1)\n", what, f.first_ours,
              f.first_bare, f.first_ours / f.first_bare);
  if (decode)
    std::printf("  %-26s decode      %9.0f tok/s bare %9.0f tok/s ratio %5.2f (target 0.9)\n", "", f.rate_ours,
                f.rate_bare, f.rate_ours / f.rate_bare);
}

void run_model(const char* title, const fs::path& folder, bool half_b, std::size_t threads) {
  if (!fs::exists(folder / NAME)) {
    std::printf("writing %s into %s\n", title, folder.c_str());
    auto ok = tiny::write(folder, tiny::options([&](tiny::Options& o) {
                            o.half_b = half_b;
                            o.one_hot = 'a';
                          }));
    if (!ok) {
      std::fprintf(stderr, "%s\n", ok.error().c_str());
      std::exit(1);
    }
  }
  auto model = llm::Llm::load(folder / NAME, folder / "tokenizer.json");
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    std::exit(1);
  }
  if (threads == 0) threads = std::max<std::size_t>(1, hardware::caps().cores / 2);
  llama_set_n_threads(model->context(), static_cast<std::int32_t>(threads), static_cast<std::int32_t>(threads));
  auto counting = std::make_unique<Counting>();
  Counting* counter = counting.get();
  counter->inner = model->swap_forward(std::move(counting));
  std::printf("%s, %zu threads\n", title, threads);

  // Tokenisation of 64 KiB alone.
  {
    std::string text;
    while (text.size() < 65536 - 200) text += "The 12345 apples cost 3.50 in the East region, not 1,234.56! ";
    text.resize(65536 - 200);
    std::vector<double> ours, theirs;
    for (int i = 0; i < 5; ++i) {
      auto start = bench::Clock::now();
      const auto ids = model->tokenizer().encode(text);
      ours.push_back(bench::ms_since(start));
      start = bench::Clock::now();
      const auto lib = library_tokens(model->context(), text);
      theirs.push_back(bench::ms_since(start));
      if (ids.size() != lib.size()) std::printf("  (token counts differ: %zu and %zu)\n", ids.size(), lib.size());
    }
    std::printf("  tokenising 64 KiB          ours %9.2f ms   library %6.2f ms   ratio %5.2f (target 2)\n",
                bench::median(ours), bench::median(theirs), bench::median(ours) / bench::median(theirs));
  }

  auto start = bench::Clock::now();
  const std::string long_user = user_text(*model, 4096), short_user = user_text(*model, 400);
  std::printf("  (prompts written in %.0f ms)\n", bench::ms_since(start));
  std::printf("  prompts of %zu and %zu tokens\n", model->encode_chat(SYSTEM, long_user)->size(),
              model->encode_chat(SYSTEM, short_user)->size());
  (void)model->generate(SYSTEM, short_user, 2);  // warm
  const int long_runs = half_b ? 3 : 5;
  std::printf("  (quiet first, then with %zu busy threads)\n", threads);
  const Figures quiet_long = measure(*model, *counter, long_user, long_runs, false);
  const Figures quiet_short = measure(*model, *counter, short_user, 5, true);
  report("4,096-token prompt", quiet_long, false);
  report("400-token prompt", quiet_short, true);
  {
    Load load(threads);
    const Figures busy_long = measure(*model, *counter, long_user, 3, false);
    const Figures busy_short = measure(*model, *counter, short_user, 5, true);
    report("busy: 4,096-token prompt", busy_long, false);
    report("busy: 400-token prompt", busy_short, true);
    std::printf("  busy against quiet: first token %.2f and %.2f, decode rate %.2f (target 1.5)\n",
                busy_long.first_ours / quiet_long.first_ours, busy_short.first_ours / quiet_short.first_ours,
                quiet_short.rate_ours / busy_short.rate_ours);
  }

  // One menu question of 8 options, two sharing their first token.
  const std::vector<std::string> labels{"Region (text)", "Amount (number)", "Order ID (identifier)"};
  model->set_columns(labels);
  const std::vector<std::string> options{"sum", "average", "count", "minimum", "maximum", "median", "amount", "mode"};
  std::vector<double> times;
  std::size_t chosen = 0;
  for (int i = 0; i < 5; ++i) {
    counter->prompt_passes = counter->passes = 0;
    const auto start = bench::Clock::now();
    auto answer = model->choose_one("total amount by region", "How should the values be combined?", options);
    times.push_back(bench::ms_since(start));
    if (!answer) std::exit(1);
    chosen = *answer;
  }
  std::printf("  menu of 8 options          %9.1f ms a question, %d prompt pass(es), %d passes in all, chose \"%s\"\n",
              bench::median(times), counter->prompt_passes, counter->passes, options[chosen].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zarnu-bench-generate";
  const std::string only = argc > 2 ? argv[2] : "";
  const std::size_t threads = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 0;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  hardware::start_library();
  if (only != "half") run_model("tiny model", folder / "tiny", false, threads);
  if (only != "tiny") run_model("0.5B shape", folder / "half-b", true, threads);
  return 0;
}
