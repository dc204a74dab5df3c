/*
 * Loads a local model and keeps its parts alive in the right order. `load` reads the weights,
 * checks them against the tokenizer, builds the context and puts a forward on it; `with_forward`
 * skips the weights and takes a forward from the caller. The forward gets only raw pointers, to
 * the context and to the stop flag, so the object must own both for as long as the forward may
 * run. That rule sets the order of steps in move assignment, `swap_forward` and `set_stop`.
 */
#include "llm/llm.hpp"

#include <llama.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hardware/hardware.hpp"
#include "llm/llama_forward.hpp"
#include "llm/models.hpp"

namespace zarnu::llm {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct ModelFree {
  void operator()(llama_model* m) const { llama_model_free(m); }
};
struct ContextFree {
  void operator()(llama_context* c) const { llama_free(c); }
};

// Gives the library's first recorded error, or the fallback when it recorded none. Clear the
// record before the library call, or an older error may be reported.
std::string library_message(std::string_view fallback) {
  const std::string_view said = hardware::first_library_error();
  return std::string(said.empty() ? fallback : said);
}

// A key that cannot be read gives an empty string, so a caller comparing the value treats a
// missing key as a mismatch.
std::string meta(const llama_model* m, const char* key) {
  char buf[128] = {};
  if (llama_model_meta_val_str(m, key, buf, sizeof buf) < 0) return {};
  return buf;
}

}  // namespace

// The context is declared after the model, so that it is freed first.
struct Llm::Weights {
  std::unique_ptr<llama_model, ModelFree> model;
  std::unique_ptr<llama_context, ContextFree> context;
};

Failure stopped() {
  return {Failure::Kind::cancelled, STOPPED};
}

Llm::Llm(std::unique_ptr<Weights> weights, std::unique_ptr<Forward> forward, tokenizer::Tokenizer tokenizer,
         std::uint32_t end_token, std::uint32_t version)
    : weights_(std::move(weights)),
      forward_(std::move(forward)),
      tokenizer_(std::move(tokenizer)),
      end_token_(end_token),
      version_(version) {}
Llm::Llm(Llm&&) noexcept = default;
Llm& Llm::operator=(Llm&& other) noexcept {
  // Without this check a self-assignment would destroy the forward on the next step.
  if (this == &other) return *this;
  // The forward runs on the weights it replaces, so it goes first.
  forward_.reset();
  weights_ = std::move(other.weights_);
  forward_ = std::move(other.forward_);
  tokenizer_ = std::move(other.tokenizer_);
  columns_ = std::move(other.columns_);
  // Moving the shared pointer leaves the flag at its address, so the pointer the moved forward was
  // given stays valid.
  stop_ = std::move(other.stop_);
  end_token_ = other.end_token_;
  version_ = other.version_;
  return *this;
}
Llm::~Llm() = default;

std::expected<Llm, std::string> Llm::with_forward(tokenizer::Tokenizer tokenizer, std::unique_ptr<Forward> forward,
                                                  std::uint32_t version) {
  const auto end = tokenizer.id_of("<|im_end|>");
  if (!end || !forward) return std::unexpected(NOT_OURS);
  // Without weights, `model()` and `context()` return null.
  return Llm(nullptr, std::move(forward), std::move(tokenizer), *end, version);
}

// The outgoing forward is cut off from the flag first, because the caller may keep it longer than
// the flag lives. The new one must not be null, as it is used at once.
std::unique_ptr<Forward> Llm::swap_forward(std::unique_ptr<Forward> forward) {
  forward_->set_stop(nullptr);
  std::swap(forward_, forward);
  forward_->set_stop(stop_.get());
  return forward;
}

// The old flag may be freed before the forward gets the new pointer, so no pass may be running
// here. An empty flag hands the forward null.
void Llm::set_stop(Flag stop) {
  stop_ = std::move(stop);
  forward_->set_stop(stop_.get());
}

bool Llm::stopping() const {
  // Relaxed order is enough: the flag publishes no other data.
  return stop_ && stop_->load(std::memory_order_relaxed);
}

llama_model* Llm::model() const {
  return weights_ ? weights_->model.get() : nullptr;
}

