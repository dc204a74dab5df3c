// Loading a model: the tiny one, and each kind of file that must be refused with its sentence.
#include <gtest/gtest.h>
#include <llama.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "llm/llm.hpp"
#include "support/env.hpp"
#include "tiny/tiny_qwen2.hpp"

namespace zarnu {
namespace {

namespace fs = std::filesystem;
// This equals the default model_name in tiny::Options, so the file that written() makes is found
// at folder / NAME. The "v10" in it also matches the version 10 expected below; a change here must
// be made in all three places.
constexpr const char* NAME = "zarnu-slm-v10-q4_k_m.gguf";

// Counts the entries under /proc/self/fd, so it needs Linux's proc file system. The iterator's own
// descriptor is part of each count, which does no harm because the tests compare two counts taken
// the same way.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// EXPECT rather than ASSERT, because a gtest ASSERT cannot return from a function with a result. A
// failed write is recorded and the caller goes on with the folder.
fs::path written(const std::string& name, const tiny::Options& options = {}) {
  const fs::path folder = support::scratch() / name;
  EXPECT_TRUE(tiny::write(folder, options).has_value());
  return folder;
}

TEST(ModelLoad, TheTinyModelLoadsWithItsTokenizer) {
  const fs::path folder = written("load-tiny");
  // Counted after the files are written, so a difference can come from load alone.
  const std::size_t before = open_descriptors();
  auto model = llm::Llm::load(folder / NAME, folder / "tokenizer.json");
  ASSERT_TRUE(model.has_value()) << model.error();
  // The model is still alive here, so a descriptor it kept for its lifetime would show as well as
  // a leaked one.
  EXPECT_EQ(open_descriptors(), before) << "the model file is closed once read";
  EXPECT_EQ(model->end_token(), tiny::IM_END);
  EXPECT_EQ(model->version(), 10u);
  EXPECT_TRUE(model->columns().empty());
  EXPECT_EQ(model->stop(), nullptr);
  ASSERT_NE(model->context(), nullptr);
  EXPECT_EQ(llama_n_ctx(model->context()), llm::CONTEXT_TOKENS);
  EXPECT_EQ(model->tokenizer().decode(model->tokenizer().encode("hello there")), "hello there");

  // The test holds one reference and set_stop adds the model's. The move must hand that reference
  // over, not duplicate it: after set_stop(nullptr) on the new owner the count is 1 only if the
  // moved-from model holds none either.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  model->set_stop(flag);
  EXPECT_EQ(model->stop(), flag);
  llm::Llm moved = std::move(*model);
  EXPECT_EQ(moved.stop(), flag);
  moved.set_stop(nullptr);
  EXPECT_EQ(flag.use_count(), 1) << "the previous flag is released";
}

TEST(ModelLoad, EachFaultyFileFailsWithItsSentence) {
  const std::string not_ours = llm::NOT_OURS;
  // A fault is made in one of two ways: options shape the files as they are written, or spoil
  // damages good files afterwards.
  struct Case {
    const char* what;
    tiny::Options options;
    std::function<void(const fs::path&)> spoil;
    std::function<bool(const std::string&)> expected;
  };
  // The first two cases cannot fix a wording, so they ask for some message other than NOT_OURS.
  // With extra_ids = 2 the tokenizer names ids 291 and 292, while the model's 291 tokens end at id
  // 290. The oversize case is one byte past the limit.
  const Case cases[] = {
      {"a cut GGUF", {},
       [](const fs::path& f) { fs::resize_file(f / NAME, fs::file_size(f / NAME) / 2); },
       [&](const std::string& e) { return !e.empty() && e != not_ours; }},
      {"a GGUF of something else", {},
       [](const fs::path& f) { std::ofstream(f / NAME, std::ios::trunc) << "not a model at all"; },
       [&](const std::string& e) { return !e.empty() && e != not_ours; }},
      {"another architecture", tiny::options([](tiny::Options& o) { o.architecture = "llama"; }), nullptr,
       [&](const std::string& e) { return e == not_ours; }},
      {"a tokenizer without <|im_end|>", tiny::options([](tiny::Options& o) { o.end_token = false; }), nullptr,
       [&](const std::string& e) { return e == not_ours; }},
      {"a tokenizer with ids past the model's vocabulary", tiny::options([](tiny::Options& o) { o.extra_ids = 2; }), nullptr,
       [&](const std::string& e) { return e == not_ours; }},
      {"an oversize tokenizer", {},
       [](const fs::path& f) { fs::resize_file(f / "tokenizer.json", tokenizer::MAX_FILE_BYTES + 1); },
       [](const std::string& e) { return e == "This file is too large for this operation."; }},
      {"a tokenizer of another shape", {},
       [](const fs::path& f) { std::ofstream(f / "tokenizer.json", std::ios::trunc) << R"({"model":{"type":"Unigram"}})"; },
       [](const std::string& e) { return e.starts_with("The assistant's tokenizer file is not of the kind"); }},
      {"no model file", {},
       [](const fs::path& f) { fs::remove(f / NAME); },
       [](const std::string& e) {
         // Start and end are compared apart because the scratch folder's path between them differs
         // from run to run.
         return e.starts_with("The assistant could not start, because its model at ") &&
                e.ends_with("/" + std::string(NAME) + " could not be opened (No such file or directory).");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The running number gives each case its own folder, so one case's damage cannot reach the
    // next.
    const fs::path folder = written("load-fault-" + std::to_string(n++), c.options);
    // Cases built from options pass nullptr, which makes an empty std::function; calling it would
    // throw std::bad_function_call.
    if (c.spoil) c.spoil(folder);
    const std::size_t before = open_descriptors();
    auto model = llm::Llm::load(folder / NAME, folder / "tokenizer.json");
    ASSERT_FALSE(model.has_value());
    EXPECT_TRUE(c.expected(model.error())) << model.error();
    EXPECT_EQ(open_descriptors(), before) << "the model file is closed on every path";
  }
}

}  // namespace
}  // namespace zarnu
