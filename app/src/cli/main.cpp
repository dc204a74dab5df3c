// zarnu-cli: the window's router and command bodies driven by JSON lines on standard input, one answer line per
// input line on standard output.
//
//   zarnu-cli [--data DIR] [--answers FILE] < script
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "cli/runner.hpp"
#include "cli/scripted_dialogs.hpp"
#include "commands/state.hpp"
#include "main/config.hpp"
#include "main/pool.hpp"
#include "main/prepare.hpp"
#include "main/router.hpp"
#include "main/table.hpp"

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
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if ((a == "--data" || a == "--answers") && i + 1 < argc) {
      if (a == "--data")
        data = std::filesystem::absolute(argv[++i]);
      else
        answers_file = argv[++i];
    } else {
      stop("usage: zarnu-cli [--data DIR] [--answers FILE] < script");
    }
  }
  nlohmann::json answers = nlohmann::json::array();
  if (answers_file) {
    auto read = zarnu::cli::read_answers(*answers_file);
    if (!read) stop(read.error());
    answers = std::move(*read);
  }

  // Everything lives until the process ends: threads still at work may hold it.
  auto* config = new zarnu::main::Config(zarnu::main::build_config());
  auto* state = new zarnu::commands::AppState();
  auto* dialogs = new zarnu::cli::ScriptedDialogs(std::move(answers));
  auto* pool = new zarnu::main::Pool();
  auto* router =
      new zarnu::main::Router(zarnu::main::command_table(), zarnu::main::Context{*state, *config, dialogs}, *pool);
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