llama_context* Llm::context() const {
  return weights_ ? weights_->context.get() : nullptr;
}

std::expected<Llm, std::string> Llm::load(const std::filesystem::path& model_path,
                                          const std::filesystem::path& tokenizer_path) {
  ggml_backend_device* device = hardware::device();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(model_path.c_str(), "rb"));
  if (!file) {
    // Saved first, since building the message may itself change errno.
    const int error = errno;
    return std::unexpected("The assistant could not start, because its model at " + model_path.string() +
                           " could not be opened (" + std::strerror(error) + ").");
  }
  auto weights = std::make_unique<Weights>();
  {
    llama_model_params params = llama_model_default_params();
    // The library reads this list up to the null entry.
    ggml_backend_device* devices[] = {device, nullptr};
    params.devices = devices;
    params.n_gpu_layers = 0;
    // Read, not mapped: the CPU kernels repack the weights, so a mapping would keep both copies.
    params.load_mode = LLAMA_LOAD_MODE_NONE;
    hardware::clear_library_error();
    weights->model.reset(llama_model_load_from_file_ptr(file.get(), params));
    file.reset();
    if (!weights->model) return std::unexpected(library_message("The assistant's model file could not be read."));
  }
  if (meta(weights->model.get(), "general.architecture") != "qwen2") return std::unexpected(NOT_OURS);

  auto tok = tokenizer::Tokenizer::load(tokenizer_path);
  // Reading the description's JSON took several times its size in small blocks, now free: give them back.
  ::malloc_trim(0);
  if (!tok) return std::unexpected(std::move(tok.error()));
  const auto end = tok->id_of("<|im_end|>");
  const std::int32_t rows = llama_vocab_n_tokens(llama_model_get_vocab(weights->model.get()));
  // Token ids index the model's rows: with 1000 rows the highest id allowed is 999. Testing `rows`
  // for zero or less first keeps a negative count from turning into a huge unsigned one.
  if (!end || rows <= 0 || tok->max_id() >= static_cast<std::uint32_t>(rows)) return std::unexpected(NOT_OURS);

  llama_context_params ctx = llama_context_default_params();
  // 4096 prompt tokens and 320 reply tokens make 4416, which leaves 192 positions for a re-scored
  // option.
  ctx.n_ctx = CONTEXT_TOKENS;
  // Equal to PROMPT_TOKENS, so the longest prompt fits in one batch, worked through in steps of up
  // to 512.
  ctx.n_batch = 4096;
  ctx.n_ubatch = 512;
  ctx.n_seq_max = 1;
  // Half the cores: the library's threads wait for one another at every step, so asking for more than are
  // idle stalls a pass.
  const auto threads = static_cast<std::int32_t>(std::max<std::size_t>(1, hardware::caps().cores / 2));
  // With 8 cores this is 4; with 1 core the half is 0 and is raised to 1.
  ctx.n_threads = threads;
  ctx.n_threads_batch = threads;
  ctx.no_perf = true;
  hardware::clear_library_error();
  weights->context.reset(llama_init_from_model(weights->model.get(), ctx));
  if (!weights->context) return std::unexpected(library_message("The assistant's model could not be prepared."));
  // The raw context pointer survives the move of `weights` below, because only the owning pointer
  // moves, not the context.
  auto forward = llama_forward(weights->context.get());
  Llm loaded(std::move(weights), std::move(forward), std::move(*tok), *end, version_of(model_path));
  if (auto script = reply_script()) {
    std::vector<std::vector<std::uint32_t>> replies;
    for (const std::string& text : script->replies) {
      auto ids = loaded.encode(text);
      // A reply that does not encode becomes an empty list, so the other replies keep their index.
      replies.push_back(ids ? std::move(*ids) : std::vector<std::uint32_t>{});
    }
    // The script is moved only now, after the loop has read its texts. The forward handed back is
    // dropped, while the weights stay loaded.
    loaded.swap_forward(std::make_unique<Scripted>(std::move(script), std::move(replies), loaded.end_token(),
                                                   static_cast<std::uint32_t>(rows)));
  }
  return loaded;
}

}  // namespace zarnu::llm
