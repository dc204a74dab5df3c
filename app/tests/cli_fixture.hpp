#pragma once

// Runs the built command runner on a script in fresh data and working folders and gives back its replies,
// one parsed JSON value per script line.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace zarnu::testing {

struct CliResult {
  std::vector<nlohmann::json> replies;  // one per output line
  std::vector<std::string> lines;       // the output lines as written
  std::string errors;                   // standard error
  int status = -1;                      // exit status
};

class CliRunner {
 public:
  CliRunner() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("zarnu-cli-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "work");
  }
  ~CliRunner() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  CliRunner(const CliRunner&) = delete;
  CliRunner& operator=(const CliRunner&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path work() const { return root_ / "work"; }

  // The program run (the built runner unless set) and options put after the runner's own.
  std::string program = ZARNU_CLI;
  std::vector<std::string> options;
  // NAME=VALUE entries given to the runner in place of the inherited ones of those names; a NAME alone unsets it.
  std::vector<std::string> env;

  // Runs the script; `answers` (a JSON list) scripts the dialogs; `with_data` passes --data.
  CliResult run(const std::vector<std::string>& script, std::optional<nlohmann::json> answers = std::nullopt,
                bool with_data = true) const {
    auto in = root_ / "script.jsonl";
    {
      std::ofstream f(in, std::ios::binary);
      for (const auto& line : script) f << line << '\n';
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    const pid_t pid = spawn(actions, answers, with_data);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    CliResult result = collect(true);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // Runs the script with its input left open and kills the runner, as kill -9 does, once it has written
  // `replies` lines: a run that ends without closing or cleaning up anything.
  CliResult run_killed(const std::vector<std::string>& script, std::size_t replies,
                       std::optional<nlohmann::json> answers = std::nullopt) const {
    return run_killed_when(script, [&](const CliResult& so_far) { return so_far.lines.size() >= replies; }, answers);
  }

  // The same, killed once `ready` holds for the replies written so far (or whatever else it looks at).
  CliResult run_killed_when(const std::vector<std::string>& script, const std::function<bool(const CliResult&)>& ready,
                            std::optional<nlohmann::json> answers = std::nullopt) const {
    int input[2];
    if (pipe(input) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    const pid_t pid = spawn(actions, answers, true);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    if (pid < 0) {
      close(input[1]);
      return {};
    }
    std::string text;
    for (const auto& line : script) text += line + '\n';
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = write(input[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Waits for the moment, or for the runner to end on its own (a failed script).
    int status = 0;
    bool ended = false;
    while (!ended && !ready(collect())) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) usleep(2'000);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(input[1]);
    CliResult result = collect(true);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

 private:
  // Starts the runner with `actions` for its input, its output and errors to files of the root.
  pid_t spawn(posix_spawn_file_actions_t& actions, const std::optional<nlohmann::json>& answers,
              bool with_data) const {
    std::vector<std::string> args{program};
    if (with_data) args.insert(args.end(), {"--data", data().string()});
    args.insert(args.end(), options.begin(), options.end());
    if (answers) {
      auto file = root_ / "answers.json";
      std::ofstream(file, std::ios::binary) << answers->dump();
      args.insert(args.end(), {"--answers", file.string()});
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    auto replaced = [&](std::string_view e) {
      if (e.rfind("ZARNU_WORK_DIR=", 0) == 0) return true;
      for (const auto& own : env)
        if (e.rfind(own.substr(0, own.find('=')) + "=", 0) == 0) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (!replaced(*e)) env_text.emplace_back(*e);
    env_text.push_back("ZARNU_WORK_DIR=" + work().string());
    for (const auto& own : env)
      if (own.find('=') != std::string::npos) env_text.push_back(own);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_addopen(&actions, 1, (root_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (root_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) return -1;
    return pid;
  }

  // The output so far and the errors; while the runner still writes, whole lines only.
  CliResult collect(bool ended = false) const {
    CliResult result;
    std::ifstream o(root_ / "out.txt", std::ios::binary);
    std::stringstream all;
    all << o.rdbuf();
    const std::string text = all.str();
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
      result.lines.push_back(text.substr(from, nl - from));
      result.replies.push_back(nlohmann::json::parse(result.lines.back(), nullptr, false));
    }
    if (ended && from < text.size()) {
      result.lines.push_back(text.substr(from));
      result.replies.push_back(nlohmann::json::parse(result.lines.back(), nullptr, false));
    }
    std::stringstream e;
    e << std::ifstream(root_ / "err.txt", std::ios::binary).rdbuf();
    result.errors = e.str();
    return result;
  }

  std::filesystem::path root_;
};

// {"cmd": name, "args": args} as one script line.
inline std::string cmd(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
  return nlohmann::json{{"cmd", name}, {"args", args}}.dump();
}

// One operation recorded through apply_op, as one script line.
inline std::string op(nlohmann::json o) {
  return cmd("apply_op", {{"op", std::move(o)}});
}

// Waits, three minutes at most, until the tab's background work is done (a loaded machine with sanitizers
// can take minutes over what takes seconds alone).
inline const std::string WAIT = R"({"wait":180})";

}  // namespace zarnu::testing
