#pragma once

// The command runner driven one line at a time: each line is sent once the reply to the one before it has come,
// so a test can change files on disk between two commands of the same run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_fixture.hpp"

extern char** environ;

namespace zarnu::testing {

class CliSession {
 public:
  // Starts the runner on fresh data and working folders under root; `answers` scripts the dialogs.
  CliSession(const std::filesystem::path& root, const nlohmann::json& answers,
             const std::vector<std::string>& extra_env = {}) {
    std::filesystem::create_directories(root / "work");
    const auto answers_file = root / "answers.json";
    std::ofstream(answers_file, std::ios::binary) << answers.dump();
    std::vector<std::string> args{ZARNU_CLI, "--data", (root / "data").string(), "--answers", answers_file.string()};
    std::vector<std::string> env_text{"ZARNU_WORK_DIR=" + (root / "work").string()};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("ZARNU_WORK_DIR=")) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, (root / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv, env;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~CliSession() {
    if (to_) fclose(to_);
    if (from_) fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  // Sends one line and gives its reply; null when the runner ended.
  nlohmann::json send(const std::string& line) {
    if (!to_ || !from_) return nullptr;
    std::fputs((line + "\n").c_str(), to_);
    std::fflush(to_);
    std::string reply;
    for (int c; (c = std::fgetc(from_)) != EOF && c != '\n';) reply.push_back(static_cast<char>(c));
    return nlohmann::json::parse(reply, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace zarnu::testing
