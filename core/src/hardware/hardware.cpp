#include "hardware/hardware.hpp"

#include <dlfcn.h>
#include <ggml-backend.h>
#include <llama.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "engine/memory.hpp"
#include "engine/memory_text.hpp"
#include "text/utf8.hpp"

namespace zarnu::hardware {

namespace {

constexpr std::uint64_t MAX_MEMORY_MB = (1ull << 44) - 1;

thread_local std::string library_error;

// The first error since the last clear is the cause; the lines after it only say that the load failed.
void keep_log(ggml_log_level level, const char* text, void*) {
  if (level != GGML_LOG_LEVEL_ERROR || !text || !library_error.empty()) return;
  std::string_view line(text);
  // The library starts its lines with the name of the function that speaks.
  while (true) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) break;
    const std::string_view head = line.substr(0, colon);
    if (head.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string_view::npos) break;
    line.remove_prefix(colon + 2);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  library_error = std::string(line);
}

std::size_t available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (int n = CPU_COUNT(&set); n > 0) return static_cast<std::size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::string_view display(Backend backend) {
  return backend == Backend::Metal ? "GPU (Metal)" : "CPU";
}

std::uint64_t memory_mb(std::string_view budget) {
  return std::min(engine::parse_mem(budget), MAX_MEMORY_MB);
}

void start_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    llama_log_set(keep_log, nullptr);
    // The backends are modules beside libllama; without them every load fails.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&llama_backend_init), &info) && info.dli_fname) {
      const std::string folder = std::filesystem::path(info.dli_fname).parent_path().string();
      ggml_backend_load_all_from_path(folder.c_str());
    }
    llama_backend_init();
  });
}

std::string_view first_library_error() {
  return library_error;
}

void clear_library_error() {
  library_error.clear();
}

std::optional<Backend> found_gpu() {
  start_library();
  // Only the registry is asked: opening a device that fails inside the library would end the process.
  if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_GPU)) return Backend::Metal;
  return std::nullopt;
}

const Caps& caps() {
  static std::once_flag SEEN;
  static Caps stored;
  std::call_once(SEEN, [] {
    std::optional<std::string_view> device;
    if (const char* value = std::getenv("ZARNU_DEVICE"); value && text::valid_utf8(value)) device = value;
    stored.backend = choose(device, found_gpu);
    stored.cores = available_cores();
    stored.memory_mb = memory_mb(engine::total_budget());
  });
  return stored;
}

ggml_backend_device* device() {
  start_library();
  if (caps().backend == Backend::Metal) {
    if (auto* gpu = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_GPU)) return gpu;
  }
  return ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
}

}  // namespace zarnu::hardware
