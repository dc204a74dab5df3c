// Where the model files are found, the version a file name carries, and the device rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hardware/hardware.hpp"
#include "llm/models.hpp"
#include "support/child.hpp"
#include "support/env.hpp"

namespace zarnu {
namespace {

namespace fs = std::filesystem;
using llm::Places;

// Makes the parent folders and a one-byte file, so the search tests rest on names and places and
// not on valid model contents.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(ModelSearch, FoldersComeFirstThenNames) {
  // The zarnu program itself is never created: the two model folders follow from its path alone,
  // as bin/models beside it and Resources/models one level above bin.
  const fs::path root = support::scratch() / "search";
  const fs::path given = root / "given", env = root / "env", exe = root / "app" / "bin" / "zarnu";
  const fs::path own = root / "app" / "bin" / "models", resources = root / "app" / "Resources" / "models";
  // The caller's folder has a model but no tokenizer; ZARNU_MODEL_DIR has version 9; the program's own
  // folders have better names.
  touch(given / "zarnu-slm-v10-1-q4_k_m.gguf");
  touch(env / "zarnu-slm-v9-q4_k_m.gguf");
  touch(env / "tokenizer.json");
  touch(own / "zarnu-slm-v10-q4_k_m.gguf");
  touch(own / "zarnu-slm-v8-q4_k_m.gguf");
  touch(own / "tokenizer.json");
  touch(resources / "qwen2.5-0.5b-instruct-q4_k_m.gguf");
  touch(resources / "tokenizer.json");
  fs::create_directories(root / "dirs" / "zarnu-slm-v10-q4_k_m.gguf");  // a folder of a model's name
  touch(root / "dirs" / "tokenizer.json");

