/*
 * Keeps one runner process alive and talks to it over two pipes, one script line out and one JSON
 * line back. The constructor writes the answers file, builds the arguments and environment, and
 * spawns the child; its error output goes to a file under the runner's root. Each question blocks
 * until a whole answer line or end of file arrives, so questions and answers stay in step.
 * Destruction ends the child's input first and then waits for it to exit.
 */
#pragma once

// The command runner driven a line at a time, for scripts whose later lines are made from earlier answers (a
// lookup's expression recorded as a step). Same folders and options as testing::CliRunner.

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

namespace zarnu::testing {

class LiveCli {
 public:
  LiveCli(const CliRunner& runner, const nlohmann::json& answers) {
    const auto file = runner.root() / "live-answers.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child starts.
    std::ofstream(file, std::ios::binary) << answers.dump();
    std::vector<std::string> args{runner.program, "--data", runner.data().string(), "--answers", file.string()};
    std::vector<char*> argv;
    // These pointers reach into the strings of args, which must not change until the spawn is
    // done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    // An inherited work folder is dropped, leaving the one added below as the sole entry of that
    // name.
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("ZARNU_WORK_DIR=", 0) != 0) env_text.emplace_back(*e);
    env_text.push_back("ZARNU_WORK_DIR=" + runner.work().string());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    const auto err = runner.root() / "live-err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Runs after the dup2 actions. A child still holding the write end of its own input would not
    // see it end.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      // The destructor waits on positive ids, so a failed spawn leaves nothing to wait for.
      pid_ = -1;
      ::close(in[1]);
      ::close(out[0]);
      return;
    }
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~LiveCli() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  LiveCli(const LiveCli&) = delete;
  LiveCli& operator=(const LiveCli&) = delete;

  // Sends one script line and reads its answer; null when the runner is gone.
  nlohmann::json ask(const std::string& line) {
    if (!to_ || !from_) return nullptr;
    std::fputs((line + "\n").c_str(), to_);
    // A stream on a pipe is fully buffered; without the flush both sides would wait on each other.
    std::fflush(to_);
    std::string answer;
    for (int c; (c = std::fgetc(from_)) != EOF && c != '\n';) answer.push_back(static_cast<char>(c));
    return nlohmann::json::parse(answer, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

}  // namespace zarnu::testing
