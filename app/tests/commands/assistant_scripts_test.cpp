// warm_assistant and hardware_info through the command runner, with the model folder given by ZARNU_MODEL_DIR
// and the files written by make_tiny_qwen2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::cmd;

// Sends lines of commands to a CliRunner and compares the JSON replies. The model folder starts
// empty and is filled only by tests that call make_tiny, which has to happen before run. Commands
// given in one run share state, so a list of lines can show what a later command finds after an
// earlier one.
class AssistantScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    models = cli.root() / "models";
    fs::create_directories(models);
    cli.environment = {{"ZARNU_MODEL_DIR", models.string()}, {"ZARNU_MEM", "2GB"}, {"ZARNU_DEVICE", std::nullopt},
                       {"ZARNU_MODEL_FILE", std::nullopt}};
  }
  void make_tiny() {
    // The quotes keep a folder path with spaces as one argument for the shell.
    const std::string command = std::string(ZARNU_MAKE_TINY) + " '" + models.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(fs::exists(models / "zarnu-slm-v10-q4_k_m.gguf"));
    ASSERT_TRUE(fs::exists(models / "tokenizer.json"));
  }
  std::vector<json> run(const std::vector<std::string>& lines) {
    auto r = cli.run(lines);
    EXPECT_EQ(r.replies.size(), lines.size()) << r.errors;
    // The raw text is kept next to the parsed replies because parsing loses the order of the keys.
    written = r.lines;
    written.resize(lines.size());
    // Padded to one reply per line, so a missing reply is a null value that fails its check
    // instead of an index out of range.
    r.replies.resize(lines.size());
    return r.replies;
  }
  testing::CliRunner cli;
  fs::path models;
  std::vector<std::string> written;
};

TEST_F(AssistantScripts, WithoutAModelWarmingSaysItIsMissing) {
  auto r = run({cmd("warm_assistant"), cmd("warm_assistant")});
  for (const json& reply : r)
    EXPECT_EQ(reply, json({{"err", "the built-in assistant model is missing from this install"}}));
}

TEST_F(AssistantScripts, TheTinyModelWarmsTwiceAndAgainAfterRest) {
  make_tiny();
  // The rest comes between two warms, so the last one has to succeed after the memory was
  // released.
  auto r = run({cmd("warm_assistant"), cmd("warm_assistant"), cmd("hardware_info"), cmd("rest"),
                cmd("warm_assistant")});
  EXPECT_EQ(r[0], json({{"ok", true}}));
  EXPECT_EQ(r[1], json({{"ok", true}}));
  ASSERT_TRUE(r[2].contains("ok")) << r[2];
  EXPECT_EQ(r[2]["ok"]["device"], "CPU");
  EXPECT_GE(r[2]["ok"]["cores"].get<std::uint64_t>(), 1u);
  // The 2GB of ZARNU_MEM, counted as 2 × 1024.
  EXPECT_EQ(r[2]["ok"]["memory_mb"], 2048);
  const std::string& line = written[2];
  // nlohmann::json sorts its keys, so the order device, cores, memory_mb can only be checked in
  // the written line.
  EXPECT_LT(line.find("\"device\""), line.find("\"cores\""));
  EXPECT_LT(line.find("\"cores\""), line.find("\"memory_mb\"")) << line;
  EXPECT_EQ(r[3], json({{"ok", true}}));
  EXPECT_EQ(r[4], json({{"ok", true}}));
}

TEST_F(AssistantScripts, ACutModelAnswersTheSameSentenceTwice) {
  make_tiny();
  const fs::path model = models / "zarnu-slm-v10-q4_k_m.gguf";
  // A third of the file is left, so the model is found but cannot be loaded, unlike the missing
  // one above.
  fs::resize_file(model, fs::file_size(model) / 3);
  auto r = run({cmd("warm_assistant"), cmd("warm_assistant")});
  ASSERT_TRUE(r[0].contains("err")) << r[0];
  const std::string said = r[0]["err"];
  EXPECT_TRUE(said.starts_with("could not start the assistant: ")) << said;
  EXPECT_GT(said.size(), std::string("could not start the assistant: ").size());
  EXPECT_EQ(r[1], r[0]);
}

TEST_F(AssistantScripts, HardwareInfoNeedsNoState) {
  // Mixed case is accepted and answered as "CPU". No model has been made, so the answer does not
  // depend on one.
  cli.environment["ZARNU_DEVICE"] = "Cpu";
  auto r = run({cmd("hardware_info")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  EXPECT_EQ(r[0]["ok"]["device"], "CPU");
  EXPECT_EQ(r[0]["ok"].size(), 3u);
}

}  // namespace
}  // namespace zarnu::commands