  // The places are, in order, the caller's folder, the ZARNU_MODEL_DIR folder, the program's path
  // and the one file name to accept. An empty model means that nothing may be found.
  struct Case {
    const char* what;
    Places places;
    std::optional<fs::path> model;
  };
  // In the first case version 9 in env beats version 10 in the program's folder, so folder order
  // outranks name order; names decide only within one folder, as with 10 over 8 in the second. In
  // the fourth, env and bin/models hold tokenizers but not the wanted name, so the search must go
  // on to Resources.
  const Case cases[] = {
      {"a folder without a tokenizer is passed over", {given, env, exe, {}}, env / "zarnu-slm-v9-q4_k_m.gguf"},
      {"the program's folder, best name first", {{}, {}, exe, {}}, own / "zarnu-slm-v10-q4_k_m.gguf"},
      {"an empty ZARNU_MODEL_DIR is a folder like any", {{}, fs::path(""), exe, {}}, own / "zarnu-slm-v10-q4_k_m.gguf"},
      {"ZARNU_MODEL_FILE is the only name", {{}, env, exe, "qwen2.5-0.5b-instruct-q4_k_m.gguf"},
       resources / "qwen2.5-0.5b-instruct-q4_k_m.gguf"},
      {"a folder of the model's name is no file", {root / "dirs", {}, {}, {}}, std::nullopt},
      {"nowhere", {given, {}, {}, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = llm::find_models(c.places);
    // ASSERT, since past the next line both optionals are dereferenced.
    ASSERT_EQ(found.has_value(), c.model.has_value());
    if (!found) continue;
    // Both sides are resolved first, so a result spelt through ".." still equals the plain path.
    // fs::canonical throws for a path that does not exist, so this also proves that the file is
    // there.
    EXPECT_EQ(fs::canonical(found->model), fs::canonical(*c.model));
    EXPECT_EQ(fs::canonical(found->tokenizer), fs::canonical(c.model->parent_path() / "tokenizer.json"));
  }
}

TEST(ModelSearch, NothingUnderTheWorkingFolderIsFound) {
  const fs::path root = support::scratch() / "cwd";
  // The order matters: the second entry creates "start", without which "start/.." in the third
  // could not be resolved. The third then names the same folder as the first.
  for (const fs::path& dir : {root / "models", root / "start" / "models", root / "start" / ".." / "models"}) {
    touch(dir / "zarnu-slm-v10-q4_k_m.gguf");
    touch(dir / "tokenizer.json");
  }
  // The working folder belongs to the whole process, so it is changed in a child and the other
  // tests keep theirs. The lambda returns an empty string when nothing went wrong, otherwise what
  // did.
  support::in_child([&]() -> std::string {
    if (::chdir((root / "start").c_str()) != 0) return "chdir failed";
    // No folder is given and the program's path does not exist, so a hit could come only from a
    // lookup relative to the working folder.
    const Places places{{}, {}, fs::path("/nonexistent/bin/zarnu"), {}};
    return llm::find_models(places) ? "a model under the working folder was found" : "";
  });
}

TEST(ModelVersion, ReadsTheNumberAfterThePrefix) {
  // 4294967295 is the largest 32-bit value; one more does not fit and counts as no version, 0.
  // Leading zeros do not count as overflow. The prefix matches in any case and anywhere in the
  // file name, the first match wins (8, not 9), and one in a folder's name is ignored. In
  // "\xFFzarnu" the escape ends at z, which is no hex digit.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"zarnu-slm-v10-1-q4_k_m.gguf", 10},
      {"/some/folder/ZARNU-SLM-V9-Q4_K_M.GGUF", 9},
      {"duckdb-slm-q8_0.gguf", 0},
      {"qwen2.5-0.5b-instruct-q4_k_m.gguf", 0},
      {"zarnu-slm-vx-q4_k_m.gguf", 0},
      {"zarnu-slm-v", 0},
      {"zarnu-slm-v4294967295.gguf", 4294967295u},
      {"zarnu-slm-v4294967296.gguf", 0},
      {"zarnu-slm-v00000000000000000007.gguf", 7},
      {"/models/zarnu-slm-v3/model.gguf", 0},
      {"my-zarnu-slm-v8-copy-zarnu-slm-v9.gguf", 8},
      {"\xFFzarnu-slm-v5.gguf", 5},
      {"", 0},
  };
  for (const auto& [name, version] : cases) EXPECT_EQ(llm::version_of(name), version) << name;
}

TEST(DeviceRule, OnlyCpuInAnyCaseKeepsTheCpu) {
  using hardware::Backend;
  // The match is on the whole value: "cpu " with a space and "cpux" are not "cpu" and go to the
  // probe, just as an unset value does.
  const std::pair<std::optional<std::string_view>, Backend> cases[] = {
      {"cpu", Backend::Cpu},   {"CPU", Backend::Cpu},     {"Cpu", Backend::Cpu},  {"gpu", Backend::Metal},
      {"cpu ", Backend::Metal}, {"", Backend::Metal},     {"cpux", Backend::Metal}, {std::nullopt, Backend::Metal},
  };
  for (const auto& [device, backend] : cases) {
    int asked = 0;
    // The probe always reports Metal, so Backend::Cpu in this loop can come only from the device
    // value.
    const auto probe = [&] {
      ++asked;
      return std::optional<Backend>(Backend::Metal);
    };
    EXPECT_EQ(hardware::choose(device, probe), backend) << device.value_or("(unset)");
    EXPECT_EQ(asked, backend == Backend::Cpu ? 0 : 1) << "the probe runs only when the value does not decide";
  }
  // With no value set and a probe that finds nothing, the CPU is the fallback.
  EXPECT_EQ(hardware::choose(std::nullopt, [] { return std::optional<Backend>(); }), Backend::Cpu);
  EXPECT_EQ(hardware::display(Backend::Cpu), "CPU");
  EXPECT_EQ(hardware::display(Backend::Metal), "GPU (Metal)");
}

TEST(DeviceRule, MemoryIsTheBudgetInMegabytesCapped) {
  EXPECT_EQ(hardware::memory_mb("2GB"), 2048u);
  EXPECT_EQ(hardware::memory_mb("512MB"), 512u);
  // The cap is 2^44 - 1 megabytes: 2^44 of them would be 2^64 bytes, one more than 64 bits can
  // hold. The budget here is about 10^17 megabytes, far above it.
  EXPECT_EQ(hardware::memory_mb("99999999999999GB"), (1ull << 44) - 1);
}

// Holds for a build without a GPU backend; one that has it would fail the first check. The core
// count varies by machine, so just its lower bound is tested.
TEST(DeviceRule, ThisBuildHasNoGpuAndTheCpuDevice) {
  EXPECT_EQ(hardware::found_gpu(), std::nullopt);
  EXPECT_NE(hardware::device(), nullptr);
  EXPECT_GE(hardware::caps().cores, 1u);
}

}  // namespace
}  // namespace zarnu
