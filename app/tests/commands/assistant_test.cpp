// Taking and loading the assistant's model: what is kept, what is searched again, and loads that never overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "commands/assistant.hpp"
#include "commands/bodies.hpp"
#include "support/temp_dir.hpp"
#include "tiny/tiny_qwen2.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;

// A model search that only the test's folder can answer.
class Assistant : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ZARNU_MODEL_DIR")) GTEST_SKIP() << "ZARNU_MODEL_DIR is set, so a model is found there";
    st.tabs.models_dir = folder.path();
  }
  // Counts the loads the real loader makes.
  ModelLoader counted() {
    return [this](const fs::path& model, const fs::path& tokenizer) {
      ++loads;
      return llm::Llm::load(model, tokenizer);
    };
  }
  support::TempDir folder;
  AppState st;
  std::atomic<int> loads{0};
};

TEST_F(Assistant, AMissingModelIsLookedForAgainOnEveryCall) {
  auto first = warm_assistant(st);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().text, MODEL_MISSING);
  EXPECT_FALSE(st.tabs.model_error.has_value());

  ASSERT_TRUE(tiny::write(folder.path()).has_value());
  EXPECT_EQ(warm_assistant(st), true);
  EXPECT_TRUE(st.tabs.llm.has_value());
  EXPECT_EQ(warm_assistant(st), true);

  // The model is handed out with no stop flag of an earlier request, and the slot is left empty.
  st.tabs.llm->set_stop(std::make_shared<std::atomic<bool>>(true));
  auto taken = take_loaded(st);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->stop(), nullptr);
  EXPECT_FALSE(st.tabs.llm.has_value());
  EXPECT_FALSE(take_loaded(st).has_value());
}

TEST_F(Assistant, AFailedLoadIsKeptAndAnsweredWithoutReadingTheFiles) {
  ASSERT_TRUE(tiny::write(folder.path(), tiny::options([](tiny::Options& o) { o.end_token = false; })).has_value());
  const std::string sentence = std::string("could not start the assistant: ") + llm::NOT_OURS;
  auto first = take_llm(st, counted());
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), sentence);
  EXPECT_EQ(st.tabs.model_error, sentence);

  // Good files now: still the kept sentence, and nothing loaded.
  ASSERT_TRUE(tiny::write(folder.path()).has_value());
  EXPECT_EQ(take_llm(st, counted()).error(), sentence);
  EXPECT_EQ(warm(st, counted()).error(), sentence);
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(st.tabs.llm.has_value());
}

TEST_F(Assistant, RestFreesTheModelAndTheNextWarmLoadsAgain) {
  ASSERT_TRUE(tiny::write(folder.path()).has_value());
  ASSERT_TRUE(warm(st, counted()).has_value());
  ASSERT_TRUE(warm(st, counted()).has_value());
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(rest(st), true);
  EXPECT_FALSE(st.tabs.llm.has_value());
  ASSERT_TRUE(warm(st, counted()).has_value());
  EXPECT_EQ(loads, 2);
}

TEST_F(Assistant, TwoWarmsAtOnceNeverLoadAtTheSameMoment) {
  ASSERT_TRUE(tiny::write(folder.path()).has_value());
  std::atomic<int> active{0}, most{0};
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  // The load waits at the gate, so that the second call arrives while the first is loading.
  ModelLoader slow = [&](const fs::path& model, const fs::path& tokenizer) {
    const int now = ++active;
    most = std::max(most.load(), now);
    ++loads;
    gate.wait();
    auto loaded = llm::Llm::load(model, tokenizer);
    --active;
    return loaded;
  };
  auto first = std::async(std::launch::async, [&] { return warm(st, slow); });
  while (loads.load() == 0) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return warm(st, slow); });
  go.set_value();
  EXPECT_TRUE(first.get().has_value());
  EXPECT_TRUE(second.get().has_value());
  EXPECT_EQ(most, 1);
  EXPECT_TRUE(st.tabs.llm.has_value());
  // The second took the first's model, or loaded its own after it and dropped it.
  EXPECT_LE(loads, 2);
}

TEST(AssistantHardware, AnswersTheDeviceCoresAndBudget) {
  auto info = hardware_info();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->device, "CPU");
  EXPECT_GE(info->cores, 1u);
  EXPECT_GE(info->memory_mb, 1u);
}

}  // namespace
}  // namespace zarnu::commands
