#pragma once

// The machine the assistant's model runs on: the compute device chosen once per process, the cores and the
// database's memory budget. `ZARNU_DEVICE` is read only when the capabilities are first computed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

struct ggml_backend_device;

namespace zarnu::hardware {

enum class Backend { Metal, Cpu };

// "GPU (Metal)" or "CPU".
std::string_view display(Backend backend);

struct Caps {
  std::size_t cores = 1;
  std::uint64_t memory_mb = 0;
  Backend backend = Backend::Cpu;
};

// Computed on the first call, under a once-only guard, and kept for the run.
const Caps& caps();

// The backend for a `ZARNU_DEVICE` value and a GPU probe: exactly "cpu" in any ASCII case keeps the CPU;
// anything else defers to the probe, itself asked only then.
template <class Probe>
Backend choose(std::optional<std::string_view> device, Probe probe) {
  if (device && device->size() == 3) {
    bool cpu = true;
    for (std::size_t i = 0; i < 3; ++i) cpu = cpu && ((*device)[i] | 0x20) == "cpu"[i];
    if (cpu) return Backend::Cpu;
  }
  return probe().value_or(Backend::Cpu);
}

// The memory budget text in whole megabytes, capped at 2^44 - 1.
std::uint64_t memory_mb(std::string_view budget);

// The backend of a GPU the tensor library has registered, found without opening it; none without one.
std::optional<Backend> found_gpu();

// The device a model about to be loaded goes on.
ggml_backend_device* device();

// Loads the tensor library's backends from libllama's own folder and starts the library, once per process;
// the library's log is kept per thread instead of reaching the terminal.
void start_library();

// The first error the library logged on this thread since the last clear, or an empty text.
std::string_view first_library_error();
void clear_library_error();

}  // namespace zarnu::hardware
