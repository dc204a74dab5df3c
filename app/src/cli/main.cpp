// zarnu-cli: the window's router and command bodies driven by JSON lines on standard input, one answer line per
// input line on standard output.
//
//   zarnu-cli [--data DIR] [--answers FILE] [--model-script FILE] [update test options] < script
//
// --model-script FILE (a JSON list of texts) is what the assistant's model says, in order, to the prompts of the
// run, in place of running its weights; the window has no such option.
//
// Test-only options that the window does not have, for reaching a test update server on this machine:
//   --update-trust PEM        trust these anchors instead of the system's
//   --update-key BASE64       the update key in place of the build's
//   --update-connect-to HOST:443:127.0.0.1:PORT   connect there for HOST (repeatable)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/runner.hpp"
#include "cli/scripted_dialogs.hpp"
#include "llm/forward.hpp"
#include "commands/state.hpp"
#include "main/config.hpp"
#include "main/pool.hpp"
#include "main/prepare.hpp"
#include "main/router.hpp"
#include "main/table.hpp"
#include "updates/restart.hpp"

namespace {

[[noreturn]] void stop(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> data;
  std::optional<std::string> answers_file;
  std::optional<std::string> model_script;
  std::optional<std::string> update_key;
  std::string update_trust;
  std::vector<std::string> update_connect_to;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      data = std::filesystem::absolute(argv[++i]);
    } else if (a == "--answers" && i + 1 < argc) {
      answers_file = argv[++i];
    } else if (a == "--model-script" && i + 1 < argc) {
      model_script = argv[++i];
    } else if (a == "--update-trust" && i + 1 < argc) {
      update_trust = std::filesystem::absolute(argv[++i]).string();
    } else if (a == "--update-key" && i + 1 < argc) {
      update_key = argv[++i];
    } else if (a == "--update-connect-to" && i + 1 < argc) {
      // Only to this machine: these options exist for tests.
      if (!zarnu::cli::local_connect_to(argv[++i])) stop("--update-connect-to takes HOST:443:127.0.0.1:PORT");
      update_connect_to.emplace_back(argv[i]);
    } else {
      stop(
          "usage: zarnu-cli [--data DIR] [--answers FILE] [--model-script FILE] [--update-trust PEM] [--update-key BASE64] "
          "[--update-connect-to HOST:443:127.0.0.1:PORT] < script");
    }
  }
  nlohmann::json answers = nlohmann::json::array();
  if (answers_file) {
    auto read = zarnu::cli::read_answers(*answers_file);
    if (!read) stop(read.error());
    answers = std::move(*read);
  }
  if (model_script) {
    auto read = zarnu::cli::read_answers(*model_script);
    if (!read) stop(read.error());
    std::vector<std::string> replies;
    for (const auto& reply : *read) {
      if (!reply.is_string()) stop("the model script must hold a JSON list of texts");
      replies.push_back(reply.get<std::string>());
    }
    zarnu::llm::script_replies(std::move(replies));
  }

  // Everything lives until the process ends: threads still at work may hold it.
  auto* config = new zarnu::main::Config(zarnu::main::build_config());
  if (update_key) config->updater.pubkey = *update_key;
  auto* restart = new zarnu::updates::ExecRestart(std::vector<std::string>(argv, argv + argc));
  auto* state = new zarnu::commands::AppState();
  auto* dialogs = new zarnu::cli::ScriptedDialogs(std::move(answers));
  auto* pool = new zarnu::main::Pool();
  auto* router = new zarnu::main::Router(
      zarnu::main::command_table(),
      zarnu::main::Context{*state, *config, dialogs, restart, update_trust, update_connect_to}, *pool);
  if (auto ready = zarnu::main::prepare_run(data, *state); !ready) stop("Failed to setup app: " + ready.error().text);

  zarnu::cli::Runner runner(*router);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string out = runner.answer(line) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  // As the window stops: nothing beyond what the system releases, no wait for background work.
  std::fflush(nullptr);
  std::_Exit(0);
}
