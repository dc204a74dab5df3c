// Loading the assistant's model of the 0.5B shape (random weights, written once into a folder of the bench's
// own), against llama.cpp alone opening, reading and preparing the same file in the same run; the tokenizer's
// load reported apart; resident memory after one prompt, and once the model is freed as rest frees it.
//
//   bench_model_load [FOLDER]   (default: $TMPDIR/zarnu-bench-model; kept for the next run)
#include <llama.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hardware/hardware.hpp"
#include "llm/llm.hpp"
#include "support.hpp"
#include "tiny/tiny_qwen2.hpp"
#include "tokenizer/tokenizer.hpp"

namespace fs = std::filesystem;
using namespace zarnu;

namespace {

constexpr const char* NAME = "zarnu-slm-v10-q4_k_m.gguf";
constexpr int RUNS = 5;

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// llama.cpp alone, with the same parameters as the model's load.
double reference(const fs::path& model, double* resident = nullptr) {
  const auto start = bench::Clock::now();
  std::FILE* f = std::fopen(model.c_str(), "rb");
  llama_model_params mp = llama_model_default_params();
  mp.n_gpu_layers = 0;
  mp.load_mode = LLAMA_LOAD_MODE_NONE;
  llama_model* m = llama_model_load_from_file_ptr(f, mp);
  std::fclose(f);
  llama_context_params cp = llama_context_default_params();
  cp.n_ctx = llm::CONTEXT_TOKENS;
  cp.n_batch = 4096;
  cp.n_ubatch = 512;
  cp.n_seq_max = 1;
  cp.n_threads = cp.n_threads_batch = static_cast<int>(std::max<std::size_t>(1, hardware::caps().cores / 2));
  cp.no_perf = true;
  llama_context* c = m ? llama_init_from_model(m, cp) : nullptr;
  const double ms = bench::ms_since(start);
  if (!m || !c) {
    std::fprintf(stderr, "llama.cpp could not load %s\n", model.c_str());
    std::exit(1);
  }
  if (resident) *resident = resident_mb();
  llama_free(c);
  llama_model_free(m);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zarnu-bench-model";
  if (!fs::exists(folder / NAME) || !fs::exists(folder / "tokenizer.json")) {
    std::printf("writing the 0.5B shape into %s\n", folder.c_str());
    if (auto ok = tiny::write(folder, tiny::options([](tiny::Options& o) { o.half_b = true; })); !ok) {
      std::fprintf(stderr, "%s\n", ok.error().c_str());
      return 1;
    }
  }
  const fs::path model = folder / NAME, tok = folder / "tokenizer.json";
  const double file_mb = static_cast<double>(fs::file_size(model)) / (1024.0 * 1024.0);
  hardware::start_library();
  malloc_trim(0);  // nothing left of writing the model
  const double rss_start = resident_mb();
  double alone = 0;
  (void)reference(model, &alone);
  malloc_trim(0);
  std::printf("resident, llama.cpp alone  %7.0f MB once loaded\n", alone);
  // One prompt of 400 tokens, then the model freed, as rest empties the workspace's slot.
  std::optional<llm::Llm> slot;
  {
    auto loaded = llm::Llm::load(model, tok);
    if (!loaded) return 1;
    std::printf("resident once loaded       %7.0f MB\n", resident_mb());
    std::vector<llama_token> prompt;
    const auto ids = loaded->tokenizer().encode(std::string(2000, 'a') + " the end");
    for (std::size_t i = 0; i < 400; ++i) prompt.push_back(static_cast<llama_token>(ids[i % ids.size()]));
    const auto start = bench::Clock::now();
    if (llama_decode(loaded->context(), llama_batch_get_one(prompt.data(), static_cast<int>(prompt.size()))) != 0) {
      std::fprintf(stderr, "the prompt failed\n");
      return 1;
    }
    std::printf("400-token prompt           %7.1f ms\n", bench::ms_since(start));
    slot.emplace(std::move(*loaded));
  }
  const double rss_prompt = resident_mb();
  slot.reset();
  malloc_trim(0);  // as rest gives freed memory back
  const double rss_rest = resident_mb();
  std::printf("resident at start          %7.0f MB\n", rss_start);
  std::printf("resident after one prompt  %7.0f MB (%.2f x the file, target 1.4)\n", rss_prompt,
              (rss_prompt - rss_start) / file_mb);
  std::printf("resident once freed        %7.0f MB\n", rss_rest);
  (void)reference(model);  // the file in the page cache for both

  std::vector<double> ours, theirs, tokenizer_ms;
  for (int i = 0; i < RUNS; ++i) {
    theirs.push_back(reference(model));
    auto start = bench::Clock::now();
    auto loaded = llm::Llm::load(model, tok);
    ours.push_back(bench::ms_since(start));
    if (!loaded) {
      std::fprintf(stderr, "load failed: %s\n", loaded.error().c_str());
      return 1;
    }
    start = bench::Clock::now();
    auto t = tokenizer::Tokenizer::load(tok);
    tokenizer_ms.push_back(bench::ms_since(start));
  }
  std::printf("model file %.0f MB (tokenizer.json %.1f MB)\n", file_mb,
              static_cast<double>(fs::file_size(tok)) / (1024.0 * 1024.0));
  std::printf("Llm::load           median %7.1f ms\n", bench::median(ours));
  std::printf("llama.cpp alone     median %7.1f ms\n", bench::median(theirs));
  std::printf("ratio                      %7.2f (target 1.1)\n", bench::median(ours) / bench::median(theirs));
  std::printf("tokenizer's load    median %7.1f ms (inside Llm::load)\n", bench::median(tokenizer_ms));
  std::printf("ratio less the tokenizer   %7.2f\n",
              (bench::median(ours) - bench::median(tokenizer_ms)) / bench::median(theirs));

  return 0;
}
